// Faults injected into every file call and every allocation of the file range
// functions, the command, and the dictionary's loads, save and edits: each
// must end in its documented failure result, leave a state that the failure
// rules allow, leak nothing and lose no data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <korvex/command/Command8112.h>
#include <korvex/command/Texts8112.h>
#include <korvex/fileio/FileRange.h>
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/ImageWriter.h>
#include <korvex/stringdict/TVHStringDict.h>
#include "platform/Win32.h"
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestSupport.h"

using korvex::stringdict::WriteDictImageFileA;

namespace {

using korvex::filefaults::Fault;
using korvex::filefaults::Kind;
using korvex::filefaults::Slot;
using korvex::testsupport::AllocationFault;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

constexpr uint32_t kFailure = 0xFFFFFFFFu;

// A call that allocates and yet never met an armed fault means the failing
// allocator is not the one in use (valgrind, by default, replaces it).
constexpr char kNoAllocationSeen[] = "no allocation reached the failing allocator";

// Bytes 0..n-1 that differ from one another and from the bytes written.
std::string Pattern(size_t n, char first = 'a') {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(first + i % 26);
    return bytes;
}

// Open file descriptors of the process, to catch a handle that a failure
// path forgot; -1 where the platform does not tell.
int OpenDescriptors() {
#ifdef __linux__
    std::error_code error;
    int n = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++n;
    }
    return error ? -1 : n;
#else
    return -1;
#endif
}

// ---------------------------------------------------------------------------
// File range functions: every replacement slot fails, comes up short or throws.

struct ReadExpectation {
    Fault fault;
    uint32_t sizeQuery;  // result of the size query of a 64-byte file
    uint32_t read;       // result of reading 16 bytes at offset 8
    size_t readFrom;     // where the bytes that arrive come from
};

TEST(FaultInjectionFileRange, ReadSurvivesEverySlotFault) {
    TempDir dir;
    const std::string file = dir.File("data.bin");
    const std::string content = Pattern(64);
    WriteBytes(file, content);

    const ReadExpectation cases[] = {
        {{Slot::kCreateFile, Kind::kFail}, kFailure, kFailure, 0},
        {{Slot::kCreateFile, Kind::kThrow}, kFailure, kFailure, 0},
        // A failing size lookup is passed on by the query and unused by a read.
        {{Slot::kGetFileSize, Kind::kFail}, kFailure, 16, 8},
        {{Slot::kGetFileSize, Kind::kShort}, 63, 16, 8},
        {{Slot::kGetFileSize, Kind::kThrow}, kFailure, kFailure, 0},
        // Positioning is not checked: the read starts where the file was.
        {{Slot::kSetFilePointer, Kind::kFail}, 64, 16, 0},
        {{Slot::kSetFilePointer, Kind::kThrow}, kFailure, kFailure, 0},
        {{Slot::kReadFile, Kind::kFail}, 64, kFailure, 0},
        {{Slot::kReadFile, Kind::kShort}, 64, 8, 8},
        {{Slot::kReadFile, Kind::kThrow}, 64, kFailure, 0},
        {{Slot::kCloseHandle, Kind::kFail}, 64, 16, 8},
        {{Slot::kCloseHandle, Kind::kThrow}, kFailure, kFailure, 0},
    };
    for (const ReadExpectation& expected : cases) {
        SCOPED_TRACE(korvex::filefaults::Describe(expected.fault));
        const int descriptors = OpenDescriptors();

        korvex::filefaults::Arm(expected.fault);
        const uint32_t size = korvex::filefaults::FaultyRead(file.c_str(), nullptr, 0, 0);
        const int sizeCloses = korvex::filefaults::CloseCalls();
        korvex::filefaults::Disarm();
        EXPECT_EQ(size, expected.sizeQuery);
        EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);

        char buffer[32];
        std::memset(buffer, '#', sizeof(buffer));
        korvex::filefaults::Arm(expected.fault);
        const uint32_t got = korvex::filefaults::FaultyRead(file.c_str(), buffer, 8, 16);
        const int readCloses = korvex::filefaults::CloseCalls();
        const bool opened = !(expected.fault.slot == Slot::kCreateFile);
        korvex::filefaults::Disarm();
        EXPECT_EQ(got, expected.read);
        // Whatever happened, a handle that was opened is closed exactly once.
        EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);
        EXPECT_EQ(readCloses, opened ? 1 : 0);
        EXPECT_EQ(sizeCloses, opened ? 1 : 0);
        if (got != kFailure) {
            EXPECT_EQ(std::string(buffer, got), content.substr(expected.readFrom, got));
            EXPECT_EQ(std::string(buffer + got, sizeof(buffer) - got), std::string(sizeof(buffer) - got, '#'));
        }
        EXPECT_EQ(OpenDescriptors(), descriptors);
        EXPECT_EQ(ReadBytes(file), content);
    }
}

