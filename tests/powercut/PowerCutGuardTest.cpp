// Guarded overwrites and undos cut by the power at every sync point and at
// seeded calls between: whatever the disk kept, the undo a user runs next
// gives back the original source, and a backup is whole or absent.
// Linux only: the layer reads back from the real disk what the range
// functions wrote past the seam (tests/support/PowerCutFileSystem.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "guard/GuardedOverwrite.h"
#include "guard/Undo.h"
#include "guard/UndoLog.h"
#include "host/GuardMessages.h"
#include "tests/support/GuardSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PowerCutFileSystem.h"

namespace {

namespace guard = korvex::guard;
namespace undolog = korvex::guard::undolog;

using guard::OverwriteResult;
using guard::UndoResult;
using korvex::testsupport::FileExists;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::WriteBytes;

std::string RandomBytes(uint32_t seed, size_t size) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::optional<std::string> Contents(const std::string& path) {
    if (!FileExists(path)) return std::nullopt;
    return ReadBytes(path);
}

std::string Shown(const std::optional<std::string>& bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : "no file";
}

// Once the power is off every call fails, and the log's lock takes a failed
// look at the log for one that vanished, retrying until its timeout: the
// runs the power cuts wait briefly.
guard::LockWait ShortWait() {
    guard::LockWait wait;
    wait.timeout = std::chrono::milliseconds(20);
    return wait;
}
const guard::LockWait kCutShort = ShortWait();

// One guarded overwrite of a fixture: a source (or none), new data, a log.
struct Overwrite {
    const char* name;
    size_t sourceSize;  // 0: no source before
    uint64_t offset;
    uint64_t size;
    bool backup;

