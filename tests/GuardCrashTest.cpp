// Guarded overwrites and undos stopped the way a crash stops them: the
// process ends at each file call in turn (the test seam, in a child
// process), or is killed at random moments (SIGKILL, TerminateProcess); and
// two hosts write to one log at once. After each, undo must give back the
// original files, and the log must take the next patch.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guard/GuardedOverwrite.h"
#include "guard/Undo.h"
#include "guard/UndoLog.h"
#include "host/GuardMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FailingFileSystem.h"
#include "tests/support/FileFaults.h"
#include "tests/support/GuardSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using korvex::guard::OverwriteResult;
using korvex::guard::UndoResult;
using korvex::testsupport::ChildProcess;
using korvex::testsupport::FileExists;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

#ifdef _WIN32
// Under Wine each process start costs up to seconds.
constexpr bool kSlowProcesses = true;
#else
// Picks the load of HostKilledAtRandomMomentsOfALargeOverwrite: false gives 24 kills of a 16 MiB
// overwrite, true gives 6 kills of an 8 MiB one. The step-by-step tests don't read it and start a
// child for each step on both platforms.
constexpr bool kSlowProcesses = false;
#endif

// Each test seeds its generator with a fixed number, so the files hold the same bytes in each run
// and a failure can be repeated. The bytes depend on the order of the calls too: a new draw in the
// middle of a test changes the contents of the files made after it.
std::string RandomBytes(std::mt19937& random, size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// An absent file gives nullopt and an empty file gives an empty string, and the two compare
// unequal. A zero-length file left behind where there was none before therefore counts as a
// difference.
std::optional<std::string> Contents(const std::string& path) {
    if (!FileExists(path)) return std::nullopt;
    return ReadBytes(path);
}

void SetContents(const std::string& path, const std::optional<std::string>& bytes) {
    if (bytes) {
        WriteBytes(path, *bytes);
    } else {
        // std::filesystem::remove returns false without throwing when the path doesn't exist, so
        // putting back "no file" also works when the crashed run never created one.
        std::filesystem::remove(path);
    }
}

// Gives the size alone, to keep binary data out of the test output. Two files of equal length but
// different bytes therefore show the same text on both sides of a failure.
std::string Shown(const std::optional<std::string>& bytes) {
    return bytes ? std::to_string(bytes->size()) + " bytes" : "no file";
}

// Files as they are to be: a path and its bytes, or none.
using FileStates = std::map<std::string, std::optional<std::string>>;

void ExpectFiles(const FileStates& expected) {
    for (const auto& [path, bytes] : expected) {
        const std::optional<std::string> now = Contents(path);
        // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print both byte
        // strings. It is not fatal, so one wrong file doesn't hide the state of the others.
        EXPECT_TRUE(now == bytes) << path << ": " << Shown(now) << ", expected " << Shown(bytes);
    }
}

korvex::guard::OverwriteGuards Logged(const std::string& log) {
    korvex::guard::OverwriteGuards guards;
    guards.undoLog = log;
    return guards;
}

// The result starts as kRefused, which none of the checks here accept, so an UndoRun that was
// never filled in can't pass for a successful undo.
struct UndoRun {
    UndoResult result = UndoResult::kRefused;
    std::string out;
    std::string messages;
};

// Runs in the test's own process, not in a child, so it can also be measured by SeamCalls. One
// call takes back all that the log still holds: EveryStepOfAnUndo relies on it to revert three
// patches at once.
UndoRun UndoAll(const std::string& log) {
    std::ostringstream out;
    std::ostringstream messages;
    UndoRun run;
    run.result = korvex::host::RunUndoFromLog(log, 0, out, messages);
    run.out = out.str();
    run.messages = messages.str();
    return run;
}

// Makes a patch that is meant to run through, in this process. The numbers in the arguments are
// hexadecimal text: "1000" and "30" on an absent source give a file of 0x1030 bytes. A "cannot"
// message fails the test even if the result is kCompleted, so a guard that complains but carries
// on is noticed.
OverwriteResult Patch(const korvex::guard::OverwriteArguments& arguments, const std::string& log) {
    std::ostringstream messages;
    korvex::testsupport::StdoutCapture quiet;
    const OverwriteResult result = korvex::guardtest::GuardedPatch(arguments, Logged(log), messages);
    quiet.Take();
    EXPECT_EQ(messages.str().find("brennvart: cannot"), std::string::npos) << messages.str();
    return result;
}

// After a crash: undo of everything gives back `originals`, and the same log
// takes a new patch and gives that back too.
void ExpectRecovered(const std::string& log, const std::string& source, const std::string& newData,
                     const FileStates& originals) {
    // Both results are right here, since the crash may have come before anything was logged or
    // after an undo had already finished. The result alone doesn't tell whether that is true, so
    // the comparison of the files that follows decides.
    const UndoRun undo = UndoAll(log);
    EXPECT_TRUE(undo.result == UndoResult::kUndone || undo.result == UndoResult::kNothingToUndo)
        << undo.out << undo.messages;
    ExpectFiles(originals);

    // A fatal failure leaves this helper but not the calling test, whose loop goes on to its next
    // crash point. If the source was absent at first, this patch creates it, and the undo below
    // must remove it again.
    ASSERT_EQ(Patch({source, "0", "4", newData, "0", "4"}, log), OverwriteResult::kCompleted);
    const UndoRun again = UndoAll(log);
    // Nothing was interrupted this time and a completed patch is in the log, so kNothingToUndo
    // would mean that the log lost a record and is not accepted.
    EXPECT_EQ(again.result, UndoResult::kUndone) << again.out << again.messages;
    ExpectFiles(originals);
}

// The faults that end the process at one file call: before it does anything,
// and (for a write) with half its bytes written.
std::vector<korvex::filefaults::Fault> EndingsAt(const korvex::filefaults::FileCall& call) {
    // A read gives one child run and a write gives two. The second covers the torn write, where
    // the file is neither in its old state nor in its new one.
    std::vector<korvex::filefaults::Fault> faults = {{korvex::filefaults::Slot::kCreateFile, korvex::filefaults::Kind::kExit}};
    if (call.write) faults.push_back({korvex::filefaults::Slot::kWriteFile, korvex::filefaults::Kind::kExit});
    return faults;
}

// Runs guard_child with `arguments`, ended at file call `call` by `fault`
// (none for call 0); returns its exit status, its output on failure.
int RunChild(const TempDir& dir, std::vector<std::string> arguments, size_t call, const korvex::filefaults::Fault* fault,
             std::string& output) {
    // The vector is a copy, so the two arguments added here don't pile up in the caller's list,
    // which is used again for each crash point. Without a fault, `call` is not used: callers that
    // end the child at a seam call put that number and "seam" into `arguments` themselves.
    if (fault != nullptr) {
        arguments.push_back(std::to_string(call));
        arguments.push_back(korvex::filefaults::Describe(*fault));
    }
    const std::string outputFile = dir.File("child.out");
    ChildProcess child(korvex::testsupport::BuiltProgram("guard_child"), arguments, outputFile);
    const int status = child.Wait();
    // The file is read after Wait, when the child can no longer write to it. Its text is handed
    // back whatever the status was, and the callers print it when the status is not the expected
    // one.
    output = ReadBytes(outputFile);
    return status;
}

// ---------------------------------------------------------------------------
// Every step: the process ends at each file call of a guarded overwrite.

TEST(GuardCrash, EveryStepOfAGuardedOverwrite) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    // Together the cases cover a range inside the file (0x10 to 0x2F of 0x40 bytes), a log with
    // and without an earlier record, and a source that has to vanish again on undo. The last case
    // starts at 0x1000 in a file that doesn't exist yet.
    const struct {
        const char* name;
        bool sourceExists;
        bool earlierRecord;  // the log holds a patch of another file already
        std::vector<std::string> range;  // A B C D
    } cases[] = {
        {"a source that existed", true, false, {"10", "20", "4", "18"}},
        {"a source that existed, into a log with a record", true, true, {"0", "30", "0", "0"}},
        {"a source the patch creates", false, false, {"0", "10", "0", "10"}},
        // No size at all before, offset + N after, a gap of zeros before the range.
        {"a source the patch creates, its size changing from none to 0x1030", false, true, {"1000", "30", "0", "0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::mt19937 random(8112);
        const std::string source = dir.File("source.bin");
        const std::string other = dir.File("other.bin");
        const std::string newData = dir.File("new.bin");
        const std::string log = dir.File("patches.undo");
        WriteBytes(newData, RandomBytes(random, 0x30));
        // The source is drawn from the generator after the new data, so the two differ and an undo
        // that did nothing would be seen.
        const std::optional<std::string> sourceBefore =
            c.sourceExists ? std::optional<std::string>(RandomBytes(random, 0x40)) : std::nullopt;
        SetContents(source, sourceBefore);
        if (c.earlierRecord) {
            ASSERT_EQ(Patch({other, "0", "8", newData, "0", "8"}, log), OverwriteResult::kCompleted);
        }
        const std::optional<std::string> otherPatched = Contents(other);
        // Without an earlier record there is no log yet, so this is nullopt and reset deletes the
        // log. The child then also goes through the creation of the log.
        const std::optional<std::string> logBefore = Contents(log);
        const auto reset = [&]() {
            SetContents(source, sourceBefore);
            SetContents(other, otherPatched);
            SetContents(log, logBefore);
        };
        // `other` is expected to be absent in each case: either it never existed, or the earlier
        // record created it and undoing the whole log must remove it too.
        const FileStates originals = {{source, sourceBefore}, {other, std::nullopt}};
        const korvex::guard::OverwriteArguments arguments{source, c.range[0], c.range[1], newData, c.range[2], c.range[3]};

        std::vector<korvex::filefaults::FileCall> calls;
        {
            // The counting run has to start from the same files as the children. With another log
            // state the overwrite could make other file calls, and call number n here would not be
            // call number n there.
            reset();
            korvex::filefaults::SeamSession seam;
            ASSERT_EQ(Patch(arguments, log), OverwriteResult::kCompleted);
            calls = seam.Calls();
        }
        // If the seam recorded next to nothing, the loop below would pass without testing any
        // crash, so that is made a failure.
        ASSERT_GT(calls.size(), 5u);
        const std::vector<std::string> childArguments = {"patch", log, source, c.range[0], c.range[1],
                                                         newData, c.range[2], c.range[3]};
        // Call numbers start at 1, hence calls[call - 1]. Round 0 lets the child run to its end,
        // which shows that it works at all with these arguments and that its finished patch can be
        // undone as well.
        for (size_t call = 0; call <= calls.size(); ++call) {
            // The single kNone entry makes the inner loop run once for round 0. It is not passed
            // on, as RunChild gets a null pointer there.
            const std::vector<korvex::filefaults::Fault> faults =
                call == 0 ? std::vector<korvex::filefaults::Fault>{{korvex::filefaults::Slot::kCreateFile, korvex::filefaults::Kind::kNone}}
                          : EndingsAt(calls[call - 1]);
            for (const korvex::filefaults::Fault& fault : faults) {
                SCOPED_TRACE(call == 0 ? std::string("no crash")
                                       : "file call " + std::to_string(call) + " of " + std::to_string(calls.size()) +
                                             " (" + (calls[call - 1].write ? "write " : "read ") +
                                             std::filesystem::path(calls[call - 1].fileName).filename().string() +
                                             "), " + korvex::filefaults::Describe(fault));
                // Needed before each fault, not just each call: ExpectRecovered has since patched
                // and undone the source through the same log, so the log is no longer the one that
                // was counted.
                reset();
                std::string output;
                const int status = RunChild(dir, childArguments, call, call == 0 ? nullptr : &fault, output);
                // The special exit code shows that the child really ended at the chosen call. A
                // child that made fewer calls than the counting run would finish with another
                // status and be caught here.
                ASSERT_EQ(status, call == 0 ? 0 : korvex::filefaults::kExitCode) << output;
                ExpectRecovered(log, source, newData, originals);
            }
        }
    }
}

// The number of seam calls that `run` makes.
int SeamCalls(const std::function<void()>& run) {
    // With no failure set up, the file system passes the calls on and counts them. It is declared
    // before `installed` and so destroyed after it: the installed reference is taken back while
    // the object still exists. An ASSERT inside `run` leaves that lambda alone, not the test.
    korvex::testsupport::FailingFileSystem counting;
    korvex::platform::ScopedFileSystem installed(counting);
    run();
    return counting.calls();
}

// A crash in the middle of an undo of overlapping records: a rerun finishes
// it. The undo's file calls all go through the seam, so the child ends at
// each of those.
TEST(GuardCrash, EveryStepOfAnUndo) {
    // The first patch covers 0x8 to 0x27 and the second 0x18 to 0x27, so the second one's backup
    // holds bytes of the first. Undo must take the newest first: the other way round, 0x18 to 0x27
    // would end up with the first patch's data. A rerun after a crash has to keep to that order.
    TempDir dir;
    std::mt19937 random(1128);
    const std::string source = dir.File("source.bin");
    const std::string other = dir.File("other.bin");
    const std::string newData = dir.File("new.bin");
    const std::string log = dir.File("patches.undo");
    WriteBytes(newData, RandomBytes(random, 0x30));
    const std::string original = RandomBytes(random, 0x40);
    WriteBytes(source, original);
    // Two overlapping patches of the source and one that creates a file.
    ASSERT_EQ(Patch({source, "8", "20", newData, "0", "20"}, log), OverwriteResult::kCompleted);
    ASSERT_EQ(Patch({source, "18", "10", newData, "20", "10"}, log), OverwriteResult::kCompleted);
    ASSERT_EQ(Patch({other, "4", "8", newData, "0", "8"}, log), OverwriteResult::kCompleted);
    // These three snapshots are the state before the undo. They must be taken before SeamCalls,
    // which really performs the undo and so changes the source, removes `other` and changes the
    // log.
    const std::string patched = ReadBytes(source);
    const std::string otherPatched = ReadBytes(other);
    const std::string logPatched = ReadBytes(log);
    const auto reset = [&]() {
        WriteBytes(source, patched);
        WriteBytes(other, otherPatched);
        WriteBytes(log, logPatched);
    };
    const FileStates originals = {{source, original}, {other, std::nullopt}};

    reset();
    const int calls = SeamCalls([&]() { ASSERT_EQ(UndoAll(log).result, UndoResult::kUndone); });
    ASSERT_GT(calls, 5);
    for (int call = 1; call <= calls; ++call) {
        SCOPED_TRACE("seam call " + std::to_string(call) + " of " + std::to_string(calls));
        reset();
        std::string output;
        // The ending is given in the child's own arguments, so RunChild gets 0 and no fault. The
        // rerun that finishes the undo is the first step of ExpectRecovered. If the child died
        // late, there may be nothing left for it to do.
        ASSERT_EQ(RunChild(dir, {"undo", log, std::to_string(call), "seam"}, 0, nullptr, output), korvex::filefaults::kExitCode)
            << output;
        ExpectRecovered(log, source, newData, originals);
    }
}

// ---------------------------------------------------------------------------
// Real kills: the built host, killed at random moments of a large logged
// overwrite; each followed by undo, then by a new logged patch on the same
// log and its undo.

TEST(GuardCrash, HostKilledAtRandomMomentsOfALargeOverwrite) {
    // The range covers the whole file, so a large size stretches the writing over enough time for
    // random delays to land within it.
    const size_t size = kSlowProcesses ? size_t(8) << 20 : size_t(16) << 20;
    const int rounds = kSlowProcesses ? 6 : 24;
    TempDir dir;
    // The seed fixes the bytes and the chosen fractions of the run time, but not where a kill
    // lands: that depends on the machine, so the outcome counts differ from run to run.
    std::mt19937 random(20240611);
    const std::string source = dir.File("source.bin");
    const std::string newData = dir.File("new.bin");
    const std::string log = dir.File("patches.undo");
    const std::string original = RandomBytes(random, size);
    WriteBytes(source, original);
    WriteBytes(newData, RandomBytes(random, size));
    const std::vector<std::string> arguments = {"--undo-log", log, "8112", source, "0", korvex::guardtest::Hex(size),
                                                newData, "0", "0"};
    const std::string host = korvex::testsupport::BuiltProgram("brennvart");

    // How long a whole run takes: the kills are spread over that time.
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess whole(host, arguments, dir.File("host.out"));
        ASSERT_EQ(whole.Wait(), 0) << ReadBytes(dir.File("host.out"));
    }
    // The measured time includes the start of the process, so short delays kill the host before it
    // has touched any file. Those rounds check that undo leaves an unpatched source alone.
    const auto wholeRun = std::chrono::steady_clock::now() - start;
    // Shows that an undisturbed host does replace all the bytes. Without this, a host that wrote
    // nothing would pass each round below.
    ASSERT_EQ(ReadBytes(source), ReadBytes(newData));
    ASSERT_EQ(UndoAll(log).result, UndoResult::kUndone);
    ASSERT_EQ(ReadBytes(source), original);

    std::map<std::string, int> outcomes;
    for (int round = 0; round < rounds; ++round) {
        // The delay is 0 to 999 thousandths of the whole run. The multiplication comes first
        // because the division is in integers: for a run of 200 ms and a draw of 250 this gives 50
        // ms, whereas 250 / 1000 on its own would be 0.
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(wholeRun * (random() % 1000) / 1000);
        SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(delay.count()) + " us");
        bool killed = false;
        {
            ChildProcess run(host, arguments, dir.File("host.out"));
            std::this_thread::sleep_for(delay);
            // False means that the host had already finished, which is counted as a run to its
            // end. Wait follows in both cases, so the undo doesn't start while the host may still
            // hold or write the files.
            killed = run.Kill();
            run.Wait();
        }
        // Neither the source nor the log is put back between rounds. Each round works on the log
        // that the earlier kills and undos left, and a source that was not restored makes the
        // later rounds fail too.
        const UndoRun undo = UndoAll(log);
        EXPECT_TRUE(undo.result == UndoResult::kUndone || undo.result == UndoResult::kNothingToUndo)
            << undo.out << undo.messages;
        EXPECT_TRUE(ReadBytes(source) == original) << "the source is not back to its original bytes: " << undo.out;
        // Sorts the round by the words of the undo's output, and the first match wins. The counts
        // are printed and not checked, so a change in those words moves rounds to another heading
        // without failing the test.
        ++outcomes[!killed                                                                  ? "ran to its end"
                   : undo.out.find("rolled back an interrupted") != std::string::npos       ? "rolled back"
                   : undo.result == UndoResult::kNothingToUndo || undo.out.find("already") != std::string::npos
                       ? "killed before it wrote"
                       : "killed after its mark"];

        ASSERT_EQ(Patch({source, "10", "20", newData, "0", "20"}, log), OverwriteResult::kCompleted);
        const UndoRun again = UndoAll(log);
        EXPECT_EQ(again.result, UndoResult::kUndone) << again.out << again.messages;
        EXPECT_TRUE(ReadBytes(source) == original);
    }
    std::string summary;
    for (const auto& [outcome, count] : outcomes) summary += " " + outcome + ": " + std::to_string(count) + ";";
    std::cout << "[          ] " << rounds << " kills of a " << (size >> 20) << " MiB logged overwrite (whole run "
              << std::chrono::duration_cast<std::chrono::milliseconds>(wholeRun).count() << " ms):" << summary
              << std::endl;
}