struct WriteExpectation {
    Fault fault;
    uint32_t result;
    std::string after;  // the file afterwards
};

TEST(FaultInjectionFileRange, WriteSurvivesEverySlotFault) {
    TempDir dir;
    const std::string file = dir.File("data.bin");
    const std::string before = Pattern(32);
    const std::string data = "ABCDEFGH";
    auto with = [&](size_t at, const std::string& bytes) { return std::string(before).replace(at, bytes.size(), bytes); };

    const WriteExpectation cases[] = {
        // The attribute reset is not checked; the write goes on.
        {{Slot::kSetAttributes, Kind::kFail}, 8, with(8, data)},
        {{Slot::kSetAttributes, Kind::kThrow}, kFailure, before},
        {{Slot::kCreateFile, Kind::kFail}, kFailure, before},
        {{Slot::kCreateFile, Kind::kThrow}, kFailure, before},
        // Positioning is not checked: the bytes land where the file was.
        {{Slot::kSetFilePointer, Kind::kFail}, 8, with(0, data)},
        {{Slot::kSetFilePointer, Kind::kThrow}, kFailure, before},
        {{Slot::kWriteFile, Kind::kFail}, kFailure, before},
        {{Slot::kWriteFile, Kind::kShort}, 4, with(8, data.substr(0, 4))},
        {{Slot::kWriteFile, Kind::kThrow}, kFailure, before},
        {{Slot::kCloseHandle, Kind::kFail}, 8, with(8, data)},
        // The bytes are out, but the call ends in an exception: failure.
        {{Slot::kCloseHandle, Kind::kThrow}, kFailure, with(8, data)},
    };
    for (const WriteExpectation& expected : cases) {
        SCOPED_TRACE(korvex::filefaults::Describe(expected.fault));
        WriteBytes(file, before);
        const int descriptors = OpenDescriptors();

        korvex::filefaults::Arm(expected.fault);
        const uint32_t result = korvex::filefaults::FaultyWrite(file.c_str(), data.c_str(), 8, data.size(), OPEN_ALWAYS);
        const int closes = korvex::filefaults::CloseCalls();
        const bool fired = korvex::filefaults::FaultFired();
        korvex::filefaults::Disarm();

        EXPECT_TRUE(fired);
        EXPECT_EQ(result, expected.result);
        EXPECT_EQ(ReadBytes(file), expected.after);
        EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);
        const bool opened = expected.fault.slot != Slot::kCreateFile && expected.fault.slot != Slot::kSetAttributes;
        if (opened) {
            EXPECT_EQ(closes, 1);
        }
        EXPECT_EQ(OpenDescriptors(), descriptors);
    }
}

// Allocations inside the file functions (the platform layer's, say) may fail
// at any point: the call fails or succeeds whole, and no handle stays open.
TEST(FaultInjectionFileRange, EveryAllocationFailureIsAFailureResult) {
    TempDir dir;
    const std::string file = dir.File("data.bin");
    const std::string before = Pattern(32);
    const std::string data = "ABCDEFGH";
    const std::string after = std::string(before).replace(8, data.size(), data);

    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        WriteBytes(file, before);
        const int descriptors = OpenDescriptors();
        char buffer[16] = {};
        uint32_t size, got, written;
        bool fired;
        {
            AllocationFault fault(k);
            size = ReadFileRange(file.c_str(), nullptr, 0, 0);
            got = ReadFileRange(file.c_str(), buffer, 4, sizeof(buffer));
            written = WriteFileRange(file.c_str(), data.c_str(), 8, data.size(), OPEN_ALWAYS);
            fired = fault.Fired();
        }
        EXPECT_TRUE(size == 32 || size == kFailure) << size;
        EXPECT_TRUE(got == sizeof(buffer) || got == kFailure) << got;
        if (got != kFailure) {
            EXPECT_EQ(std::string(buffer, got), before.substr(4, got));
        }
        EXPECT_TRUE(written == data.size() || written == kFailure) << written;
        EXPECT_EQ(ReadBytes(file), written == kFailure ? before : after);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (!fired) {
            EXPECT_EQ(size, 32u);
            EXPECT_EQ(got, sizeof(buffer));
            EXPECT_EQ(written, data.size());
            break;
        }
    }
}

