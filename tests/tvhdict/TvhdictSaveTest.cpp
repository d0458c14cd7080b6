// How the tool saves: interrupted saves, the old file's permissions, inputs
// never overwritten, and "-" for standard input and output.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::vector<Record> kEntries = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Open", kOpenGbk, ""}, {"Save", kSaveGbk, ""}};

#ifndef _WIN32

mode_t ModeOf(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(stat(name.c_str(), &info), 0) << name;
    return info.st_mode & 07777;
}

// A save keeps the old file's mode, read-only included, whatever the
// writer's umask; as root it keeps the owner and group too.
TEST(TvhdictPermissions, ASaveKeepsTheOldFilesModeAndOwner) {
    const struct {
        mode_t mode;
        std::vector<std::string> command;  // FILE is appended where "%" stands
    } kCases[] = {
        {0444, {"set", "%", "Open", "--chi", "x"}},
        {0400, {"set", "%", "Open", "--remark", "r"}},
        {0640, {"add", "%", "New", "y"}},
        {0604, {"sort", "%", "%"}},
        {0755, {"set", "%", "Cancel", "--eng", "Zap"}},  // moved: a sorted save
        {0444, {"merge", "--update", "%", "%k"}},
    };
    for (const auto& run : kCases) {
        TempDir dir;
        const std::string file = dir.File("d.txt");
        const std::string keys = dir.File("keys.txt");
        // Out of order, so that sort has something to do.
        WriteBytes(file, TextFile({kEntries[2], kEntries[0], kEntries[1]}));
        WriteBytes(keys, "Open\nSave\n");
        const std::string before = ReadBytes(file);
        ASSERT_EQ(chmod(file.c_str(), run.mode), 0);
        std::vector<std::string> arguments;
        for (const std::string& argument : run.command) {
            arguments.push_back(argument == "%" ? file : argument == "%k" ? keys : argument);
        }
        RunOptions options;
        options.shellPrefix = "umask 077;";
        const ToolRun ran = RunTool(arguments, options);
        EXPECT_EQ(ran.exitCode, 0) << run.command[0] << ": " << ran.err;
        EXPECT_NE(AfterHeader(ReadBytes(file)), AfterHeader(before)) << run.command[0];
        EXPECT_EQ(ModeOf(file), run.mode) << run.command[0];
    }
}

TEST(TvhdictPermissions, APlainOwnersReadOnlyFileStaysReadOnly) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the files to another user";
    TempDir dir;
    const std::string file = dir.File("d.txt");
    WriteBytes(file, TextFile(kEntries));
    ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    RunOptions options;
    options.asUnprivileged = true;
    const ToolRun ran = RunTool({"set", file, "Open", "--chi", "x"}, options);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(EntriesOfFile(file)[1].chi, "x");
    EXPECT_EQ(ModeOf(file), 0444u);

    // Root saving a plain user's file leaves it theirs.
    ASSERT_EQ(RunTool({"set", file, "Open", "--chi", "z"}).exitCode, 0);
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
}

// A PO file of `count` entries, for an import long enough to interrupt.
std::string LargePo(int count) {
    std::string po = kPoHeader;
    for (int i = 0; i < count; ++i) {
        const std::string number = std::to_string(i);
        po += "msgid \"Key number " + number + " of a large catalogue, long enough to take a while\"\nmsgstr \"" +
              "第" + number + "条，一个相当长的译文，好让保存花些时间。\"\n\n";
    }
    return po;
}

struct Interrupted {
    int status = 0;
    std::string err;
};

// Runs the tool with standard error to a file, and sends `signalNumber`
// once `ready` says so (polled) or after `delay`, whichever comes first.
Interrupted RunAndSignal(const std::vector<std::string>& arguments, const std::string& errFile, int signalNumber,
                         std::chrono::microseconds delay, const std::function<bool()>& ready) {
    std::vector<char*> argv{const_cast<char*>(TVHDICT_PROGRAM)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        FILE* err = std::freopen(errFile.c_str(), "w", stderr);
        FILE* out = std::freopen("/dev/null", "w", stdout);
        if (err == nullptr || out == nullptr) _exit(99);
        execv(TVHDICT_PROGRAM, argv.data());
        _exit(98);
    }
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - start >= delay || ready()) {
            kill(child, signalNumber);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return Interrupted{status, ReadBytes(errFile)};
}

bool HasNewFile(const std::string& folder) {
    for (const std::string& name : FilesIn(folder)) {
        if (name.find(".tvhdict-") != std::string::npos) return true;
    }
    return false;
}

