// Failing file-system calls (sync, lock, rename, remove, copy and the rest)
// in a guarded overwrite and in undo: whichever call fails, the command runs
// only with its guards made, a backup is whole or absent, and undo either
// changes nothing, finishes, or reports a break that a rerun mends.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "guard/GuardedOverwrite.h"
#include "guard/Undo.h"
#include "host/GuardMessages.h"
#include "tests/support/GuardSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FailingFileSystem.h"

namespace {

using korvex::guard::OverwriteResult;
using korvex::guard::UndoResult;
using korvex::Step;
using korvex::testsupport::FailingFileSystem;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;

// One case for both tests. The flags choose what Bench sets up and also which steps must be seen
// to fail, so a new case needs its flags to match what the overwrite really does with it.
struct Scenario {
    const char* name;
    bool sourceExists;
    bool backup;
};

const Scenario kScenarios[] = {
    {"existing source, backup and undo log", true, true},
    {"source the patch creates, undo log", false, false},
};

// Every step the guards and undo use, and every call at once.
const std::optional<Step> kSteps[] = {std::nullopt,   Step::kSync,   Step::kSyncFolder, Step::kLock,
                                      Step::kReplace, Step::kRename, Step::kRemove,     Step::kCopy,
                                      Step::kCreate,  Step::kOpen,   Step::kWrite,      Step::kSetSize,
                                      Step::kIdentity};

// An empty step stands for the rounds in which a call counts towards the failure whatever its step
// is.
std::string StepName(const std::optional<Step>& step) {
    return step ? korvex::StepVerb(*step) : "any call";
}

// One patch and its undo in a folder of its own. The tests build a new Bench for every failing
// call, because a round alters the source and the log and the next must not start from what it
// left.
class Bench {
public:
    // Works out the expected result without running the command. With a source, 16 bytes at 0x100
    // are exchanged and the size stays 4096; without one, the file is 0x100 zeros and then the 16
    // bytes, 272 in all. The offset and length must agree with the arguments in Patch().
    explicit Bench(const Scenario& scenario) : scenario_(scenario) {
        source = dir.File("source.bin");
        newData = dir.File("new.bin");
        log = dir.File("patch.undo");
        backup = source + ".bak";
        original.resize(4096);
        // The pattern differs from the new data where the patch lands: byte 0x100 is 7 (256 * 31 +
        // 7, cut to one byte) while the patch puts '0' there, 0x30. Were they alike, Original()
        // and Patched() could both hold and the checks would prove nothing.
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<char>(i * 31 + 7);
        const std::string fresh = "0123456789abcdef";
        if (scenario.sourceExists) {
            korvex::testsupport::WriteBytes(source, original);
            patched = original;
            patched.replace(0x100, fresh.size(), fresh);
        } else {
            patched = std::string(0x100, '\0') + fresh;
        }
        korvex::testsupport::WriteBytes(newData, fresh);
    }

    OverwriteResult Patch() {
        korvex::guard::OverwriteGuards guards;
        guards.backup = scenario_.backup;
        guards.undoLog = log;
        std::ostringstream messages;
        // The command's own words are not looked at here.
        korvex::testsupport::StdoutCapture output;
        // The numbers are hexadecimal text: offset 0x100 and a range of 0x10 bytes. The last "0"
        // is no length of zero but takes the rest of the new data, here all 16 bytes.
        const OverwriteResult result = korvex::guardtest::GuardedPatch({source, "100", "10", newData, "0", "0"}, guards, messages);
        // The local stream hides the member of the same name, hence this->. The member keeps the
        // latest run's words alone, so after Undo() a failed check prints what undo said, not the
        // patch.
        this->messages = messages.str();
        return result;
    }

    UndoResult Undo() {
        std::ostringstream out;
        std::ostringstream messages;
        // The 0 sets no limit on how many of the newest patches are taken back, so the whole log
        // is undone.
        const UndoResult result = korvex::host::RunUndoFromLog(log, 0, out, messages);
        this->messages = messages.str();
        return result;
    }

    // The source as it was before the patch: its bytes, or no file.
    bool Original() const {
        return scenario_.sourceExists ? korvex::testsupport::FileExists(source) && ReadBytes(source) == original
                                      : !korvex::testsupport::FileExists(source);
    }
    bool Patched() const { return korvex::testsupport::FileExists(source) && ReadBytes(source) == patched; }

    // No file but ours (a failed removal may leave a backup's temporary
    // copy, or the first name of a new log).
    void ExpectNoStrayFiles(bool removalFailed) const {
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // The backup's name is allowed in both scenarios; its content is checked by the
            // caller. The rfind calls with position 0 test whether the name starts with the
            // prefix.
            const bool ours = name == "source.bin" || name == "new.bin" || name == "patch.undo" ||
                              name == "source.bin.bak" ||
                              (removalFailed && (name.rfind("source.bin.bak.partial-", 0) == 0 ||
                                                 name.rfind("patch.undo.new-", 0) == 0));
            EXPECT_TRUE(ours) << "left behind: " << name;
        }
    }

    // Declared first, so the folder is made before the other members and outlives them.
    TempDir dir;
    std::string source;
    std::string newData;
    std::string log;
    std::string backup;
    std::string original;
    std::string patched;
    std::string messages;

private:
    Scenario scenario_;
};