#ifndef _WIN32
// Regression: the POSIX layer's path conversion used to build a std::string,
// so an allocation failure escaped SetFileAttributesA, which the command
// calls itself, as an exception out of the export. A Win32 function reports
// failure and never throws: these allocate nothing at all.
TEST(FaultInjectionFileRange, PosixLayerFunctionsDoNotAllocate) {
    TempDir dir;
    const std::string file = dir.File("data.bin");
    WriteBytes(file, "bytes");
    char directory[4096];
    const uint64_t before = korvex::testsupport::AllocationsSoFar();
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const BOOL closed = CloseHandle(handle);
    const BOOL reset = SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD length = GetCurrentDirectoryA(sizeof(directory), directory);
    const uint64_t after = korvex::testsupport::AllocationsSoFar();
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(reset);
    EXPECT_GT(length, 0u);
    EXPECT_EQ(after, before);
}
#endif

// ---------------------------------------------------------------------------
// The command.

std::vector<std::pair<int, int>> gNotifications;

int WINAPI RecordNotify(int a, int b) {
    gNotifications.emplace_back(a, b);
    return 0;
}

std::string HelpText() {
    using namespace korvex::command::texts8112;
    return std::string(kHelpLine1) + kHelpLine2 + kHelpLine3;
}

// The one outcome printed after the help lines, or "" when the output is not
// the help text followed by exactly one known outcome.
std::string Outcome(const std::string& output) {
    using namespace korvex::command::texts8112;
    const std::string help = HelpText();
    if (output.compare(0, help.size(), help) != 0) return "";
    std::string rest = output.substr(help.size());
    for (const char* text : {kFatalSourceRange, kFatalNewRange, kFatalNewLarger, kFatalWriteFailed,
                             kFatalReadFailed, kFatalOutOfMemory, kSuccess}) {
        if (rest == text) return rest;
    }
    return "";
}

// A command whose checks all pass: A + B is exactly the source's size and N
// (from D = 0) exactly B, so any shift in a size the command learns shows.
struct CommandCase {
    TempDir dir;
    std::string source = dir.File("source.bin");
    std::string newData = dir.File("new.bin");
    std::string sourceBytes = Pattern(32, 'a');
    std::string newBytes = Pattern(24, 'A');
    static constexpr uint32_t kA = 0x10, kB = 0x10, kC = 8;

    CommandCase() { Reset(); }
    void Reset() {
        WriteBytes(source, sourceBytes);
        WriteBytes(newData, newBytes);
        gNotifications.clear();
        gNotifications.reserve(4);  // the callback must not allocate under an armed fault
    }
    void Run() const {
        korvex_function_8112_win32_A(source.c_str(), "10", "10", newData.c_str(), "8", "0", RecordNotify);
    }
    // The source after a successful copy of n bytes.
    std::string Copied(uint32_t n) const {
        return std::string(sourceBytes).replace(kA, n, newBytes.substr(kC, n));
    }
};

TEST(FaultInjectionCommand, EveryAllocationFailureEndsInOneOutcomeAndLosesNothing) {
    using namespace korvex::command::texts8112;
    CommandCase command;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        command.Reset();
        const int descriptors = OpenDescriptors();
        // Gone before descriptors are counted again: the capture holds its own.
        std::optional<korvex::testsupport::StdoutCapture> capture(std::in_place);
        bool fired = false;
        bool escaped = false;
        {
            AllocationFault fault(k);
            try {
                command.Run();
            } catch (...) {
                escaped = true;
            }
            fired = fault.Fired();
        }
        const std::string outcome = Outcome(capture->Take());
        capture.reset();
        EXPECT_FALSE(escaped) << "an exception left the export";
        ASSERT_FALSE(outcome.empty()) << "not the help text and one outcome";
        const std::string source = ReadBytes(command.source);
        if (outcome == kSuccess) {
            EXPECT_EQ(source, command.Copied(CommandCase::kB));
            EXPECT_EQ(gNotifications, (std::vector<std::pair<int, int>>{{1, 1}}));
        } else {
            EXPECT_TRUE(gNotifications.empty());
            // Only a failed write may have touched the source.
            if (outcome != kFatalWriteFailed) {
                EXPECT_EQ(source, command.sourceBytes);
            }
        }
        EXPECT_EQ(ReadBytes(command.newData), command.newBytes);
        EXPECT_EQ(OpenDescriptors(), descriptors);
        if (!fired) {
            EXPECT_GT(k, 1u) << kNoAllocationSeen;
            EXPECT_EQ(outcome, kSuccess);
            break;
        }
    }
}

