// tvhdict `export` and `import` end to end: the built tool on dictionaries,
// PO files (checked by gettext's msgfmt) and CSV files.
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <tuple>

#include <korvex/platform/FileSystem.h>
#include <korvex/text/Encoding.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

namespace fs = std::filesystem;
using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

// Unique keys in order, no blanks around them, valid GBK, texts across
// lines, empty remarks. (An empty Chinese text is an untranslated entry in
// a PO file, which import skips.)
const std::vector<Record> kRoundTrip = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"},
    {"Line one\r\nline two", kOpenGbk + "\r\n" + kSaveGbk, "two\r\nlines"},
    {"Open", kOpenGbk, ""},
    {"Open &File...", kFileGbk, "IDS_OPEN"},
    {"Quote \"this\", then, a comma", kSaveGbk + ",\"", "%s and \\n"},
};

class TvhdictExchange : public DictInFolder {
protected:
    void SetUp() override { WriteBytes(dict_, TextFile(kRoundTrip)); }
};

TEST_F(TvhdictExchange, ExportThenImportGivesTheSameFileAfterTheHeader) {
    for (const char* kind : {"po", "csv"}) {
        const std::string exchange = dir_.File(std::string("d.") + kind);
        const std::string back = dir_.File(std::string("back-") + kind + ".txt");
        const ToolRun exported = RunTool({"export", dict_, exchange, "--to", kind});
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        const ToolRun imported = RunTool({"import", exchange, back});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        EXPECT_EQ(imported.out, std::string(back).append(": 5 entries imported from ").append(exchange).append("\n"));
        EXPECT_EQ(AfterHeader(ReadBytes(back)), AfterHeader(ReadBytes(dict_))) << kind;
    }
#ifndef _WIN32  // gettext's programs are the build machine's
    const std::string check = "msgfmt --check -o /dev/null '" + dir_.File("d.po") + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
#endif
}

