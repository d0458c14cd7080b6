// The guards around command 8112 (backup, undo log) and undo, called
// in-process on real files, so that file call faults and allocation failures
// can reach them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <korvex/command/Command8112.h>
#include <korvex/command/Texts8112.h>
#include "platform/Win32.h"
#include "guard/Backup.h"
#include "guard/Checksum.h"
#include "guard/GuardFiles.h"
#include "guard/GuardedOverwrite.h"
#include "guard/LogLock.h"
#include "guard/Undo.h"
#include "guard/UndoLog.h"
#include "host/GuardMessages.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FailingFileSystem.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestSupport.h"

namespace {

using korvex::guard::OverwriteArguments;
using korvex::guard::OverwriteGuards;
using korvex::guard::OverwriteResult;
using korvex::guard::UndoResult;
using korvex::testsupport::FileExists;
using korvex::guard::Checksum;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string RandomBytes(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

bool gCompleted = false;

int WINAPI RecordCompletion(int first, int second) {
    if (first == 1 && second == 1) gCompleted = true;
    return 0;
}

struct PatchRun {
    OverwriteResult result = OverwriteResult::kNotRun;
    bool commandRan = false;
    std::string commandOutput;
    std::string messages;
};

struct UndoRun {
    UndoResult result = UndoResult::kRefused;
    std::string out;
    std::string messages;
};

// A source, a new data file and an undo log in a fresh folder.
class Workbench {
    TempDir dir_;  // first: the paths below lie in it

public:
    const std::string source = dir_.File("source.bin");
    const std::string newData = dir_.File("new.bin");
    const std::string log = dir_.File("patches.undo");

    OverwriteGuards Guards() const {
        OverwriteGuards guards;
        guards.undoLog = log;
        return guards;
    }

    // `arm` and `disarm` bracket the guarded call alone (for faults);
    // `aroundCommand` is called before and after the module's part.
    PatchRun Patch(uint64_t a, uint64_t b, uint64_t c, uint64_t d, const OverwriteGuards& guards,
                   const std::function<void()>& arm = nullptr, const std::function<void()>& disarm = nullptr,
                   const std::function<void()>& aroundCommand = nullptr) const {
        const OverwriteArguments arguments{source, Hex(a), Hex(b), newData, Hex(c), Hex(d)};
        PatchRun run;
        const std::function<bool()> command = [&]() {
            run.commandRan = true;
            gCompleted = false;
            if (aroundCommand) aroundCommand();
            korvex_function_8112_win32_A(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(),
                                         arguments.sourceSize.c_str(), arguments.newDataPath.c_str(),
                                         arguments.newOffset.c_str(), arguments.newSize.c_str(), RecordCompletion);
            if (aroundCommand) aroundCommand();
            return gCompleted;
        };
        std::ostringstream messages;
        korvex::testsupport::StdoutCapture capture;
        if (arm) arm();
        run.result = korvex::host::RunGuardedOverwrite(arguments, guards, command, messages);
        if (disarm) disarm();
        run.commandOutput = capture.Take();
        run.messages = messages.str();
        return run;
    }

    UndoRun Undo(uint64_t last = 0) const {
        std::ostringstream out;
        std::ostringstream messages;
        UndoRun run;
        run.result = korvex::host::RunUndoFromLog(log, last, out, messages);
        run.out = out.str();
        run.messages = messages.str();
        return run;
    }

    // The source's bytes, or nothing when it does not exist.
    std::optional<std::string> SourceBytes() const {
        if (!FileExists(source)) return std::nullopt;
        return ReadBytes(source);
    }
};

const std::string kOriginal = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";  // 0x20 bytes
const std::string kNew = "0123456789";
constexpr size_t kLogHeaderSize = 32;
// The header's magic, version and reserved word: what every log begins with
// whatever its count.
constexpr size_t kNewLogPrefix = 16;

// ---------------------------------------------------------------------------
// Round trips.

TEST(GuardUndo, PatchThenUndoGivesTheOriginal) {
    const struct {
        const char* name;
        bool sourceExists;
        uint64_t a, b, c, d;
        std::string patched;  // the source after the patch
    } cases[] = {
        {"middle", true, 4, 8, 2, 0, "ABCD23456789MNOPQRSTUVWXYZabcdef"},
        {"end of the file", true, 0x1C, 4, 0, 4, "ABCDEFGHIJKLMNOPQRSTUVWXYZab0123"},
        {"fewer than the range", true, 0, 0x10, 7, 0, "789DEFGHIJKLMNOPQRSTUVWXYZabcdef"},
        {"nothing to copy", true, 0, 4, 0xA, 0, kOriginal},
        {"created by the patch", false, 3, 0x10, 0, 0, std::string(3, '\0') + kNew},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench bench;
        if (c.sourceExists) WriteBytes(bench.source, kOriginal);
        WriteBytes(bench.newData, kNew);
        OverwriteGuards guards = bench.Guards();
        guards.backup = true;

        const PatchRun patch = bench.Patch(c.a, c.b, c.c, c.d, guards);
        ASSERT_EQ(patch.result, OverwriteResult::kCompleted) << patch.messages;
        EXPECT_EQ(bench.SourceBytes(), c.patched);
        EXPECT_EQ(FileExists(bench.source + ".bak"), c.sourceExists);
        if (c.sourceExists) {
            EXPECT_EQ(ReadBytes(bench.source + ".bak"), kOriginal);
        }

        const UndoRun undo = bench.Undo();
        EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
        EXPECT_EQ(bench.SourceBytes(), c.sourceExists ? std::optional<std::string>(kOriginal) : std::nullopt);
        EXPECT_NE(undo.out.find("record 1: "), std::string::npos) << undo.out;
        EXPECT_EQ(ReadBytes(bench.newData), kNew);

        // Undone is undone: a second run finds nothing left to do.
        const UndoRun again = bench.Undo();
        EXPECT_EQ(again.result, UndoResult::kNothingToUndo);
        EXPECT_NE(again.out.find("nothing to undo"), std::string::npos) << again.out;
    }
}

// Overlapping random patches, then undo in two steps (--last K, then the
// rest): each step must give back the file exactly as it was at that point.
class HundredPatches : public ::testing::TestWithParam<bool> {};

TEST_P(HundredPatches, UndoingAllGivesTheOriginalByteForByte) {
    const bool createdByFirst = GetParam();
    std::mt19937 random(createdByFirst ? 8112 : 1128);
    Workbench bench;
    constexpr size_t kSize = 2048;
    if (!createdByFirst) WriteBytes(bench.source, RandomBytes(random, kSize));
    std::vector<std::optional<std::string>> states{bench.SourceBytes()};

    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE("patch " + std::to_string(i + 1));
        const size_t newLength = 1 + random() % 600;
        WriteBytes(bench.newData, RandomBytes(random, newLength));
        uint64_t a, b, c, d;
        if (i == 0 && createdByFirst) {
            // A missing source: any range passes the size check; the write
            // creates the file up to a + N.
            a = 100;
            b = newLength;
            c = 0;
            d = 0;
        } else {
            const uint64_t size = bench.SourceBytes()->size();
            b = 1 + random() % 500;
            a = random() % (size - b + 1);
            c = random() % newLength;
            d = random() % 3 == 0 ? 0 : 1 + random() % std::min<uint64_t>(b, newLength - c);
            if (d == 0 && newLength - c > b) c = newLength - b;  // the rest of the new data must fit
        }
        const PatchRun run = bench.Patch(a, b, c, d, bench.Guards());
        ASSERT_EQ(run.result, OverwriteResult::kCompleted) << run.messages << run.commandOutput;
        states.push_back(bench.SourceBytes());
    }

    const UndoRun firstStep = bench.Undo(37);
    ASSERT_EQ(firstStep.result, UndoResult::kUndone) << firstStep.messages;
    EXPECT_TRUE(bench.SourceBytes() == states[100 - 37]) << "after undoing the 37 newest patches";
    const UndoRun rest = bench.Undo();
    ASSERT_EQ(rest.result, UndoResult::kUndone) << rest.messages;
    EXPECT_TRUE(bench.SourceBytes() == states[0]);
    EXPECT_EQ(bench.SourceBytes().has_value(), !createdByFirst);
}

INSTANTIATE_TEST_SUITE_P(GuardUndo, HundredPatches, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "SourceCreatedByTheFirst" : "SourceExisting";
                         });