// Every file call of the command, each way it can break. The command makes
// four: the two size queries, the read of the new data, the write.
TEST(FaultInjectionCommand, EveryFileCallFaultIsReportedAndLosesNothing) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    using namespace korvex::command::texts8112;
    CommandCase command;
    {
        korvex::testsupport::StdoutCapture capture;
        korvex::filefaults::SeamSession plain;
        command.Run();
        ASSERT_EQ(plain.Calls().size(), 4u);
        ASSERT_EQ(Outcome(capture.Take()), kSuccess);
    }
    for (int target = 1; target <= 4; ++target) {
        const bool writeCall = target == 4;
        for (const Fault& fault : writeCall ? korvex::filefaults::WriteFaults() : korvex::filefaults::ReadFaults()) {
            SCOPED_TRACE("file call " + std::to_string(target) + ", " + korvex::filefaults::Describe(fault));
            command.Reset();
            korvex::testsupport::StdoutCapture capture;
            std::vector<korvex::filefaults::FileCall> calls;
            {
                korvex::filefaults::SeamSession session(target, fault);
                command.Run();
                calls = session.Calls();
            }
            const std::string outcome = Outcome(capture.Take());
            ASSERT_FALSE(outcome.empty()) << "not the help text and one outcome";
            ASSERT_GE(calls.size(), 2u);
            const std::string source = ReadBytes(command.source);
            EXPECT_EQ(ReadBytes(command.newData), command.newBytes);
            EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);

            // What the command learnt of the sizes decides the outcome.
            const uint64_t f = calls[0].result;
            const int64_t n = static_cast<int64_t>(calls[1].result) - CommandCase::kC;
            if (CommandCase::kA + CommandCase::kB > f) {
                EXPECT_EQ(outcome, kFatalSourceRange);
            } else if (n < 0 || n > CommandCase::kB) {
                EXPECT_EQ(outcome, kFatalNewLarger);
            }
            if (outcome != kSuccess) {
                EXPECT_TRUE(gNotifications.empty());
            }
            if (calls.size() == 2) {  // stopped at a range check
                EXPECT_EQ(source, command.sourceBytes);
                continue;
            }
            ASSERT_GE(calls.size(), 3u);
            const uint32_t got = calls[2].result;
            if (got != static_cast<uint32_t>(n)) {
                // Nothing unread may reach the source: no write at all.
                EXPECT_EQ(outcome, kFatalReadFailed);
                EXPECT_EQ(calls.size(), 3u);
                EXPECT_EQ(source, command.sourceBytes);
                continue;
            }
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls[3].requested, static_cast<uint32_t>(n));
            if (calls[3].result != static_cast<uint32_t>(n)) {
                EXPECT_EQ(outcome, kFatalWriteFailed) << "a failed write was not reported";
            } else {
                EXPECT_EQ(outcome, kSuccess);
                EXPECT_EQ(gNotifications, (std::vector<std::pair<int, int>>{{1, 1}}));
            }
            if (outcome == kSuccess && fault.slot != Slot::kSetFilePointer) {
                EXPECT_EQ(source, command.Copied(static_cast<uint32_t>(n)));
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The dictionary.

using korvex::dictcheck::EntryTexts;

const std::vector<EntryTexts> kEntries = {
    {"apple", "ping guo", "a fruit"},
    {"bank", "\xd2\xf8\xd0\xd0", ""},
    {"zebra", "\xb0\xdf\xc2\xed", "line one\r\nline two"},
};
const std::vector<EntryTexts> kPrevious = {{"previous", "entry", "kept"}};

// Dictionary text in the layout the saver writes.
std::string DictText(const std::vector<EntryTexts>& entries) {
    std::string text = "Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2024-01-02 03:04:05\r\n\r\n\r\n";
    for (size_t i = 0; i < entries.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof(number), "%08u", static_cast<unsigned>(i));
        text += std::string("\r\nzarvo_res_No.") + number + "\r\nzarvo_res_ENG_Start\r\n" + entries[i].eng +
                "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n" + entries[i].chi +
                "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n" + entries[i].remark +
                "\r\nzarvo_res_Remark00_End\r\n";
    }
    return text + "\r\n\r\n\r\nzarvo_res_All_End\r\n";
}

