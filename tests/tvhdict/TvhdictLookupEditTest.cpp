// tvhdict `get`, `add`, `set`, `sort`, `convert` and `match`, run as a process.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

// Keys are in byte order: "Open" comes before "Open &File..." because it is a prefix of it. Tests
// below rely on these places, for example a new "Save" landing at index 3 and a new "Exit" at
// index 1.
const std::vector<Record> kSorted = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Open", kOpenGbk, ""}, {"Open &File...", kFileGbk, "IDS_OPEN"}};

RunOptions Utf8Locale() {
    RunOptions options;
    options.locale = "C.UTF-8";
    return options;
}

RunOptions Input(const std::string& text) {
    RunOptions options;
    options.input = text;
    return options;
}

// GoogleTest builds a new fixture for each test, so a test may edit, sort or overwrite its
// dictionary without touching the next one's.
class TvhdictDict : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(text_, TextFile(kSorted)); }

    // The .img ending picks the image format. A failed conversion is recorded with EXPECT, since
    // ASSERT needs a function that returns void, so the test goes on with the path it gets back.
    std::string MakeImage() {
        std::string image = dir_.File("d.img");
        EXPECT_EQ(RunTool({"convert", text_, image}).exitCode, 0);
        return image;
    }

    // dir_ must stay above text_: members are initialised in the order they are declared, and
    // text_ asks dir_ for its path.
    TempDir dir_;
    const std::string text_ = dir_.File("d.txt");
};

TEST_F(TvhdictDict, GetPrintsStoredBytesOrUtf8) {
    // The answers come in the order the keys are asked for, not in the file's order, where Cancel
    // is first.
    const std::string stored = kOpenGbk + "\n" + kCancelGbk + "\n";
    for (const std::string& file : {text_, MakeImage()}) {
        // Blanks around a key are trimmed before the lookup, so "  Cancel " finds Cancel.
        const ToolRun raw = RunTool({"get", file, "Open", "  Cancel "});
        EXPECT_EQ(raw.exitCode, 0) << raw.err;
        EXPECT_EQ(raw.out, stored);

        // --remark may stand between two keys and applies to the one before it too. The tab is
        // written even when the remark is empty, as for Open.
        const ToolRun utf8 = RunTool({"--utf8", "get", file, "Open", "--remark", "Cancel"});
        EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
        EXPECT_EQ(utf8.out, "打开\t\n取消\tIDS_CANCEL\n");
    }
}

TEST_F(TvhdictDict, TerminalOutputFollowsTheLocale) {
#ifdef _WIN32
    // The skip returns at run time, so the code below it is still compiled on Windows.
    GTEST_SKIP() << "a pseudo-terminal and a locale are POSIX's (the console's code page is asked on Windows)";
#endif
    RunOptions terminal = Utf8Locale();
    terminal.onTerminal = true;
    // The tool ends its line with a bare newline, as the pipe test below shows; the CR comes from
    // the terminal's own output processing.
    EXPECT_EQ(RunTool({"get", text_, "Open"}, terminal).out, "打开\r\n");
    EXPECT_EQ(RunTool({"--raw", "get", text_, "Open"}, terminal).out, kOpenGbk + "\r\n");
    terminal.locale = "C";
    EXPECT_EQ(RunTool({"get", text_, "Open"}, terminal).out, kOpenGbk + "\r\n");
}