// A record without an outcome mark: the host died between its record and
// its mark. Undo rolls it back whatever the range holds, as long as the file
// is the same one, of a size the overwrite could have left; else it refuses
// and changes nothing.
TEST(GuardUndo, InterruptedOverwriteIsRolledBackWhateverTheRangeHolds) {
    const std::string fullyWritten = "ABCD0123456789OPQRSTUVWXYZabcdef";
    const struct {
        const char* name;
        bool sourceExisted;
        std::function<void(const Workbench&)> afterRecord;  // what the source went through after the record
        const char* refusal;                                // nullptr: rolled back
        const char* said;                                   // in undo's output when rolled back
    } cases[] = {
        {"the command never ran", true, [](const Workbench&) {}, nullptr, "restored 0xA bytes of "},
        {"the command wrote it all", true, [&](const Workbench& b) { WriteBytes(b.source, fullyWritten); }, nullptr,
         "restored 0xA bytes of "},
        {"the command wrote half", true,
         [](const Workbench& b) { WriteBytes(b.source, "ABCD01234JKLMNOPQRSTUVWXYZabcdef"); }, nullptr,
         "restored 0xA bytes of "},
        {"another file took its name", true,
         [&](const Workbench& b) {
             WriteBytes(b.source + ".new", fullyWritten);
             std::filesystem::rename(b.source + ".new", b.source);
         },
         "another file has its name", nullptr},
        {"a size the overwrite cannot leave", true, [](const Workbench& b) { WriteBytes(b.source, kOriginal + "!"); },
         "(33 bytes; the overwrite left 32)", nullptr},
        {"the file is gone", true, [](const Workbench& b) { std::remove(b.source.c_str()); }, " is gone", nullptr},
        {"creation never began", false, [](const Workbench&) {}, nullptr, ", which the patch was to create, does not exist"},
        {"creation broke off midway", false, [](const Workbench& b) { WriteBytes(b.source, std::string(7, '\0')); },
         nullptr, "removed "},
        {"a created file larger than the overwrite makes", false,
         [](const Workbench& b) { WriteBytes(b.source, std::string(15, '\0')); }, "(15 bytes; the overwrite left 0 to 14)",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Workbench bench;
        if (c.sourceExisted) WriteBytes(bench.source, kOriginal);
        korvex::guard::undolog::PatchRecord record;
        record.givenPath = bench.source;
        record.resolvedPath = bench.source;
        record.offset = 4;
        record.count = kNew.size();
        record.existedBefore = c.sourceExisted;
        record.existsAfter = true;
        record.sizeBefore = c.sourceExisted ? kOriginal.size() : 0;
        record.sizeAfter = c.sourceExisted ? kOriginal.size() : 4 + kNew.size();
        record.oldLength = c.sourceExisted ? kNew.size() : 0;
        record.identity = c.sourceExisted ? korvex::guard::files::FileIdentity(bench.source).value_or(0) : 0;
        korvex::guard::GuardFailure error;
        ASSERT_TRUE(korvex::guard::undolog::AppendPatch(bench.log, record, error)) << korvex::host::DescribeGuardFailure(error);
        c.afterRecord(bench);
        const std::optional<std::string> before = bench.SourceBytes();
        const std::string log = ReadBytes(bench.log);

        const UndoRun undo = bench.Undo();
        if (c.refusal != nullptr) {
            EXPECT_EQ(undo.result, UndoResult::kRefused);
            EXPECT_NE(undo.messages.find("record 1: "), std::string::npos) << undo.messages;
            EXPECT_NE(undo.messages.find(c.refusal), std::string::npos) << undo.messages;
            EXPECT_EQ(bench.SourceBytes(), before);
            EXPECT_EQ(ReadBytes(bench.log), log);
            continue;
        }
        EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
        EXPECT_EQ(bench.SourceBytes(), c.sourceExisted ? std::optional<std::string>(kOriginal) : std::nullopt);
        EXPECT_NE(undo.out.find("record 1: rolled back an interrupted overwrite: "), std::string::npos) << undo.out;
        EXPECT_NE(undo.out.find(c.said), std::string::npos) << undo.out;
        EXPECT_EQ(bench.Undo().result, UndoResult::kNothingToUndo);
    }
}

// A host stopped while appending a record leaves a torn tail: undo leaves it
// out and the next append drops it; the records before it stay. Every cut of
// a patch record and its mark that the count does not cover yet.
TEST(GuardUndo, TornTailIsLeftOutAndDropped) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    ASSERT_EQ(bench.Patch(0, 4, 0, 4, bench.Guards()).result, OverwriteResult::kCompleted);
    const std::string firstLog = ReadBytes(bench.log);
    const std::string firstSource = ReadBytes(bench.source);
    ASSERT_EQ(bench.Patch(8, 8, 2, 8, bench.Guards()).result, OverwriteResult::kCompleted);
    // The second patch's record and mark, as a crash would have left them
    // before the count took them in; the command never ran.
    const std::string appended = ReadBytes(bench.log).substr(firstLog.size());
    uint64_t recordLength = 0;
    for (int i = 7; i >= 0; --i) recordLength = (recordLength << 8) | static_cast<unsigned char>(appended[4 + i]);
    const size_t recordEnd = static_cast<size_t>(12 + recordLength + 8);

    // Cuts in the record's head, in its body, at and around its end, and in
    // the mark after it.
    const std::vector<size_t> cuts = {1,  4, 11, 12, 13, 40, recordEnd - 9, recordEnd - 1, recordEnd, recordEnd + 1,
                                      recordEnd + 12, appended.size() - 1};
    for (const size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(appended.size()));
        for (const bool zeroed : {false, true}) {
            // A tail whose length is whole but whose bytes never reached the
            // disk reads as zeros.
            std::string tail = appended.substr(0, cut);
            if (zeroed) {
                if (cut < 12) continue;
                std::fill(tail.begin() + 12, tail.end(), '\0');
            }
            WriteBytes(bench.log, firstLog + tail);
            WriteBytes(bench.source, firstSource);
            // A whole second record counts (the host stopped before raising
            // the count): its overwrite is rolled back, though it never ran.
            const bool secondWhole = !zeroed && cut >= recordEnd;
            const UndoRun undo = bench.Undo();
            EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
            EXPECT_EQ(ReadBytes(bench.source), kOriginal);
            EXPECT_EQ(undo.out.find("record 3: rolled back an interrupted overwrite") != std::string::npos, secondWhole)
                << undo.out;
            EXPECT_NE(undo.out.find("record 1: restored 0x4 bytes"), std::string::npos) << undo.out;
            const bool torn = !(secondWhole && cut == recordEnd);
            EXPECT_EQ(undo.messages.find("bytes at its end are a record that a host stopped while appending") !=
                          std::string::npos,
                      torn)
                << undo.messages;

            WriteBytes(bench.log, firstLog + tail);
            WriteBytes(bench.source, firstSource);
            const PatchRun patch = bench.Patch(0x10, 4, 0, 4, bench.Guards());
            EXPECT_EQ(patch.result, OverwriteResult::kCompleted) << patch.messages;
            EXPECT_EQ(patch.messages.find("bytes at its end, a record that a host stopped while appending") !=
                          std::string::npos,
                      torn)
                << patch.messages;
            std::vector<korvex::guard::undolog::PatchRecord> patches;
            korvex::guard::GuardFailure error;
            uint64_t tornTail = 1;
            ASSERT_TRUE(korvex::guard::undolog::ReadLog(bench.log, patches, error, &tornTail)) << korvex::host::DescribeGuardFailure(error);
            EXPECT_EQ(tornTail, 0u);
            EXPECT_EQ(patches.size(), secondWhole ? 3u : 2u);
            EXPECT_EQ(bench.Undo().result, UndoResult::kUndone);
            EXPECT_EQ(ReadBytes(bench.source), kOriginal);
        }
    }
}