TEST(GuardSeamFaults, AFailedCallInAGuardedOverwriteLeavesFilesAndLogUndoable) {
    for (const Scenario& scenario : kScenarios) {
        for (const std::optional<Step>& step : kSteps) {
            SCOPED_TRACE(std::string(scenario.name) + ", failing " + StepName(step));
            const int failed = korvex::testsupport::ForEachFailingCall(step, [&](int call, FailingFileSystem&) {
                SCOPED_TRACE("call " + std::to_string(call));
                Bench bench(scenario);
                const OverwriteResult result = bench.Patch();
                // From here on the real file system answers, so that neither the checks nor the
                // undo below can meet the planned failure.
                korvex::platform::ScopedFileSystem real(korvex::platform::SystemFileSystem());
                // Two endings are accepted. A completed run is fine even though a call failed,
                // provided the source is patched and the undo below succeeds; a command that ran
                // without completing, or a busy log, fails the test.
                switch (result) {
                    case OverwriteResult::kNotRun:
                        EXPECT_TRUE(bench.Original()) << bench.messages;
                        EXPECT_FALSE(bench.messages.empty());
                        break;
                    case OverwriteResult::kCompleted: EXPECT_TRUE(bench.Patched()) << bench.messages; break;
                    default: ADD_FAILURE() << "result " << static_cast<int>(result) << ": " << bench.messages;
                }
                // A backup is whole or not there at all.
                if (korvex::testsupport::FileExists(bench.backup)) {
                    EXPECT_EQ(ReadBytes(bench.backup), bench.original);
                }
                // With no step named, the failing call may itself be a removal, so leftovers are
                // allowed there too.
                bench.ExpectNoStrayFiles(step == Step::kRemove || !step);
                // Undo takes back whatever the log holds, and nothing else.
                const UndoResult undone = bench.Undo();
                if (result == OverwriteResult::kCompleted) {
                    EXPECT_EQ(undone, UndoResult::kUndone) << bench.messages;
                } else {
                    // Which of the two depends on how far the guards came: a log without a live
                    // record gives kNothingToUndo, while a log that was never made gives kRefused.
                    EXPECT_TRUE(undone == UndoResult::kNothingToUndo || undone == UndoResult::kRefused)
                        << static_cast<int>(undone) << ": " << bench.messages;
                }
                EXPECT_TRUE(bench.Original()) << bench.messages;
            });
            // Steps a guarded overwrite takes on its way through every call.
            if (!step || *step == Step::kSync || *step == Step::kLock || *step == Step::kWrite || *step == Step::kRename ||
                (scenario.backup && (*step == Step::kCopy || *step == Step::kReplace))) {
                // Without this the test would also pass if no call had failed at all. Steps
                // outside the condition may not occur, so nothing is demanded of them; copy and
                // replace are demanded just where a backup is made.
                EXPECT_GT(failed, 0);
            }
        }
    }
}

TEST(GuardSeamFaults, AFailedCallInAnUndoChangesNothingOrIsMendedByARerun) {
    for (const Scenario& scenario : kScenarios) {
        for (const std::optional<Step>& step : kSteps) {
            SCOPED_TRACE(std::string(scenario.name) + ", failing " + StepName(step));
            const int failed = korvex::testsupport::ForEachFailingCall(step, [&](int call, FailingFileSystem& files) {
                SCOPED_TRACE("call " + std::to_string(call));
                Bench bench(scenario);
                {
                    // The patch itself on the real files, before the count starts.
                    korvex::platform::ScopedFileSystem real(korvex::platform::SystemFileSystem());
                    // A failed ASSERT here returns from the lambda, not from the test, so it ends
                    // this round alone.
                    ASSERT_EQ(bench.Patch(), OverwriteResult::kCompleted) << bench.messages;
                }
                // Set after the patch, so that call 1 is the first matching call of the undo. The
                // failing file system is in force again because the inner scope has closed.
                files.FailCall(call, step);
                const UndoResult undone = bench.Undo();
                korvex::platform::ScopedFileSystem real(korvex::platform::SystemFileSystem());
                switch (undone) {
                    case UndoResult::kUndone: EXPECT_TRUE(bench.Original()) << bench.messages; break;
                    // A refusal promises that nothing was changed, so the source must still hold
                    // the patch.
                    case UndoResult::kRefused: EXPECT_TRUE(bench.Patched()) << bench.messages; break;
                    // A broken undo may stop between two changes, so the source's state is left
                    // open here and is checked after the rerun.
                    case UndoResult::kBroken: break;
                    default: ADD_FAILURE() << "result " << static_cast<int>(undone) << ": " << bench.messages;
                }
                // Skipped after kUndone, since a rerun would then find nothing to undo.
                if (undone != UndoResult::kUndone) {
                    EXPECT_EQ(bench.Undo(), UndoResult::kUndone) << bench.messages;
                }
                EXPECT_TRUE(bench.Original()) << bench.messages;
                // The restored bytes alone don't show that the log knows of it; this last run
                // does, as it must find no patch left to take back.
                EXPECT_EQ(bench.Undo(), UndoResult::kNothingToUndo) << bench.messages;
            });
            if (!step || *step == Step::kSync || *step == Step::kLock || *step == Step::kWrite ||
                (!scenario.sourceExists && *step == Step::kRemove)) {
                // Removal is demanded where the patch created the source, because undo then has to
                // delete that file. Rename, demanded of the overwrite, is not demanded here.
                EXPECT_GT(failed, 0);
            }
        }
    }
}

}  // namespace