// On POSIX the locale alone decides: a pipe or a file under a UTF-8
// locale gets UTF-8 as a terminal does; --raw gives the stored GBK.
TEST_F(TvhdictDict, PipesAndFilesFollowTheLocaleToo) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps its rule: UTF-8 to a UTF-8 console only";
#else
    // Each row is run twice, once captured by RunTool and once through a shell pipe, and must give
    // the same bytes both times.
    const struct {
        const char* locale;
        std::vector<std::string> arguments;
        std::string out;
    } kCases[] = {
        {"C.UTF-8", {"get", text_, "Open"}, "打开\n"},
        {"C.UTF-8", {"--raw", "get", text_, "Open"}, kOpenGbk + "\n"},
        {"C.UTF-8", {"get", text_, "--prefix", "Open", "--remark"}, "Open\t打开\t\nOpen &File...\t打开文件(&F)...\tIDS_OPEN\n"},
        {"C", {"get", text_, "Open"}, kOpenGbk + "\n"},
        {"POSIX", {"get", text_, "Cancel"}, kCancelGbk + "\n"},
    };
    for (const auto& run : kCases) {
        RunOptions options;
        options.locale = run.locale;
        const ToolRun toFile = RunTool(run.arguments, options);
        EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
        EXPECT_EQ(toFile.out, run.out) << run.locale << " " << run.arguments[0];
        // Through a pipe, as `tvhdict get ... | cat`.
        std::string command = "LC_ALL=" + std::string(run.locale) + " '" TVHDICT_PROGRAM "'";
        // The single quotes keep the shell from splitting or expanding an argument, so an argument
        // must not hold a single quote itself.
        for (const std::string& argument : run.arguments) command += " '" + argument + "'";
        FILE* pipe = popen((command + " | cat").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string piped;
        char chunk[256];
        for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0;) piped.append(chunk, got);
        // A pipeline's status is that of its last command, here cat. The tool's own exit code is
        // checked on the run above.
        EXPECT_EQ(pclose(pipe), 0);
        EXPECT_EQ(piped, run.out) << run.locale << " " << run.arguments[0];
    }
    // Messages too: a report written beside a UTF-8 PO file.
    WriteBytes(dir_.File("keys.txt"), "Open\nOpen file\n");
    // "Open file" is not a key of the dictionary, so a near one is proposed. It shares "Open " and
    // "ile" with "Open &File...", 8 characters, and 2 * 8 / (9 + 13) is 0.727; the text searched
    // for stops at 0.72, whatever digits follow.
    const ToolRun merged = RunTool({"merge", text_, dir_.File("keys.txt"), dir_.File("m.po")}, Utf8Locale());
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_NE(merged.out.find("= '打开文件(&F)...' (similarity 0.72"), std::string::npos) << merged.out;
#endif
}