// A key is its msgid byte for byte: where it and its text disagree on an
// edge line break, both are written as they are, and export names the
// entry, which msgfmt --check refuses; import gives it back.
TEST_F(TvhdictExchange, ExportWritesEveryKeyAsItsMsgidAndNamesWhatMsgfmtRefuses) {
    const std::vector<Record> records = {
        {"\r\nStarts", kOpenGbk, ""},
        {"Both\r\n", kSaveGbk + "\r\n", ""},
        {"Ends\r\n", kSaveGbk, ""},
        {"Text ends", kCancelGbk + "\r\n", ""},
    };
    WriteBytes(dict_, TextFile(records));
    const std::string po = dir_.File("d.po");
    const ToolRun run = RunTool({"--utf8", "export", dict_, po, "--to", "po"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto named = [&](size_t record, const std::string& key) {
        return NameInUtf8(dict_) + ":" + std::to_string(RecordLine(records, record) + 2) + ": " + key +
               ": key and text disagree on a line break at an edge; written as they are, which msgfmt --check "
               "refuses\n";
    };
    EXPECT_EQ(run.out, named(0, "'\\r\\nStarts'") + named(2, "'Ends\\r\\n'") + named(3, "'Text ends'"));
    const std::string text = ReadBytes(po);
    for (const char* pair : {"msgid \"\"\n\"\\n\"\n\"Starts\"\nmsgstr \"\xe6\x89\x93\xe5\xbc\x80\"\n",
                             "msgid \"Both\\n\"\nmsgstr \"\xe4\xbf\x9d\xe5\xad\x98\\n\"\n",
                             "msgid \"Ends\\n\"\nmsgstr \"\xe4\xbf\x9d\xe5\xad\x98\"\n",
                             "msgid \"Text ends\"\nmsgstr \"\xe5\x8f\x96\xe6\xb6\x88\\n\"\n"}) {
        EXPECT_NE(text.find(std::string("\n\n") + pair), std::string::npos) << pair << "\nin\n" << text;
    }
    EXPECT_EQ(text.find("\\r"), std::string::npos) << text;
    const std::string back = dir_.File("back.txt");
    ASSERT_EQ(RunTool({"import", po, back}).exitCode, 0);
    EXPECT_EQ(AfterHeader(ReadBytes(back)), AfterHeader(ReadBytes(dict_)));
#ifndef _WIN32  // gettext's programs are the build machine's
    const std::string check = "msgfmt --check -o /dev/null '" + po + "' > /dev/null 2>&1";
    EXPECT_NE(std::system(check.c_str()), 0);
#endif
}

TEST_F(TvhdictExchange, ExportFromAnImageAndImportToAnImage) {
    const std::string image = dir_.File("d.img");
    ASSERT_EQ(RunTool({"convert", dict_, image}).exitCode, 0);
    const std::string csv = dir_.File("d.csv");
    ASSERT_EQ(RunTool({"export", image, csv, "--to", "csv", "--bom"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(csv).substr(0, 3), "\xEF\xBB\xBF");
    const std::string back = dir_.File("back.dat");
    ASSERT_EQ(RunTool({"import", csv, back, "--to", "image"}).exitCode, 0);
    EXPECT_EQ(ReadBytes(back), ReadBytes(image));
}

// Excel opens a CSV file without a byte order mark in the ANSI code page:
// on Windows, where users open it with Excel, export writes one unless told
// not to.
TEST_F(TvhdictExchange, CsvExportWritesAByteOrderMarkOnWindowsByDefault) {
#ifdef _WIN32
    const bool byDefault = true;
#else
    const bool byDefault = false;
#endif
    const std::string mark = "\xEF\xBB\xBF";
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{}, byDefault}, {{"--bom"}, true}, {{"--no-bom"}, false}};
    for (const auto& [options, marked] : cases) {
        const std::string csv = dir_.File("d.csv");
        std::vector<std::string> arguments = {"export", dict_, csv};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string bytes = ReadBytes(csv);
        EXPECT_EQ(bytes.compare(0, mark.size(), mark) == 0, marked) << ::testing::PrintToString(options);
        EXPECT_EQ(bytes.substr(marked ? mark.size() : 0, 24), "english,chinese,remark\r\n");
    }
    const ToolRun po = RunTool({"export", dict_, dir_.File("d.po"), "--no-bom"});
    EXPECT_EQ(po.exitCode, 2);
    EXPECT_EQ(po.err, "tvhdict: export: --no-bom: only CSV files take a byte order mark; see 'tvhdict export --help'\n");
    const ToolRun both = RunTool({"export", dict_, dir_.File("d.csv"), "--bom", "--no-bom"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_EQ(both.err, "tvhdict: --bom excludes --no-bom (tvhdict --help shows the usage)\n");
}

// UTF-16LE with its byte order mark, as Excel saves "Unicode Text".
std::string Utf16Le(const std::u16string& text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

// What Excel saves as "Unicode Text": tabs between the fields, a field with
// a tab, a quote or a line break in quotes, CR LF after each row.
TEST_F(TvhdictExchange, ImportReadsExcelUnicodeText) {
    const std::string sheet = dir_.File("sheet.txt");
    WriteBytes(sheet, Utf16Le(u"english\tchinese\tremark\r\n"
                              u"Open\t打开\t\r\n"
                              u"\"Two\nlines\"\t\"保存\t\"\"引\"\"\"\tIDS_SAVE\r\n"
                              u"Smile 😀\t微笑\t\r\n"));
    const std::string out = dir_.File("out.txt");
    const ToolRun skipped = RunTool({"import", sheet, out, "--skip-unencodable"});
    ASSERT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_EQ(skipped.out, sheet + ":5: entry 'Smile \xF0\x9F\x98\x80': left out: English text holds U+1F600, which GBK "
                                   "cannot hold\n" + out + ": 2 entries imported from " + sheet + "\n");
    EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Open", kOpenGbk, ""},
                                                       {"Two\r\nlines", kSaveGbk + "\t\"\xd2\xfd\"", "IDS_SAVE"}}));

    // A .txt that is not UTF-16 (a dictionary, a UTF-8 text) is no sheet.
    const std::string notSheet = dir_.File("utf8.txt");
    WriteBytes(notSheet, "english\tchinese\r\nOpen\t\xe6\x89\x93\xe5\xbc\x80\r\n");
    const ToolRun refused = RunTool({"import", notSheet, out});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "tvhdict: " + notSheet +
                               ": not UTF-16 with a byte order mark, which is what a .txt must be here (Excel: Save As, "
                               "\"Unicode Text\"); a dictionary is made from a PO or CSV file, or copied with convert\n");
    // Commas are text in a sheet, and its header is tab-separated.
    WriteBytes(sheet, Utf16Le(u"english,chinese\r\nOpen,打开\r\n"));
    const ToolRun commas = RunTool({"import", sheet, out});
    EXPECT_EQ(commas.exitCode, 2);
    EXPECT_EQ(commas.err, "tvhdict: " + sheet +
                              ":1: the header row is not english<TAB>chinese<TAB>remark (or english<TAB>chinese)\n");
}

// A dictionary saved under a path longer than MAX_PATH: the dictionary
// class's ANSI calls reach it only where Windows lets long-path-aware
// programs have one (not under Wine). Where they cannot, the tool names the
// system's reason, not a full disk.
TEST_F(TvhdictExchange, ImportToALongPathSavesOrNamesTheReason) {
    const std::string po = dir_.File("in.po");
    WriteBytes(po, std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"打开\"\n");
    const testsupport::DeepFolder folder(dir_, 240);
    const std::string out = folder.FileOfLength(300, ".txt");
    const ToolRun run = RunTool({"import", po, out});
    if (run.exitCode == 0) {
        EXPECT_EQ(run.out, out + ": 1 entry imported from " + po + "\n");
        const korvex::Result<std::string> saved = korvex::platform::ReadWholeFile(out);
        ASSERT_TRUE(saved) << saved.failure().Describe();
        EXPECT_EQ(AfterHeader(*saved), AfterHeader(TextFile({{"Open", kOpenGbk, ""}})));
        static_cast<void>(korvex::platform::Files().Remove(out));
        return;
    }
#ifdef _WIN32
    // ERROR_FILENAME_EXCED_RANGE, in the system's words.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tvhdict: " + out + ": cannot write the new file: " +
                           korvex::text::Utf8ToGbkLossy(testsupport::SystemErrorText(ENAMETOOLONG, 206)) +
                           "; nothing written\n");
    EXPECT_TRUE(FilesIn(folder.path()).empty());
#else
    ADD_FAILURE() << run.err;
#endif
}