    std::optional<std::string> Before() const {
        return sourceSize == 0 ? std::nullopt : std::optional<std::string>(RandomBytes(1, sourceSize));
    }
    std::string NewData() const { return RandomBytes(2, static_cast<size_t>(size)); }
    std::string After() const {
        std::string after = Before().value_or("");
        if (after.size() < offset + size) after.resize(static_cast<size_t>(offset + size), '\0');
        after.replace(static_cast<size_t>(offset), static_cast<size_t>(size), NewData());
        return after;
    }
    void Prepare(const std::string& folder) const {
        if (const std::optional<std::string> before = Before()) WriteBytes(folder + "/source.bin", *before);
        WriteBytes(folder + "/new.bin", NewData());
    }
    OverwriteResult Run(const std::string& folder) const {
        guard::OverwriteGuards guards;
        guards.lockWait = kCutShort;
        guards.undoLog = folder + "/patches.undo";
        guards.backup = backup;
        const guard::OverwriteArguments arguments{folder + "/source.bin", korvex::guardtest::Hex(offset), korvex::guardtest::Hex(size),
                                                  folder + "/new.bin",    "0",
                                                  korvex::guardtest::Hex(size)};
        std::ostringstream messages;
        korvex::testsupport::StdoutCapture quiet;
        const OverwriteResult result = korvex::guardtest::GuardedPatch(arguments, guards, messages);
        quiet.Take();
        return result;
    }
};

UndoResult Undo(const std::string& folder, std::string* said = nullptr,
               const guard::LockWait& wait = guard::LockWait()) {
    std::ostringstream out;
    std::ostringstream messages;
    const UndoResult result = korvex::host::RunUndoFromLog(folder + "/patches.undo", 0, out, messages, wait);
    if (said != nullptr) *said = out.str() + messages.str();
    return result;
}

// The crash state itself, before the undo: a changed source has its record
// in the log, and a record marked applied has the whole patch in the source.
void ExpectRecordCoversSource(const std::string& folder, const Overwrite& overwrite) {
    const std::string log = folder + "/patches.undo";
    const std::optional<std::string> source = Contents(folder + "/source.bin");
    std::vector<undolog::PatchRecord> patches;
    korvex::guard::GuardFailure error;
    if (FileExists(log)) {
        ASSERT_TRUE(undolog::ReadLog(log, patches, error)) << "the log is refused: " << korvex::host::DescribeGuardFailure(error);
    }
    for (const undolog::PatchRecord& record : patches) {
        if (record.state == undolog::State::kApplied) {
            EXPECT_TRUE(source == overwrite.After()) << "marked applied, but the source has " << Shown(source);
        }
    }
    if (source != overwrite.Before()) {
        EXPECT_FALSE(patches.empty()) << "the source changed (" << Shown(source) << ") with no record of it";
    }
}

// A backup is the whole original or absent.
void ExpectBackupWholeOrAbsent(const std::string& folder, const Overwrite& overwrite) {
    const std::optional<std::string> backup = Contents(folder + "/source.bin.bak");
    EXPECT_TRUE(!backup || backup == overwrite.Before()) << "the backup has " << Shown(backup);
}

const Overwrite kOverwrites[] = {
    {"within the source", 3000, 200, 1500, false},
    {"the source's last bytes", 1000, 600, 400, false},
    {"a source the patch creates", 0, 16, 600, false},
    {"with a backup", 3000, 100, 1200, true},
};

// Sweeps a guarded overwrite into a new log, then undo.
korvex::powercut::SweepCounts SweepOverwrite(const Overwrite& overwrite, const korvex::powercut::SweepOptions& options) {
    korvex::powercut::CrashScenario scenario;
    scenario.prepare = [&](const std::string& folder) { overwrite.Prepare(folder); };
    scenario.run = [&](const std::string& folder) { (void)overwrite.Run(folder); };
    UndoResult undone = UndoResult::kUndone;
    bool logLost = false;
    std::string said;
    return korvex::powercut::ForEachCrash(
        scenario,
        [&](const std::string& folder) {
            ExpectRecordCoversSource(folder, overwrite);
            if (overwrite.backup) ExpectBackupWholeOrAbsent(folder, overwrite);
            // A log whose creation was lost: the command never ran, and
            // undo rightly says there is no log.
            logLost = !FileExists(folder + "/patches.undo");
            undone = Undo(folder, &said);
        },
        [&](const std::string& folder) {
            EXPECT_TRUE(undone == UndoResult::kUndone || undone == UndoResult::kNothingToUndo || logLost) << said;
            const std::optional<std::string> source = Contents(folder + "/source.bin");
            EXPECT_TRUE(source == overwrite.Before())
                << "after undo the source has " << Shown(source) << ", expected " << Shown(overwrite.Before());
            if (overwrite.backup) ExpectBackupWholeOrAbsent(folder, overwrite);
        },
        options);
}

TEST(PowerCutGuard, GuardedOverwriteThenUndo) {
    for (const Overwrite& overwrite : kOverwrites) {
        SCOPED_TRACE(overwrite.name);
        const korvex::powercut::SweepCounts counts = SweepOverwrite(overwrite, korvex::powercut::SweepOptions());
        EXPECT_GT(counts.syncs, 2U);
        std::cout << "[ power cut ] " << overwrite.name << ": " << counts.syncs << " syncs, " << counts.calls
                  << " calls, " << counts.cuts << " cuts, " << counts.states << " states\n";
    }
}

// Found with seed 6 and 12 calls: a cut before a new log's first sync kept
// its name and tore its header, which undo then refused as no log. Every
// seam call of the overwrites that make a new log is cut here, whatever the
// seed: the log appears under its name only with its header on disk.
TEST(PowerCutGuard, NewLogCutAtEveryCall) {
    for (const Overwrite& overwrite : {kOverwrites[0], kOverwrites[2]}) {
        SCOPED_TRACE(overwrite.name);
        korvex::powercut::SweepOptions everyCall;
        everyCall.randomCuts = 1000;
        everyCall.seed = 6;
        const korvex::powercut::SweepCounts counts = SweepOverwrite(overwrite, everyCall);
        EXPECT_EQ(counts.cuts, counts.syncs + counts.calls + 1);
    }
}

// An undo cut by the power runs again and finishes.
TEST(PowerCutGuard, UndoCutByThePowerFinishesWhenRunAgain) {
    for (const Overwrite& overwrite : kOverwrites) {
        SCOPED_TRACE(overwrite.name);
        korvex::powercut::CrashScenario scenario;
        scenario.prepare = [&](const std::string& folder) {
            overwrite.Prepare(folder);
            ASSERT_EQ(overwrite.Run(folder), OverwriteResult::kCompleted);
            ASSERT_EQ(Contents(folder + "/source.bin"), overwrite.After());
        };
        scenario.run = [](const std::string& folder) { (void)Undo(folder, nullptr, kCutShort); };
        UndoResult undone = UndoResult::kUndone;
        std::string said;
        const korvex::powercut::SweepCounts counts = korvex::powercut::ForEachCrash(
            scenario, [&](const std::string& folder) { undone = Undo(folder, &said); },
            [&](const std::string& folder) {
                EXPECT_TRUE(undone == UndoResult::kUndone || undone == UndoResult::kNothingToUndo) << said;
                const std::optional<std::string> source = Contents(folder + "/source.bin");
                EXPECT_TRUE(source == overwrite.Before())
                    << "after the second undo the source has " << Shown(source);
            });
        EXPECT_GT(counts.syncs, 0U);
        std::cout << "[ power cut ] undo, " << overwrite.name << ": " << counts.syncs << " syncs, " << counts.calls
                  << " calls, " << counts.cuts << " cuts, " << counts.states << " states\n";
    }
}

// The crash states the sweep found, spelled out. Each is the log as a
// power cut left it; undo must not refuse it, and the log must take and
// give back the next patch.
TEST(PowerCutGuard, LogsLeftByAPowerCut) {
    const Overwrite& overwrite = kOverwrites[0];
    struct Case {
        const char* name;
        bool patched;  // the overwrite completed before the cut
        std::function<void(std::string& log)> damage;
    };
    const Case cases[] = {
        // Cut before the new log's first sync: the file system kept its
        // size, not its bytes (the command never ran).
        {"a new log of zeros", false, [](std::string& log) { log.assign(log.size(), '\0'); }},
        // Cut while the count in the header was raised in place, torn: its
        // bytes and the header's checksum garbage, the records whole.
        {"a log whose count was torn", true,
         [](std::string& log) {
             for (size_t i = 16; i < 32; ++i) log[i] = static_cast<char>(0x5A ^ (i * 37));
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        korvex::testsupport::TempDir dir;
        const std::string folder = dir.path().string();
        overwrite.Prepare(folder);
        ASSERT_EQ(overwrite.Run(folder), OverwriteResult::kCompleted);
        std::string log = ReadBytes(folder + "/patches.undo");
        if (!test.patched) WriteBytes(folder + "/source.bin", *overwrite.Before());
        test.damage(log);
        WriteBytes(folder + "/patches.undo", log);

        std::string said;
        const UndoResult undone = Undo(folder, &said);
        EXPECT_EQ(undone, test.patched ? UndoResult::kUndone : UndoResult::kNothingToUndo) << said;
        EXPECT_EQ(Contents(folder + "/source.bin"), overwrite.Before());
        ASSERT_EQ(overwrite.Run(folder), OverwriteResult::kCompleted);
        EXPECT_EQ(Contents(folder + "/source.bin"), overwrite.After());
        EXPECT_EQ(Undo(folder, &said), UndoResult::kUndone) << said;
        EXPECT_EQ(Contents(folder + "/source.bin"), overwrite.Before());
    }
}

// The first names of new logs that a crash or a power cut left beside the
// log (LOG.new-<digits>): whatever they hold, the overwrites and undo use
// the log alone and leave them be.
TEST(PowerCutGuard, FirstNamesLeftBesideTheLogAreIgnored) {
    const Overwrite& overwrite = kOverwrites[0];
    korvex::testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    overwrite.Prepare(folder);
    const std::string log = folder + "/patches.undo";
    const std::string leftovers[][2] = {
        {log + ".new-0123456789abcdef", std::string("KORVEXUL\2", 9)},
        {log + ".new-fedcba9876543210", RandomBytes(3, 32)},
        {log + ".new-", ""},
    };
    for (const auto& leftover : leftovers) WriteBytes(leftover[0], leftover[1]);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "a new log" : "a log holding a record");
        ASSERT_EQ(overwrite.Run(folder), OverwriteResult::kCompleted);
        EXPECT_EQ(Contents(folder + "/source.bin"), overwrite.After());
        std::string said;
        EXPECT_EQ(Undo(folder, &said), UndoResult::kUndone) << said;
        EXPECT_EQ(Contents(folder + "/source.bin"), overwrite.Before());
    }
    for (const auto& leftover : leftovers) EXPECT_EQ(Contents(leftover[0]), leftover[1]);
    size_t names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names += entry.path().filename().string().rfind("patches.undo", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(names, 4U) << "the log and the three left before it, no more";
}

}  // namespace