using korvex::dictcheck::Snapshot;

std::string Invariants(const TVHStringDict& dict, bool lengthsExact = true) {
    korvex::dictcheck::Options options;
    options.lengthsExact = lengthsExact;
    return korvex::dictcheck::CheckInvariants(dict, options);
}

bool NoTableNoPool(const TVHStringDict& dict) {
    return dict.pool == nullptr && dict.entries == nullptr && dict.entryBlock == nullptr && dict.count == 0 &&
           dict.entryCapacity == 0 && dict.poolCapacity == 0 && dict.poolUsed == 0;
}

bool IsPrefixOf(const std::vector<EntryTexts>& prefix, const std::vector<EntryTexts>& whole) {
    if (prefix.size() > whole.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (prefix[i] != whole[i]) return false;
    }
    return true;
}

struct TextFileCase {
    TempDir dir;
    std::string file = dir.File("dict.txt");
    std::string text = DictText(kEntries);
    TextFileCase() { WriteBytes(file, text); }
    static void LoadPrevious(TVHStringDict& dict) {
        ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kPrevious).c_str()), 1u);
    }
};

TEST(FaultInjectionDictionary, TextLoadSurvivesEveryAllocationFailure) {
    TextFileCase fixture;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        TVHStringDict dict;
        TextFileCase::LoadPrevious(dict);
        uint32_t loaded;
        bool fired;
        {
            AllocationFault fault(k);
            loaded = dict.LoadFromTXTFileA(fixture.file.c_str());
            fired = fault.Fired();
        }
        EXPECT_EQ(Invariants(dict), "");
        if (!fired) {
            EXPECT_GT(k, 1u) << kNoAllocationSeen;
            EXPECT_EQ(loaded, kEntries.size());
            EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
            break;
        }
        EXPECT_EQ(loaded, 0u);
        // Past its size checks a load has let go of the previous contents.
        EXPECT_EQ(dict.count, 0u);
        EXPECT_EQ(dict.entries, nullptr);
        EXPECT_EQ(dict.poolDataSize, fixture.text.size());
        // The remembered file loads again.
        EXPECT_EQ(dict.Reload(), kEntries.size());
        EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
    }
}

TEST(FaultInjectionDictionary, ReloadAndBufferLoadSurviveEveryAllocationFailure) {
    TextFileCase fixture;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        TVHStringDict dict;
        ASSERT_EQ(dict.LoadFromTXTFileA(fixture.file.c_str()), kEntries.size());
        uint32_t reloaded, fromBuffer;
        bool fired;
        {
            AllocationFault fault(k);
            reloaded = dict.Reload();
            fromBuffer = dict.LoadFromTXTBufferA(fixture.text.c_str());
            fired = fault.Fired();
        }
        EXPECT_EQ(Invariants(dict), "");
        EXPECT_TRUE(reloaded == 0 || reloaded == kEntries.size());
        EXPECT_TRUE(fromBuffer == 0 || fromBuffer == kEntries.size());
        if (fromBuffer != 0) {
            EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
        } else {
            EXPECT_EQ(dict.count, 0u);
        }
        if (!fired) {
            EXPECT_GT(k, 1u) << kNoAllocationSeen;
            EXPECT_EQ(reloaded, kEntries.size());
            EXPECT_EQ(fromBuffer, kEntries.size());
            break;
        }
    }
}

