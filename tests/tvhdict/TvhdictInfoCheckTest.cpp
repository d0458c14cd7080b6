// tvhdict's command line, `info` and `check`, run as a process.
#include <gtest/gtest.h>

#include <korvex/Version.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::TempDir;
using testsupport::WriteBytes;

// Runs tvhdict as a child process and compares its exit code, standard output and standard error
// with expected text. Most tests build a dictionary from a Record list, run a subcommand on it and
// work out the expected line numbers from the same list. The exit codes form one contract: 0 for
// success or a clean dictionary, 1 when `check` has findings, 2 for wrong usage or a file `info`
// cannot load. The shared kSorted list must stay in ascending key order without duplicates,
// because the tests that expect a clean result rest on it.
const std::vector<Record> kSorted = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Open", kOpenGbk, ""}, {"Open &File...", kFileGbk, "IDS_OPEN"}};

TEST(TvhdictCommandLine, HelpAndVersionExitZero) {
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* name : {"info", "check", "get", "add", "set", "sort", "convert", "export", "import", "match"}) {
        // The blanks on both sides tie the match to a name standing alone in the indented list, so
        // "get" inside a longer word or a sentence does not count.
        EXPECT_NE(help.out.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
    const ToolRun getHelp = RunTool({"get", "--help"});
    EXPECT_EQ(getHelp.exitCode, 0);
    EXPECT_NE(getHelp.out.find("--prefix"), std::string::npos);
    const ToolRun importHelp = RunTool({"import", "--help"});
    EXPECT_NE(importHelp.out.find("--skip-unencodable"), std::string::npos);

    const ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so an extra line or a missing line end fails. Taking the
    // number from KORVEX_VERSION means a new release needs no edit here.
    EXPECT_EQ(version.out, std::string("tvhdict ") + KORVEX_VERSION + "\n");
}

// "/?", as Windows programs take it, first or after the subcommand; a key
// "/?" further on stays a key.
TEST(TvhdictCommandLine, SlashQuestionMarkShowsTheHelp) {
    const ToolRun help = RunTool({"--help"});
    const ToolRun slash = RunTool({"/?"});
    EXPECT_EQ(slash.exitCode, 0) << slash.err;
    // Comparing with the output of --help, rather than with fixed text, lets the help change
    // freely while the two spellings stay equal.
    EXPECT_EQ(slash.out, help.out);
    const ToolRun getSlash = RunTool({"get", "/?"});
    EXPECT_EQ(getSlash.exitCode, 0) << getSlash.err;
    EXPECT_EQ(getSlash.out, RunTool({"get", "--help"}).out);

    TempDir dir;
    const std::string file = dir.File("d.txt");
    // The dictionary's only key is "/?" itself, so the lookup succeeds only if the argument after
    // the file name reaches `get` as a key. Had it been taken for a help request, the exit code
    // would still be 0, and only the output comparison would tell.
    WriteBytes(file, TextFile({{"/?", kOpenGbk, ""}}));
    // "/?" among the arguments keeps --lf away: the line end the tool
    // writes to a pipe.
    const ToolRun key = RunTool({"get", file, "/?", "--raw"});
    EXPECT_EQ(key.exitCode, 0) << key.err;
#ifdef _WIN32
    EXPECT_EQ(key.out, kOpenGbk + "\r\n");
#else
    EXPECT_EQ(key.out, kOpenGbk + "\n");
#endif
}

TEST(TvhdictCommandLine, UsageErrorsAreOneLineAndExitTwo) {
    // These cases share only the form of the error; the exact words are compared in the next test.
    // The empty list is a call with no arguments at all, which counts as wrong usage and does not
    // print the help with exit code 0.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"info"},
        {"get", "x.txt", "--bogus"},
        {"--raw", "--utf8", "info", "x.txt"},
        {"convert", "a.txt", "b.txt", "--to", "pdf"},
        {"export", "a.txt", "b.po"},
        {"export", "a.txt", "b.po", "--to", "po", "--bom"},
        {"match", "a.txt", "--output-size", "many"},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = RunTool(arguments);
        std::string shown;
        for (const std::string& a : arguments) shown += a + " ";
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(IsOneLine(run.err)) << shown << "-> " << run.err;
        // rfind with start position 0 can match only at the very beginning, so this is a "starts
        // with" test.
        EXPECT_EQ(run.err.rfind("tvhdict: ", 0), 0u) << run.err;
        // Standard output stays empty on a usage error, so a script that redirects it never takes
        // an error message for data.
        EXPECT_EQ(run.out, "") << shown;
    }
}