// Logs of version 1 (without the file's identity) are read, and appended to
// in their own version.
TEST(GuardUndo, VersionOneLogIsReadAndAppendedTo) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    std::string header("KORVEXUL\1\0\0\0\0\0\0\0", 16);
    header += std::string(8, '\0');
    const uint64_t checksum = Checksum::Of(header.data(), header.size());
    for (int i = 0; i < 8; ++i) header += static_cast<char>(checksum >> (8 * i));
    WriteBytes(bench.log, header);

    ASSERT_EQ(bench.Patch(4, 8, 2, 0, bench.Guards()).result, OverwriteResult::kCompleted);
    const std::string log = ReadBytes(bench.log);
    EXPECT_EQ(log.substr(8, 4), std::string("\1\0\0\0", 4));
    // The patch body: the 56 bytes of version 1, the paths, 8 old bytes and
    // the two checksums.
    uint64_t bodyLength = 0;
    for (int i = 7; i >= 0; --i) bodyLength = (bodyLength << 8) | static_cast<unsigned char>(log[32 + 4 + i]);
    EXPECT_EQ(bodyLength, 56 + 2 * bench.source.size() + 8 + 16);
    const UndoRun undo = bench.Undo();
    EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
    EXPECT_EQ(undo.out, "record 1: restored 0x8 bytes of " + bench.source + " at 0x4\n");
    EXPECT_EQ(ReadBytes(bench.source), kOriginal);
}

