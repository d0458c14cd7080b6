// The built host on the cases where a dry run and the real run could part
// ways, and on file names outside ASCII: the dry run's verdict and exit
// status are those of the real run that follows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <korvex/command/Texts8112.h>
#include <korvex/platform/FileSystem.h>
#include <korvex/text/Encoding.h>
#include "host/NativePaths.h"
#include "host/HostArguments.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRun.h"
#include "tests/support/TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using korvex::host::ArgumentsInCodePage;

namespace {

namespace fs = std::filesystem;
using korvex::testsupport::FileExists;
using korvex::testsupport::HostRun;
using korvex::testsupport::RunHost;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

const std::string kHelp = std::string(korvex::command::texts8112::kHelpLine1) + korvex::command::texts8112::kHelpLine2 + korvex::command::texts8112::kHelpLine3;
const std::string kDryHeading = "dry run: nothing is written; the command would end with:\n";

// 资源.bin, 新数据.bin, 撤销.log: in the ANSI code page 936 on Windows (what
// the host's A calls take; under another code page the same bytes are other
// characters, which still must go through unchanged), UTF-8 elsewhere.
#ifdef _WIN32
const std::string kZhSource = "\xD7\xCA\xD4\xB4.bin";
const std::string kZhNewData = "\xD0\xC2\xCA\xFD\xBE\xDD.bin";
const std::string kZhLog = "\xB3\xB7\xCF\xFA.log";
#else
const std::string kZhSource = "\xE8\xB5\x84\xE6\xBA\x90.bin";
const std::string kZhNewData = "\xE6\x96\xB0\xE6\x95\xB0\xE6\x8D\xAE.bin";
const std::string kZhLog = "\xE6\x92\xA4\xE9\x94\x80.log";
#endif

// Every entry of a folder, by name as the A calls take it: a file's bytes,
// or that it is a folder.
std::map<std::string, std::string> Snapshot(const TempDir& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = korvex::host::PathText(entry.path().filename());
        entries[name] = entry.is_directory() ? "(folder)" : ReadBytes(dir.File(name));
    }
    return entries;
}

// Holds a file open as another program would that lets others read it but
// not write (on Windows the command's write then fails; POSIX has no such
// lock).
class Holder {
public:
    // `shareNothing`: as a program that lets no one else open the file.
    explicit Holder(const std::string& path, bool shareNothing = false) {
#ifdef _WIN32
        handle_ = CreateFileA(path.c_str(), GENERIC_READ, shareNothing ? 0 : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE);
#else
        (void)shareNothing;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
#endif
    }
    ~Holder() {
#ifdef _WIN32
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
#else
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

private:
#ifdef _WIN32
    HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

void MakeReadOnly(const std::string& path) {
#ifdef _WIN32
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
#else
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
#endif
}

#ifdef _WIN32
constexpr bool kSharingLocks = true;
#else
constexpr bool kSharingLocks = false;
#endif

// Per case, a dry run then the real run with the same options and
// arguments, in a fresh folder: the same exit status, and the outcome the
// dry run foretells is what the real run's command printed (nothing when a
// guard stops it first). The dry run changes nothing. The expected status
// makes sure the pair is not merely alike.
TEST(HostDryRun, ForetellsTheRealRunInEveryCase) {
    enum Setup { kPlain, kLocked, kReadOnly, kBackupExists };
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> arguments;  // source, A, B, new data, C, D; names inside the folder
        Setup setup;
        int exitCode;
    } cases[] = {
        {"completes", {}, {"src.bin", "4", "20", "new.bin", "2", "0"}, kPlain, 0},
        {"completes, guarded", {"--backup", "--undo-log", "p.undo"}, {"src.bin", "4", "20", "new.bin", "2", "0"},
         kPlain, 0},
        {"source a folder", {}, {"adir", "0", "10", "new.bin", "0", "0"}, kPlain, 1},
        {"source a folder, backup", {"--backup"}, {"adir", "0", "10", "new.bin", "0", "0"}, kPlain, 1},
        {"source a folder, undo log", {"--undo-log", "p.undo"}, {"adir", "0", "10", "new.bin", "0", "0"}, kPlain, 1},
        {"source missing: created", {}, {"fresh.bin", "0", "10", "new.bin", "0", "0"}, kPlain, 0},
        {"source in a missing folder", {}, {"nodir/x.bin", "0", "10", "new.bin", "0", "0"}, kPlain, 1},
        {"new data missing", {}, {"src.bin", "0", "10", "absent.bin", "0", "10"}, kPlain, 1},
        {"new data missing, guarded", {"--backup", "--undo-log", "p.undo"},
         {"src.bin", "0", "10", "absent.bin", "0", "10"}, kPlain, 1},
        {"new data a folder", {}, {"src.bin", "0", "10", "adir", "0", "4"}, kPlain, 1},
        {"source locked", {}, {"src.bin", "0", "10", "new.bin", "0", "0"}, kLocked, kSharingLocks ? 1 : 0},
        {"source read-only", {}, {"src.bin", "0", "10", "new.bin", "0", "0"}, kReadOnly, 0},
        {"Chinese names", {}, {kZhSource, "10", "10", kZhNewData, "0", "0"}, kPlain, 0},
        {"Chinese names, guarded", {"--backup", "--undo-log", kZhLog}, {kZhSource, "40", "10", kZhNewData, "0", "0"},
         kPlain, 0},
        {"names with spaces", {"--backup"}, {"my src.bin", "10", "10", "my new.bin", "0", "0"}, kPlain, 0},
        {"backup exists", {"--backup"}, {"src.bin", "0", "4", "new.bin", "0", "4"}, kBackupExists, 1},
        {"source range too long", {}, {"src.bin", "F0", "20", "new.bin", "0", "0"}, kPlain, 1},
        {"new range too long", {"--undo-log", "p.undo"}, {"src.bin", "0", "20", "new.bin", "8", "10"}, kPlain, 1},
        {"new data larger", {"--backup"}, {"src.bin", "0", "4", "new.bin", "0", "0"}, kPlain, 1},
    };
    const std::string source(0x80, 's');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const std::string& name : {std::string("src.bin"), std::string("my src.bin"), kZhSource}) {
            WriteBytes(dir.File(name), source);
        }
        for (const std::string& name : {std::string("new.bin"), std::string("my new.bin"), kZhNewData}) {
            WriteBytes(dir.File(name), "NEWDATA-0123456.");
        }
        if (c.setup == kBackupExists) WriteBytes(dir.File("src.bin.bak"), "an older backup");
        fs::create_directory(korvex::host::NativePath(dir.File("adir")));
        std::vector<std::string> arguments;
        for (const std::string& option : c.options) {
            arguments.push_back(option == "p.undo" || option == kZhLog ? dir.File(option) : option);
        }
        arguments.push_back("8112");
        for (size_t i = 0; i < c.arguments.size(); ++i) {
            arguments.push_back(i == 0 || i == 3 ? dir.File(c.arguments[i]) : c.arguments[i]);
        }
        const std::string sourcePath = dir.File(c.arguments[0]);
        if (c.setup == kReadOnly) MakeReadOnly(sourcePath);
        std::vector<std::string> dry = arguments;
        dry.insert(dry.begin(), "--dry-run");

