// Every subcommand on input it cannot use and on output it cannot write:
// one line on standard error naming the file, exit 2, and no file written.
#include <gtest/gtest.h>

#include <cerrno>

#include <filesystem>
#ifdef _WIN32
#include <windows.h>
#endif

#include <korvex/text/Encoding.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Runs the built tool on dictionaries it cannot load and on destinations that cannot take a file,
// then compares exit code, both output streams and the contents of the folders with what is
// expected. A kind string drives the first part: MakeInput turns it into a path, ReadingCommands
// puts that path into the command lines, and the table gives the words to look for. The second
// part uses a fixture that writes a good two-record dictionary before each test. Its failure cases
// check that this dictionary and its folder stay as they were, and the last tests check what a
// successful replacement keeps.
struct BadInput {
    // Doubles as the file name, as the selector in MakeInput and as the string the test compares
    // for its special cases, so a rename has to reach all three.
    const char* name;
    const char* says;  // part of the message
};

// Each is made by MakeInput below.
const BadInput kBadInputs[] = {
    {"missing", "No such file"},
    {"directory", "is a directory"},
    {"empty", "empty file"},
    {"truncated-image", "truncated"},
    {"image-header-only", "truncated or damaged"},
    {"image-bad-offset", "damaged"},
    {"random-bytes", "not a dictionary"},
    {"broken-record", "does not load"},
};

// A kind with no branch here, such as "missing", creates nothing and only gets its path back. A
// new table row without its own branch would therefore be tested as a missing file.
std::string MakeInput(const TempDir& dir, const std::string& kind) {
    std::string path = dir.File(kind);
    const std::string good = TextFile({{"Open", kOpenGbk, ""}, {"Save", kSaveGbk, ""}});
    if (kind == "directory") {
        fs::create_directory(testsupport::NativePath(path));
    } else if (kind == "empty") {
        WriteBytes(path, "");
    } else if (kind == "truncated-image") {
        // The explicit length keeps the zero bytes; from the literal alone the string would end
        // after \x01. Six bytes stop in the middle of the four-byte record count that starts at
        // byte 4.
        WriteBytes(path, std::string("\x01\0\0\0\x02\0", 6));
    } else if (kind == "image-header-only") {
        // Claims 5,000,000 records in 8 bytes.
        WriteBytes(path, std::string("\x01\0\0\0\x40\x4b\x4c\0", 8));
    } else if (kind == "image-bad-offset") {
        // One record is claimed, and the file is 8 + 12 + 12 + 3 = 35 bytes long. The record's
        // first value is 0xff, 255, which lies far past that end.
        std::string image("\x01\0\0\0\x01\0\0\0", 8);
        image += std::string("\xff\0\0\0\0\0\0\0\0\0\0\0", 12) + std::string(12, '\0');
        WriteBytes(path, image + std::string(3, '\0'));
    } else if (kind == "random-bytes") {
        std::string bytes;
        // The formula gives the same bytes on each run, all from 2 to 252: i = 0 gives 13 + 2 =
        // 15. No byte is 0 or 1, so the file cannot begin with the \x01 that opens the images
        // above.
        for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7919 + 13) % 251 + 2);
        WriteBytes(path, bytes);
    } else if (kind == "broken-record") {
        std::string text = good;
        // The last marker belongs to the second record, so "Open" stays intact and record 1 is the
        // broken one. Both strings are 17 characters, so no line or byte after it moves. If the
        // marker were not found, replace would throw instead of passing on a good file.
        text.replace(text.rfind("zarvo_res_ENG_End"), 17, "zarvo_res_ENG_Xnd");
        WriteBytes(path, text);
    }
    return path;
}

// Subcommands that read a dictionary file, with their other arguments.
std::vector<std::vector<std::string>> ReadingCommands(const std::string& in, const std::string& outDir) {
    // The subcommand has to come first in each list, because the test looks at arguments[0] to
    // recognise check.
    return {
        {"info", in},
        {"get", in, "Open"},
        {"get", in, "--prefix", "O"},
        {"add", in, "New", "x"},
        {"set", in, "Open", "--chi", "x"},
        {"sort", in, outDir + "/out.txt"},
        {"convert", in, outDir + "/out.img"},
        {"export", in, outDir + "/out.po", "--to", "po"},
        {"export", in, outDir + "/out.csv", "--to", "csv"},
        {"match", in},
        {"check", in},
    };
}

std::string Shown(const std::vector<std::string>& arguments) {
    std::string shown;
    for (const std::string& a : arguments) shown += a + " ";
    return shown;
}