class TvhdictInterruptedSave : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(po_, LargePo(30000));
        WriteBytes(target_, TextFile(kEntries));
        ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
        old_ = ReadBytes(target_);
    }

    // The folder holds what it held, and the target is either as it was or
    // wholly new; returns whether the save was interrupted.
    bool CheckAfter(const Interrupted& run, int signalNumber) {
        EXPECT_EQ(FilesIn(work_.Folder()), (std::vector<std::string>{"big.po", "big.txt"}));
        if (WIFEXITED(run.status)) {
            EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.err;
            EXPECT_EQ(EntriesOfFile(target_).size(), 30000u);
            return false;
        }
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signalNumber) << run.status;
        EXPECT_EQ(ModeOf(target_), 0640u);
        // Before the save began, or once its rename was done, the tool has
        // nothing to say; the target is then the old one or the whole new one.
        if (run.err.empty()) {
            if (ReadBytes(target_) != old_) {
                EXPECT_EQ(EntriesOfFile(target_).size(), 30000u);
            }
            return false;
        }
        EXPECT_EQ(ReadBytes(target_), old_);
        EXPECT_EQ(run.err, "tvhdict: " + target_ + ": interrupted; left as it was, the new file removed\n");
        return true;
    }

    TempDir work_;
    TempDir io_;
    const std::string po_ = work_.File("big.po");
    const std::string target_ = work_.File("big.txt");
    const std::string err_ = io_.File("err");
    std::string old_;
};

// Each stop signal, sent while the new file is being written.
TEST_F(TvhdictInterruptedSave, EachStopSignalRemovesTheNewFileAndSaysSo) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        const Interrupted run = RunAndSignal({"import", po_, target_}, err_, signalNumber, std::chrono::seconds(60),
                                             [&] { return HasNewFile(work_.Folder()); });
        EXPECT_TRUE(CheckAfter(run, signalNumber)) << signalNumber << ": " << run.err;
    }
}

// A real Ctrl-C at random moments of the import, before, during and after
// its save.
TEST_F(TvhdictInterruptedSave, SigintAtRandomMomentsLeavesNoFileBehind) {
    const auto start = std::chrono::steady_clock::now();
    const Interrupted whole = RunAndSignal({"import", po_, target_}, err_, SIGINT, std::chrono::seconds(60),
                                           [] { return false; });
    ASSERT_TRUE(WIFEXITED(whole.status) && WEXITSTATUS(whole.status) == 0) << whole.err;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long long> moment(0, took.count());
    for (int round = 0; round < 10; ++round) {
        WriteBytes(target_, old_);
        ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
        const long long delay = moment(random);
        const Interrupted run = RunAndSignal({"import", po_, target_}, err_, SIGINT, std::chrono::microseconds(delay),
                                             [] { return false; });
        CheckAfter(run, SIGINT);
        if (HasFailure()) {
            ADD_FAILURE() << "signal after " << delay << " us";
            break;
        }
    }
}

// Standard output that closes early (`| head`) ends the tool by SIGPIPE; the
// file it wrote for the stream is gone by then.
TEST_F(TvhdictInterruptedSave, AReaderThatGoesAwayLeavesNoTemporaryFile) {
    ASSERT_EQ(RunTool({"import", po_, target_}).exitCode, 0);
    TempDir temporary;
    const std::string command = "TMPDIR='" + temporary.Folder() + "' '" TVHDICT_PROGRAM "' export '" + target_ +
                                "' - --to po | head -c 9";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char head[16] = {};
    EXPECT_EQ(std::fread(head, 1, sizeof(head), pipe), 9u);
    pclose(pipe);
    EXPECT_STREQ(head, "msgid \"\"\n");
    EXPECT_EQ(FilesIn(temporary.Folder()), std::vector<std::string>{});
}

// An ignored SIGHUP (nohup) stays ignored: the save completes.
TEST_F(TvhdictInterruptedSave, AnIgnoredSignalStaysIgnored) {
    RunOptions options;
    options.shellPrefix = "trap '' HUP; (sleep 0.3; kill -HUP $$) &";
    const ToolRun ran = RunTool({"import", po_, target_}, options);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(EntriesOfFile(target_).size(), 30000u);
}

#endif

using TvhdictNoInputDestroyed = DictInFolder;
using TvhdictStandardStreams = DictInFolder;

// An OUT that is one of the inputs, by whatever name, is refused before
// anything is read or written.
TEST_F(TvhdictNoInputDestroyed, AnOutputThatIsAnInputIsRefused) {
    const std::string po = dir_.File("p.po");
    const std::string keys = dir_.File("keys.txt");
    const std::string other = dir_.File("other.txt");
    const std::string same = testsupport::NativeText(dir_.path() / "." / "d.txt");
    const struct {
        std::vector<std::string> arguments;
        std::string out;
        std::string said;
    } kCases[] = {
        {{"export", dict_, dict_, "--to", "po"}, dict_, "is also the input"},
        {{"export", dict_, same, "--to", "csv"}, same, "is the same file as " + dict_},
        {{"import", po, po, "--to", "text"}, po, "is also the input"},
        {{"convert", dict_, same, "--to", "image"}, same, "is the same file as " + dict_},
        {{"merge", dict_, keys, dict_}, dict_, "is also the input"},
        {{"merge", dict_, keys, keys}, keys, "is also the input"},
    };
    for (const auto& run : kCases) {
        WriteBytes(dict_, TextFile(kEntries));
        WriteBytes(po, std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"打开\"\n");
        WriteBytes(keys, "Open\nSave\n");
        const std::string before = ReadBytes(run.out);
        const ToolRun ran = RunTool(run.arguments);
        EXPECT_EQ(ran.exitCode, 2) << run.arguments[0];
        EXPECT_TRUE(IsOneLine(ran.err)) << ran.err;
        EXPECT_NE(ran.err.find(run.out + ": " + run.said + "; writing it would destroy the input"), std::string::npos)
            << ran.err;
        EXPECT_EQ(ReadBytes(run.out), before) << run.arguments[0];
    }
    EXPECT_NE(RunTool({"merge", dict_, keys, dict_}).err.find("merge --update OLD KEYS"), std::string::npos);
    EXPECT_EQ(FilesIn(dir_.Folder()), (std::vector<std::string>{"d.txt", "keys.txt", "p.po"}));

#ifndef _WIN32
    // Links name the same file too.
    fs::create_hard_link(dict_, dir_.File("hard.po"));
    fs::create_symlink(dict_, dir_.File("soft.po"));
    for (const char* link : {"hard.po", "soft.po"}) {
        const ToolRun ran = RunTool({"export", dict_, dir_.File(link)});
        EXPECT_EQ(ran.exitCode, 2) << link;
        EXPECT_EQ(ReadBytes(dict_), TextFile(kEntries)) << link;
    }
#endif
}

