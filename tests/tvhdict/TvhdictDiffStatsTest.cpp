// tvhdict `diff` and `stats` end to end, and the word count stats uses.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"
#include "WordCount.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::TempDir;
using testsupport::WriteBytes;

const std::vector<Record> kBase = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"},
    {"Open", kOpenGbk, ""},
    {"Open &File...", kFileGbk, "IDS_OPEN"},
};

TEST(TvhdictDiff, ComparesEntriesByKey) {
    struct Case {
        const char* name;
        std::vector<Record> old;
        std::vector<Record> now;
        int exitCode;
        std::string out;  // OLD:i and NEW:i for the line of record i's English text
    };
    const std::vector<Case> cases = {
        {"same", kBase, kBase, 0, "0 added, 0 removed, 0 changed\n"},
        {"added and removed", {kBase[0], kBase[1]}, {kBase[1], kBase[2]}, 1,
         "OLD:0: removed 'Cancel' '\xe5\x8f\x96\xe6\xb6\x88' (remark 'IDS_CANCEL')\n"
         "NEW:1: added 'Open &File...' '\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...' (remark 'IDS_OPEN')\n"
         "1 added, 1 removed, 0 changed\n"},
        {"Chinese text changed", kBase, {kBase[0], {"Open", kSaveGbk, ""}, kBase[2]}, 1,
         "NEW:1: changed 'Open': '\xe6\x89\x93\xe5\xbc\x80' -> '\xe4\xbf\x9d\xe5\xad\x98'\n0 added, 0 removed, 1 changed\n"},
        {"remark changed, and both", kBase, {{"Cancel", kCancelGbk, "IDS_NO"}, {"Open", "", "x"}, kBase[2]}, 1,
         "NEW:0: changed 'Cancel': remark 'IDS_CANCEL' -> 'IDS_NO'\n"
         "NEW:1: changed 'Open': '\xe6\x89\x93\xe5\xbc\x80' -> ''; remark '' -> 'x'\n"
         "0 added, 0 removed, 2 changed\n"},
        {"an edited key is a removal and an addition", {kBase[1]}, {{"Open...", kOpenGbk, ""}}, 1,
         "OLD:0: removed 'Open' '\xe6\x89\x93\xe5\xbc\x80'\nNEW:0: added 'Open...' '\xe6\x89\x93\xe5\xbc\x80'\n"
         "1 added, 1 removed, 0 changed\n"},
        {"of a key held twice the first counts", {kBase[1], {"Open", kSaveGbk, ""}}, {kBase[1]}, 0,
         "0 added, 0 removed, 0 changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string old = dir.File("old.txt");
        const std::string now = dir.File("new.txt");
        WriteBytes(old, TextFile(c.old));
        WriteBytes(now, TextFile(c.now));
        std::string expected = c.out;
        for (size_t at; (at = expected.find("OLD:")) != std::string::npos;) {
            expected.replace(at, 5, NameInUtf8(old) + ":" + std::to_string(RecordLine(c.old, expected[at + 4] - '0') + 2));
        }
        for (size_t at; (at = expected.find("NEW:")) != std::string::npos;) {
            expected.replace(at, 5, NameInUtf8(now) + ":" + std::to_string(RecordLine(c.now, expected[at + 4] - '0') + 2));
        }
        const ToolRun run = RunTool({"--utf8", "diff", old, now});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, expected);
        const ToolRun stat = RunTool({"diff", old, now, "--stat"});
        EXPECT_EQ(stat.exitCode, c.exitCode);
        EXPECT_EQ(stat.out, expected.substr(expected.rfind('\n', expected.size() - 2) + 1));
    }
}

