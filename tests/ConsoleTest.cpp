// What a Windows console shows of the programs' output, read back from its
// screen buffer. A console converts each write by its output code page on
// its own, so a character cut between two writes shows as '?' (936) or
// U+FFFD (65001). Needs a console: under Wine, run it on a pseudo-terminal
// (script(1)), which Wine's console host serves.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include <korvex/text/Output.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ToolRun.h"

namespace {

using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// A screen buffer of its own for each case, never shown, read back cell by
// cell. Its rows are as wide as the console's (80 cells under Wine): the
// lines of the cases fit.
class ScreenBuffer {
public:
    ScreenBuffer() {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        handle_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
    }
    ~ScreenBuffer() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    ScreenBuffer(const ScreenBuffer&) = delete;
    ScreenBuffer& operator=(const ScreenBuffer&) = delete;

    HANDLE handle() const { return handle_; }

    // The rows up to the last one that holds anything, blanks at their ends
    // left out.
    std::vector<std::wstring> Rows() const {
        std::vector<std::wstring> rows;
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(handle_, &info)) return rows;
        const SHORT width = info.dwSize.X;
        for (SHORT row = 0; row < info.dwSize.Y && row < 50; ++row) {
            std::wstring cells(static_cast<size_t>(width), L' ');
            DWORD got = 0;
            if (!ReadConsoleOutputCharacterW(handle_, &cells[0], static_cast<DWORD>(width), COORD{0, row}, &got)) break;
            cells.resize(got);
            cells.erase(cells.find_last_not_of(L' ') + 1);
            rows.push_back(cells);
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }

private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// The console's output code page for one scope.
class OutputCodePage {
public:
    explicit OutputCodePage(UINT codePage) : old_(GetConsoleOutputCP()) { ok_ = SetConsoleOutputCP(codePage) != 0; }
    ~OutputCodePage() { SetConsoleOutputCP(old_); }
    OutputCodePage(const OutputCodePage&) = delete;
    OutputCodePage& operator=(const OutputCodePage&) = delete;
    bool ok() const { return ok_; }

private:
    UINT old_;
    bool ok_ = false;
};

std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
    return utf8;
}

std::string Shown(const std::vector<std::wstring>& rows) {
    std::string text;
    for (const std::wstring& row : rows) text += Narrow(row) + "\n";
    return text;
}

// A program beside this one, run with standard output and error on the
// screen buffer (standard output into `redirectedOut` instead, when given),
// in `folder` when given; returns its exit status.
int RunOnConsole(const std::string& program, const std::vector<std::string>& arguments, const ScreenBuffer& screen,
                 const std::string& redirectedOut = std::string(), const std::string& folder = std::string()) {
    wchar_t here[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, here, MAX_PATH);
    const std::wstring self(here, length);
    const std::wstring path = self.substr(0, self.find_last_of(L"\\/") + 1) + Wide(program);
    std::wstring commandLine = L"\"" + path + L"\"";
    for (const std::string& argument : arguments) commandLine += L" \"" + Wide(argument) + L"\"";
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE none = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                    0, nullptr);
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!redirectedOut.empty()) {
        file = CreateFileW(Wide(redirectedOut).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot create " << redirectedOut;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = none;
    startup.hStdOutput = file != INVALID_HANDLE_VALUE ? file : screen.handle();
    startup.hStdError = screen.handle();
    PROCESS_INFORMATION process{};
    int status = -1;
    std::wstring in(folder.size(), L'\0');
    if (!folder.empty()) {
        in.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, folder.data(), static_cast<int>(folder.size()),
                                                          &in[0], static_cast<int>(in.size()))));
    }
    if (CreateProcessW(path.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                       folder.empty() ? nullptr : in.c_str(), &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(none);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return status;
}

class Console : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD processes[1];
        ASSERT_NE(GetConsoleProcessList(processes, 1), 0u)
            << "no console: under Wine, run this test on a pseudo-terminal (script -qec 'wine ...' /dev/null)";
    }
};

// "内存耗尽" and a second line, each code page's bytes.
struct CodePageCase {
    UINT codePage;
    std::string bytes;
};

const std::vector<CodePageCase> kCodePages = {
    {936, "\xc4\xda\xb4\xe6\xba\xc4\xbe\xa1\n\xb5\xda\xb6\xfe\xd0\xd0\r\n"},
    {65001, "内存耗尽\n第二行\r\n"},
};

// The text layer's writer, which the host and the tool write through.
TEST_F(Console, TheTextLayerWritesWholeCharacters) {
    for (const CodePageCase& c : kCodePages) {
        OutputCodePage codePage(c.codePage);
        ASSERT_TRUE(codePage.ok()) << c.codePage;
        ScreenBuffer screen;
        ASSERT_NE(screen.handle(), INVALID_HANDLE_VALUE);
        // Descriptor 1 on the screen buffer, as a program started on a
        // console has it.
        HANDLE copy = nullptr;
        ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), screen.handle(), GetCurrentProcess(), &copy, 0, FALSE,
                                    DUPLICATE_SAME_ACCESS));
        const int screenFd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), _O_BINARY);
        ASSERT_GE(screenFd, 0);
        const int saved = _dup(1);
        ASSERT_EQ(_dup2(screenFd, 1), 0);
        korvex::text::WriteText(korvex::text::Stream::Out, c.bytes);
        korvex::text::WriteText(korvex::text::Stream::Out, c.bytes.substr(0, c.bytes.find('\n') + 1));
        _dup2(saved, 1);
        _close(saved);
        _close(screenFd);
        EXPECT_EQ(Shown(screen.Rows()), "内存耗尽\n第二行\n内存耗尽\n") << c.codePage;
    }
}