// In place by nature (sort, set, add) or on request (merge --update, which
// keeps OLD~).
TEST_F(TvhdictNoInputDestroyed, InPlaceEditsAndMergeUpdate) {
    const std::string keys = dir_.File("keys.txt");
    WriteBytes(dict_, TextFile({kEntries[1], kEntries[0]}));
    EXPECT_EQ(RunTool({"sort", dict_, dict_}).exitCode, 0);
    EXPECT_EQ(EntriesOfFile(dict_), (std::vector<Record>{kEntries[0], kEntries[1]}));

    WriteBytes(dict_, TextFile(kEntries));
    WriteBytes(keys, "Open\nSave\nQuit\n");
    const ToolRun updated = RunTool({"merge", "--update", dict_, keys});
    EXPECT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(ReadBytes(dict_ + "~"), TextFile(kEntries));
    EXPECT_EQ(EntriesOfFile(dict_), (std::vector<Record>{{"Open", kOpenGbk, ""}, {"Quit", "", ""}, {"Save", kSaveGbk, ""}}));

    const ToolRun both = RunTool({"merge", "--update", dict_, keys, dir_.File("out.txt")});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.err.find("--update"), std::string::npos) << both.err;
    EXPECT_FALSE(FileExists(dir_.File("out.txt")));
    const ToolRun none = RunTool({"merge", dict_, keys});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_NE(none.err.find("OUT"), std::string::npos) << none.err;
}

// "-" is standard input or output for PO, CSV and key lists; /dev/stdout
// is written through.
TEST_F(TvhdictStandardStreams, DashIsStandardInputOrOutput) {
    WriteBytes(dict_, TextFile(kEntries));
    for (const char* kind : {"po", "csv"}) {
        const std::string file = dir_.File(std::string("e.") + kind);
        ASSERT_EQ(RunTool({"export", dict_, file, "--to", kind}).exitCode, 0);
        const std::string expected = ReadBytes(file);
        const ToolRun dash = RunTool({"export", dict_, "-", "--to", kind});
        EXPECT_EQ(dash.exitCode, 0) << dash.err;
        EXPECT_EQ(dash.out, expected) << kind;
#ifndef _WIN32
        const ToolRun device = RunTool({"export", dict_, "/dev/stdout", "--to", kind});
        EXPECT_EQ(device.exitCode, 0) << device.err;
        EXPECT_EQ(device.out, expected) << kind;
#endif
        RunOptions input;
        input.input = expected;
        const std::string back = dir_.File(std::string("back-") + kind + ".txt");
        const ToolRun imported = RunTool({"import", "-", back}, input);
        EXPECT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(EntriesOfFile(back), kEntries) << kind;
    }
    EXPECT_FALSE(FileExists(dir_.File("-")));

    // Keys from standard input; a merged PO to standard output, the report
    // to standard error.
    RunOptions keys;
    keys.input = "Open\nSave\nQuit\n";
    const ToolRun merged = RunTool({"merge", dict_, "-", "-"}, keys);
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_NE(merged.out.find("msgid \"Quit\"\nmsgstr \"\""), std::string::npos) << merged.out;
    EXPECT_NE(merged.out.find("msgid \"Save\"\nmsgstr \"保存\""), std::string::npos) << merged.out;
    EXPECT_NE(merged.err.find("-: 2 kept, 0 proposed, 1 new, 1 obsolete\n"), std::string::npos) << merged.err;
    keys.input = std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"\"\n";
    const ToolRun fromPo = RunTool({"merge", dict_, "-", dir_.File("m.po")}, keys);
    EXPECT_EQ(fromPo.exitCode, 0) << fromPo.err;
    EXPECT_NE(ReadBytes(dir_.File("m.po")).find("msgid \"Open\"\nmsgstr \"打开\""), std::string::npos);
}

}  // namespace
}  // namespace korvex::tvhdictest