        const auto before = Snapshot(dir);
        HostRun preview;
        HostRun real;
        {
            std::optional<Holder> holder;
            if (c.setup == kLocked) holder.emplace(sourcePath);
            preview = RunHost(dry);
            EXPECT_TRUE(Snapshot(dir) == before) << "the dry run changed something";
            real = RunHost(arguments);
        }
        EXPECT_EQ(real.exitCode, c.exitCode) << real.out << real.err;
        EXPECT_EQ(preview.exitCode, real.exitCode) << preview.out << preview.err;
        const std::string outcome =
            real.out.compare(0, kHelp.size(), kHelp) == 0 ? real.out.substr(kHelp.size()) : real.out;
        EXPECT_EQ(preview.out.compare(0, kDryHeading.size() + outcome.size() + 8, kDryHeading + outcome + "source: "),
                  0)
            << "dry run:\n"
            << preview.out << "real run:\n"
            << real.out << real.err;
        if (c.exitCode == 0) {
            EXPECT_FALSE(Snapshot(dir) == before) << "the real run changed nothing";
        }
        if (c.setup == kReadOnly) fs::permissions(korvex::host::NativePath(sourcePath), fs::perms::owner_all);
#ifdef _WIN32
        if (c.setup == kReadOnly) SetFileAttributesA(sourcePath.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
    }
}