// The text loader makes two file calls: the size query and the read.
TEST(FaultInjectionDictionary, TextLoadSurvivesEveryFileCallFault) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    TextFileCase fixture;
    for (int target = 1; target <= 2; ++target) {
        for (const Fault& fault : korvex::filefaults::ReadFaults()) {
            SCOPED_TRACE("file call " + std::to_string(target) + ", " + korvex::filefaults::Describe(fault));
            TVHStringDict dict;
            TextFileCase::LoadPrevious(dict);
            uint32_t loaded;
            std::vector<korvex::filefaults::FileCall> calls;
            {
                korvex::filefaults::SeamSession session(target, fault);
                loaded = dict.LoadFromTXTFileA(fixture.file.c_str());
                calls = session.Calls();
            }
            EXPECT_EQ(Invariants(dict), "");
            EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);
            ASSERT_GE(calls.size(), 1u);
            const uint32_t size = calls[0].result;
            EXPECT_EQ(dict.poolDataSize, size);
            if (size == 0 || size == kFailure) {
                // No usable file: nothing read, previous contents kept.
                EXPECT_EQ(loaded, 0u);
                EXPECT_EQ(calls.size(), 1u);
                EXPECT_EQ(korvex::dictcheck::Entries(dict), kPrevious);
                continue;
            }
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1].requested, size);
            const uint32_t read = calls[1].result;
            if (read == kFailure) {
                EXPECT_EQ(loaded, 0u);
                EXPECT_EQ(dict.count, 0u);
                EXPECT_EQ(dict.entries, nullptr);
                continue;
            }
            // Whatever arrived loads as far as it goes, and nothing more:
            // unread bytes never become texts.
            EXPECT_TRUE(IsPrefixOf(korvex::dictcheck::Entries(dict), kEntries));
            EXPECT_TRUE(loaded == 0 || loaded == dict.count);
            if (read == fixture.text.size()) {
                EXPECT_EQ(loaded, kEntries.size());
            }
        }
    }
}

TEST(FaultInjectionDictionary, SaveSurvivesEveryAllocationFailure) {
    TempDir dir;
    const std::string file = dir.File("saved.txt");
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kEntries).c_str()), kEntries.size());
    const Snapshot before(dict);
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        std::filesystem::remove(file);
        int32_t written = 0;
        bool threw = false;
        bool fired;
        {
            AllocationFault fault(k);
            try {
                written = dict.SaveToTXTFileA(file.c_str());
            } catch (const std::bad_alloc&) {
                threw = true;
            }
            fired = fault.Fired();
        }
        EXPECT_EQ(before.Changes(dict), "") << "a save changed the dictionary";
        if (threw) {
            // The allocation failure reaches the caller, and nothing is written.
            EXPECT_FALSE(korvex::testsupport::FileExists(file));
        } else {
            ASSERT_TRUE(korvex::testsupport::FileExists(file));
            EXPECT_EQ(static_cast<size_t>(written), ReadBytes(file).size());
            TVHStringDict reloaded;
            EXPECT_EQ(reloaded.LoadFromTXTFileA(file.c_str()), kEntries.size());
            EXPECT_EQ(korvex::dictcheck::Entries(reloaded), kEntries);
        }
        if (!fired) {
            EXPECT_GT(k, 1u) << kNoAllocationSeen;
            EXPECT_FALSE(threw);
            break;
        }
    }
}

// The saver makes three appends: header, body, end block.
TEST(FaultInjectionDictionary, SaveCountsEveryFailedWriteAndAppendsTheRest) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    TempDir dir;
    const std::string file = dir.File("saved.txt");
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kEntries).c_str()), kEntries.size());
    const Snapshot before(dict);
    for (int target = 1; target <= 3; ++target) {
        for (const Fault& fault : korvex::filefaults::WriteFaults()) {
            SCOPED_TRACE("write " + std::to_string(target) + ", " + korvex::filefaults::Describe(fault));
            std::filesystem::remove(file);
            int32_t written;
            std::vector<korvex::filefaults::FileCall> calls;
            {
                korvex::filefaults::SeamSession session(target, fault);
                written = dict.SaveToTXTFileA(file.c_str());
                calls = session.Calls();
            }
            EXPECT_EQ(before.Changes(dict), "");
            EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);
            // A failed write does not stop the others, and counts -1.
            ASSERT_EQ(calls.size(), 3u);
            int32_t sum = 0;
            std::string appended;
            for (const korvex::filefaults::FileCall& call : calls) {
                EXPECT_TRUE(call.write);
                EXPECT_EQ(call.offset, -1);
                sum += static_cast<int32_t>(call.result);
                if (call.result != kFailure) appended += call.bytes.substr(0, call.result);
            }
            EXPECT_EQ(written, sum);
            // Where the bytes land is the file functions' affair when the
            // positioning fails or the close throws after the write.
            const bool landedElsewhere = fault.slot == Slot::kSetFilePointer ||
                                         (fault.slot == Slot::kCloseHandle && fault.kind == Kind::kThrow);
            if (!landedElsewhere) {
                EXPECT_EQ(korvex::testsupport::FileExists(file) ? ReadBytes(file) : std::string(), appended);
            }
        }
    }
}