TEST(TvhdictDiff, ImagesTerminalsAndInputErrors) {
#ifdef _WIN32
    GTEST_SKIP() << "its terminal case and its expected texts are POSIX ones";
#endif
    TempDir dir;
    const std::string text = dir.File("d.txt");
    const std::string image = dir.File("d.img");
    WriteBytes(text, TextFile(kBase));
    ASSERT_EQ(RunTool({"convert", text, image}).exitCode, 0);
    EXPECT_EQ(RunTool({"diff", text, image}).exitCode, 0);
    const std::string fewer = dir.File("fewer.img");
    WriteBytes(text, TextFile({kBase[0], kBase[1]}));
    ASSERT_EQ(RunTool({"convert", text, fewer}).exitCode, 0);
    // An image has no lines: its record.
    const ToolRun run = RunTool({"diff", fewer, image}, RunOptions{"", "", false, "C.UTF-8", true});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, image + ": record 2: added 'Open &File...' '\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...' "
                               "(remark 'IDS_OPEN')\r\n1 added, 0 removed, 0 changed\r\n");
    // Not a terminal: the stored GBK bytes, as elsewhere.
    EXPECT_EQ(RunTool({"diff", fewer, image}).out.find(kFileGbk) != std::string::npos, true);

    const std::string notDict = dir.File("notes.txt");
    WriteBytes(notDict, "just words\n");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"diff", text, dir.File("missing.txt")}, {"diff", notDict, text}, {"diff", text, dir.Folder()}}) {
        const ToolRun failed = RunTool(arguments);
        EXPECT_EQ(failed.exitCode, 2) << arguments[2];
        EXPECT_TRUE(IsOneLine(failed.err)) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
}

// A PO file on either side, told by name or content as `stats` tells it:
// its msgid is the key, msgstr the text, its extracted comments the
// remark; a fuzzy entry is untranslated, as msgfmt and `stats` count it;
// obsolete entries and the header are no entries. Texts GBK lacks are
// compared and shown as UTF-8, and as '?' in GBK output.
TEST(TvhdictDiff, ReadsPoFiles) {
    TempDir dir;
    const std::string dict = dir.File("d.txt");
    WriteBytes(dict, TextFile(kBase));
    const std::string header = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // msgids on lines 6, 10, 13, 16; then an obsolete entry.
    const std::string po = header +
                           "#. IDS_CANCEL\nmsgid \"Cancel\"\nmsgstr \"取消\"\n\n"
                           "#, fuzzy\nmsgid \"Open\"\nmsgstr \"打开\"\n\n"
                           "msgid \"Open &File...\"\nmsgstr \"\"\n\n"
                           "msgid \"Smile 😀\"\nmsgstr \"微笑\"\n\n"
                           "#~ msgid \"Old\"\n#~ msgstr \"旧\"\n";
    const std::string poFile = dir.File("new.po");
    const std::string unnamed = dir.File("catalogue");  // PO by content
    WriteBytes(poFile, po);
    WriteBytes(unnamed, po);
    const std::string exported = dir.File("d.po");
    ASSERT_EQ(RunTool({"export", dict, exported}).exitCode, 0);

    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
        int exitCode;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a dictionary and its export", {"--utf8", "diff", dict, exported}, "", 0, "0 added, 0 removed, 0 changed\n"},
        {"an export and its dictionary", {"--utf8", "diff", exported, dict}, "", 0, "0 added, 0 removed, 0 changed\n"},
        {"dictionary to PO",
         {"--utf8", "diff", dict, poFile},
         "",
         1,
         NameInUtf8(poFile) + ":10: changed 'Open': '打开' -> ''\n" + NameInUtf8(poFile) +
             ":13: changed 'Open &File...': '打开文件(&F)...' -> ''; remark 'IDS_OPEN' -> ''\n" + NameInUtf8(poFile) +
             ":16: added 'Smile 😀' '微笑'\n1 added, 0 removed, 2 changed\n"},
        {"PO to dictionary, by content",
         {"--utf8", "diff", unnamed, dict},
         "",
         1,
         NameInUtf8(dict) + ":" + std::to_string(RecordLine(kBase, 1) + 2) + ": changed 'Open': '' -> '打开'\n" +
             NameInUtf8(dict) + ":" + std::to_string(RecordLine(kBase, 2) + 2) +
             ": changed 'Open &File...': '' -> '打开文件(&F)...'; remark '' -> 'IDS_OPEN'\n" + NameInUtf8(unnamed) +
             ":16: removed 'Smile 😀' '微笑'\n0 added, 1 removed, 2 changed\n"},
        {"PO from standard input", {"--utf8", "diff", poFile, "-"}, po, 0, "0 added, 0 removed, 0 changed\n"},
        {"GBK output", {"--raw", "diff", exported, poFile, "--stat"}, "", 1, "1 added, 0 removed, 2 changed\n"},
        {"GBK output, a character GBK lacks",
         {"--raw", "diff", dict, poFile},
         "",
         1,
         poFile + ":10: changed 'Open': '" + kOpenGbk + "' -> ''\n" + poFile + ":13: changed 'Open &File...': '" +
             kFileGbk + "' -> ''; remark 'IDS_OPEN' -> ''\n" + poFile + ":16: added 'Smile ?' '\xce\xa2\xd0\xa6'\n" +
             "1 added, 0 removed, 2 changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.input = c.input;
        const ToolRun run = RunTool(c.arguments, options);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out, c.out);
    }

    // A PO file that cannot be read is an input error, named at its line
    // as msgfmt names it.
    const std::string broken = dir.File("broken.po");
    WriteBytes(broken, header + "msgid \"Open\nmsgstr \"x\"\n");
    const ToolRun failed = RunTool({"diff", dict, broken});
    EXPECT_EQ(failed.exitCode, 2);
    EXPECT_TRUE(IsOneLine(failed.err)) << failed.err;
    EXPECT_EQ(failed.err, "tvhdict: " + broken + ":6: end-of-line within string\n");  // msgfmt's line
}