// A new data file another program holds open, letting no one else in: the
// command cannot tell its size and says it is larger than the source's
// range, in the dry run as in the real run; the host names the real cause,
// the system's sharing violation, in the dry run and before a guarded run.
TEST(HostDryRun, NamesAFileHeldOpenByAnotherProgram) {
    TempDir dir;
    const std::string source = dir.File("src.bin");
    const std::string newData = dir.File(kZhNewData);
    WriteBytes(source, std::string(0x40, 's'));
    WriteBytes(newData, "NEWDATA-");
    // ERROR_SHARING_VIOLATION, in the system's words and the ANSI code page.
    const std::string held = newData + " cannot be opened: " +
                             korvex::text::Utf8ToGbkLossy(korvex::testsupport::SystemErrorText(EBUSY, 32));
    Holder holder(newData, true);
    const HostRun dry = RunHost({"--dry-run", "8112", source, "4", "8", newData, "0", "0"});
    const HostRun real = RunHost({"8112", source, "4", "8", newData, "0", "0"});
    const HostRun guardedDry = RunHost({"--dry-run", "--backup", "8112", source, "4", "8", newData, "0", "0"});
    const HostRun guarded = RunHost({"--backup", "8112", source, "4", "8", newData, "0", "0"});
    if (!kSharingLocks) {
        for (const HostRun* run : {&dry, &real, &guardedDry, &guarded}) EXPECT_EQ(run->exitCode, 0) << run->out << run->err;
        return;
    }
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_EQ(real.out, kHelp + korvex::command::texts8112::kFatalNewLarger);
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_EQ(dry.out.rfind(kDryHeading + korvex::command::texts8112::kFatalNewLarger, 0), 0u) << dry.out;
    EXPECT_NE(dry.out.find("new data: " + newData + " (cannot be opened: " +
                           korvex::text::Utf8ToGbkLossy(korvex::testsupport::SystemErrorText(EBUSY, 32)) + ")"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(guarded.exitCode, 1);
    EXPECT_EQ(guarded.err, "brennvart: " + held + "; the command did not run\n");
    EXPECT_EQ(guardedDry.exitCode, 1);
    EXPECT_NE(guardedDry.out.find(held + ": the command would not run\n"), std::string::npos) << guardedDry.out;
    EXPECT_EQ(ReadBytes(source), std::string(0x40, 's'));
    EXPECT_FALSE(FileExists(source + ".bak"));
}

// Paths around Windows' MAX_PATH (260 with the final NUL) in folders with
// Chinese names, made and read through the file seam, which takes long
// paths. The command's ANSI calls reach a longer one only where Windows
// lets long-path-aware programs have it (not under Wine): whatever the
// real run does, the dry run says first, and never takes a path it cannot
// open for one it would create.
TEST(HostDryRun, ForetellsTheRealRunOnLongPaths) {
    using korvex::platform::Files;
    using korvex::platform::OpenMode;
    const auto write = [](const std::string& path, const std::string& bytes) {
        auto file = Files().Open(path, OpenMode::kCreateReplacing);
        ASSERT_TRUE(file) << file.failure().Describe();
        ASSERT_TRUE((*file)->WriteAt(0, bytes.data(), bytes.size()));
    };
    for (const size_t length : {200u, 259u, 261u, 300u}) {
        for (const bool exists : {true, false}) {
            SCOPED_TRACE(std::to_string(length) + (exists ? " characters, overwritten" : " characters, created"));
            TempDir dir;
            const std::string newData = dir.File("new.bin");
            WriteBytes(newData, "NEWDATA-");
            const korvex::testsupport::DeepFolder folder(dir, std::min<size_t>(length - 20, 240));
            const std::string source = folder.FileOfLength(length);
            ASSERT_EQ(korvex::testsupport::PathUnits(source), length);
            if (exists) write(source, std::string(0x20, 's'));

            const HostRun dry = RunHost({"--dry-run", "8112", source, "4", "8", newData, "0", "0"});
            const HostRun real = RunHost({"8112", source, "4", "8", newData, "0", "0"});
            EXPECT_EQ(dry.exitCode, real.exitCode) << dry.out << real.out << real.err;
            const bool written = real.exitCode == 0;
#ifdef _WIN32
            if (length < 260) EXPECT_TRUE(written) << real.out << real.err;
#else
            EXPECT_TRUE(written) << real.out << real.err;
#endif
            const korvex::Result<std::string> after = korvex::platform::ReadWholeFile(source);
            if (written) {
                ASSERT_TRUE(after) << after.failure().Describe();
                EXPECT_EQ(after->substr(4, 8), "NEWDATA-");
                EXPECT_EQ(dry.out.find("does not exist: would be created") != std::string::npos, !exists) << dry.out;
            } else {
                EXPECT_EQ(dry.out.find("would be created"), std::string::npos) << dry.out;
                EXPECT_NE(dry.out.find("cannot be opened"), std::string::npos) << dry.out;
                EXPECT_EQ(after ? *after : std::string(), exists ? std::string(0x20, 's') : std::string());
            }
            static_cast<void>(Files().Remove(source));
        }
    }
}

// Chinese names through the guards: a backup beside the source, the undo
// log written and read back by undo, the dry run that finds the source.
TEST(HostDryRun, ChineseNamesThroughBackupUndoLogAndUndo) {
    TempDir dir;
    const std::string source = dir.File(kZhSource);
    const std::string newData = dir.File(kZhNewData);
    const std::string log = dir.File(kZhLog);
    WriteBytes(source, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    WriteBytes(newData, "0123456789");

    const HostRun dry = RunHost({"--dry-run", "--backup", "8112", source, "4", "8", newData, "2", "0"});
    EXPECT_EQ(dry.exitCode, 0) << dry.out << dry.err;
    EXPECT_EQ(dry.out.find("does not exist"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("would be copied to " + source + ".bak"), std::string::npos) << dry.out;

    const HostRun run = RunHost({"--backup", "--undo-log", log, "8112", source, "4", "8", newData, "2", "0"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(source), "ABCD23456789MNOPQRSTUVWXYZabcdef");
    EXPECT_EQ(ReadBytes(source + ".bak"), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");

    const HostRun undo = RunHost({"undo", log});
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    EXPECT_EQ(undo.out, "record 1: restored 0x8 bytes of " + source + " at 0x4\n");
    EXPECT_EQ(ReadBytes(source), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

// A run that the command's checks refuse records nothing, and the log it
// would have created is not left behind; one that existed stays.
TEST(HostDryRun, RefusedRunLeavesNoNewUndoLog) {
    TempDir dir;
    const std::string source = dir.File("src.bin");
    const std::string newData = dir.File("new.bin");
    WriteBytes(source, "ABCDEFGH");
    WriteBytes(newData, "0123456789");
    for (const std::string& name : {std::string("p.undo"), kZhLog}) {
        SCOPED_TRACE(name);
        const std::string log = dir.File(name);
        const HostRun refused = RunHost({"--undo-log", log, "8112", source, "0", "4", newData, "0", "0"});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.out, kHelp + korvex::command::texts8112::kFatalNewLarger);
        EXPECT_FALSE(FileExists(log));
        WriteBytes(source + ".bak", "x");
        const HostRun guardRefused = RunHost({"--undo-log", log, "--backup", "8112", source, "0", "4", newData, "0", "4"});
        EXPECT_EQ(guardRefused.exitCode, 1);
        EXPECT_FALSE(FileExists(log));
        std::remove((source + ".bak").c_str());
    }
    EXPECT_EQ(ReadBytes(source), "ABCDEFGH");
}

TEST(HostArguments, ConvertedToTheAnsiCodePageOrRefusedByPlace) {
    std::vector<std::string> converted;
    std::string error;
    ASSERT_TRUE(ArgumentsInCodePage({u"8112", u"\u8d44\u6e90.bin", u"", u"\u20ac"}, 936, converted, error)) << error;
    EXPECT_EQ(converted, (std::vector<std::string>{"8112", "\xD7\xCA\xD4\xB4.bin", "", "\x80"}));

    const struct {
        std::vector<std::u16string_view> arguments;
        std::string error;
    } refused[] = {
        {{u"8112", u"\ub9ac\uc18c\uc2a4.bin"}, "argument 2: U+B9AC has no form in code page 936"},
        {{u"8112", u"a", u"b", u"c", u"emoji\U0001F600.bin"}, "argument 5: U+1F600 has no form in code page 936"},
        {{u"--undo-log", u"u\U0001F600.log"}, "argument 2: U+1F600 has no form in code page 936"},
        {{u"x\xd800y"}, "argument 1: a lone surrogate U+D800, not a character"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(ArgumentsInCodePage(c.arguments, 936, converted, error));
        EXPECT_EQ(error, c.error);
    }
}

#ifdef _WIN32
// Names the ANSI code page lacks never reach the module as '?': the host
// refuses them before anything runs, whichever argument they are.
TEST(HostArguments, NamesOutsideTheAnsiCodePageStopTheHost) {
    if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 936";
    TempDir dir;
    WriteBytes(dir.File("new.bin"), "0123456789");
    const std::wstring newData = korvex::host::NativePath(dir.File("new.bin")).wstring();
    const std::wstring out = korvex::host::NativePath(dir.File("out")).wstring();
    const std::wstring host = korvex::host::NativePath(korvex::testsupport::BuiltProgram("brennvart")).wstring();
    const struct {
        std::wstring arguments;
        std::string error;
    } cases[] = {
        {L"8112 \ub9ac\uc18c\uc2a4.bin 0 4 \"" + newData + L"\" 0 0",
         "brennvart: argument 2: U+B9AC has no form in code page 936\n"},
        {L"8112 emoji\U0001F600.bin 0 4 \"" + newData + L"\" 0 0",
         "brennvart: argument 2: U+1F600 has no form in code page 936\n"},
        {L"--undo-log u\U0001F600.log 8112 s.bin 0 4 \"" + newData + L"\" 0 0",
         "brennvart: argument 2: U+1F600 has no form in code page 936\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::wstring command = L"\"\"" + host + L"\" " + c.arguments + L" > \"" + out + L"\" 2>&1\"";
        EXPECT_EQ(_wsystem(command.c_str()), 2);
        EXPECT_EQ(ReadBytes(dir.File("out")), c.error);
    }
}
#endif

}  // namespace