TEST_F(TvhdictDict, GetMissingKeyExitsOneAndStillPrintsTheOthers) {
    // The missing key is asked for first, so the answer for the second shows that a miss does not
    // end the run. A key not found gives exit code 1, where refused arguments give 2.
    const ToolRun run = RunTool({"get", text_, "Nope", "Open"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kOpenGbk + "\n");
    EXPECT_EQ(run.err, "tvhdict: " + text_ + ": no entry for key 'Nope'\n");
}

TEST_F(TvhdictDict, GetPrefixListsKeysThatStartWithIt) {
    // With --prefix a line starts with the key, which a plain get leaves out. The key that equals
    // the prefix is listed as well.
    const ToolRun run = RunTool({"--utf8", "get", text_, "--prefix", "Open", "--remark"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "Open\t打开\t\nOpen &File...\t打开文件(&F)...\tIDS_OPEN\n");

    const ToolRun none = RunTool({"get", text_, "--prefix", "Q"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(IsOneLine(none.err)) << none.err;
}

TEST_F(TvhdictDict, ArgumentsInAUtf8LocaleAreConvertedToGbk) {
    // The file's name as typed in that locale too.
    const std::string typed = NameInUtf8(text_);
    const ToolRun add = RunTool({"add", typed, "Save", "保存", "IDS_SAVE"}, Utf8Locale());
    ASSERT_EQ(add.exitCode, 0) << add.err;
    // Save sorts after the fixture's three entries, hence index 3. Its text was typed in UTF-8 and
    // is stored in GBK.
    EXPECT_EQ(EntriesOfFile(text_)[3], (Record{"Save", kSaveGbk, "IDS_SAVE"}));

    // Line ends as the tool writes them: the arguments are read before
    // --lf could be.
    RunOptions unencodableOptions = Utf8Locale();
    unencodableOptions.nativeLineEnds = true;
    // GBK has no code for this character, so the add is refused instead of storing a substitute.
    // Counted after the program's name, the text is argument 4: add, the file, Smile, the text.
    const ToolRun unencodable = RunTool({"add", typed, "Smile", "😀"}, unencodableOptions);
    EXPECT_EQ(unencodable.exitCode, 2);
    EXPECT_TRUE(IsOneLine(unencodable.err)) << unencodable.err;
#ifdef _WIN32
    // The UTF-16 command line names the character; a pipe gets CR LF.
    EXPECT_EQ(unencodable.err, "tvhdict: argument 4: U+1F600 has no GBK form\r\n");
#endif
    const ToolRun notUtf8 = RunTool({"add", typed, "Exit", kCancelGbk}, Utf8Locale());
    EXPECT_EQ(notUtf8.exitCode, 2);
    // Three entries from the fixture and Save make 4: neither refused add left anything behind.
    EXPECT_EQ(EntriesOfFile(text_).size(), 4u);

#ifndef _WIN32
    // --raw takes the bytes as they are (Windows arguments are characters).
    ASSERT_EQ(RunTool({"--raw", "add", text_, "Exit", kCancelGbk}, Utf8Locale()).exitCode, 0);
    // Exit falls between Cancel and Open, at index 1.
    EXPECT_EQ(EntriesOfFile(text_)[1], (Record{"Exit", kCancelGbk, ""}));
#endif
}

TEST_F(TvhdictDict, AddInsertsInKeyOrderAndSavesInTheFilesFormat) {
    const ToolRun add = RunTool({"add", text_, "  Exit ", kSaveGbk, "IDS_EXIT"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    std::vector<Record> expected = kSorted;
    expected.insert(expected.begin() + 1, Record{"Exit", kSaveGbk, "IDS_EXIT"});
    // The header is left out of the comparison; the records must match byte for byte, also those
    // the add did not touch.
    EXPECT_EQ(AfterHeader(ReadBytes(text_)), AfterHeader(TextFile(expected)));

    // Converted after the add above, so the image already holds Exit and the expected list can
    // simply grow by Zoom.
    const std::string image = MakeImage();
    ASSERT_EQ(RunTool({"add", image, "Zoom", "z"}).exitCode, 0);
    // The length is given because the literal holds NUL bytes, at which the one-argument
    // constructor would stop.
    EXPECT_EQ(ReadBytes(image).substr(0, 4), std::string("\x01\0\0\0", 4));
    expected.push_back(Record{"Zoom", "z", ""});
    EXPECT_EQ(EntriesOfFile(image), expected);
    // The exact listing also shows that saving leaves no temporary file in the folder.
    EXPECT_EQ(FilesIn(dir_.Folder()), (std::vector<std::string>{"d.img", "d.txt"}));
}

TEST_F(TvhdictDict, AddOfAKeyThatIsThereChangesNothing) {
    const std::string before = ReadBytes(text_);
    const ToolRun run = RunTool({"add", text_, "Open", "x"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_EQ(ReadBytes(text_), before);
}

TEST_F(TvhdictDict, SetChangesTextsAndMovesARenamedKey) {
    ASSERT_EQ(RunTool({"set", text_, "Open", "--chi", "o", "--remark", "IDS_O"}).exitCode, 0);
    EXPECT_EQ(EntriesOfFile(text_)[1], (Record{"Open", "o", "IDS_O"}));

    // The new key is trimmed to "Quit" and sorts last, so the entry must move from the first place
    // to the third, taking its text and remark along.
    const ToolRun rename = RunTool({"set", text_, "Cancel", "--eng", " Quit "});
    ASSERT_EQ(rename.exitCode, 0) << rename.err;
    EXPECT_EQ(EntriesOfFile(text_), (std::vector<Record>{{"Open", "o", "IDS_O"},
                                                         {"Open &File...", kFileGbk, "IDS_OPEN"},
                                                         {"Quit", kCancelGbk, "IDS_CANCEL"}}));
    // Every key is found where it now is.
    EXPECT_EQ(RunTool({"get", text_, "Quit", "Open", "Open &File..."}).exitCode, 0);
}

TEST_F(TvhdictDict, SetRefusals) {
    const std::string before = ReadBytes(text_);
    const ToolRun missing = RunTool({"set", text_, "Nope", "--chi", "x"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(IsOneLine(missing.err));
    // A set without anything to change is a usage error, exit code 2, whereas the unknown key
    // above gives 1.
    const ToolRun nothing = RunTool({"set", text_, "Open"});
    EXPECT_EQ(nothing.exitCode, 2);
    EXPECT_TRUE(IsOneLine(nothing.err));
    // Renaming to a key that another entry holds would make a duplicate, so it is refused.
    const ToolRun taken = RunTool({"set", text_, "Open", "--eng", "Cancel"});
    EXPECT_EQ(taken.exitCode, 2);
    EXPECT_TRUE(IsOneLine(taken.err));
    EXPECT_EQ(ReadBytes(text_), before);
}

TEST_F(TvhdictDict, SortWritesKeyOrderAndReportsTrimmedAndDroppedEntries) {
    const std::vector<Record> unsorted = {{"Open", kOpenGbk, ""},
                                          {" Cancel", kCancelGbk, "IDS_CANCEL"},
                                          {"Open &File...", kFileGbk, "IDS_OPEN"},
                                          {"Open", "second", ""}};
    WriteBytes(text_, TextFile(unsorted));
    const std::string out = dir_.File("sorted.txt");
    const ToolRun run = RunTool({"sort", text_, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The report names lines of the input, not of the sorted output. Of two equal keys the first
    // in the file is kept, here the one from record 0, and the later one is dropped.
    EXPECT_EQ(run.out, text_ + ": line " + std::to_string(RecordLine(unsorted, 1) + 2) +
                           ": key ' Cancel' trimmed to 'Cancel'\n" + text_ + ": line " +
                           std::to_string(RecordLine(unsorted, 3) + 2) +
                           ": dropped: duplicate key 'Open' (kept line " + std::to_string(RecordLine(unsorted, 0) + 2) +
                           ")\n");
    EXPECT_EQ(AfterHeader(ReadBytes(out)), AfterHeader(TextFile(kSorted)));

    // In place, to an image.
    ASSERT_EQ(RunTool({"sort", text_, text_, "--to", "image"}).exitCode, 0);
    // The file is still called d.txt but now holds an image, so its name no longer tells its
    // format.
    EXPECT_EQ(EntriesOfFile(text_), kSorted);
}

TEST_F(TvhdictDict, ConvertTextToImageAndBackIsByteIdenticalAfterTheHeader) {
    const std::string image = dir_.File("d.img");
    const std::string back = dir_.File("back.txt");
    ASSERT_EQ(RunTool({"convert", text_, image}).exitCode, 0);
    EXPECT_EQ(EntriesOfFile(image), kSorted);
    ASSERT_EQ(RunTool({"convert", image, back}).exitCode, 0);
    EXPECT_EQ(AfterHeader(ReadBytes(back)), AfterHeader(ReadBytes(text_)));

    // The ending .dat tells no format, so the tool stops before it creates the file and points to
    // --to.
    const ToolRun unknown = RunTool({"convert", text_, dir_.File("d.dat")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("--to"), std::string::npos) << unknown.err;
    EXPECT_FALSE(testsupport::FileExists(dir_.File("d.dat")));
}

TEST_F(TvhdictDict, MatchShowsEachPieceAndWhyAMatchEnds) {
    // A whole key starts no match: "Save" gives nothing, "Open" a piece.
    WriteBytes(text_, TextFile({{"Open &File...", kFileGbk, ""}, {"Save", kSaveGbk, ""}}));
    // --words feeds a line word by word: "Open &File..." is cut at the blank into two inputs that
    // together complete the key. The number in brackets is 1 for a piece, 2 for the last piece and
    // 0 for none.
    const ToolRun run = RunTool({"--utf8", "match", text_, "--words"}, Input("Open &File...\nSave\nOpen\n"));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "'Open' -> '打开'  [1: piece]\n"
              "'&File...' -> '文件(&F)...'  [2: key complete]\n"
              "'Save' -> nothing  [0: no match; the match ended]\n"
              "'Open' -> '打开'  [1: piece]\n");

    // The text is 4 bytes in GBK, but 5 are needed, one more than the output holds. The failure
    // ends the match, so "&File..." then has nothing to continue and finds nothing either.
    const ToolRun small =
        RunTool({"--utf8", "match", text_, "--output-size", "4"}, Input("Open\n&File...\n"));
    EXPECT_EQ(small.exitCode, 0) << small.err;
    EXPECT_EQ(small.out,
              "'Open' -> nothing  [0: its text '打开' needs 5 bytes, the output holds 4; the match ended]\n"
              "'&File...' -> nothing  [0: no match; the match ended]\n");
}

}  // namespace
}  // namespace korvex::tvhdictest