struct ImageCase {
    TempDir dir;
    std::string file = dir.File("dict.img");
    ImageCase() {
        TVHStringDict source;
        for (const EntryTexts& entry : kEntries) {
            EXPECT_NE(source.AddEntryA(entry.eng.c_str(), entry.chi.c_str(), entry.remark.c_str()), nullptr);
        }
        EXPECT_NE(WriteDictImageFileA(source, file.c_str()), 0u);
    }
};

TEST(FaultInjectionDictionary, ImageLoadSurvivesEveryAllocationFailure) {
    ImageCase fixture;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        TVHStringDict dict;
        TextFileCase::LoadPrevious(dict);
        uint32_t loaded;
        bool fired;
        {
            AllocationFault fault(k);
            loaded = dict.LoadFromImageFileA(fixture.file.c_str());
            fired = fault.Fired();
        }
        EXPECT_EQ(Invariants(dict, false), "");
        if (!fired) {
            EXPECT_GT(k, 1u) << kNoAllocationSeen;
            EXPECT_EQ(loaded, kEntries.size());
            EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
            break;
        }
        EXPECT_EQ(loaded, 0u);
        EXPECT_TRUE(NoTableNoPool(dict));
        EXPECT_EQ(dict.LoadFromImageFileA(fixture.file.c_str()), kEntries.size());
    }
}

// The image loader makes five file calls: marker, count, size, table, texts.
// The size comes before the table, whose allocation it bounds.
TEST(FaultInjectionDictionary, ImageLoadSurvivesEveryFileCallFault) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    ImageCase fixture;
    std::vector<korvex::filefaults::FileCall> plain;
    {
        TVHStringDict dict;
        korvex::filefaults::SeamSession session;
        ASSERT_EQ(dict.LoadFromImageFileA(fixture.file.c_str()), kEntries.size());
        plain = session.Calls();
        ASSERT_EQ(plain.size(), 5u);
        const uint32_t tableBytes = static_cast<uint32_t>(korvex::stringdict::kImageRecordBytes * kEntries.size());
        const uint32_t fileSize = static_cast<uint32_t>(korvex::testsupport::ReadBytes(fixture.file).size());
        struct Expected {
            bool sizeQuery;
            int64_t offset;
            uint32_t requested;
        };
        const Expected expected[5] = {
            {false, 0, 4},
            {false, 4, 4},
            {true, 0, 0},
            {false, korvex::stringdict::kImageHeaderBytes, tableBytes},
            {false, korvex::stringdict::kImageHeaderBytes + tableBytes, fileSize - korvex::stringdict::kImageHeaderBytes - tableBytes},
        };
        for (size_t i = 0; i < 5; ++i) {
            SCOPED_TRACE("file call " + std::to_string(i + 1));
            EXPECT_FALSE(plain[i].write);
            EXPECT_EQ(plain[i].sizeQuery, expected[i].sizeQuery);
            if (!expected[i].sizeQuery) {
                EXPECT_EQ(plain[i].offset, expected[i].offset);
                EXPECT_EQ(plain[i].requested, expected[i].requested);
            }
        }
    }
    for (int target = 1; target <= 5; ++target) {
        for (const Fault& fault : korvex::filefaults::ReadFaults()) {
            SCOPED_TRACE("file call " + std::to_string(target) + ", " + korvex::filefaults::Describe(fault));
            TVHStringDict dict;
            TextFileCase::LoadPrevious(dict);
            uint32_t loaded;
            std::vector<korvex::filefaults::FileCall> calls;
            {
                korvex::filefaults::SeamSession session(target, fault);
                loaded = dict.LoadFromImageFileA(fixture.file.c_str());
                calls = session.Calls();
            }
            EXPECT_EQ(Invariants(dict, false), "");
            EXPECT_EQ(korvex::filefaults::OpenHandles(), 0);
            bool sameResults = calls.size() == plain.size();
            for (size_t i = 0; sameResults && i < calls.size(); ++i) sameResults = calls[i].result == plain[i].result;
            // A failed positioning is not noticed: the bytes then come from
            // the wrong place, and what they say decides.
            const bool misplaced = fault.slot == Slot::kSetFilePointer;
            if (loaded == 0) {
                // Refused: nothing of the file and nothing of before.
                EXPECT_TRUE(NoTableNoPool(dict));
                if (!misplaced) {
                    EXPECT_FALSE(sameResults) << "refused although every call did its part";
                    // Refused at the call that failed, came up short or gave a bad size.
                    const korvex::filefaults::FileCall& faulted = calls.back();
                    EXPECT_TRUE(faulted.result == kFailure || faulted.result < faulted.requested ||
                                faulted.sizeQuery);
                }
            } else if (sameResults && !misplaced) {
                EXPECT_EQ(loaded, kEntries.size());
                EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
            }
        }
    }
}