// ---------------------------------------------------------------------------
// One log, many hosts: the lock.

// A second host waits for the log; past the timeout it gives up, changing
// nothing, and says so. Once the log is free it goes ahead.
TEST(GuardLock, SecondHostGivesUpAfterTheTimeoutAndChangesNothing) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    korvex::guard::LogLock holder;
    korvex::guard::GuardFailure error;
    // The holder finds no log: it creates one to lock, holding no record.
    ASSERT_EQ(holder.Acquire(bench.log, korvex::guard::LogLock::Open::kCreate, korvex::guard::LockWait(), error),
              korvex::guard::LogLock::Status::kLocked)
        << korvex::host::DescribeGuardFailure(error);
    const std::string created = ReadBytes(bench.log);
    ASSERT_EQ(created.size(), kLogHeaderSize);

    int waited = 0;
    OverwriteGuards guards = bench.Guards();
    guards.lockWait.timeout = std::chrono::milliseconds(300);
    guards.lockWait.waiting = [&]() { ++waited; };
    const auto start = std::chrono::steady_clock::now();
    const PatchRun patch = bench.Patch(0, 4, 0, 4, guards);
    EXPECT_GE(std::chrono::steady_clock::now() - start, guards.lockWait.timeout);
    EXPECT_EQ(patch.result, OverwriteResult::kLogBusy);
    EXPECT_FALSE(patch.commandRan);
    EXPECT_EQ(waited, 1);
    EXPECT_NE(patch.messages.find("stayed locked by another host"), std::string::npos) << patch.messages;
    EXPECT_NE(patch.messages.find("the command did not run"), std::string::npos) << patch.messages;

    std::ostringstream out;
    std::ostringstream messages;
    EXPECT_EQ(korvex::host::RunUndoFromLog(bench.log, 0, out, messages, guards.lockWait), UndoResult::kLogBusy);
    EXPECT_NE(messages.str().find("stayed locked by another host"), std::string::npos) << messages.str();
    EXPECT_EQ(ReadBytes(bench.source), kOriginal);
    EXPECT_EQ(ReadBytes(bench.log), created);

    // The log it created holds nothing: letting go removes it.
    holder.Release();
    EXPECT_FALSE(FileExists(bench.log));
    EXPECT_EQ(bench.Patch(0, 4, 0, 4, guards).result, OverwriteResult::kCompleted);
}

// Two hosts find no log and both make one: the second to give its new log
// the name finds it taken, drops its own and waits for the other's.
TEST(GuardLock, HostThatLosesTheRaceToCreateTheLogWaitsForTheOther) {
    Workbench bench;
    korvex::guard::LogLock other;
    korvex::testsupport::FailingFileSystem files;
    korvex::platform::ScopedFileSystem installed(files);
    files.RunBefore(korvex::Step::kRename, [&]() {
        korvex::guard::GuardFailure error;
        ASSERT_EQ(other.Acquire(bench.log, korvex::guard::LogLock::Open::kCreate, korvex::guard::LockWait(), error),
                  korvex::guard::LogLock::Status::kLocked)
            << korvex::host::DescribeGuardFailure(error);
    });
    korvex::guard::LogLock late;
    korvex::guard::LockWait wait;
    wait.timeout = std::chrono::milliseconds(200);
    korvex::guard::GuardFailure error;
    EXPECT_EQ(late.Acquire(bench.log, korvex::guard::LogLock::Open::kCreate, wait, error),
              korvex::guard::LogLock::Status::kBusy);
    EXPECT_EQ(error.kind, korvex::guard::GuardFailure::Kind::kLogBusy);
    EXPECT_NE(korvex::host::DescribeGuardFailure(error).find("stayed locked by another host"), std::string::npos)
        << korvex::host::DescribeGuardFailure(error);
    ASSERT_TRUE(other.held());
    EXPECT_EQ(ReadBytes(bench.log).size(), kLogHeaderSize);
    const std::string folder = std::filesystem::path(bench.log).parent_path().string();
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << "left behind: " << entry.path();
    }

    // Once the other lets go (and removes its empty log), this host makes its own.
    other.Release();
    EXPECT_FALSE(FileExists(bench.log));
    EXPECT_EQ(late.Acquire(bench.log, korvex::guard::LogLock::Open::kCreate, wait, error),
              korvex::guard::LogLock::Status::kLocked)
        << korvex::host::DescribeGuardFailure(error);
    EXPECT_EQ(ReadBytes(bench.log).size(), kLogHeaderSize);
}

TEST(GuardLock, WaitingHostGoesAheadWhenTheLogIsFree) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    ASSERT_EQ(bench.Patch(0, 4, 0, 4, bench.Guards()).result, OverwriteResult::kCompleted);
    for (const bool undo : {false, true}) {
        SCOPED_TRACE(undo ? "undo" : "patch");
        korvex::guard::LogLock holder;
        korvex::guard::GuardFailure error;
        ASSERT_EQ(holder.Acquire(bench.log, korvex::guard::LogLock::Open::kExisting, korvex::guard::LockWait(), error),
                  korvex::guard::LogLock::Status::kLocked)
            << korvex::host::DescribeGuardFailure(error);
        std::thread release([&]() {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            holder.Release();
        });
        int waited = 0;
        OverwriteGuards guards = bench.Guards();
        guards.lockWait.waiting = [&]() { ++waited; };
        if (undo) {
            std::ostringstream out;
            std::ostringstream messages;
            EXPECT_EQ(korvex::host::RunUndoFromLog(bench.log, 0, out, messages, guards.lockWait), UndoResult::kUndone)
                << messages.str();
            EXPECT_EQ(ReadBytes(bench.source), kOriginal);
        } else {
            EXPECT_EQ(bench.Patch(8, 4, 0, 4, guards).result, OverwriteResult::kCompleted);
            EXPECT_EQ(ReadBytes(bench.source), "0123EFGH0123MNOPQRSTUVWXYZabcdef");
        }
        release.join();
        EXPECT_EQ(waited, 1);
    }
}