// ---------------------------------------------------------------------------
// Concurrency: two hosts, each making 30 logged patches on its own half of
// one file into one log.

TEST(GuardConcurrency, TwoHostsThirtyPatchesEachIntoOneLog) {
    constexpr size_t kSize = 0x10000;
    constexpr size_t kPatches = 30;
    TempDir dir;
    std::mt19937 random(3030);
    const std::string source = dir.File("source.bin");
    const std::string log = dir.File("patches.undo");
    const std::string go = dir.File("go");
    const std::string original = RandomBytes(random, kSize);
    WriteBytes(source, original);
    const struct {
        uint32_t seed;
        // The halves are 0 to 0x8000 and 0x8000 to 0x10000. As they don't overlap, the final bytes
        // are the same whichever host gets its turn first.
        uint64_t from, to;
    } hosts[] = {{1, 0, kSize / 2}, {2, kSize / 2, kSize}};
    std::string expected = original;
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (const auto& host : hosts) {
        const std::string newData = dir.File("new" + std::to_string(host.seed) + ".bin");
        const std::string bytes = RandomBytes(random, 0x1000);
        WriteBytes(newData, bytes);
        // Works out in memory what the child will do, from the same seed, range and count as are
        // passed to it below. The series are applied one host after the other, which is right for
        // any real order because of the separate halves.
        expected = korvex::guardtest::Apply(expected, bytes, korvex::guardtest::Series(host.seed, host.from, host.to, kPatches, 0x1000));
        children.push_back(std::make_unique<ChildProcess>(
            korvex::testsupport::BuiltProgram("guard_child"),
            std::vector<std::string>{"series", log, source, newData, std::to_string(host.seed),
                                     std::to_string(host.from), std::to_string(host.to), std::to_string(kPatches), go},
            dir.File("host" + std::to_string(host.seed) + ".out")));
    }
    // Both children were given this path, and the file appears after both have been started, so
    // the slower start of the second doesn't let the first finish alone.
    WriteBytes(go, "");
    for (size_t i = 0; i < children.size(); ++i) {
        EXPECT_EQ(children[i]->Wait(), 0) << ReadBytes(dir.File("host" + std::to_string(hosts[i].seed) + ".out"));
    }
    ASSERT_TRUE(ReadBytes(source) == expected) << "the patches did not all land";

    // Each patch record directly followed by its own mark: no interleaving.
    std::vector<korvex::guard::undolog::PatchRecord> patches;
    korvex::guard::GuardFailure error;
    ASSERT_TRUE(korvex::guard::undolog::ReadLog(log, patches, error)) << korvex::host::DescribeGuardFailure(error);
    // ReadLog gives one entry for each patch, so two hosts with 30 patches each make 60. A lower
    // count would mean that one host had overwritten the other's record.
    ASSERT_EQ(patches.size(), 2 * kPatches);
    int turns = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
        // A record and its mark take one number each, so undisturbed pairs put the patches at 1,
        // 3, 5 and so on up to 119. If both hosts wrote their records before either mark, the
        // second patch would have number 2 instead of 3.
        EXPECT_EQ(patches[i].number, 2 * i + 1);
        EXPECT_EQ(patches[i].state, korvex::guard::undolog::State::kApplied);
        // The half in which the offset lies tells which host made the patch. The number of turns
        // is up to the scheduler, from 1 if one host went first with all its patches to 59 if they
        // alternated, so it is printed and not checked.
        if (i > 0 && (patches[i].offset < kSize / 2) != (patches[i - 1].offset < kSize / 2)) ++turns;
    }
    std::cout << "[          ] the two hosts took turns " << turns << " times in the log" << std::endl;

    const UndoRun undo = UndoAll(log);
    EXPECT_EQ(undo.result, UndoResult::kUndone) << undo.messages;
    EXPECT_TRUE(ReadBytes(source) == original) << "undo did not give back the original bytes";
}