TEST_F(TvhdictExchange, ExportOfATextThatIsNotGbkWritesNothing) {
    WriteBytes(dict_, TextFile({{"Open", kOpenGbk, ""}, {"Bad", "\xff\xfe\xff", ""}}));
    const std::string po = dir_.File("d.po");
    const ToolRun run = RunTool({"export", dict_, po, "--to", "po"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find(dict_ + ":" + std::to_string(RecordLine({{"Open", kOpenGbk, ""}, {}}, 1) + 5) +
                           ": record 1: Chinese text of key 'Bad' is not valid GBK"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(FileExists(po));
}

TEST_F(TvhdictExchange, TextsGbkCannotHoldAreAnErrorOrLeftOut) {
    const std::string po = dir_.File("in.po");
    WriteBytes(po, std::string(kPoHeader) +
                       "msgid \"Hi\"\nmsgstr \"嗨\"\n\n"
                       "msgid \"Smile\"\nmsgstr \"微笑 😀\"\n\n"
                       "#. © 2026\nmsgid \"Wink\"\nmsgstr \"眨眼\"\n");
    const std::string out = dir_.File("out.txt");
    const ToolRun refused = RunTool({"import", po, out});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "tvhdict: " + po +
                               ":8: entry 'Smile': Chinese text holds U+1F600, which GBK cannot hold; nothing written "
                               "(--skip-unencodable leaves such entries out)\n");
    EXPECT_FALSE(FileExists(out));

    const ToolRun skipped = RunTool({"import", po, out, "--skip-unencodable"});
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_EQ(skipped.out, po + ":8: entry 'Smile': left out: Chinese text holds U+1F600, which GBK cannot hold\n" +
                               po + ":12: entry 'Wink': left out: remark holds U+00A9, which GBK cannot hold\n" + out +
                               ": 1 entry imported from " + po + "\n");
    EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Hi", "\xe0\xcb", ""}}));
}

TEST_F(TvhdictExchange, AnImportThatFindsNoEntryIsAnError) {
    const std::string po = dir_.File("in.po");
    const std::string out = dir_.File("out.txt");
    WriteBytes(po, std::string(kPoHeader) + "msgid \"Hi\"\nmsgstr \"\"\n\n#, fuzzy\nmsgid \"Yo\"\nmsgstr \"哟\"\n");
    const ToolRun run = RunTool({"import", po, out});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(IsOneLine(run.err)) << run.err;
    EXPECT_NE(run.err.find("no entry to import"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("1 untranslated"), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(out));

    // The fuzzy entry, when kept, is one.
    const ToolRun fuzzy = RunTool({"import", po, out, "--keep-fuzzy"});
    EXPECT_EQ(fuzzy.exitCode, 0) << fuzzy.err;
    EXPECT_EQ(EntriesOfFile(out).size(), 1u);
}

TEST_F(TvhdictExchange, ImportKeepsTheFirstOfADuplicateKeyAndTrimsKeys) {
    const std::string csv = dir_.File("in.csv");
    WriteBytes(csv, "english,chinese,remark\r\nOpen,\xe6\x89\x93\xe5\xbc\x80,\r\n  Save ,s,\r\n Open,again,\r\n");
    const std::string out = dir_.File("out.txt");
    const ToolRun run = RunTool({"import", csv, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, csv + ": line 3: key '  Save ' trimmed to 'Save'\n" + csv +
                           ": line 4: dropped: duplicate key 'Open' (kept line 2)\n" + out +
                           ": 2 entries imported from " + csv + "\n");
    EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Open", kOpenGbk, ""}, {"Save", "s", ""}}));
}

// Lookups trim the key they are given, so no lookup finds a blank one: it
// is left out and listed, and the import goes on, with or without
// --skip-unencodable.
TEST_F(TvhdictExchange, ImportLeavesOutABlankKey) {
    const std::string po = dir_.File("in.po");
    const std::string csv = dir_.File("in.csv");
    WriteBytes(po, std::string(kPoHeader) + "msgid \" \"\nmsgstr \"空\"\n\nmsgid \"Hi\"\nmsgstr \"嗨\"\n");
    WriteBytes(csv, "english,chinese,remark\r\n   ,x,\r\nHi,\xe5\x97\xa8,\r\n");
    const std::string out = dir_.File("out.txt");
    for (const auto& [in, blank, line] : {std::tuple{po, std::string("' '"), 5}, std::tuple{csv, std::string("'   '"), 2}}) {
        for (const bool skip : {false, true}) {
            std::vector<std::string> arguments = {"import", in, out};
            if (skip) arguments.push_back("--skip-unencodable");
            const ToolRun run = RunTool(arguments);
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_EQ(run.out, in + ":" + std::to_string(line) + ": entry " + blank +
                                   " has a blank English text, left out\n" + out + ": 1 entry imported from " + in + "\n");
            EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Hi", "\xe0\xcb", ""}}));
        }
    }
}

// " Done" and "Done" are one key once trimmed: the entry written for
// exactly that key wins, wherever it stands; among equals the first.
TEST_F(TvhdictExchange, ImportKeepsTheEntryWrittenExactlyForADuplicateKey) {
    const std::string po = dir_.File("in.po");
    WriteBytes(po, std::string(kPoHeader) +
                       "msgid \" Done\"\nmsgstr \"A\"\n\n"   // line 5
                       "msgid \"Done\"\nmsgstr \"B\"\n\n"    // line 8
                       "msgid \"Done \"\nmsgstr \"C\"\n\n"   // line 11
                       "msgid \"Next \"\nmsgstr \"D\"\n\n"   // line 14
                       "msgid \" Next\"\nmsgstr \"E\"\n");    // line 17
    const std::string out = dir_.File("out.txt");
    const ToolRun run = RunTool({"import", po, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, po + ": line 5: dropped: duplicate key 'Done' (kept line 8)\n" + po +
                           ": line 11: dropped: duplicate key 'Done' (kept line 8)\n" + po +
                           ": line 14: key 'Next ' trimmed to 'Next'\n" + po +
                           ": line 17: dropped: duplicate key 'Next' (kept line 14)\n" + out +
                           ": 2 entries imported from " + po + "\n");
    EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Done", "B", ""}, {"Next", "D", ""}}));
}

// The content tells PO from CSV; the name only when the content does not.
TEST_F(TvhdictExchange, ImportTellsTheKindByContent) {
    const std::string po = dir_.File("catalogue");
    WriteBytes(po, "# no extension\nmsgid \"Open\"\nmsgstr \"o\"\n");
    const std::string csv = dir_.File("named.po");
    WriteBytes(csv, "english,chinese\r\nSave,s\r\n");
    const struct {
        std::string in;
        std::vector<Record> entries;
    } cases[] = {{po, {{"Open", "o", ""}}}, {csv, {{"Save", "s", ""}}}};
    for (const auto& c : cases) {
        const std::string out = dir_.File("out.txt");
        const ToolRun run = RunTool({"import", c.in, out});
        EXPECT_EQ(run.exitCode, 0) << c.in << ": " << run.err;
        EXPECT_EQ(EntriesOfFile(out), c.entries) << c.in;
    }
}

// A PO in the charset its header declares, a Big5 trail byte that is a
// backslash included; the lines of what is left out stay the file's.
TEST_F(TvhdictExchange, ImportReadsPoInOtherCharsets) {
    const struct {
        const char* charset;
        std::string open;
        std::string function;
    } cases[] = {
        {"GBK", "\xb4\xf2\xe9\x5f", "\xb9\xa6\xc4\xdc"},
        {"BIG5", "\xa5\xb4\xb6\x7d", "\xa5\x5c\xaf\xe0"},
    };
    for (const auto& c : cases) {
        const std::string po = dir_.File(std::string(c.charset) + ".po");
        WriteBytes(po, std::string("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=") + c.charset +
                           "\\n\"\n\nmsgid \"Open\"\nmsgstr \"" + c.open + "\"\n\n#, fuzzy\nmsgid \"Fn\"\nmsgstr \"" +
                           c.function + "\"\n\nmsgid \"Function\"\nmsgstr \"" + c.function + "\"\n");
        const std::string out = dir_.File("out.txt");
        const ToolRun run = RunTool({"import", po, out});
        EXPECT_EQ(run.exitCode, 0) << c.charset << ": " << run.err;
        EXPECT_NE(run.out.find(po + ": line 8: fuzzy entry"), std::string::npos) << run.out;  // the fuzzy entry, left out
        EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Function", "\xb9\xa6\xc4\xdc", ""},
                                                           {"Open", "\xb4\xf2\xe9\x5f", ""}}))
            << c.charset;
    }
    const std::string bad = dir_.File("bad.po");
    WriteBytes(bad, "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=GBK\\n\"\n\nmsgid \"a\"\nmsgstr \"\xff\"\n");
    const ToolRun refused = RunTool({"import", bad, dir_.File("no.txt")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find(bad + ":5: a byte sequence that is not GBK"), std::string::npos) << refused.err;
}

TEST_F(TvhdictExchange, UnusableImportFilesAndOutputs) {
    const std::string out = dir_.File("out.txt");
    const std::string folder = dir_.File("folder.po");
    fs::create_directory(testsupport::NativePath(folder));
    const std::string empty = dir_.File("empty.csv");
    WriteBytes(empty, "");
    const std::string good = dir_.File("good.csv");
    WriteBytes(good, "english,chinese,remark\r\nOpen,o,\r\n");
    const std::string plain = dir_.File("plain");
    WriteBytes(plain, "");
    const std::vector<std::vector<std::string>> cases = {
        {"import", dir_.File("missing.po"), out},
        {"import", folder, out},
        {"import", empty, out},
        {"import", dict_, out},
        {"import", good, dir_.File("out.pdf")},
        {"import", good, plain + "/out.txt"},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments[1] << " " << arguments[2];
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(FilesIn(dir_.Folder()),
              (std::vector<std::string>{"d.txt", "empty.csv", "folder.po", "good.csv", "plain"}));
}

}  // namespace
}  // namespace korvex::tvhdictest

namespace korvex::tvhdictest {
namespace {

// What Chinese Excel saves as "CSV" (GBK) and a two-column CSV import as
// UTF-8 does; a file in no clear encoding says how to save it as UTF-8.
TEST(TvhdictCsvImport, GbkAndTwoColumnsImportAndAnUnclearEncodingIsNamed) {
    testsupport::TempDir dir;
    const std::string csv = dir.File("in.csv");
    const std::string out = dir.File("out.txt");
    for (const std::string& text : {"english,chinese\r\nOpen," + kOpenGbk + "\r\n", std::string("english,chinese\nOpen,打开\n")}) {
        testsupport::WriteBytes(csv, text);
        const ToolRun ran = RunTool({"import", csv, out});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Open", kOpenGbk, ""}}));
    }
    testsupport::WriteBytes(csv, "english,chinese\r\ncaf\xE9,x\r\n");
    const ToolRun refused = RunTool({"import", csv, dir.File("no.txt")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "tvhdict: " + csv + ":2: not UTF-8 (byte 0xE9), nor GBK; it looks like a single-byte code page "
                           "such as Windows-1252; save it as UTF-8 (Excel: Save As, \"CSV UTF-8 (Comma delimited)\"), or "
                           "convert it: iconv -f WINDOWS-1252 -t UTF-8\n");
    EXPECT_FALSE(testsupport::FileExists(dir.File("no.txt")));
}

}  // namespace
}  // namespace korvex::tvhdictest

#ifndef _WIN32
namespace korvex::tvhdictest {
namespace {

// The PO and CSV layer's notes and errors name the file as the rest of the
// line is written: in GBK under --raw, in UTF-8 otherwise, whether the
// name was given in UTF-8 or in GBK (read as GBK, as every name that is
// not UTF-8). The Windows stage runs names under code page 936.
TEST(TvhdictExchangeMessages, NameTheFileInTheOutputsEncoding) {
    const std::string utf8Name = "词典.po";
    const std::string gbkName = "\xb4\xca\xb5\xe4.po";
    const std::string po = std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"打开\"\n\n" +
                           "#, fuzzy\nmsgid \"保存\"\nmsgstr \"保存\"\n";
    for (const std::string& name : {utf8Name, gbkName}) {
        for (const bool raw : {true, false}) {
            SCOPED_TRACE(std::string(name == gbkName ? "GBK name" : "UTF-8 name") + (raw ? ", --raw" : ", UTF-8"));
            testsupport::TempDir dir;
            const std::string shownDir = dir.Folder() + "/";
            const auto readable = [&](const std::string& bytes) { return raw ? testsupport::GbkToUtf8(bytes) : bytes; };
            RunOptions options;
            options.locale = "C.UTF-8";
            const std::vector<std::string> mode = raw ? std::vector<std::string>{"--raw"} : std::vector<std::string>{};

            testsupport::WriteBytes(dir.File(name), po);
            std::vector<std::string> import = {"import", dir.File(name), dir.File("out.txt")};
            import.insert(import.end(), mode.begin(), mode.end());
            const ToolRun imported = RunTool(import, options);
            EXPECT_EQ(imported.exitCode, 0) << imported.err;
            EXPECT_EQ(readable(imported.out), shownDir + utf8Name + ": line 9: fuzzy entry '保存', left out\n" + shownDir +
                                                  "out.txt: 1 entry imported from " + shownDir + utf8Name + "\n");

            std::vector<std::string> missing = {"import", dir.File("no" + name), dir.File("out2.txt")};
            missing.insert(missing.end(), mode.begin(), mode.end());
            const ToolRun failed = RunTool(missing, options);
            EXPECT_EQ(failed.exitCode, 2);
            EXPECT_EQ(readable(failed.err), "tvhdict: " + shownDir + "no" + utf8Name + ": cannot read: " +
                                                 testsupport::SystemErrorText(ENOENT, 2) + "\n");

            testsupport::WriteBytes(dir.File(name), std::string(kPoHeader) + "msgid \"保存\nmsgstr \"x\"\n");
            const ToolRun broken = RunTool(import, options);
            EXPECT_EQ(broken.exitCode, 2);
            EXPECT_EQ(readable(broken.err), "tvhdict: " + shownDir + utf8Name + ":6: end-of-line within string\n");
        }
    }
}

}  // namespace
}  // namespace korvex::tvhdictest
#endif