TEST(TvhdictHostileInput, EverySubcommandRefusesUnusableDictionaries) {
    for (const BadInput& bad : kBadInputs) {
        // Input and output get separate folders, so that a file left behind in either shows up in
        // a simple listing.
        TempDir dir;
        TempDir outDir;
        const std::string in = MakeInput(dir, bad.name);
        // A directory or a missing path has no bytes to read; the comparison at the end of the
        // loop is skipped for them too.
        const std::string before = fs::is_regular_file(testsupport::NativePath(in)) ? ReadBytes(in) : std::string();
        for (const auto& arguments : ReadingCommands(in, outDir.Folder())) {
            RunOptions options;
            options.input = "Open\n";
            const ToolRun run = RunTool(arguments, options);
            const std::string what = std::string(bad.name) + ": " + Shown(arguments);
            // check reports a record that does not load as its finding.
            const bool finding = arguments[0] == "check" && std::string(bad.name) == "broken-record";
            if (finding) {
                EXPECT_EQ(run.exitCode, 1) << what;
                EXPECT_NE(run.out.find("does not load"), std::string::npos) << what << run.out;
                // The expectations below want exit 2 and an empty standard output, which a finding
                // reported on standard output with exit 1 does not meet.
                continue;
            }
            EXPECT_EQ(run.exitCode, 2) << what;
            EXPECT_TRUE(IsOneLine(run.err)) << what << "-> " << run.err;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(run.err.rfind("tvhdict: " + in + ":", 0), 0u) << what << "-> " << run.err;
            // The system's own words for a missing file (GBK, as the tool writes them here).
            const std::string says = std::string(bad.name) == "missing"
                                         ? korvex::text::Utf8ToGbkLossy(testsupport::SystemErrorText(ENOENT, 2))
                                         : std::string(bad.says);
            EXPECT_NE(run.err.find(says), std::string::npos) << what << "-> " << run.err;
            EXPECT_EQ(run.out, "") << what;
            EXPECT_TRUE(FilesIn(outDir.Folder()).empty()) << what;
            // A missing input must not be created, and otherwise the input must be alone: a
            // temporary file left beside it by add or set would make the count 2.
            EXPECT_EQ(FilesIn(dir.Folder()).size(), std::string(bad.name) == "missing" ? 0u : 1u) << what;
            if (fs::is_regular_file(testsupport::NativePath(in))) {
                EXPECT_EQ(ReadBytes(in), before) << what;
            }
        }
    }
}

// Records count from 0, so record 1 is "Save". The command asks for "Open", which is intact, and
// is still refused. The list below must match the one in MakeInput, since RecordLine works out the
// expected line from it.
TEST(TvhdictHostileInput, BrokenRecordIsNamedByNumberAndLine) {
    TempDir dir;
    const std::string in = MakeInput(dir, "broken-record");
    const std::vector<Record> records = {{"Open", kOpenGbk, ""}, {"Save", kSaveGbk, ""}};
    const ToolRun run = RunTool({"get", in, "Open"});
    EXPECT_EQ(run.err.rfind("tvhdict: " + in + ":" + std::to_string(RecordLine(records, 1)) + ": record 1 does not load",
                            0),
              0u)
        << run.err;
}

class TvhdictOutput : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(dict_, TextFile({{"Open", kOpenGbk, ""}, {"Save", kSaveGbk, ""}})); }

    // Each writing subcommand, writing into `folder` (or onto the dictionary
    // when `folder` is empty).
    std::vector<std::vector<std::string>> WritingCommands(const std::string& folder) const {
        return {
            {"sort", dict_, folder + "/out.txt"},
            {"convert", dict_, folder + "/out.img"},
            {"export", dict_, folder + "/out.po", "--to", "po"},
            {"export", dict_, folder + "/out.csv", "--to", "csv", "--bom"},
        };
    }

    // Members are initialised in the order of declaration and dict_ calls dir_.File, so dir_ has
    // to stay above it.
    TempDir dir_;
    const std::string dict_ = dir_.File("d.txt");
};

TEST_F(TvhdictOutput, AFolderThatIsAFileIsRefused) {
    const std::string notFolder = dir_.File("plain");
    WriteBytes(notFolder, "x");
    for (const auto& arguments : WritingCommands(notFolder)) {
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << Shown(arguments);
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        // Stopping at the dot lets one check fit all four names: out.txt, out.img, out.po and
        // out.csv.
        EXPECT_NE(run.err.find(notFolder + "/out."), std::string::npos) << run.err;
    }
    EXPECT_EQ(FilesIn(dir_.Folder()), (std::vector<std::string>{"d.txt", "plain"}));
}