TEST(TvhdictStats, CountsWordsAsPocountDoes) {
    const std::vector<std::pair<std::string, size_t>> cases = {
        {"", 0},
        {"Open", 1},
        {"Open &File...", 2},
        {"Save As...", 2},
        {"...", 0},
        {"Yes - No", 2},
        {"%d files of %s", 4},
        {"Line one\r\nline two", 4},
        {"  spaced\tout  ", 2},
        {"<b>Bold</b> text", 2},
        {"one<br>two<br/>three", 3},
        {"a < b and c > d", 5},  // no tags: "<" and ">" alone are punctuation
        {"打开", 1},
        {"x<b>y</b>z", 1},
        // Where pocount's steps give what a reader would not guess: a '.'
        // between two non-digits goes with them; '&' is no punctuation; a
        // tag is only what its pattern takes.
        {"user.email", 2},
        {"a.b", 0},
        {"x.y.z", 1},
        {"e.g. this", 1},
        {"end.\nNext", 2},
        {"version 3.5 or 2.x", 4},
        {"1.5.x", 1},
        {"<start-point>", 1},
        {"<a b>c</a>", 2},
        {"<a x=\"1\" y> said \"hi\">", 0},  // the quoted value reaches on to the last quote
        {"<a href=\"x\">link</a>", 1},
        {"<a x='1'/>y", 1},
        {"<p:q.r>x</p.q>", 1},
        {"a<BR>b", 1},  // only a lower-case <br> separates
        {"<br />one", 1},
        {"Fish & Chips", 3},
        {"\u00ab Back \u00bb", 1},
        {"\u201cquoted\u201d", 1},
        {"中文，标点。", 1},
        {"a\u3000b", 2},
        {"a\u00a0b", 2},
    };
    for (const auto& [text, words] : cases) EXPECT_EQ(korvex::tvhdict::CountWords(text), words) << text;
}