// ---------------------------------------------------------------------------
// Refusals: each names the record and changes nothing.

// Two patches of the source and one that creates a second file.
struct ThreePatches {
    Workbench bench;
    std::string other;
    std::string patched;

    ThreePatches() : other(bench.source + ".other") {
        WriteBytes(bench.source, kOriginal);
        WriteBytes(bench.newData, kNew);
        EXPECT_EQ(bench.Patch(0, 8, 0, 8, bench.Guards()).result, OverwriteResult::kCompleted);
        EXPECT_EQ(bench.Patch(4, 8, 2, 0, bench.Guards()).result, OverwriteResult::kCompleted);
        const OverwriteArguments create{other, "0", "4", bench.newData, "0", "4"};
        std::ostringstream messages;
        korvex::testsupport::StdoutCapture quiet;
        EXPECT_EQ(korvex::host::RunGuardedOverwrite(create, bench.Guards(),
                                      [&]() {
                                          gCompleted = false;
                                          korvex_function_8112_win32_A(other.c_str(), "0", "4", bench.newData.c_str(),
                                                                       "0", "4", RecordCompletion);
                                          return gCompleted;
                                      },
                                      messages),
                  OverwriteResult::kCompleted);
        patched = ReadBytes(bench.source);
    }

    // The log's records: where each starts.
    std::vector<size_t> RecordStarts() const {
        const std::string bytes = ReadBytes(bench.log);
        std::vector<size_t> starts;
        for (size_t at = kLogHeaderSize; at + 12 <= bytes.size();) {
            starts.push_back(at);
            uint64_t length = 0;
            for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes[at + 4 + i]);
            at += 12 + length + 8;
        }
        return starts;
    }

    void ExpectNothingChanged(const std::string& log) const {
        EXPECT_EQ(ReadBytes(bench.source), patched);
        EXPECT_EQ(ReadBytes(other), kNew.substr(0, 4));
        EXPECT_EQ(ReadBytes(bench.log), log);
    }
};

TEST(GuardUndoRefusal, TruncatedLog) {
    ThreePatches patches;
    const std::string whole = ReadBytes(patches.bench.log);
    const std::vector<size_t> starts = patches.RecordStarts();
    ASSERT_EQ(starts.size(), 6u);  // three patches, each with its mark
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE("cut at " + std::to_string(length));
        WriteBytes(patches.bench.log, whole.substr(0, length));
        const UndoRun undo = patches.bench.Undo();
        patches.ExpectNothingChanged(whole.substr(0, length));
        if (length <= kNewLogPrefix) {
            // Nothing past the bytes every new log begins with: no different
            // from a log whose creation broke off, which holds no record.
            EXPECT_EQ(undo.result, UndoResult::kNothingToUndo) << undo.messages;
            continue;
        }
        EXPECT_EQ(undo.result, UndoResult::kRefused);
        size_t wholeRecords = 0;
        while (wholeRecords < starts.size() && starts[wholeRecords] < length) ++wholeRecords;
        const bool atAnEnd = length == kLogHeaderSize ||
                             (wholeRecords < starts.size() && starts[wholeRecords] == length);
        if (length < kLogHeaderSize) {
            EXPECT_NE(undo.messages.find("is no undo log"), std::string::npos) << undo.messages;
        } else if (atAnEnd) {
            // Whole records, but fewer than the header counts.
            EXPECT_NE(undo.messages.find("record " + std::to_string(wholeRecords + 1) + " is missing"),
                      std::string::npos)
                << undo.messages;
        } else {
            EXPECT_NE(undo.messages.find("record " + std::to_string(wholeRecords) + " is cut short"),
                      std::string::npos)
                << undo.messages;
        }
    }
}

TEST(GuardUndoRefusal, FlippedByteAnywhere) {
    ThreePatches patches;
    const std::string whole = ReadBytes(patches.bench.log);
    const std::vector<size_t> starts = patches.RecordStarts();
    for (size_t at = 0; at < whole.size(); ++at) {
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string damaged = whole;
        damaged[at] = static_cast<char>(damaged[at] ^ 0x5A);
        WriteBytes(patches.bench.log, damaged);
        const UndoRun undo = patches.bench.Undo();
        if (at >= 16 && at < kLogHeaderSize) {
            // The count and the header's checksum: what a power cut that tore
            // the count's raise in place leaves. Read with the count unknown,
            // the records themselves whole: undone.
            EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
            EXPECT_EQ(ReadBytes(patches.bench.source), kOriginal);
            WriteBytes(patches.bench.source, patches.patched);
            WriteBytes(patches.other, kNew.substr(0, 4));
            continue;
        }
        EXPECT_EQ(undo.result, UndoResult::kRefused);
        if (at < kLogHeaderSize) {
            EXPECT_NE(undo.messages.find("is no undo log"), std::string::npos) << undo.messages;
        } else {
            size_t record = 0;
            while (record < starts.size() && starts[record] <= at) ++record;
            EXPECT_NE(undo.messages.find("record " + std::to_string(record) + " is "), std::string::npos)
                << undo.messages;
        }
        patches.ExpectNothingChanged(damaged);
    }
}