// A word that is no subcommand is named, with the subcommands a slip may
// have made it from; a subcommand missing an argument, or given a wrong one,
// points to its own help.
TEST(TvhdictCommandLine, UsageErrorsSayWhatToTypeInstead) {
    struct Case {
        std::vector<std::string> arguments;
        // Holds the message without the leading "tvhdict: " and the closing line end; the
        // comparison in the loop adds both, so a case must not repeat them.
        std::string err;
    };
    // A suggestion needs a name one slip away, where a slip is a letter added, dropped, changed or
    // swapped with its neighbour. 'xet' is one changed letter from both 'get' and 'set', so both
    // are offered, while 'gxx' is two from 'get' and gets the general hint. 'CHECK' differs in
    // case alone and still finds its name. For '--keep-obsolet=1' the message quotes the option
    // without its value.
    const std::vector<Case> cases = {
        {{"gett", "d.txt", "Open"}, "unknown subcommand 'gett'; did you mean 'get'?"},
        {{"--utf8", "imprt", "a.po", "b.txt"}, "unknown subcommand 'imprt'; did you mean 'import'?"},
        {{"exprot"}, "unknown subcommand 'exprot'; did you mean 'export'?"},  // two letters swapped
        {{"CHECK", "d.txt"}, "unknown subcommand 'CHECK'; did you mean 'check'?"},
        {{"xet", "d.txt"}, "unknown subcommand 'xet'; did you mean 'get' or 'set'?"},
        {{"frobnicate"}, "unknown subcommand 'frobnicate'; 'tvhdict --help' lists the subcommands"},
        // An option's word, not a subcommand meant.
        {{"--to", "text"}, "A subcommand is required (tvhdict --help shows the usage)"},
        // One slip away from a three-letter name, but two from any other.
        {{"gxx"}, "unknown subcommand 'gxx'; 'tvhdict --help' lists the subcommands"},
        {{"get"}, "get: FILE is required; see 'tvhdict get --help'"},
        {{"info"}, "info: FILE is required; see 'tvhdict info --help'"},
        {{"add", "d.txt", "Open"}, "add: CHI is required; see 'tvhdict add --help'"},
        {{"sort", "d.txt", "--raw"}, "sort: OUT is required; see 'tvhdict sort --help'"},
        // Without --to, OUT's name tells the format.
        {{"export", "a.txt", "b.pox"}, "b.pox: cannot tell the format from the name (.po or .csv); give --to po|csv"},
        {{"export", "a.txt", "b.txt"},
         "b.txt: a dictionary's name (.txt, .img): export writes PO or CSV, convert writes dictionaries; give --to "
         "po|csv to write one under this name anyway"},
        // Options get a suggestion as subcommands do, the global ones included.
        {{"import", "a.po", "b.txt", "--keep-fuzz"},
         "import: unknown option '--keep-fuzz'; did you mean '--keep-fuzzy'? (see 'tvhdict import --help')"},
        {{"--rwa", "info", "d.txt"}, "info: unknown option '--rwa'; did you mean '--raw'? (see 'tvhdict info --help')"},
        {{"merge", "a.txt", "b.txt", "-", "--keep-obsolet=1"},
         "merge: unknown option '--keep-obsolet'; did you mean '--keep-obsolete'? (see 'tvhdict merge --help')"},
        {{"info", "d.txt", "--frobnicate"}, "info: unknown option '--frobnicate'; 'tvhdict info --help' lists the options"},
        {{"info", "a.txt", "b.txt"},
         "info: The following argument was not expected: b.txt; see 'tvhdict info --help'"},
        {{"export", "a.txt", "b.po", "--to", "po", "--bom"},
         "export: --bom: only CSV files take a byte order mark; see 'tvhdict export --help'"},
        // The global options' conflict belongs to no subcommand.
        {{"--raw", "--utf8", "info", "x.txt"}, "--raw excludes --utf8 (tvhdict --help shows the usage)"},
        {{}, "A subcommand is required (tvhdict --help shows the usage)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        std::string shown;
        for (const std::string& a : c.arguments) shown += a + " ";
        EXPECT_EQ(run.exitCode, 2) << shown;
        // Full equality rather than a search: any change to the wording of a message, even a
        // comma, has to be made in the table as well.
        EXPECT_EQ(run.err, "tvhdict: " + c.err + "\n") << shown;
        EXPECT_EQ(run.out, "") << shown;
    }
}

// GoogleTest builds a new fixture object for each test, so each has its own dir_ and names such as
// d.txt can be used again without one test seeing another's file.
class TvhdictFiles : public ::testing::Test {
protected:
    // Returns the full path, ready to be passed to the tool and to be looked for in its output,
    // which repeats the path as it was given.
    std::string Write(const std::string& name, const std::string& bytes) {
        std::string path = dir_.File(name);
        WriteBytes(path, bytes);
        return path;
    }
    TempDir dir_;
};

TEST_F(TvhdictFiles, InfoOnTextAndImage) {
    const std::string text = TextFile(kSorted);
    const std::string file = Write("d.txt", text);
    const ToolRun run = RunTool({"info", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // For a text dictionary the pool size equals the size of the whole file, so the expected
    // number comes from the string that was written.
    EXPECT_EQ(run.out, "file: " + file + "\nformat: text\nentries: 3\npool bytes: " + std::to_string(text.size()) +
                           "\nkeys in ascending order: yes\nduplicate keys: 0\n");

    // Told by content, not by name.
    const std::string image = dir_.File("image.txt");
    // ASSERT rather than EXPECT, since without the converted image the checks after it would fail
    // for a reason that has nothing to do with `info`.
    ASSERT_EQ(RunTool({"convert", file, image, "--to", "image"}).exitCode, 0);
    const ToolRun imageInfo = RunTool({"info", image});
    EXPECT_EQ(imageInfo.exitCode, 0) << imageInfo.err;
    // Only the format and the entry count are compared, because the pool size of an image is not
    // known here the way it is for text.
    EXPECT_NE(imageInfo.out.find("format: image\nentries: 3\n"), std::string::npos) << imageInfo.out;
}

TEST_F(TvhdictFiles, InfoCountsKeysOutOfOrderAndDuplicates) {
    // Each key is compared with the one just before it: Cancel sorts before Open (1), Save does
    // not sort before Cancel, and the second Cancel sorts before Save (2). That second Cancel is
    // also the single duplicate. Both are facts `info` reports, not failures, so the exit code
    // stays 0.
    const std::string file = Write("d.txt", TextFile({{"Open", kOpenGbk, ""},
                                                      {"Cancel", kCancelGbk, ""},
                                                      {"Save", kSaveGbk, ""},
                                                      {"Cancel", "x", ""}}));
    const ToolRun run = RunTool({"info", file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("keys in ascending order: no (2 sort before"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("duplicate keys: 1\n"), std::string::npos) << run.out;
}

// A record whose CHI end line is misspelt. The loader stops there only when
// no later record has one: otherwise the text runs on into that record.
std::string BrokenText(const std::vector<Record>& records, size_t broken) {
    std::string text = TextFile(records);
    size_t at = 0;
    // Walks from one end marker to the next, and after broken + 1 steps stands on the marker of
    // that record. The result of find is used unchecked, so broken must be a valid index and the
    // records' own texts must not hold the marker.
    for (size_t i = 0; i <= broken; ++i) at = text.find("zarvo_res_CHI_End", at + 1);
    // Offset 14 is the 'E' of "End". Changing one letter in place keeps the length and each line
    // number, so RecordLine on the undamaged records still gives the right lines.
    text[at + 14] = 'X';
    return text;
}

TEST_F(TvhdictFiles, InfoOnABrokenRecordNamesItsNumberAndLine) {
    // Record 2 is the last of three, so no later end marker can close its text and the load fails.
    // Records are counted from 0 in the messages.
    const std::string file = Write("d.txt", BrokenText(kSorted, 2));
    const ToolRun run = RunTool({"info", file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    // Only the start of the message is fixed, as the loader's own words follow it. The line is the
    // one with the record's number, not the key's line two further down.
    EXPECT_EQ(run.err.rfind("tvhdict: " + file + ":" + std::to_string(RecordLine(kSorted, 2)) +
                                ": record 2 does not load: no zarvo_res_CHI_End line",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.out, "");
}

TEST_F(TvhdictFiles, CheckOnACleanDictionaryExitsZero) {
    // The list's elements are evaluated from left to right before the loop starts, so d.txt is
    // already on disk when the second round converts it to d.img.
    for (const std::string& file : {Write("d.txt", TextFile(kSorted)), dir_.File("d.img")}) {
        // The size test comes first because size() - 4 is unsigned and would wrap round for a name
        // shorter than four characters.
        if (file.size() > 4 && file.compare(file.size() - 4, 4, ".img") == 0) {
            ASSERT_EQ(RunTool({"convert", dir_.File("d.txt"), file}).exitCode, 0);
        }
        const ToolRun run = RunTool({"check", file});
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.out, file + ": no problems in 3 entries\n");
    }
}

// One expected finding, joined in the test to "file:line: record N: says". It is searched for in
// the output, so `says` may be just the start of a longer message.
struct Problem {
    size_t record;
    // With a one-line key, 2 is the line of the key and 5 the first line of the Chinese text.
    // Record 6 has its keyword on the second line of that text, hence 6.
    unsigned lineOffset;  // from the record's number line
    std::string says;
};

// Every kind of problem in one file, each reported at its record's line.
TEST_F(TvhdictFiles, CheckReportsEachProblemWithItsLine) {
    const std::vector<Record> records = {
        {"Open", kOpenGbk, ""},                                     // 0: missed: out of order below
        {"Cancel", kCancelGbk, ""},                                 // 1: sorts before 'Open'
        {" Save ", kSaveGbk, ""},                                   // 2: blanks around
        {"Save", kSaveGbk, ""},                                     // 3
        {"Save", "x", ""},                                          // 4: duplicate of 3
        {"Text", "\x80\xff", ""},                                   // 5: not GBK
        {"Zed", "a\r\nzarvo_res_CHI_Start\r\nb", "IDS"},            // 6: keyword line in a text
    };
    // A record's place in the list is its number in the report, and other lines are computed from
    // it. Inserting or moving a record means renumbering the expected problems.
    const std::string file = Write("d.txt", TextFile(records));
    const std::vector<Problem> expected = {
        {0, 2, "lookups miss key 'Open': records around it are out of key order"},
        {1, 2, "key 'Cancel' is out of key order: it sorts before the key at line " +
                   std::to_string(RecordLine(records, 0) + 2)},
        {2, 2, "key ' Save ' has blanks around it; lookups trim the key they are given and never find it"},
        {4, 2, "duplicate key 'Save' (first at line " + std::to_string(RecordLine(records, 3) + 2) +
                   "); lookups find only one of them"},
        {5, 5, "Chinese text is not valid GBK"},
        {6, 6, "Chinese text holds the keyword line 'zarvo_res_CHI_Start'"},
    };
    const ToolRun run = RunTool({"check", file});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const Problem& problem : expected) {
        const std::string line = file + ":" + std::to_string(RecordLine(records, problem.record) + problem.lineOffset) +
                                 ": record " + std::to_string(problem.record) + ": " + problem.says;
        EXPECT_NE(run.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << run.out;
    }
    // Record 3 is the first 'Save', and the fault is laid on the later copy alone. The message for
    // record 4 points to it by line and not by number, so this search does not trip over that
    // mention.
    EXPECT_EQ(run.out.find("record 3:"), std::string::npos) << run.out;
}

TEST_F(TvhdictFiles, CheckFindsARecordThatRunsIntoTheNext) {
    // Record 1 is followed by a record with an intact end marker, so the file does load: the text
    // of record 1 runs on to that marker. The misspelt line at offset 6 is no keyword, which makes
    // the remark's start line at offset 7 the first one swallowed.
    const std::string file = Write("d.txt", BrokenText(kSorted, 1));
    const ToolRun run = RunTool({"check", file});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.out.find(file + ":" + std::to_string(RecordLine(kSorted, 1) + 7) +
                           ": record 1: Chinese text holds the keyword line 'zarvo_res_Remark00_Start'"),
              std::string::npos)
        << run.out;
}

TEST_F(TvhdictFiles, CheckOnAnImageNamesRecords) {
    const std::string text = Write("d.txt", TextFile({{"b", "x", ""}, {"a", "y", ""}}));
    const std::string image = dir_.File("d.img");
    ASSERT_EQ(RunTool({"convert", text, image}).exitCode, 0);
    const ToolRun run = RunTool({"check", image});
    EXPECT_EQ(run.exitCode, 1);
    // An image has no lines, so both the place of the finding and the key it is compared with are
    // given by record number.
    EXPECT_NE(run.out.find(image + ": record 1: key 'a' is out of key order: it sorts before the key at record 0"),
              std::string::npos)
        << run.out;
}

TEST_F(TvhdictFiles, CheckReportsALoadFailureAtItsRecordAndTheProblemsBefore) {
    const std::vector<Record> records = {{"b", "x", ""}, {"a", "y", ""}, {"c", "z", ""}};
    const std::string file = Write("d.txt", BrokenText(records, 2));
    const ToolRun run = RunTool({"check", file});
    // The same damage makes `info` exit with 2. For `check` a record that does not load is one
    // more finding, listed after those from the records before it, and the exit code is 1.
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find(file + ":" + std::to_string(RecordLine(records, 1) + 2) + ": record 1: key 'a'"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(file + ":" + std::to_string(RecordLine(records, 2)) +
                           ": record 2: does not load: no zarvo_res_CHI_End line"),
              std::string::npos)
        << run.out;
}

#ifndef _WIN32

// A report line mixes nothing: the file name, the findings' texts and the
// loader's own message are all in the output's encoding, GBK or UTF-8,
// whether the name was given in UTF-8 (a UTF-8 locale) or is a GBK name.
// On Windows names are GBK from the command line; the Windows stage tests
// them under code page 936.
TEST_F(TvhdictFiles, ReportLinesAreInOneEncoding) {
    // The hex escape \xcf ends at the dot because a dot is no hex digit; a name going on with a
    // letter from a to f would be read as part of the escape.
    const std::string gbkName = "\xbd\xd8\xb6\xcf.txt";  // 截断.txt
    const std::string utf8Name = "截断.txt";
    const std::vector<Record> records = {{"b", kOpenGbk, ""}, {"a", kCancelGbk, ""}, {"c", "z", ""}};
    struct Case {
        std::string name;
        std::vector<std::string> flags;
        // The encoding expected for the whole output; it decides whether the output is converted
        // before it is compared.
        bool utf8Out;
    };
    const std::vector<Case> cases = {
        {utf8Name, {"--raw"}, false},  // the stored GBK, name converted
        {gbkName, {"--raw"}, false},   // a GBK name stays as it is
        {gbkName, {"--utf8"}, true},   // read as GBK, shown as UTF-8
        {utf8Name, {"--utf8"}, true},
        {utf8Name, {}, true},          // redirected under a UTF-8 locale: UTF-8
        {gbkName, {}, true},
    };
    for (const Case& c : cases) {
        const std::string shown = (c.name == gbkName ? "GBK name" : "UTF-8 name") + std::string(c.utf8Out ? ", UTF-8" : ", GBK");
        // A directory for each case, because the same two names come up several times in the
        // table.
        TempDir dir;
        const std::string file = dir.File(c.name);
        WriteBytes(file, BrokenText(records, 2));
        // Brings both kinds of output to UTF-8, so one set of expected strings serves all cases.
        // It also exposes a mixture: a UTF-8 name left as it was in a GBK line would be garbled by
        // the conversion and no longer match.
        const auto readable = [&](const std::string& bytes) {
            return c.utf8Out ? bytes : testsupport::GbkToUtf8(bytes);
        };
        // Uses the UTF-8 spelling even when the file on disk has the GBK name, since it is
        // compared with text that `readable` has already converted.
        const std::string where = dir.File(utf8Name) + ":" + std::to_string(RecordLine(records, 2)) + ": ";

        std::vector<std::string> check = {"check", file};
        check.insert(check.end(), c.flags.begin(), c.flags.end());
        RunOptions options;
        // The cases without flags depend on this: with neither --raw nor --utf8 the output
        // encoding follows the locale.
        options.locale = "C.UTF-8";
        const ToolRun report = RunTool(check, options);
        EXPECT_EQ(report.exitCode, 1) << shown << report.err;
        const std::string reportText = readable(report.out);
        EXPECT_NE(reportText.find(dir.File(utf8Name) + ":" + std::to_string(RecordLine(records, 1) + 2) +
                                  ": record 1: key 'a'"),
                  std::string::npos)
            << shown << "\n" << report.out;
        // The words after "loader: " come from the loader in Chinese, so one line puts the file
        // name, tvhdict's text and the loader's message to the test together.
        EXPECT_NE(reportText.find(where + "record 2: does not load: no zarvo_res_CHI_End line (loader: 没有找到"),
                  std::string::npos)
            << shown << "\n" << report.out;

        std::vector<std::string> info = {"info", file};
        info.insert(info.end(), c.flags.begin(), c.flags.end());
        const ToolRun failed = RunTool(info, options);
        EXPECT_EQ(failed.exitCode, 2) << shown;
        // `info` sends the failure to standard error, so that stream is the one converted here.
        // Its wording has no colon after the record number, unlike the finding from `check`.
        EXPECT_EQ(readable(failed.err).rfind("tvhdict: " + where + "record 2 does not load: no zarvo_res_CHI_End line (loader: 没有找到", 0), 0u)
            << shown << "\n" << failed.err;
    }
}

#endif

}  // namespace
}  // namespace korvex::tvhdictest