TEST(TvhdictStats, CountsEntriesAndWordsPerFileAndInTotal) {
#ifdef _WIN32
    GTEST_SKIP() << "a file name with a quote and a tab, which Windows names cannot hold";
#endif
    TempDir dir;
    const std::string a = dir.File("a.txt");
    const std::string b = dir.File("b.img");
    const std::string empty = dir.File("empty.img");
    WriteBytes(a, TextFile({{"Cancel", kCancelGbk, ""}, {"Open &File...", "", "r"}, {"Save As...", kSaveGbk, ""}}));
    WriteBytes(dir.File("b.txt"), TextFile({{"Print the page", "", ""}}));
    ASSERT_EQ(RunTool({"convert", dir.File("b.txt"), b}).exitCode, 0);
    WriteBytes(empty, std::string("\x01\0\0\0\0\0\0\0", 8));  // an image of no records

    const ToolRun one = RunTool({"stats", a});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, a + ": 3 entries, 2 translated (66.7%), 0 fuzzy, 1 untranslated; 5 words, 3 translated (60.0%); 4 "
                           "Chinese characters\n");

    const ToolRun all = RunTool({"stats", a, b, empty});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out, a + ": 3 entries, 2 translated (66.7%), 0 fuzzy, 1 untranslated; 5 words, 3 translated (60.0%); 4 "
                           "Chinese characters\n" + b +
                           ": 1 entries, 0 translated (0.0%), 0 fuzzy, 1 untranslated; 3 words, 0 translated (0.0%); 0 "
                           "Chinese characters\n" + empty +
                           ": 0 entries, 0 translated (0.0%), 0 fuzzy, 0 untranslated; 0 words, 0 translated (0.0%); 0 "
                           "Chinese characters\n"
                           "total of 3 files: 4 entries, 2 translated (50.0%), 0 fuzzy, 2 untranslated; 8 words, 3 "
                           "translated (37.5%); 4 Chinese characters\n");

    const ToolRun json = RunTool({"stats", "--json", a, b});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out, "[\n  {\"file\": \"" + a +
                            "\", \"entries\": 3, \"translated\": 2, \"fuzzy\": 0, \"untranslated\": 1, \"source_words\": 5, "
                            "\"translated_words\": 3, \"chinese_characters\": 4},\n  {\"file\": \"" + b +
                            "\", \"entries\": 1, \"translated\": 0, \"fuzzy\": 0, \"untranslated\": 1, \"source_words\": 3, "
                            "\"translated_words\": 0, \"chinese_characters\": 0}\n]\n");

    // A file name is a JSON string.
    const std::string odd = dir.File("say \"hi\"\t.txt");
    WriteBytes(odd, TextFile({{"Hi", "", ""}}));
    EXPECT_NE(RunTool({"stats", "--json", odd}).out.find("\"file\": \"" + dir.Folder() + "/say \\\"hi\\\"\\u0009.txt\""),
              std::string::npos);

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"stats", a, dir.File("missing.txt")}, {"stats"}, {"stats", dir.Folder()}}) {
        const ToolRun failed = RunTool(arguments);
        EXPECT_EQ(failed.exitCode, 2);
        EXPECT_TRUE(IsOneLine(failed.err)) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
}

// A PO or POT file counts as msgfmt --statistics counts it: the header and
// obsolete entries are no entries; an empty msgstr is untranslated, fuzzy or
// not; another fuzzy entry is fuzzy. Chinese characters are those of the
// translated texts.
TEST(TvhdictStats, CountsPoFilesAsMsgfmtDoes) {
    TempDir dir;
    const std::string po = std::string("msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n") +
                           "msgid \"Open the file\"\nmsgstr \"打开文件\"\n\n#, fuzzy\nmsgid \"Save\"\nmsgstr \"保存\"\n\n"
                           "#, fuzzy\nmsgid \"Quit now\"\nmsgstr \"\"\n\nmsgid \"Print\"\nmsgstr \"\"\n\n"
                           "msgid \"Page\"\nmsgid_plural \"Pages\"\nmsgstr[0] \"页，Ａ𠀀\"\n\n#~ msgid \"Old\"\n#~ msgstr \"旧\"\n";
    for (const char* name : {"p.po", "p.pot", "catalogue"}) {
        WriteBytes(dir.File(name), po);
        const ToolRun ran = RunTool({"stats", dir.File(name)});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        // Words as pocount counts them, both msgids of a plural entry; but
        // pocount leaves a fuzzy entry with an empty msgstr out of every
        // count (4 messages, 7 words), where msgfmt counts it untranslated.
        EXPECT_EQ(ran.out, dir.File(name) + ": 5 entries, 2 translated (40.0%), 1 fuzzy, 2 untranslated; 9 words, 5 "
                                            "translated (55.6%); 6 Chinese characters\n");
    }
#ifndef _WIN32
    const std::string check = "msgfmt --statistics -o /dev/null '" + dir.File("p.po") + "' 2>&1";
    FILE* pipe = popen(check.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof(line), pipe), nullptr);
    pclose(pipe);
    EXPECT_STREQ(line, "2 translated messages, 1 fuzzy translation, 2 untranslated messages.\n");
#endif
    RunOptions input;
    input.input = po;
    EXPECT_NE(RunTool({"stats", "--json", "-"}, input).out.find("\"translated\": 2, \"fuzzy\": 1, \"untranslated\": 2"),
              std::string::npos);
}