// The guard reports what it found in the log as facts (the kind, the record,
// the count the header gave), which the messages above put in words.
TEST(GuardUndoRefusal, DamageIsReportedAsFacts) {
    using Kind = korvex::guard::GuardFailure::Kind;
    ThreePatches patches;
    const std::string whole = ReadBytes(patches.bench.log);
    const std::vector<size_t> starts = patches.RecordStarts();
    ASSERT_EQ(starts.size(), 6u);
    std::string flippedRecord = whole;
    flippedRecord[starts[0] + 20] = static_cast<char>(flippedRecord[starts[0] + 20] ^ 0x5A);
    std::string flippedMagic = whole;
    flippedMagic[0] = static_cast<char>(flippedMagic[0] ^ 0x5A);
    const struct {
        const char* name;
        std::string log;
        Kind kind;
        uint64_t record;
        uint64_t count;
    } cases[] = {
        {"records 3 to 6 gone", whole.substr(0, starts[2]), Kind::kRecordMissing, 3, 6},
        {"record 3 cut in its header", whole.substr(0, starts[2] + 5), Kind::kRecordCutShort, 3, 0},
        {"record 1 changed", flippedRecord, Kind::kRecordChecksum, 1, 0},
        {"not a log", flippedMagic, Kind::kNotALog, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(patches.bench.log, c.log);
        const korvex::guard::UndoReport report = korvex::guard::UndoFromLog(patches.bench.log, 0);
        EXPECT_EQ(report.result, UndoResult::kRefused);
        EXPECT_EQ(report.stop, korvex::guard::UndoReport::Stop::kLogNotRead);
        EXPECT_EQ(report.detail.kind, c.kind);
        EXPECT_EQ(report.detail.path, patches.bench.log);
        EXPECT_EQ(report.detail.record, c.record);
        EXPECT_EQ(report.detail.count, c.count);
        EXPECT_FALSE(report.detail.system.has_value());
        patches.ExpectNothingChanged(c.log);
    }
}

TEST(GuardUndoRefusal, FileChangedOrReplacedSinceThePatch) {
    const struct {
        const char* name;
        std::function<void(const ThreePatches&)> change;
        const char* message;
    } cases[] = {
        {"a byte the patch wrote",
         [](const ThreePatches& p) { WriteBytes(p.bench.source, std::string(p.patched).replace(6, 1, "!")); },
         "record 3: the bytes of "},
        {"another file of another size",
         [](const ThreePatches& p) { WriteBytes(p.bench.source, p.patched + "tail"); },
         "record 3: " },
        {"the file is gone", [](const ThreePatches& p) { std::remove(p.bench.source.c_str()); }, "record 3: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThreePatches patches;
        c.change(patches);
        const std::string source = FileExists(patches.bench.source) ? ReadBytes(patches.bench.source) : "(none)";
        const std::string log = ReadBytes(patches.bench.log);
        // The newest record (the other file) would undo cleanly; the older
        // one's refusal must stop the undo before that happens.
        const UndoRun undo = patches.bench.Undo();
        EXPECT_EQ(undo.result, UndoResult::kRefused);
        EXPECT_NE(undo.messages.find(c.message), std::string::npos) << undo.messages;
        EXPECT_NE(undo.messages.find("nothing was changed"), std::string::npos) << undo.messages;
        EXPECT_EQ(ReadBytes(patches.other), kNew.substr(0, 4));
        EXPECT_EQ(FileExists(patches.bench.source) ? ReadBytes(patches.bench.source) : "(none)", source);
        EXPECT_EQ(ReadBytes(patches.bench.log), log);
    }
}

TEST(GuardUndoRefusal, NoUndoLogAtAll) {
    const std::string version3 = std::string("KORVEXUL\3\0\0\0", 12) + std::string(20, '\0');
    for (const std::string& bytes : {kOriginal + kOriginal, version3, std::string("KORVEXUL\2\0\0\0\0\0\0\0\1", 17)}) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        Workbench bench;
        WriteBytes(bench.log, bytes);
        const UndoRun undo = bench.Undo();
        EXPECT_EQ(undo.result, UndoResult::kRefused);
        EXPECT_NE(undo.messages.find("is no undo log"), std::string::npos) << undo.messages;
        // Nor is a patch recorded in it: the command does not run.
        WriteBytes(bench.source, kOriginal);
        WriteBytes(bench.newData, kNew);
        const PatchRun patch = bench.Patch(0, 4, 0, 4, bench.Guards());
        EXPECT_EQ(patch.result, OverwriteResult::kNotRun);
        EXPECT_FALSE(patch.commandRan);
        EXPECT_EQ(ReadBytes(bench.source), kOriginal);
        EXPECT_EQ(ReadBytes(bench.log), bytes);
    }
    Workbench bench;
    const UndoRun missing = bench.Undo();
    EXPECT_EQ(missing.result, UndoResult::kRefused);
    EXPECT_NE(missing.messages.find("no undo log"), std::string::npos) << missing.messages;
    EXPECT_FALSE(FileExists(bench.log));
}

// An empty file, or the start of a new log's header: a host stopped while
// creating the log. It holds no record; the next patch makes it a log.
TEST(GuardUndo, LogWhoseCreationBrokeOffHoldsNothing) {
    for (const std::string& bytes : {std::string(), std::string("KORVEXUL"), std::string("KORVEXUL\2\0\0\0", 12)}) {
        SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
        Workbench bench;
        WriteBytes(bench.log, bytes);
        const UndoRun nothing = bench.Undo();
        EXPECT_EQ(nothing.result, UndoResult::kNothingToUndo) << nothing.messages;
        EXPECT_EQ(ReadBytes(bench.log), bytes);
        WriteBytes(bench.source, kOriginal);
        WriteBytes(bench.newData, kNew);
        const PatchRun patch = bench.Patch(0, 4, 0, 4, bench.Guards());
        EXPECT_EQ(patch.result, OverwriteResult::kCompleted) << patch.messages;
        EXPECT_EQ(ReadBytes(bench.source), "0123EFGHIJKLMNOPQRSTUVWXYZabcdef");
        const UndoRun undo = bench.Undo();
        EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
        EXPECT_EQ(undo.out, "record 1: restored 0x4 bytes of " + bench.source + " at 0x0\n");
        EXPECT_EQ(ReadBytes(bench.source), kOriginal);
    }
}

TEST(Guards, ExistingBackupStopsTheCommandUnlessForced) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    WriteBytes(bench.source + ".orig", "an older backup");
    OverwriteGuards guards;
    guards.backup = true;
    guards.backupSuffix = ".orig";

    const PatchRun refused = bench.Patch(0, 4, 0, 4, guards);
    EXPECT_EQ(refused.result, OverwriteResult::kNotRun);
    EXPECT_FALSE(refused.commandRan);
    EXPECT_NE(refused.messages.find("exists already"), std::string::npos) << refused.messages;
    EXPECT_EQ(ReadBytes(bench.source), kOriginal);
    EXPECT_EQ(ReadBytes(bench.source + ".orig"), "an older backup");

    guards.forceBackup = true;
    const PatchRun forced = bench.Patch(0, 4, 0, 4, guards);
    EXPECT_EQ(forced.result, OverwriteResult::kCompleted) << forced.messages;
    EXPECT_EQ(ReadBytes(bench.source + ".orig"), kOriginal);
    EXPECT_EQ(ReadBytes(bench.source), "0123EFGHIJKLMNOPQRSTUVWXYZabcdef");
}