// Setters and blank insertions let an allocation failure through with the
// object unchanged; AddEntryA catches it and returns null with the table
// unchanged (a pool growth done before a failed table growth may stay).
TEST(FaultInjectionDictionary, EditsSurviveEveryAllocationFailure) {
    enum Edit { kAdd, kInsertBlank, kSetEng, kSetChi, kSetRemark };
    for (Edit edit : {kAdd, kInsertBlank, kSetEng, kSetChi, kSetRemark}) {
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE("edit " + std::to_string(edit) + ", allocation " + std::to_string(k));
            // Just loaded: the pool and the table are full, so every edit
            // that adds grows them.
            TVHStringDict dict;
            ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kEntries).c_str()), kEntries.size());
            const Snapshot before(dict);
            // A text from the pool itself, which a growth must copy first.
            const char* own = dict.entries[2].remark;
            const std::string ownValue = own;
            bool threw = false;
            const StringDictEntry* added = nullptr;
            bool fired;
            {
                AllocationFault fault(k);
                try {
                    switch (edit) {
                        case kAdd: added = dict.AddEntryA("mango", own, "x"); break;
                        case kInsertBlank: dict.InsertBlankEntry(0); break;
                        case kSetEng: dict.SetEngA(1, own); break;
                        case kSetChi: dict.SetChiA(1, own); break;
                        case kSetRemark: dict.SetRemarkA(1, own); break;
                    }
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                fired = fault.Fired();
            }
            EXPECT_EQ(Invariants(dict), "");
            if (edit == kAdd) {
                EXPECT_FALSE(threw) << "AddEntryA let an exception through";
                if (added == nullptr) {
                    EXPECT_EQ(dict.count, before.count);
                    EXPECT_EQ(dict.entries, before.entries);
                    EXPECT_EQ(korvex::dictcheck::Entries(dict), kEntries);
                } else {
                    EXPECT_EQ(std::string(added->chi), ownValue);
                    EXPECT_EQ(dict.count, before.count + 1);
                }
            } else if (threw) {
                EXPECT_EQ(before.Changes(dict), "") << "a failed edit changed the dictionary";
            } else {
                EXPECT_NE(before.Changes(dict), "");
                if (edit == kSetChi) {
                    EXPECT_EQ(std::string(dict.entries[1].chi), ownValue);
                }
            }
            if (!fired) {
                // A blank insertion and an in-place replacement need no
                // memory; the rest grow the full pool or table.
                if (edit != kInsertBlank || dict.entryCapacity > before.entryCapacity) {
                    EXPECT_GT(k, 1u) << kNoAllocationSeen;
                }
                EXPECT_TRUE(edit == kAdd ? added != nullptr : !threw);
                break;
            }
        }
    }
}

TEST(FaultInjectionDictionary, LookupsAndMatchingSurviveAllocationFailure) {
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(DictText(kEntries).c_str()), kEntries.size());
    char output[64];
    // A match under way: "zeb" of "zebra".
    ASSERT_EQ(dict.MatchNextA("zeb", output, sizeof(output)), 1);
    const Snapshot before(dict);
    std::memset(output, '#', sizeof(output));
    StringDictEntry* found;
    uint32_t index;
    int matched;
    bool fired;
    {
        AllocationFault fault(1);
        found = dict.FindEntryA("bank");
        fired = fault.Fired();
    }
    {
        AllocationFault fault(1);
        index = dict.FindIndexA("bank");
        fired = fired && fault.Fired();
    }
    {
        AllocationFault fault(1);
        matched = dict.MatchNextA("ra", output, sizeof(output));
        fired = fired && fault.Fired();
    }
    ASSERT_TRUE(fired) << "lookups and matching are expected to take a scratch copy";
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(index, kFailure);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(output[0], '#');
    EXPECT_EQ(before.Changes(dict), "") << "the cursors moved";
    // The match is still under way: the same piece now completes it.
    EXPECT_EQ(dict.MatchNextA("ra", output, sizeof(output)), 2);
}

}  // namespace