// A PO in GBK or Big5 counts as its UTF-8 self: the texts are converted
// before they are counted (打开文件 in each).
TEST(TvhdictStats, CountsPoFilesInTheirDeclaredCharset) {
    TempDir dir;
    const struct {
        const char* charset;
        std::string text;
    } cases[] = {{"GBK", "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe"}, {"BIG5", "\xa5\xb4\xb6\x7d\xa4\xe5\xa5\xf3"}};
    for (const auto& c : cases) {
        const std::string po = dir.File(std::string(c.charset) + ".po");
        WriteBytes(po, std::string("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=") + c.charset +
                           "\\n\"\n\nmsgid \"Open the file\"\nmsgstr \"" + c.text + "\"\n\nmsgid \"Print\"\nmsgstr \"\"\n");
        const ToolRun ran = RunTool({"stats", po});
        EXPECT_EQ(ran.exitCode, 0) << ran.err;
        EXPECT_EQ(ran.out, po + ": 2 entries, 1 translated (50.0%), 0 fuzzy, 1 untranslated; 4 words, 3 translated "
                                "(75.0%); 4 Chinese characters\n");
    }
}

#ifndef _WIN32
// JSON is UTF-8 whatever the output's encoding: a GBK file name is
// converted, a UTF-8 one kept; the plain listing follows the output's
// encoding as every report does.
TEST(TvhdictStats, FileNamesInJsonAreUtf8) {
    TempDir dir;
    const std::string gbk = dir.File("grep\xb4\xca\xb5\xe4.txt");  // grep词典.txt
    const std::string utf8 = dir.File("grep词典.txt");
    const std::string counts = "\", \"entries\": 1, \"translated\": 1, \"fuzzy\": 0, \"untranslated\": 0, "
                               "\"source_words\": 1, \"translated_words\": 1, \"chinese_characters\": 2}";
    for (const char* locale : {"C", "C.UTF-8"}) {
        for (const std::string& file : {gbk, utf8}) {
            if (file == utf8 && std::string(locale) == "C") continue;  // a name in no encoding the locale knows
            WriteBytes(file, TextFile({{"Open", kOpenGbk, ""}}));
            RunOptions options;
            options.locale = locale;
            for (const char* mode : {"--raw", "--utf8"}) {
                const ToolRun json = RunTool({"stats", "--json", mode, file}, options);
                EXPECT_EQ(json.exitCode, 0) << json.err;
                EXPECT_EQ(json.out, "[\n  {\"file\": \"" + utf8 + counts + "\n]\n") << locale << " " << mode;
            }
            const ToolRun plain = RunTool({"stats", "--raw", file}, options);
            EXPECT_EQ(plain.out.substr(0, gbk.size() + 2), gbk + ": ") << locale;
        }
    }
}
#endif

// Windows programs, Notepad before 1809 among them, expect CR LF in a text
// file: reports and messages written to a file end their lines so there,
// unless --lf asks for LF; elsewhere lines end in LF.
TEST(TvhdictLineEnds, ReportsToAFileEndInCrLfOnWindowsUnlessLf) {
    TempDir dir;
    const std::string old = dir.File("old.txt");
    const std::string now = dir.File("new.txt");
    WriteBytes(old, TextFile(kBase));
    WriteBytes(now, TextFile({kBase[1], kBase[2]}));
#ifdef _WIN32
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    RunOptions native;
    native.nativeLineEnds = true;
    const std::string removed = old + ":" + std::to_string(RecordLine(kBase, 0) + 2) +
                                ": removed 'Cancel' '\xc8\xa1\xcf\xfb' (remark 'IDS_CANCEL')";
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--raw", "diff", old, now}, removed + end + "0 added, 1 removed, 0 changed" + end, ""},
        {{"--raw", "--lf", "diff", old, now}, removed + "\n0 added, 1 removed, 0 changed\n", ""},
        {{"get", now, "Missing", "--raw"}, "", "tvhdict: " + now + ": no entry for key 'Missing'" + end},
        {{"get", now, "Missing", "--lf"}, "", "tvhdict: " + now + ": no entry for key 'Missing'\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments, native);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.arguments);
    }
    // JSON is UTF-8 for every target, its line ends as the reports'.
    const ToolRun json = RunTool({"stats", "--json", now}, native);
    const ToolRun jsonLf = RunTool({"--lf", "stats", "--json", now}, native);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_NE(jsonLf.out.find("new.txt\", \"entries\": 2,"), std::string::npos) << jsonLf.out;
    EXPECT_EQ(jsonLf.out.find('\r'), std::string::npos);
    std::string withEnds;
    for (char c : jsonLf.out) withEnds += c == '\n' ? end : std::string(1, c);
    EXPECT_EQ(json.out, withEnds);
}

}  // namespace
}  // namespace korvex::tvhdictest
