// Ctrl-C and Ctrl-Break during a save, as a Windows console delivers them:
// a console control event to the running tool. Needs a console: under Wine,
// run on a pseudo-terminal (script(1)), as the rest of korvex_console_tests.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ToolRun.h"

namespace {

using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Wine's ntdll says what it is; Windows' has no such export.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Ctrl-C reaches every process of the console, this one included, on a
// thread of its own and in its own time.
HANDLE gOwnCtrlC = CreateEventW(nullptr, TRUE, FALSE, nullptr);

BOOL WINAPI KeepRunning(DWORD event) {
    if (event != CTRL_C_EVENT) return FALSE;
    SetEvent(gOwnCtrlC);
    return TRUE;
}

// A dictionary of `count` entries whose keys are in the order a sort keeps,
// so that a whole sorted save equals it past the header line.
std::string LargeDictionary(int count) {
    std::vector<korvex::tvhdictest::Record> records;
    records.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        char key[96];
        std::snprintf(key, sizeof(key), "Key number %07d of a large dictionary, long enough to take a while", i);
        // "打开文件" four times: a GBK text of some length.
        records.push_back({key,
                           "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe"
                           "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe",
                           "IDS_" + std::to_string(i)});
    }
    return korvex::tvhdictest::TextFile(records);
}

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

struct Interruption {
    DWORD event;
    const char* name;
    DWORD status;  // as documented: 128 + SIGINT, 128 + SIGBREAK
};

void PrintTo(const Interruption& interruption, std::ostream* out) {
    *out << interruption.name;
}

struct Outcome {
    bool sent = false;
    DWORD sendError = 0;
    DWORD status = 0;
    std::string err;
};

