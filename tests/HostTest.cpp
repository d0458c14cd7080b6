// The built host, run as a process on real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <korvex/command/Texts8112.h>
#include "host/ModuleExports.h"
#include <korvex/platform/FileSystem.h>
#include <korvex/Version.h>
#include "tests/support/HostRun.h"
#include "tests/support/TestSupport.h"

#ifndef _WIN32
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

using korvex::host::CommandNumberOfExport;
using korvex::host::ListExportedNames;

namespace {

namespace fs = std::filesystem;
using korvex::testsupport::FileExists;
using korvex::testsupport::HostRun;
#ifndef _WIN32
using korvex::testsupport::Quote;
#endif
using korvex::testsupport::RunHost;
using korvex::testsupport::GbkToUtf8;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Runs the built host as a child process on files in temporary folders, then compares its exit
// status, its two output streams and the bytes left on disk with exact expectations. In these
// tests status 0 goes with completed work, 1 with a refusal or fatal message from the command or a
// guard, and 2 with a usage error found before anything runs. The command's texts are GBK bytes,
// so expected output is either those bytes or their conversion to UTF-8. Offsets and sizes passed
// to command 8112 are hexadecimal text. The later tests read a module's export table directly, or
// give the host a pseudo-terminal to see which encoding it picks.
const std::string kHelp = std::string(korvex::command::texts8112::kHelpLine1) + korvex::command::texts8112::kHelpLine2 + korvex::command::texts8112::kHelpLine3;

#ifdef _WIN32
const char* const kHostName = "brennvart.exe";
const char* const kModuleExtension = ".dll";
#else
const char* const kHostName = "brennvart";
const char* const kModuleExtension = ".so";
#endif

// KORVEX_BIN_DIR comes from the build, so the path does not depend on the working folder. The
// tests that copy the host elsewhere, limit its file size or put it on a terminal start from this
// path.
fs::path BuiltHost() {
    return fs::path(KORVEX_BIN_DIR) / kHostName;
}

// True when the first newline is also the last character, so "a\n" passes while "a" and "a\nb\n"
// fail. The test for empty text has to stay: size() - 1 would wrap round to npos, which is also
// what find returns, and an empty message would count as a line.
bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

// Each test gets a folder of its own with a source of 32 (0x20) bytes and new data of 10 bytes.
// The offsets in the tests lean on these lengths: 0x1F is the last byte of the source, and 9 the
// last of the new data.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(source_, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
        WriteBytes(newData_, "0123456789");
    }

    // Must stay declared before the two paths below, since members are initialized in declaration
    // order and both paths are built from this folder.
    TempDir dir_;
    const std::string source_ = dir_.File("source.bin");
    const std::string newData_ = dir_.File("new.bin");
};