// A backup that cannot be made is reported as what stood in the way, with
// the seam's own failure where a call failed.
TEST(Guards, BackupFailuresAreFacts) {
    using Kind = korvex::guard::GuardFailure::Kind;
    Workbench bench;
    const std::string backup = bench.source + ".orig";
    const std::string missing = bench.source + ".missing";
    WriteBytes(bench.source, kOriginal);
    WriteBytes(backup, "an older backup");
    std::filesystem::create_directory(backup + ".folder");

    korvex::guard::GuardFailure failure;
    EXPECT_FALSE(korvex::guard::MakeBackup(bench.source, backup, false, failure));
    EXPECT_EQ(failure.kind, Kind::kBackupExists);
    EXPECT_EQ(failure.path, backup);

    failure = korvex::guard::GuardFailure();
    EXPECT_FALSE(korvex::guard::MakeBackup(bench.source, backup + ".folder", true, failure));
    EXPECT_EQ(failure.kind, Kind::kNotRegularFile);
    EXPECT_EQ(failure.path, backup + ".folder");

    failure = korvex::guard::GuardFailure();
    EXPECT_FALSE(korvex::guard::MakeBackup(missing, missing + ".orig", false, failure));
    EXPECT_EQ(failure.kind, Kind::kBackupSourceUnreadable);
    EXPECT_EQ(failure.other, missing);
    ASSERT_TRUE(failure.system.has_value());
    EXPECT_EQ(failure.system->step, korvex::Step::kOpen);
    EXPECT_NE(failure.system->code, 0);
    EXPECT_FALSE(FileExists(missing + ".orig"));
    EXPECT_EQ(ReadBytes(backup), "an older backup");
}

// Ranges the command refuses get no guard: nothing would change.
TEST(Guards, RefusedRangesGetNoBackupAndNoRecord) {
    Workbench bench;
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    OverwriteGuards guards = bench.Guards();
    guards.backup = true;
    const PatchRun run = bench.Patch(0x1F, 2, 0, 1, guards);
    EXPECT_EQ(run.result, OverwriteResult::kNotCompleted);
    EXPECT_TRUE(run.commandRan);
    EXPECT_NE(run.commandOutput.find(korvex::command::texts8112::kFatalSourceRange), std::string::npos);
    EXPECT_FALSE(FileExists(bench.log));
    EXPECT_FALSE(FileExists(bench.source + ".bak"));
}

// ---------------------------------------------------------------------------
// Faults: a guard that cannot be made keeps the command from running, and
// whatever breaks, the source ends up original, or patched and undoable.

// What a guarded patch may leave behind after a fault. A fault in the host's
// own work must stop the command or leave a patch that undo takes back. A
// fault inside the module may make it write other bytes than the host read
// for its record: undo must then take it back or refuse, changing nothing.
void ExpectOriginalOrUndoable(const Workbench& bench, const PatchRun& run, const std::string& logBefore,
                              bool inTheModule) {
    const std::string source = ReadBytes(bench.source);
    if (!run.commandRan) {
        EXPECT_EQ(run.result, OverwriteResult::kNotRun);
        EXPECT_NE(run.messages, "");
        EXPECT_EQ(source, kOriginal);
        EXPECT_EQ(FileExists(bench.log) ? ReadBytes(bench.log) : std::string(), logBefore);
        return;
    }
    const UndoRun undo = bench.Undo();
    if (inTheModule && undo.result != UndoResult::kUndone) {
        EXPECT_NE(undo.messages.find("nothing was changed"), std::string::npos) << undo.messages;
        EXPECT_EQ(ReadBytes(bench.source), source);
        return;
    }
    // A command that failed without writing is marked as not applied:
    // nothing to undo.
    if (run.result == OverwriteResult::kCompleted || undo.result != UndoResult::kNothingToUndo) {
        EXPECT_EQ(undo.result, UndoResult::kUndone) << run.messages << undo.messages;
    }
    EXPECT_EQ(ReadBytes(bench.source), kOriginal) << "patch: " << run.messages << "undo: " << undo.out;
}