// The programs as a user runs them on a console: GBK on code page 936,
// UTF-8 after chcp 65001, for the tool's lookup, the host's dry run and the
// module's own text.
TEST_F(Console, ProgramsShowChineseOnBothCodePages) {
    TempDir dir;
    const std::string dict = dir.File("d.txt");
    WriteBytes(dict, korvex::tvhdictest::TextFile({{"memory exhausted", "\xc4\xda\xb4\xe6\xba\xc4\xbe\xa1", ""}}));
    const std::string source = dir.File("src.bin");
    const std::string newData = dir.File("new.bin");
    WriteBytes(source, "0123456789");
    WriteBytes(newData, "ab");
    const std::string fatal = "致命错误：来源数据 起始偏移 + 大小 比 文件大小还大！入参有误了吧！！！\n";
    struct Run {
        std::string program;
        std::vector<std::string> arguments;
        int status;
        std::string shown;
    };
    const std::vector<Run> runs = {
        {"tvhdict.exe", {"get", dict, "memory exhausted"}, 0, "内存耗尽\n"},
        {"brennvart.exe", {"--dry-run", "8112", source, "5", "40", newData, "0", "0"}, 1,
         "dry run: nothing is written; the command would end with:\n" + fatal},
        {"brennvart.exe", {"8112", source, "5", "40", newData, "0", "0"}, 1, fatal},
    };
    for (UINT codePage : {936u, 65001u}) {
        OutputCodePage set(codePage);
        ASSERT_TRUE(set.ok()) << codePage;
        for (const Run& run : runs) {
            ScreenBuffer screen;
            ASSERT_NE(screen.handle(), INVALID_HANDLE_VALUE);
            EXPECT_EQ(RunOnConsole(run.program, run.arguments, screen), run.status) << run.program << " " << codePage;
            const std::string shown = Shown(screen.Rows());
            // The dry run's details follow its verdict; the module's help
            // comes before its own.
            EXPECT_NE(shown.find(run.shown), std::string::npos)
                << run.program << " " << run.arguments[0] << " on " << codePage << ":\n" << shown;
        }
    }
}

// Each stream as what it is connected to: with standard output in a file,
// the tool's message on standard error is the console's, whatever its code
// page, and the file gets the stored GBK with CR LF. And `-` written to
// the console: a PO file, UTF-8, shown whole on 936 and 65001.
TEST_F(Console, EachStreamIsWrittenForWhatItIsConnectedTo) {
    TempDir dir;
    const std::string dict = dir.File("d.txt");
    // In key order, as lookups need it.
    WriteBytes(dict, korvex::tvhdictest::TextFile({{"memory exhausted", "\xc4\xda\xb4\xe6\xba\xc4\xbe\xa1", ""},
                                                   {"second line", "\xb5\xda\xb6\xfe\xd0\xd0", ""}}));
    // Names relative to the folder the tool runs in, so that each message
    // fits on one of the console's 80-cell rows.
    const std::string missing = "缺失.txt";
    const std::string out = dir.File("out.txt");
    const std::string folder = dir.Folder();
    for (UINT codePage : {936u, 65001u}) {
        OutputCodePage set(codePage);
        ASSERT_TRUE(set.ok()) << codePage;
        {
            ScreenBuffer screen;
            ASSERT_NE(screen.handle(), INVALID_HANDLE_VALUE);
            EXPECT_EQ(RunOnConsole("tvhdict.exe", {"get", missing, "x"}, screen, out, folder), 2) << codePage;
            const std::string shown = Shown(screen.Rows());
            EXPECT_NE(shown.find("tvhdict: " + missing + ": "), std::string::npos)
                << codePage << ":\n" << shown;
            EXPECT_EQ(korvex::testsupport::ReadBytes(out), "") << codePage;
        }
        {
            ScreenBuffer screen;
            ASSERT_NE(screen.handle(), INVALID_HANDLE_VALUE);
            EXPECT_EQ(RunOnConsole("tvhdict.exe", {"get", "d.txt", "memory exhausted", "second line", "Nope"}, screen,
                                   out, folder),
                      1);
            EXPECT_EQ(korvex::testsupport::ReadBytes(out), "\xc4\xda\xb4\xe6\xba\xc4\xbe\xa1\r\n\xb5\xda\xb6\xfe\xd0\xd0\r\n")
                << codePage;
            EXPECT_NE(Shown(screen.Rows()).find("tvhdict: d.txt: no entry for key 'Nope'\n"),
                      std::string::npos)
                << codePage << ":\n" << Shown(screen.Rows());
        }
        {
            ScreenBuffer screen;
            ASSERT_NE(screen.handle(), INVALID_HANDLE_VALUE);
            EXPECT_EQ(RunOnConsole("tvhdict.exe", {"export", "d.txt", "-", "--to", "po"}, screen, "", folder), 0)
                << codePage;
            const std::string shown = Shown(screen.Rows());
            EXPECT_NE(shown.find("msgid \"memory exhausted\"\nmsgstr \"内存耗尽\"\n"), std::string::npos)
                << codePage << ":\n" << shown;
            EXPECT_NE(shown.find("msgid \"second line\"\nmsgstr \"第二行\"\n"), std::string::npos)
                << codePage << ":\n" << shown;
        }
    }
}

}  // namespace