// Runs `tvhdict sort IN OUT`, and sends the event once the new file shows
// beside OUT. Ctrl-Break goes to the tool's own process group; Ctrl-C cannot
// be limited to one, so it goes to the whole console.
Outcome SortAndInterrupt(const std::string& in, const std::string& out, const std::string& folder, DWORD event,
                         const std::string& errFile) {
    wchar_t here[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, here, MAX_PATH);
    const std::wstring self(here, length);
    const std::wstring program = self.substr(0, self.find_last_of(L"\\/") + 1) + L"tvhdict.exe";
    std::wstring commandLine = L"\"" + program + L"\" sort \"" + Wide(in) + L"\" \"" + Wide(out) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE none = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                    OPEN_EXISTING, 0, nullptr);
    const HANDLE err = CreateFileA(errFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = none;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    Outcome outcome;
    const DWORD group = event == CTRL_BREAK_EVENT ? CREATE_NEW_PROCESS_GROUP : 0;
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, group, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "cannot start tvhdict.exe: error " << GetLastError();
        CloseHandle(none);
        CloseHandle(err);
        return outcome;
    }
    const std::string pattern = folder + "\\." + out.substr(out.find_last_of("\\/") + 1) + ".tvhdict-*";
    // A tool that hangs, before the save or in its handler, is a failure,
    // not a hung suite.
    const DWORD kLimit = 300000;
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT && GetTickCount() - start < kLimit) {
        WIN32_FIND_DATAA found;
        const HANDLE search = FindFirstFileA(pattern.c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) continue;
        FindClose(search);
        ResetEvent(gOwnCtrlC);
        outcome.sent = GenerateConsoleCtrlEvent(event, event == CTRL_BREAK_EVENT ? process.dwProcessId : 0) != 0;
        if (!outcome.sent) {
            outcome.sendError = GetLastError();
            TerminateProcess(process.hProcess, 1);
        }
        // Not ended by its own Ctrl-C once the handler is gone.
        if (outcome.sent && event == CTRL_C_EVENT && WaitForSingleObject(gOwnCtrlC, kLimit) != WAIT_OBJECT_0) {
            ADD_FAILURE() << "Ctrl-C did not reach this process within " << kLimit / 1000 << " s";
        }
        break;
    }
    if (WaitForSingleObject(process.hProcess, kLimit) == WAIT_TIMEOUT) {
        ADD_FAILURE() << "tvhdict.exe still ran " << kLimit / 1000 << " s after "
                      << (outcome.sent ? "the event" : "the last look") << "; ended";
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    GetExitCodeProcess(process.hProcess, &outcome.status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(none);
    CloseHandle(err);
    outcome.err = ReadBytes(errFile);
    return outcome;
}

class TvhdictConsoleInterrupt : public ::testing::TestWithParam<Interruption> {
protected:
    void SetUp() override {
        DWORD processes[8];
        const DWORD count = GetConsoleProcessList(processes, 8);
        ASSERT_NE(count, 0u) << "no console: under Wine, run this test on a pseudo-terminal (script -qec 'wine ...')";
        if (GetParam().event == CTRL_C_EVENT && count > 1) {
            GTEST_SKIP() << count - 1 << " other process(es) share this console, and Ctrl-C would reach them too: "
                         << "run this test on a console of its own";
        }
        // What a child inherits: Ctrl-C not ignored.
        ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
        ASSERT_TRUE(SetConsoleCtrlHandler(KeepRunning, TRUE));
    }
    void TearDown() override {
        // A Ctrl-C still on its way finds the handler.
        if (!HasFailure()) SetConsoleCtrlHandler(KeepRunning, FALSE);
    }
};

// The event comes while the new file is written: the tool removes it,
// leaves the target as it was, says so in one line and ends with the
// documented status. An event that comes only once the save is complete
// (the save won the race) must leave the whole new file and nothing else;
// the dictionary then grows and the run is repeated.
TEST_P(TvhdictConsoleInterrupt, DuringASaveRemovesTheNewFileAndLeavesTheTarget) {
    const Interruption& interruption = GetParam();
    TempDir work;
    TempDir io;
    const std::string in = work.File("big.txt");
    const std::string target = work.File("out.txt");
    const std::string old = korvex::tvhdictest::TextFile({{"Open", "\xb4\xf2\xbf\xaa", ""}});
    bool interrupted = false;
    for (int entries = 40000; !interrupted && entries <= 160000; entries *= 2) {
        const std::string dictionary = LargeDictionary(entries);
        WriteBytes(in, dictionary);
        WriteBytes(target, old);
        const Outcome run = SortAndInterrupt(in, target, work.path().string(), interruption.event, io.File("err"));
        if (!run.sent && run.sendError != 0 && UnderWine() && interruption.event == CTRL_BREAK_EVENT) {
            GTEST_SKIP() << "Wine cannot generate CTRL_BREAK_EVENT: GenerateConsoleCtrlEvent failed with error "
                         << run.sendError;
        }
        ASSERT_TRUE(run.sent) << interruption.name << ": GenerateConsoleCtrlEvent failed with error " << run.sendError
                              << " (or the save began and ended between two looks); tvhdict: " << run.err;
        EXPECT_EQ(korvex::tvhdictest::FilesIn(work.path().string()), (std::vector<std::string>{"big.txt", "out.txt"}))
            << interruption.name;
        if (run.err.empty()) {
            // Too late: the rename was done, and the usual Ctrl-C end follows.
            EXPECT_TRUE(run.status == 0 || run.status == static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) << run.status;
            EXPECT_EQ(korvex::tvhdictest::AfterHeader(ReadBytes(target)), korvex::tvhdictest::AfterHeader(dictionary));
            continue;
        }
        interrupted = true;
        EXPECT_EQ(run.status, interruption.status) << interruption.name;
        EXPECT_EQ(run.err, "tvhdict: " + target + ": interrupted; left as it was, the new file removed\n");
        EXPECT_EQ(ReadBytes(target), old) << interruption.name;
    }
    EXPECT_TRUE(interrupted) << interruption.name << " came after every save, up to 160,000 entries";
}

INSTANTIATE_TEST_SUITE_P(Events, TvhdictConsoleInterrupt,
                         ::testing::Values(Interruption{CTRL_C_EVENT, "Ctrl-C", 130},
                                           Interruption{CTRL_BREAK_EVENT, "Ctrl-Break", 149}),
                         [](const ::testing::TestParamInfo<Interruption>& info) {
                             std::string name = info.param.name;
                             name.erase(name.find('-'), 1);
                             return name;
                         });

}  // namespace