// ---------------------------------------------------------------------------
// Every call of the file-system seam (the guards' own: the log, its lock,
// the checks, the backup): the process ends there, before the call acts.

TEST(GuardCrash, EverySeamCallOfAGuardedOverwriteAndAnUndo) {
    TempDir dir;
    std::mt19937 random(2207);
    const std::string source = dir.File("source.bin");
    const std::string other = dir.File("other.bin");
    const std::string newData = dir.File("new.bin");
    const std::string log = dir.File("patches.undo");
    WriteBytes(newData, RandomBytes(random, 0x30));
    const std::string original = RandomBytes(random, 0x40);
    const FileStates originals = {{source, original}, {other, std::nullopt}};

    // The log holds a record (of a file the patch created) already.
    WriteBytes(source, original);
    ASSERT_EQ(Patch({other, "4", "8", newData, "0", "8"}, log), OverwriteResult::kCompleted);
    // The snapshots are taken between the steps that change the files: the log with one record
    // before the counted overwrite, the log with two and the patched source after it, and all of
    // them before the counted undo reverts both records.
    const std::string logBefore = ReadBytes(log);
    const std::string otherPatched = ReadBytes(other);
    const int patchCalls =
        SeamCalls([&]() { ASSERT_EQ(Patch({source, "8", "20", newData, "0", "20"}, log), OverwriteResult::kCompleted); });
    const std::string logPatched = ReadBytes(log);
    const std::string patched = ReadBytes(source);
    const int undoCalls = SeamCalls([&]() { ASSERT_EQ(UndoAll(log).result, UndoResult::kUndone); });
    ASSERT_GT(patchCalls, 5);
    ASSERT_GT(undoCalls, 5);

    for (int call = 1; call <= patchCalls; ++call) {
        SCOPED_TRACE("seam call " + std::to_string(call) + " of " + std::to_string(patchCalls) + " of the overwrite");
        // All three files exist in this state, so plain writes are enough to restore it. Anything
        // else that an ended child left in the directory stays there for the next round, and the
        // next child has to cope with it.
        WriteBytes(log, logBefore);
        WriteBytes(source, original);
        WriteBytes(other, otherPatched);
        std::string output;
        // The call number comes from an overwrite made in this process with the same arguments and
        // the same starting files. The exit code confirms that the child reached that call too.
        ASSERT_EQ(RunChild(dir, {"patch", log, source, "8", "20", newData, "0", "20", std::to_string(call), "seam"}, 0,
                           nullptr, output),
                  korvex::filefaults::kExitCode)
            << output;
        ExpectRecovered(log, source, newData, originals);
    }
    for (int call = 1; call <= undoCalls; ++call) {
        SCOPED_TRACE("seam call " + std::to_string(call) + " of " + std::to_string(undoCalls) + " of the undo");
        // Here the log holds two completed patches, of `source` and of `other`, so the child can
        // end between the two. The undo that follows must then finish the rest without spoiling
        // what is already restored.
        WriteBytes(log, logPatched);
        WriteBytes(source, patched);
        WriteBytes(other, otherPatched);
        std::string output;
        ASSERT_EQ(RunChild(dir, {"undo", log, std::to_string(call), "seam"}, 0, nullptr, output), korvex::filefaults::kExitCode)
            << output;
        ExpectRecovered(log, source, newData, originals);
    }
}

}  // namespace
