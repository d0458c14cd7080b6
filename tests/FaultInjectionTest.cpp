// Faults injected into every file call and every allocation of the file range
// functions, the command, and the dictionary's loads, save and edits: each
// must end in its documented failure result, leave a state that the failure
// rules allow, leak nothing and lose no data.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "command/Command8112.h"
#include "command/Texts8112.h"
#include "fileio/FileRange.h"
#include "tests/FailingAllocator.h"
#include "tests/FileFaults.h"
#include "tests/TestSupport.h"

namespace {

using filefaults::Fault;
using filefaults::Kind;
using filefaults::Slot;
using testsupport::AllocationFault;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

constexpr uint32_t kFailure = 0xFFFFFFFFu;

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
        SCOPED_TRACE(filefaults::Describe(expected.fault));
        const int descriptors = OpenDescriptors();

        filefaults::Arm(expected.fault);
        const uint32_t size = filefaults::FaultyRead(file.c_str(), nullptr, 0, 0);
        const int sizeCloses = filefaults::CloseCalls();
        filefaults::Disarm();
        EXPECT_EQ(size, expected.sizeQuery);
        EXPECT_EQ(filefaults::OpenHandles(), 0);

        char buffer[32];
        std::memset(buffer, '#', sizeof(buffer));
        filefaults::Arm(expected.fault);
        const uint32_t got = filefaults::FaultyRead(file.c_str(), buffer, 8, 16);
        const int readCloses = filefaults::CloseCalls();
        const bool opened = !(expected.fault.slot == Slot::kCreateFile);
        filefaults::Disarm();
        EXPECT_EQ(got, expected.read);
        // Whatever happened, a handle that was opened is closed exactly once.
        EXPECT_EQ(filefaults::OpenHandles(), 0);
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
        SCOPED_TRACE(filefaults::Describe(expected.fault));
        WriteBytes(file, before);
        const int descriptors = OpenDescriptors();

        filefaults::Arm(expected.fault);
        const uint32_t result = filefaults::FaultyWrite(file.c_str(), data.c_str(), 8, data.size(), OPEN_ALWAYS);
        const int closes = filefaults::CloseCalls();
        const bool fired = filefaults::FaultFired();
        filefaults::Disarm();

        EXPECT_TRUE(fired);
        EXPECT_EQ(result, expected.result);
        EXPECT_EQ(ReadBytes(file), expected.after);
        EXPECT_EQ(filefaults::OpenHandles(), 0);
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
    const uint64_t before = testsupport::AllocationsSoFar();
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    const BOOL closed = CloseHandle(handle);
    const BOOL reset = SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD length = GetCurrentDirectoryA(sizeof(directory), directory);
    const uint64_t after = testsupport::AllocationsSoFar();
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
    using namespace texts8112;
    return std::string(kHelpLine1) + kHelpLine2 + kHelpLine3;
}

// The one outcome printed after the help lines, or "" when the output is not
// the help text followed by exactly one known outcome.
std::string Outcome(const std::string& output) {
    using namespace texts8112;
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
    using namespace texts8112;
    CommandCase command;
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        command.Reset();
        const int descriptors = OpenDescriptors();
        testsupport::StdoutCapture capture;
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
        const std::string outcome = Outcome(capture.Take());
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
            EXPECT_EQ(outcome, kSuccess);
            break;
        }
    }
}

// Every file call of the command, each way it can break. The command makes
// four: the two size queries, the read of the new data, the write.
TEST(FaultInjectionCommand, EveryFileCallFaultIsReportedAndLosesNothing) {
    if (!filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    using namespace texts8112;
    CommandCase command;
    {
        testsupport::StdoutCapture capture;
        filefaults::SeamSession plain;
        command.Run();
        ASSERT_EQ(plain.Calls().size(), 4u);
        ASSERT_EQ(Outcome(capture.Take()), kSuccess);
    }
    for (int target = 1; target <= 4; ++target) {
        const bool writeCall = target == 4;
        for (const Fault& fault : writeCall ? filefaults::WriteFaults() : filefaults::ReadFaults()) {
            SCOPED_TRACE("file call " + std::to_string(target) + ", " + filefaults::Describe(fault));
            command.Reset();
            testsupport::StdoutCapture capture;
            std::vector<filefaults::FileCall> calls;
            {
                filefaults::SeamSession session(target, fault);
                command.Run();
                calls = session.Calls();
            }
            const std::string outcome = Outcome(capture.Take());
            ASSERT_FALSE(outcome.empty()) << "not the help text and one outcome";
            ASSERT_GE(calls.size(), 2u);
            const std::string source = ReadBytes(command.source);
            EXPECT_EQ(ReadBytes(command.newData), command.newBytes);
            EXPECT_EQ(filefaults::OpenHandles(), 0);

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

}  // namespace