TEST(GuardFaults, EveryFileCallFault) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    Workbench bench;
    // A log with a record already: a failed append must leave it whole.
    WriteBytes(bench.source, kOriginal);
    WriteBytes(bench.newData, kNew);
    ASSERT_EQ(bench.Patch(0, 1, 0, 1, bench.Guards()).result, OverwriteResult::kCompleted);
    const std::string firstLog = ReadBytes(bench.log);

    // Which calls are the module's.
    std::vector<size_t> commandCalls;
    size_t calls = 0;
    {
        WriteBytes(bench.source, kOriginal);
        std::optional<korvex::filefaults::SeamSession> seam;
        bench.Patch(4, 8, 2, 0, bench.Guards(), [&]() { seam.emplace(); }, nullptr,
                    [&]() { commandCalls.push_back(seam->Calls().size()); });
        calls = seam->Calls().size();
        ASSERT_EQ(ReadBytes(bench.source), "ABCD23456789MNOPQRSTUVWXYZabcdef");
    }
    ASSERT_EQ(commandCalls.size(), 2u);
    ASSERT_EQ(commandCalls[1] - commandCalls[0], 4u);
    for (size_t target = 1; target <= calls; ++target) {
        const bool inTheModule = target > commandCalls[0] && target <= commandCalls[1];
        for (const bool write : {false, true}) {
            for (const korvex::filefaults::Fault& fault : write ? korvex::filefaults::WriteFaults() : korvex::filefaults::ReadFaults()) {
                // A failed seek makes the file layer write at the start of the
                // file, as its contract allows. The host's writes carry their
                // own seek check in the layer's slots, which the seam's
                // replacements take the place of; the module's write has none.
                if (write && fault.slot == korvex::filefaults::Slot::kSetFilePointer && fault.kind == korvex::filefaults::Kind::kFail) {
                    continue;
                }
                WriteBytes(bench.source, kOriginal);
                WriteBytes(bench.log, firstLog);
                std::optional<korvex::filefaults::SeamSession> seam;
                const PatchRun run = bench.Patch(4, 8, 2, 0, bench.Guards(),
                                                 [&]() { seam.emplace(static_cast<int>(target), fault); });
                const std::vector<korvex::filefaults::FileCall> seen = seam->Calls();
                seam.reset();
                if (target > seen.size() || seen[target - 1].write != write) continue;
                SCOPED_TRACE("file call " + std::to_string(target) + " (" + seen[target - 1].fileName + "), " +
                             korvex::filefaults::Describe(fault));
                ExpectOriginalOrUndoable(bench, run, firstLog, inTheModule);
            }
        }
    }
}

TEST(GuardFaults, EveryAllocationFailure) {
    Workbench bench;
    WriteBytes(bench.newData, kNew);
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        WriteBytes(bench.source, kOriginal);
        std::remove(bench.log.c_str());
        std::optional<korvex::testsupport::AllocationFault> fault;
        const PatchRun run =
            bench.Patch(4, 8, 2, 0, bench.Guards(), [&]() { fault.emplace(k); }, [&]() { fault->Disarm(); });
        const bool fired = fault->Fired();
        fault.reset();
        ExpectOriginalOrUndoable(bench, run, "", false);
        if (!fired) {
            EXPECT_EQ(run.result, OverwriteResult::kCompleted);
            break;
        }
    }
}

// Undo broken off at any file call, or by any failed allocation, and run
// again, ends with the original file.
TEST(GuardUndoFaults, InterruptedUndoRunsAgainToTheOriginal) {
    ThreePatches patches;
    const std::string log = ReadBytes(patches.bench.log);
    const auto reset = [&]() {
        WriteBytes(patches.bench.source, patches.patched);
        WriteBytes(patches.other, kNew.substr(0, 4));
        WriteBytes(patches.bench.log, log);
    };
    const auto expectRerunRestores = [&](const UndoRun& broken) {
        const UndoRun rerun = patches.bench.Undo();
        // A fault that the undo got past leaves the rerun nothing to do.
        EXPECT_EQ(rerun.result, broken.result == UndoResult::kUndone ? UndoResult::kNothingToUndo : UndoResult::kUndone)
            << broken.messages << rerun.messages;
        EXPECT_EQ(ReadBytes(patches.bench.source), kOriginal);
        EXPECT_FALSE(FileExists(patches.other));
    };

    if (korvex::filefaults::SeamAvailable()) {
        std::vector<korvex::filefaults::FileCall> calls;
        {
            reset();
            korvex::filefaults::SeamSession seam;
            patches.bench.Undo();
            calls = seam.Calls();
        }
        using korvex::filefaults::Fault;
        using korvex::filefaults::Kind;
        using korvex::filefaults::Slot;
        // A read that fails, a file that cannot be opened, a torn write (not
        // a failed seek in a write: see EveryFileCallFault).
        const std::vector<Fault> readFaults = {{Slot::kReadFile, Kind::kShort}};
        const std::vector<Fault> writeFaults = {{Slot::kCreateFile, Kind::kFail}, {Slot::kWriteFile, Kind::kShort}};
        for (size_t target = 1; target <= calls.size(); ++target) {
            for (const Fault& fault : calls[target - 1].write ? writeFaults : readFaults) {
                SCOPED_TRACE("file call " + std::to_string(target) + ", " + korvex::filefaults::Describe(fault));
                reset();
                UndoRun broken;
                {
                    korvex::filefaults::SeamSession seam(static_cast<int>(target), fault);
                    broken = patches.bench.Undo();
                }
                expectRerunRestores(broken);
            }
        }
    }

    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        reset();
        UndoRun broken;
        bool fired = false;
        {
            std::ostringstream out;
            std::ostringstream messages;
            korvex::testsupport::AllocationFault fault(k);
            broken.result = korvex::host::RunUndoFromLog(patches.bench.log, 0, out, messages);
            fired = fault.Fired();
        }
        expectRerunRestores(broken);
        if (!fired) break;
    }
}

}  // namespace