// Root ignores permission bits: these runs drop root first.
TEST_F(TvhdictOutput, AReadOnlyFolderIsRefusedAndItsDictionaryKept) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits, and dropping root, are POSIX's";
#endif
    const std::string folder = dir_.File("ro");
    fs::create_directory(folder);
    const std::string inside = folder + "/d.txt";
    // The copy has to be in place before the write permission goes, or the test itself could not
    // create it.
    WriteBytes(inside, ReadBytes(dict_));
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const std::string csv = dir_.File("in.csv");
    WriteBytes(csv, "english,chinese,remark\r\nOpen,o,\r\n");
    std::vector<std::vector<std::string>> commands = WritingCommands(folder);
    commands.push_back({"import", csv, folder + "/out.txt"});
    commands.push_back({"add", inside, "New", "x"});
    commands.push_back({"set", inside, "Open", "--chi", "x"});
    commands.push_back({"sort", inside, inside});
    for (const auto& arguments : commands) {
        RunOptions options;
        options.asUnprivileged = true;
        const ToolRun run = RunTool(arguments, options);
        EXPECT_EQ(run.exitCode, 2) << Shown(arguments);
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    }
    // Removing a file needs write permission on its folder, so it is given back for the cleanup.
    // The loop uses EXPECT, which does not return, so a failed check still gets here.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"d.txt"});
    EXPECT_EQ(ReadBytes(inside), ReadBytes(dict_));
}

// A save that fails half-way (here: the file size limit) leaves the old
// dictionary as it was and no new file behind.
TEST_F(TvhdictOutput, AFailedSaveKeepsTheOldFileWhole) {
#ifdef _WIN32
    GTEST_SKIP() << "a file size limit (ulimit -f) is POSIX's";
#endif
    std::vector<Record> records;
    records.reserve(60);
    // Larger than the limit below in either format.
    for (int i = 0; i < 60; ++i) {
        // The remarks alone take 60 × 80 = 4,800 bytes, more than 4,096. Keys run from "Key 100"
        // to "Key 159", all of one length, so their text order is also their number order.
        records.push_back(Record{"Key " + std::to_string(100 + i), kOpenGbk, std::string(80, 'r')});
    }
    WriteBytes(dict_, TextFile(records));
    const std::string before = ReadBytes(dict_);
    const std::string image = dir_.File("d.img");
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"add", dict_, "New", "x"},
                                                                       {"set", dict_, "Key 100", "--chi", "x"},
                                                                       {"sort", dict_, dict_},
                                                                       {"convert", dict_, image}}) {
        // A signal the shell ignores stays ignored in the programs it starts, so the trap has to
        // be set in the same shell before the tool runs. The write then returns an error that the
        // tool can report.
        RunOptions options;
        // Writes past 4 KiB fail (EFBIG) instead of stopping the process.
        options.shellPrefix = "trap '' XFSZ; ulimit -f 4;";
        const ToolRun run = RunTool(arguments, options);
        EXPECT_EQ(run.exitCode, 2) << Shown(arguments);
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find("writing the new file failed"), std::string::npos) << run.err;
        EXPECT_EQ(ReadBytes(dict_), before) << Shown(arguments);
        // The same listing holds for convert, whose d.img must not exist after the failure. Each
        // round also relies on the one before having left d.txt alone.
        EXPECT_EQ(FilesIn(dir_.Folder()), std::vector<std::string>{"d.txt"}) << Shown(arguments);
    }
}

#ifdef _WIN32
// Windows replaces no read-only file; the tool does, as on POSIX, and the new
// file keeps the old one's attributes.
TEST_F(TvhdictOutput, AReplacedFileKeepsItsAttributes) {
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    ASSERT_TRUE(SetFileAttributesA(dict_.c_str(), attributes));
    const ToolRun run = RunTool({"add", dict_, "New", "x"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Windows sets the archive bit on files that are written, so it is masked out before the
    // comparison.
    EXPECT_EQ(GetFileAttributesA(dict_.c_str()) & ~FILE_ATTRIBUTE_ARCHIVE, attributes);
    EXPECT_EQ(EntriesOfFile(dict_).size(), 3u);
    EXPECT_EQ(FilesIn(dir_.Folder()), std::vector<std::string>{"d.txt"});
}
#endif

TEST_F(TvhdictOutput, AReplacedFileKeepsItsPermissions) {
#ifdef _WIN32
    GTEST_SKIP() << "permission bits are POSIX's; AReplacedFileKeepsItsAttributes is the Windows case";
#endif
    // This is mode 0640. Under the common umask of 022 a newly created file would get 0644, so the
    // expected bits have to come from the old file.
    fs::permissions(dict_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(RunTool({"add", dict_, "New", "x"}).exitCode, 0);
    EXPECT_EQ(fs::status(dict_).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
}  // namespace korvex::tvhdictest