TEST_F(HostTest, CompletedCommandExitsZeroAndPassesBytesUnchanged) {
    // A new data size of 0 takes everything from the offset to the end: 10 - 2 = 8 bytes,
    // "23456789", which land at offset 4 over "EFGHIJKL".
    const HostRun run = RunHost({"8112", source_, "4", "8", newData_, "2", "0"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(source_), "ABCD23456789MNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, FatalMessageExitsOne) {
    // 0x1F + 2 = 0x21, one byte past the 0x20 bytes of the source, so the range check refuses it
    // and the source stays as it was.
    const HostRun run = RunHost({"8112", source_, "1F", "2", newData_, "0", "1"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kHelp + korvex::command::texts8112::kFatalSourceRange);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(source_), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, OutputModesForcedByOption) {
    // The runs in this test share one source file, so each expected content builds on the run
    // before: "AB" becomes "01" here and "23" in the raw run further down.
    const HostRun utf8 = RunHost({"--utf8", "8112", source_, "0", "2", newData_, "0", "2"});
    EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(utf8.out, GbkToUtf8(kHelp + korvex::command::texts8112::kSuccess));
    EXPECT_EQ(utf8.out.rfind("case 8112:// 通用二进制数据修改（等于是dravik中ctrl+b的功能）。\r\n", 0), 0u);
    EXPECT_EQ(ReadBytes(source_), "01CDEFGHIJKLMNOPQRSTUVWXYZabcdef");

    // Offset 9 plus 2 bytes is 11, one more than the new data holds. The fatal text has to be
    // converted to UTF-8 just as the success text is.
    const HostRun utf8Fatal = RunHost({"--utf8", "8112", source_, "0", "2", newData_, "9", "2"});
    EXPECT_EQ(utf8Fatal.exitCode, 1);
    EXPECT_EQ(utf8Fatal.out, GbkToUtf8(kHelp + korvex::command::texts8112::kFatalNewRange));

    const HostRun raw = RunHost({"--raw", "8112", source_, "0", "2", newData_, "2", "2"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(ReadBytes(source_), "23CDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, UsageErrorsExitTwoWithOneLineAndRunNothing) {
    // The first word is the command number and is not counted as an argument. "81120" begins with
    // a real number and "eighty" is no number at all, so the host has to match the whole word and
    // not a prefix of it.
    const std::vector<std::vector<std::string>> cases = {
        {"8112", source_, "0", "2", newData_, "0"},                // five arguments
        {"8112", source_, "0", "2", newData_, "0", "2", "extra"},  // seven
        {"8112"},
        {"9999", source_, "0", "2", newData_, "0", "2"},  // no such command
        {"81120", source_, "0", "2", newData_, "0", "2"},
        {"eighty", source_, "0", "2", newData_, "0", "2"},
        {"--bogus", "8112", source_, "0", "2", newData_, "0", "2"},
    };
    for (const auto& arguments : cases) {
        const HostRun run = RunHost(arguments);
        SCOPED_TRACE(arguments[0] + " with " + std::to_string(arguments.size()) + " words");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        // 11 is the length of "brennvart: ", the program's name with its colon and blank, which
        // has to open the message.
        EXPECT_EQ(run.err.compare(0, 11, "brennvart: "), 0) << run.err;
    }
    // One check after the loop is enough, because a write by any of the cases would still show
    // here.
    EXPECT_EQ(ReadBytes(source_), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    // Two words follow the command number, so the message has to say 2 and not 3.
    const HostRun count = RunHost({"8112", "a", "b"});
    EXPECT_NE(count.err.find("takes 6 arguments, got 2"), std::string::npos) << count.err;
}

// The module reads hex digits up to the first other character: "0x1000"
// would reach it as 0, "-10" as 0, a ninth digit would be dropped. The host
// takes a 0x prefix off and refuses everything else before anything runs.
TEST_F(HostTest, NumbersAreHexadecimalOrRefusedBeforeAnythingRuns) {
    const std::string untouched = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
    // The text stands in for the source offset. Length is judged by digits and not by value:
    // "00000010" has eight and is taken, while "000000010" has nine and is refused although it
    // also means 0x10.
    const struct {
        std::string text;
        const char* why;  // "" when accepted as 0x10
    } cases[] = {
        {"0x10", ""},
        {"0X10", ""},
        {"10", ""},
        {"00000010", ""},
        {"-10", "a sign is not allowed"},
        {"+10", "a sign is not allowed"},
        {"10h", "'h' is not a hexadecimal digit"},
        {"000000010", "more than eight digits"},
        {"", "it is empty"},
        {"0x", "no digits after 0x"},
        {"1 0", "a blank is not allowed"},
        {"\xA3\xB1\xA3\xB0", "only the digits 0-9 and A-F are allowed"},  // full-width 10 in GBK
    };
    for (const auto& c : cases) {
        for (const bool dryRun : {false, true}) {
            SCOPED_TRACE("\"" + c.text + "\"" + (dryRun ? " in a dry run" : ""));
            // Put back before each round, since an accepted real run changes the source and the
            // next case expects the original bytes.
            WriteBytes(source_, untouched);
            std::vector<std::string> arguments{"8112", source_, c.text, "2", newData_, "0", "2"};
            if (dryRun) arguments.insert(arguments.begin(), "--dry-run");
            const HostRun run = RunHost(arguments);
            // An empty reason marks a spelling that must be taken as 0x10. The two bytes "01" then
            // replace "QR", the letters at offsets 16 and 17. Had the text been read as decimal
            // 10, "KL" would have gone instead.
            if (*c.why == '\0') {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                EXPECT_EQ(ReadBytes(source_), dryRun ? untouched : "ABCDEFGHIJKLMNOP01STUVWXYZabcdef");
                if (dryRun) {
                    EXPECT_NE(run.out.find("written over " + source_ + " at 0x10\n"), std::string::npos) << run.out;
                }
                continue;
            }
            EXPECT_EQ(run.exitCode, 2);
            EXPECT_EQ(run.out, "");
            EXPECT_TRUE(IsOneLine(run.err)) << run.err;
            // The message must quote the word exactly as typed, even when it is empty or holds
            // bytes outside ASCII, so that the user can find it on the command line. The reason is
            // looked for separately, anywhere in the text.
            EXPECT_EQ(run.err.rfind("brennvart: command 8112: argument 2, the source offset \"" + c.text + "\",", 0), 0u)
                << run.err;
            EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
            EXPECT_EQ(ReadBytes(source_), untouched);
        }
    }
    // Each of the four numbers is checked, and named by its place.
    const struct {
        size_t place;
        const char* name;
    } places[] = {{2, "source offset"}, {3, "source size"}, {5, "new data offset"}, {6, "new data size"}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        std::vector<std::string> arguments{"8112", source_, "0", "2", newData_, "0", "2"};
        arguments[place.place] = "-1";
        const HostRun run = RunHost(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("argument " + std::to_string(place.place) + ", the " + place.name + " \"-1\""),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(source_), untouched);
    }
}

// The command creates a source that is not there and takes a read-only
// mark off without a word; the host says so after it, and the dry run
// foretells both.
TEST_F(HostTest, WarnsOfASourceCreatedAndAReadOnlyMarkTakenOff) {
    // A name that was never written, close to the fixture's source.bin, as a slip of the hand
    // would give.
    const std::string typo = dir_.File("sorce.bin");
    const HostRun dry = RunHost({"--dry-run", "8112", typo, "0", "10", newData_, "0", "2"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_NE(dry.out.find(typo + " does not exist: would be created\n"), std::string::npos) << dry.out;
    EXPECT_FALSE(FileExists(typo));

    // The source size of 0x10 is more than the 2 bytes of new data, and the new file still ends
    // after those 2 bytes: the source size is an upper limit here and not a length to fill.
    const HostRun created = RunHost({"8112", typo, "0", "10", newData_, "0", "2"});
    EXPECT_EQ(created.exitCode, 0) << created.err;
    EXPECT_EQ(created.out, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(created.err, "brennvart: warning: " + typo + " did not exist: command 8112 created it\n");
    EXPECT_EQ(ReadBytes(typo), "01");

    // Nothing to write (N = 0) creates nothing, and is not foretold to.
    const std::string other = dir_.File("other.bin");
    // Offset A is 10, the full length of the new data, and size 0 takes what remains, so N is 10 -
    // 10 = 0.
    const HostRun empty = RunHost({"--dry-run", "8112", other, "0", "10", newData_, "A", "0"});
    EXPECT_EQ(empty.out.find("would be created"), std::string::npos) << empty.out;

    // Needed for both runs that follow. The dry run must leave the mark on, or the real run would
    // have nothing to warn of and its expected warning would not appear.
    ASSERT_TRUE(korvex::platform::Files().SetReadOnly(source_, true).ok());
    const HostRun readOnlyDry = RunHost({"--dry-run", "8112", source_, "0", "2", newData_, "0", "2"});
    EXPECT_NE(readOnlyDry.out.find(source_ + " is read-only: its read-only mark would be taken off\n"),
              std::string::npos)
        << readOnlyDry.out;
    const HostRun readOnly = RunHost({"8112", source_, "0", "2", newData_, "0", "2"});
    EXPECT_EQ(readOnly.exitCode, 0) << readOnly.err;
    EXPECT_EQ(readOnly.err, "brennvart: warning: " + source_ + " was read-only: command 8112 took that mark off\n");
    EXPECT_EQ(ReadBytes(source_), "01CDEFGHIJKLMNOPQRSTUVWXYZabcdef");

    // A fatal message changes nothing, and no warning follows it.
    ASSERT_TRUE(korvex::platform::Files().SetReadOnly(source_, true).ok());
    const HostRun refused = RunHost({"8112", source_, "1F", "2", newData_, "0", "2"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "");
    // Takes the mark off again before the test ends, since a read-only file can resist deletion on
    // Windows.
    ASSERT_TRUE(korvex::platform::Files().SetReadOnly(source_, false).ok());
}

// What a newcomer types: the help by name, a file dropped onto the program
// (Explorer passes its path alone), an option misspelled.
TEST_F(HostTest, HelpByNameADroppedFileAndAMisspelledOption) {
    const HostRun help = RunHost({"--help"});
    EXPECT_NE(help.out.find("Offsets and sizes are hexadecimal, with or without 0x"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("    brennvart 8112 game.bin 0x1000 10 patch.bin 0 0\n"), std::string::npos);
    const HostRun byName = RunHost({"help"});
    EXPECT_EQ(byName.exitCode, 0);
    EXPECT_EQ(byName.out, help.out);

    // The path stands where a command number is expected. The host has to notice that it names an
    // existing file and say so, still with the status of a usage error.
    const HostRun dropped = RunHost({source_});
    EXPECT_EQ(dropped.exitCode, 2);
    EXPECT_TRUE(IsOneLine(dropped.err)) << dropped.err;
    EXPECT_EQ(dropped.err.rfind("brennvart: " + source_ + " is a file, not a command number", 0), 0u) << dropped.err;

    // These differ from real options by a missing hyphen, by case and underscores, by an attached
    // value, and by a missing letter. The host has to suggest an option for each, yet must not run
    // as if it had been typed correctly.
    for (const char* typed : {"--dryrun", "--Dry_Run", "--undolog=x", "--bakup"}) {
        SCOPED_TRACE(typed);
        const HostRun run = RunHost({typed, "8112", source_, "0", "2", newData_, "0", "2"});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("(did you mean --"), std::string::npos) << run.err;
    }
    // Too far from the known options for a guess. The exact comparison makes sure that no
    // suggestion slips in.
    const HostRun far = RunHost({"--frobnicate", "8112", source_, "0", "2", newData_, "0", "2"});
    EXPECT_EQ(far.err, "brennvart: unknown option --frobnicate (see brennvart --help)\n");
    EXPECT_EQ(ReadBytes(source_), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

TEST(Host, HelpListsTheCommandsFound) {
    const HostRun help = RunHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    const std::string moduleName = std::string("korvex_8112") + kModuleExtension;
    EXPECT_NE(help.out.find("  8112 <source file> <source offset> <source size> <new data file> <new data offset> "
                            "<new data size>  (" + moduleName + ")"),
              std::string::npos)
        << help.out;

    // Bare: the same list, but as a usage error.
    const HostRun bare = RunHost({});
    // The text is the same as for --help, but it goes to standard error and the status is 2, so a
    // script that forgot its arguments does not take the help for a result.
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);
}

// "/?" as Windows programs take it, among the options; the help says how
// a console gets UTF-8 where that is chcp's work.
TEST(Host, SlashQuestionMarkShowsTheHelp) {
    const HostRun help = RunHost({"--help"});
    // The first element spells out its type because the element type of a braced list is deduced
    // from it. The nested braces of the second give the compiler nothing to deduce from.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"/?"}, {"--raw", "/?"}}) {
        const HostRun slash = RunHost(arguments);
        EXPECT_EQ(slash.exitCode, 0) << slash.err;
        EXPECT_EQ(slash.err, "");
        EXPECT_EQ(slash.out, help.out);
    }
#ifdef _WIN32
    EXPECT_NE(help.out.find("chcp 65001"), std::string::npos) << help.out;
#else
    EXPECT_NE(help.out.find("terminal with a UTF-8 locale"), std::string::npos) << help.out;
#endif
}

// The host looks only beside itself, and skips files that are no modules.
TEST(Host, FindsModulesBesideItself) {
    // The copied host starts in a folder without modules, so the first two runs show the empty
    // case. Modules then join it, and the same copy has to find them without any setting.
    TempDir dir;
    const fs::path host = dir.path() / kHostName;
    fs::copy_file(BuiltHost(), host);

    const HostRun alone = RunHost({"--help"}, host.string());
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_NE(alone.out.find("no commands found"), std::string::npos) << alone.out;
    // The words a and b name no files. The missing command has to be what is reported, with status
    // 2.
    const HostRun missing = RunHost({"8112", "a", "0", "0", "b", "0", "0"}, host.string());
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("no command 8112"), std::string::npos) << missing.err;

    for (const auto& entry : fs::directory_iterator(KORVEX_BIN_DIR)) {
        // The extension picks out the modules, so the other files of the build folder stay behind.
        if (entry.path().extension() == kModuleExtension) fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    }
    // The literal is split after \x7F because a hex escape takes as many hex digits as follow it,
    // and the E of ELF would be read as one. The file has the opening bytes of an ELF module and
    // nothing valid after them, while the next one is empty.
    WriteBytes((dir.path() / (std::string("broken") + kModuleExtension)).string(), "\x7F" "ELF not really");
    WriteBytes((dir.path() / (std::string("empty") + kModuleExtension)).string(), "");

    const HostRun found = RunHost({"--help"}, host.string());
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_NE(found.out.find("  8112 "), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("broken"), std::string::npos) << found.out;

    const std::string source = dir.File("s.bin");
    const std::string newData = dir.File("n.bin");
    WriteBytes(source, "xxxx");
    WriteBytes(newData, "yy");
    // Offset 1 and size 2 cover the middle of "xxxx", so "yy" gives "xyyx". The two false modules
    // still lie in the folder and must not stop the real one from loading.
    const HostRun run = RunHost({"8112", source, "1", "2", newData, "0", "0"}, host.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(source), "xyyx");
}

// An installed tree keeps the host in bin/ and the module in lib/korvex/;
// the host finds it from any working folder.
TEST(Host, FindsModulesInAnInstalledTree) {
    TempDir dir;
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "lib" / "korvex");
    const fs::path host = dir.path() / "bin" / kHostName;
    fs::copy_file(BuiltHost(), host);
    const std::string moduleName = std::string("korvex_8112") + kModuleExtension;
    // The module goes only into lib/korvex and not beside the host, so finding the command proves
    // that the second place is searched.
    fs::copy_file(fs::path(KORVEX_BIN_DIR) / moduleName, dir.path() / "lib" / "korvex" / moduleName);

    const HostRun help = RunHost({"--help"}, host.string());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("  8112 "), std::string::npos) << help.out;

    const std::string source = dir.File("s.bin");
    const std::string newData = dir.File("n.bin");
    WriteBytes(source, "abcdef");
    WriteBytes(newData, "XY");
    const HostRun run = RunHost({"8112", source, "2", "2", newData, "0", "0"}, host.string());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(source), "abXYef");
}

TEST(Host, VersionIsTheProjects) {
    const HostRun version = RunHost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("brennvart ") + KORVEX_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

// ---------------------------------------------------------------------------
// The guards of command 8112: --dry-run, --backup, --undo-log and undo.

// Every file of a folder: its bytes and modification time (and on POSIX its
// status change time, which an attribute reset would move).
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    // Keyed by name, so the order in which the system lists the folder does not matter, and a file
    // that appears or vanishes shows up as well as a changed one.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string state = ReadBytes(entry.path().string());
        // The time is part of the state so that a file rewritten with the same bytes still counts
        // as changed.
        state += "|" + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
#ifndef _WIN32
        // A program can set a modification time back, but not the status change time, so this also
        // catches a read-only mark that was taken off and restored.
        struct stat info;
        if (stat(entry.path().c_str(), &info) == 0) {
            state += "|" + std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
        }
#endif
        files[entry.path().filename().string()] = state;
    }
    return files;
}

// The hex pairs on the dry run's line that starts with `prefix`.
std::string HexLine(const std::string& out, const std::string& prefix) {
    const size_t at = out.find(prefix);
    // A text that no hex dump can equal: the comparison then fails and names the line that was
    // looked for.
    if (at == std::string::npos) return "(no line " + prefix + ")";
    const size_t end = out.find('\n', at);
    return out.substr(at + prefix.size(), end - at - prefix.size());
}

std::string HexOf(const std::string& bytes) {
    std::string text;
    // The bytes are read as unsigned because a negative char would widen to an int such as
    // 0xFFFFFF80 and print eight digits. "AB" gives "41 42", with no blank at either end, to match
    // the lines of the dry run.
    for (unsigned char c : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", c);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

// A dry run changes nothing, and says what the same real run then does:
// its exit status, its outcome text, and the bytes before and after.
TEST(HostGuards, DryRunChangesNothingAndForetellsTheRealRun) {
    // Each byte equals its own offset, so a view taken from the wrong place shows wrong numbers at
    // once.
    std::string longSource(0x100, '\0');
    for (size_t i = 0; i < longSource.size(); ++i) longSource[i] = static_cast<char>(i);
    // The refused cases each break one rule: 0xF0 + 0x20 = 0x110 passes the 0x100 bytes of the
    // source, 8 + 0x10 = 0x18 passes the 0x10 bytes of new data, 0x10 bytes do not fit a range of
    // 4, and absent.bin cannot be read.
    const struct {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> arguments;  // source, A, B, new data, C, D
        int exitCode;
        std::string outcome;
        bool created;
    } cases[] = {
        {"short range", {}, {"src.bin", "10", "20", "new.bin", "2", "0"}, 0, korvex::command::texts8112::kSuccess, false},
        {"long range, guarded", {"--backup", "--undo-log", "p.undo"},
         {"src.bin", "8", "80", "long.bin", "10", "50"}, 0, korvex::command::texts8112::kSuccess, false},
        {"source created", {"--undo-log", "p.undo"}, {"fresh.bin", "4", "10", "new.bin", "0", "0"}, 0,
         korvex::command::texts8112::kSuccess, true},
        {"source range", {}, {"src.bin", "F0", "20", "new.bin", "0", "0"}, 1, korvex::command::texts8112::kFatalSourceRange, false},
        {"new range", {"--backup"}, {"src.bin", "0", "20", "new.bin", "8", "10"}, 1, korvex::command::texts8112::kFatalNewRange, false},
        {"new data larger", {}, {"src.bin", "0", "4", "new.bin", "0", "0"}, 1, korvex::command::texts8112::kFatalNewLarger, false},
        {"new data missing", {}, {"src.bin", "0", "10", "absent.bin", "0", "10"}, 1, korvex::command::texts8112::kFatalReadFailed,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        WriteBytes(dir.File("src.bin"), longSource);
        WriteBytes(dir.File("new.bin"), "NEWDATA-0123456.");
        // The source turned by 0x40, so that old and new bytes differ. In the long case new data
        // offset 0x10 holds 0x50, which is written over 0x08 at source offset 8.
        WriteBytes(dir.File("long.bin"), longSource.substr(0x40) + longSource.substr(0, 0x40));
        std::vector<std::string> arguments = c.options;
        arguments.push_back("8112");
        for (const std::string& word : c.arguments) {
            // File names are told from numbers by their dot, so a file name in the table needs an
            // extension and a number must not contain one.
            const bool path = word.find('.') != std::string::npos;
            arguments.push_back(path ? dir.File(word) : word);
        }
        for (std::string& word : arguments) {
            if (word == "p.undo") word = dir.File(word);
        }
        std::vector<std::string> dry = arguments;
        dry.insert(dry.begin(), "--dry-run");

        // Taken after the last file is written and before the dry run. Anything written between
        // the two snapshots by the test itself would be blamed on the host.
        const auto before = Snapshot(dir.path());
        const HostRun preview = RunHost(dry);
        EXPECT_EQ(Snapshot(dir.path()), before) << "the dry run changed a file";
        EXPECT_EQ(preview.exitCode, c.exitCode) << preview.err;
        const std::string heading = "dry run: nothing is written; the command would end with:\n";
        EXPECT_EQ(preview.out.compare(0, heading.size() + c.outcome.size(), heading + c.outcome), 0) << preview.out;
        if (c.created) {
            EXPECT_NE(preview.out.find("does not exist: would be created"), std::string::npos);
        }

        // The command always ends with its six arguments, so counting from the end finds the
        // source however many options come first.
        const std::string source = arguments[arguments.size() - 6];
        // Has to be read before the real run, which overwrites it. A source that is not there yet
        // gives an empty text, and its view is compared with dots instead.
        const std::string original = FileExists(source) ? ReadBytes(source) : "";
        const HostRun real = RunHost(arguments);
        EXPECT_EQ(real.exitCode, c.exitCode) << real.err;
        EXPECT_EQ(real.out, kHelp + c.outcome);
        if (c.exitCode != 0) continue;
        // Each view: the bytes before at that offset of the source, and
        // after; the first view at the source offset, the last (for long
        // ranges) at the end of the range.
        const std::string after = ReadBytes(source);
        // The pattern is 13 characters long with its newline, so the digits start 13 further on.
        // stoull stops at the first character that is no hex digit, which ends the number at the
        // end of the line or before.
        const size_t countLine = preview.out.find("\nN:        0x");
        ASSERT_NE(countLine, std::string::npos) << preview.out;
        const uint64_t count = std::stoull(preview.out.substr(countLine + 13), nullptr, 16);
        // Checks one view of the dry run against what the real run left. The ASSERT inside leaves
        // only this lambda, so the other view is still checked.
        const auto expectView = [&](uint64_t offset, size_t shown) {
            char label[32];
            std::snprintf(label, sizeof label, "at 0x%llX before: ", static_cast<unsigned long long>(offset));
            SCOPED_TRACE(label);
            // A file that does not exist yet has no old bytes, and the view shows ".." for each of
            // them: 3 bytes give ".. .. ..".
            std::string dots;
            for (size_t i = 0; i < shown; ++i) dots += i == 0 ? ".." : " ..";
            EXPECT_EQ(HexLine(preview.out, label), c.created ? dots : HexOf(original.substr(offset, shown)));
            // The search for the new bytes starts at this view's own label. From the top of the
            // output it would find the first view's line for both.
            const size_t next = preview.out.find(label);
            ASSERT_NE(next, std::string::npos);
            EXPECT_EQ(HexLine(preview.out.substr(next), " after:  "), HexOf(after.substr(offset, shown)));
        };
        const uint64_t offset = std::stoull(c.arguments[1], nullptr, 16);
        // A view shows at most 16 bytes. The short case writes 16 - 2 = 14 and so has a view of
        // 14.
        expectView(offset, static_cast<size_t>(std::min<uint64_t>(count, 16)));
        // A longer range is shown by its first and last 16 bytes with dots between. For 0x50 bytes
        // at offset 8 the last view starts at 8 + 0x50 - 0x10 = 0x48.
        if (count > 32) {
            EXPECT_NE(preview.out.find("...\n"), std::string::npos);
            expectView(offset + count - 16, 16);
        }
    }
}

TEST(HostGuards, BackupUndoLogAndUndoFromTheCommandLine) {
    TempDir dir;
    const std::string source = dir.File("src.bin");
    const std::string newData = dir.File("new.bin");
    const std::string log = dir.File("p.undo");
    WriteBytes(source, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    WriteBytes(newData, "0123456789");

    const HostRun first = RunHost({"--backup", "--undo-log", log, "8112", source, "4", "8", newData, "2", "0"});
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.out, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(ReadBytes(source + ".bak"), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    EXPECT_EQ(ReadBytes(source), "ABCD23456789MNOPQRSTUVWXYZabcdef");

    // The backup is there: refused, nothing runs, nothing changes.
    const HostRun again = RunHost({"--backup", "--undo-log", log, "8112", source, "0", "2", newData, "0", "2"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(ReadBytes(source), "ABCD23456789MNOPQRSTUVWXYZabcdef");

    // The other spelling of both options, with the value after an equals sign. The suffix .orig
    // makes a backup name that is still free, and this backup holds the source as the first run
    // left it, not the original.
    const HostRun forced =
        RunHost({"--backup=.orig", "--undo-log=" + log, "8112", source, "0", "2", newData, "0", "2"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_EQ(ReadBytes(source + ".orig"), "ABCD23456789MNOPQRSTUVWXYZabcdef");
    EXPECT_EQ(ReadBytes(source), "01CD23456789MNOPQRSTUVWXYZabcdef");

    // Takes back only the newest change, so "01" becomes "AB" again while the eight bytes of the
    // first run stay.
    const HostRun last = RunHost({"undo", log, "--last", "1"});
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(last.out, "record 3: restored 0x2 bytes of " + source + " at 0x0\n");
    EXPECT_EQ(ReadBytes(source), "ABCD23456789MNOPQRSTUVWXYZabcdef");
    // The change undone just before must not be undone again: only record 1 is reported, and the
    // source is back to its first content.
    const HostRun rest = RunHost({"undo", log});
    EXPECT_EQ(rest.exitCode, 0) << rest.err;
    EXPECT_EQ(rest.out, "record 1: restored 0x8 bytes of " + source + " at 0x4\n");
    EXPECT_EQ(ReadBytes(source), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");

    // The log now holds 40 bytes that are no log. Undo has to refuse it with one line and the
    // status of a failure, not of a usage error.
    WriteBytes(log, std::string(40, 'x'));
    const HostRun refused = RunHost({"undo", log});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(IsOneLine(refused.err)) << refused.err;
}

TEST(HostGuards, UsageErrors) {
    // An option that takes the next word swallows 8112 in the third case, which leaves "s" in the
    // place of the command number. A count of 0 for --last is refused like a word that is no
    // number, and undo has no dry run.
    const std::vector<std::vector<std::string>> cases = {
        {"--backup=", "8112", "s", "0", "1", "n", "0", "1"},
        {"--force-backup", "8112", "s", "0", "1", "n", "0", "1"},
        {"--undo-log", "8112", "s", "0", "1", "n", "0", "1", "extra"},
        {"--undo-log"},
        {"undo"},
        {"undo", "log", "--last", "0"},
        {"undo", "log", "--last", "x"},
        {"undo", "log", "--first", "1"},
        {"undo", "log", "--last", "1", "more"},
        {"--dry-run", "undo", "log"},
    };
    for (const auto& arguments : cases) {
        std::string words;
        for (const std::string& word : arguments) words += " " + word;
        SCOPED_TRACE(words);
        const HostRun run = RunHost(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    }
}

#ifndef _WIN32
// A disk that fills up (a file size limit on the host: writes past it fail
// as on a full disk) while the log or the backup is written: the command
// does not run.
TEST(HostGuards, FullDiskForLogOrBackupStopsTheCommand) {
    // Both guards have to save more than the limit allows: the backup copies 256 KiB, and the log
    // keeps the 128 KiB that would be overwritten.
    for (const std::string guard : {"--undo-log", "--backup"}) {
        SCOPED_TRACE(guard);
        TempDir dir;
        const std::string source = dir.File("src.bin");
        const std::string newData = dir.File("new.bin");
        const std::string log = dir.File("p.undo");
        const std::string original(256 * 1024, 'o');
        WriteBytes(source, original);
        WriteBytes(newData, std::string(128 * 1024, 'n'));
        // ulimit -f counts blocks of 512 or 1024 bytes: 64 KiB at most.
        std::string command = "trap '' XFSZ; ulimit -f 64; exec " + Quote(BuiltHost().string());
        if (guard == "--undo-log") {
            command += " --undo-log " + Quote(log);
        } else {
            command += " --backup";
        }
        // 20000 is hexadecimal: 0x20000 = 131072 bytes, exactly the 128 KiB of new data, so the
        // command itself would have accepted the range.
        command += " 8112 " + Quote(source) + " 0 20000 " + Quote(newData) + " 0 0 > " + Quote(dir.File("out")) +
                   " 2> " + Quote(dir.File("err"));
        // The limit is set in the inner shell and goes no further than the host, so the test
        // process can still write its own files. A host that ended by a signal counts as -1 and
        // fails the comparison.
        const int status = std::system(("sh -c " + Quote(command)).c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1) << ReadBytes(dir.File("err"));
        EXPECT_EQ(ReadBytes(dir.File("out")), "");
        EXPECT_NE(ReadBytes(dir.File("err")).find("the command did not run"), std::string::npos)
            << ReadBytes(dir.File("err"));
        EXPECT_EQ(ReadBytes(source), original);
        // A log or backup that was cut short has to be removed too, since a later user could take
        // it for a complete one.
        EXPECT_FALSE(FileExists(log));
        EXPECT_FALSE(FileExists(source + ".bak"));
    }
}

TEST(HostGuards, ReadOnlyFolderForLogOrBackupStopsTheCommand) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const fs::path locked = dir.path() / "locked";
    fs::create_directory(locked);
    const std::string source = (locked / "src.bin").string();
    const std::string newData = dir.File("new.bin");
    WriteBytes(source, "ABCDEFGH");
    WriteBytes(newData, "12");
    // Without write permission on the folder no file can be created in it, while the source inside
    // keeps its own permissions. The guard is what fails here, not the command's own write.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    for (const std::vector<std::string>& guard :
         {std::vector<std::string>{"--undo-log", (locked / "p.undo").string()}, {"--backup"}}) {
        std::vector<std::string> arguments = guard;
        for (const std::string& word : {std::string("8112"), source, std::string("0"), std::string("2"), newData,
                                        std::string("0"), std::string("0")}) {
            arguments.push_back(word);
        }
        const HostRun run = RunHost(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(source), "ABCDEFGH");
    }
    // Given back at the end, because deleting the files inside needs write permission on their
    // folder.
    fs::permissions(locked, fs::perms::owner_all);
}
#endif

TEST(ModuleExports, TheModuleExportsOnlyItsCommand) {
    const fs::path module = fs::path(KORVEX_BIN_DIR) / (std::string("korvex_8112") + kModuleExtension);
    const std::vector<std::string> names = ListExportedNames(module.string());
    std::vector<std::string> commands;
    // Names that do not have the form of a command export are passed over, so the comparison says
    // that this module offers exactly one command, not that it exports a single symbol.
    for (const std::string& name : names) {
        if (!CommandNumberOfExport(name).empty()) commands.push_back(name);
    }
    EXPECT_EQ(commands, std::vector<std::string>{"korvex_function_8112_win32_A"});
}

// Every cut of a real module is either read whole or rejected, never
// misread; no cut crashes the reader.
TEST(ModuleExports, TruncatedModulesYieldNothingWrong) {
    const fs::path module = fs::path(KORVEX_BIN_DIR) / (std::string("korvex_8112") + kModuleExtension);
    const std::string bytes = ReadBytes(module.string());
    const std::vector<std::string> whole = ListExportedNames(module.string());
    // An empty list here would leave the loop below with nothing to tell apart, since "empty or
    // equal to the whole" would then mean just empty.
    ASSERT_FALSE(whole.empty());
    TempDir dir;
    const std::string cut = dir.File("cut");
    // The step grows with the length: single bytes up to 8, then 8, 10, 12, and later about an
    // eighth at a time. The headers are cut closely while a large module still needs few rounds.
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 8) {
        WriteBytes(cut, bytes.substr(0, length));
        const std::vector<std::string> names = ListExportedNames(cut);
        // A cut may still give the full list when the missing tail holds nothing the reader needs.
        // A part of the list is the result that must not occur.
        EXPECT_TRUE(names.empty() || names == whole) << "cut at " << length;
    }
}

TEST(ModuleExports, CommandNumbers) {
    // Prefix and suffix have to match to the last character with at least one digit and nothing
    // but digits between them. Other names give an empty text, which callers use as the sign for
    // "no command".
    const struct {
        const char* name;
        const char* number;
    } cases[] = {
        {"korvex_function_8112_win32_A", "8112"},
        {"korvex_function_7_win32_A", "7"},
        {"korvex_function__win32_A", ""},
        {"korvex_function_81x2_win32_A", ""},
        {"korvex_function_8112_win32_W", ""},
        {"korvex_function_8112_win32_A_", ""},
        {"_korvex_function_8112_win32_A", ""},
        {"ParseHexDword", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandNumberOfExport(c.name), c.number) << c.name;
}

#ifndef _WIN32
// Runs the host with a terminal as its standard output and the given locale;
// returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& arguments, const char* locale, int& exitCode) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ptsname(master);
    const std::string host = BuiltHost().string();
    // Built before the fork, so the child has only to use it. The pointers refer to the strings of
    // host and arguments, which outlive the call, and the casts are there because execv takes
    // pointers to non-const char.
    std::vector<char*> argv{const_cast<char*>(host.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        // Puts the child in a session of its own, away from the terminal the tests were started
        // from.
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        // _exit and not exit: the child is a copy of the test process, and exit would flush the
        // copied output buffers and run the exit handlers a second time.
        if (slave < 0) _exit(126);
        termios mode;
        tcgetattr(slave, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written, no CR insertion
        tcsetattr(slave, TCSANOW, &mode);
        // Only standard output becomes the terminal. Standard error remains that of the test
        // process, so messages there are not part of the returned text.
        dup2(slave, STDOUT_FILENO);
        close(slave);
        close(master);
        setenv("LC_ALL", locale, 1);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    std::string received;
    char chunk[4096];
    for (;;) {
        // Read to the end before waiting for the child. A terminal holds a limited amount, and a
        // host blocked on a full one would never exit if the parent waited first.
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the host has closed the terminal
        }
    }
    close(master);
    int status = 0;
    // Collects the child so that no zombie remains, and gives the status. An end by a signal is
    // reported as -1, which no normal exit can produce.
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return received;
}

TEST_F(HostTest, TerminalOutputFollowsTheLocale) {
    // Only a probe, freed at once: where the system lacks this locale the host could not switch to
    // it either, and the UTF-8 comparisons would fail for a reason outside the host.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    freelocale(utf8);
    const std::string gbk = kHelp + korvex::command::texts8112::kSuccess;
    int exitCode = -1;

    // The same command meets a UTF-8 locale, then the C locale, then a UTF-8 locale with --raw.
    // Text is converted in the first case alone, so the option outweighs what the terminal
    // suggests.
    EXPECT_EQ(RunOnTerminal({"8112", source_, "0", "1", newData_, "0", "1"}, "C.UTF-8", exitCode), GbkToUtf8(gbk));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(RunOnTerminal({"8112", source_, "0", "1", newData_, "0", "1"}, "C", exitCode), gbk);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(RunOnTerminal({"--raw", "8112", source_, "0", "1", newData_, "0", "1"}, "C.UTF-8", exitCode), gbk);
    EXPECT_EQ(exitCode, 0);
    // Offset 0x20 is the end of the 32-byte source, so a single byte there already lies outside.
    // The fatal text is converted like the success text, and the status stays 1.
    EXPECT_EQ(RunOnTerminal({"8112", source_, "20", "1", newData_, "0", "1"}, "C.UTF-8", exitCode),
              GbkToUtf8(kHelp + korvex::command::texts8112::kFatalSourceRange));
    EXPECT_EQ(exitCode, 1);
}
#endif

}  // namespace
