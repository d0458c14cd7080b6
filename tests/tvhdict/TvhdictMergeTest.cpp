// tvhdict `merge` end to end: a dictionary's translations carried over to a
// new version's keys, in every kind of KEYS file, to a dictionary or a PO
// file (checked by msgfmt, read back by import, compared with msgmerge).
#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>

#include <korvex/text/Encoding.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"
#include "Exchange.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kCloseGbk = "\xb9\xd8\xb1\xd5";  // 关闭

// In key order, as a dictionary holds them.
const std::vector<Record> kOld = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"},
    {"Close all windows", kCloseGbk, ""},
    {"Open", kOpenGbk, ""},
    {"Open &File...", kFileGbk, "IDS_OPEN"},
    {"Save", kSaveGbk, ""},
};

// "old.txt:LINE", the line of record i's English text.
std::string OldPlace(const std::string& old, size_t record) {
    return old + ":" + std::to_string(RecordLine(kOld, record) + 2);
}

// Returns "ok" or the failed command itself, so that an ASSERT_EQ against "ok" prints what was
// run. The redirection is added at the end and silences a single command; in a chain of commands
// it would cover just the last.
std::string Shell(const std::string& command) {
    const std::string quiet = command + " > /dev/null 2>&1";
    return std::system(quiet.c_str()) == 0 ? "ok" : "failed: " + command;
}

// Each test starts with its own folder and a fresh old.txt holding kOld, which some tests replace
// with records of their own.
class TvhdictMerge : public ::testing::Test {
protected:
    void SetUp() override { WriteBytes(old_, TextFile(kOld)); }

    // dir_ must stay above old_, whose initialiser takes its path from it.
    TempDir dir_;
    const std::string old_ = dir_.File("old.txt");
};

TEST_F(TvhdictMerge, CarriesProposesAndListsWhatChanged) {
    struct Case {
        const char* name;
        std::string keys;  // a list, a key a line
        std::vector<std::string> options;
        std::vector<Record> out;
        std::string report;  // with OUT for the output, KEYS for the list, OLD:i for record i's place
    };
    const std::vector<Case> cases = {
        {"all kept", "Save\nOpen &File...\nOpen\nClose all windows\nCancel\n", {}, kOld,
         "OUT: 5 kept, 0 proposed, 0 new, 0 obsolete\n"},
        {"edited, new and removed keys",
         "Cancel\nClose all the windows\nBrand new\nOpen\n", {},
         {{"Brand new", "", ""}, {"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Close all the windows", "", ""},
          {"Open", kOpenGbk, ""}},
         "OUT: 2 kept, 1 proposed, 1 new, 3 obsolete\n"
         "KEYS:2: 'Close all the windows': proposed 'Close all windows' = '\xe5\x85\xb3\xe9\x97\xad' "
         "(similarity 0.89, OLD:1)\n"
         "OLD:1: 'Close all windows': obsolete\nOLD:3: 'Open &File...': obsolete\nOLD:4: 'Save': obsolete\n"},
        {"no fuzzy matching", "Close all the windows\n", {"--no-fuzzy"}, {{"Close all the windows", "", ""}},
         "OUT: 0 kept, 0 proposed, 1 new, 5 obsolete\n"
         "OLD:0: 'Cancel': obsolete\nOLD:1: 'Close all windows': obsolete\nOLD:2: 'Open': obsolete\n"
         "OLD:3: 'Open &File...': obsolete\nOLD:4: 'Save': obsolete\n"},
        {"obsolete kept", "Open\nSave\nCancel\nOpen &File...\n", {"--keep-obsolete"}, kOld,
         "OUT: 4 kept, 0 proposed, 0 new, 1 obsolete (kept)\nOLD:1: 'Close all windows': obsolete\n"},
        {"repeated and blank keys, blanks around one",
         "  Save\r\nSave\n   \n\nCancel\nCancel\nOpen &File...\nOpen\nClose all windows\n", {}, kOld,
         "OUT: 5 kept, 0 proposed, 0 new, 0 obsolete\n"
         "KEYS:1: key '  Save' repeats that of KEYS:2, left out\n"
         "KEYS:3: blank key '   ', left out\n"
         "KEYS:6: key 'Cancel' repeats that of KEYS:5, left out\n"},
    };
    // The cases share one folder, so from the second case on merge writes over the out.txt of the
    // one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string keys = dir_.File("keys.txt");
        const std::string out = dir_.File("out.txt");
        WriteBytes(keys, c.keys);
        // --utf8 makes the report UTF-8, the file names in it included, which is why the expected
        // names go through NameInUtf8 below.
        std::vector<std::string> arguments = {"--utf8", "merge", old_, keys, out};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::string report = c.report;
        // Each search starts again from the front, so the path put in must not contain the
        // placeholder it replaces, or the loop would not end.
        for (size_t at; (at = report.find("OUT")) != std::string::npos;) report.replace(at, 3, NameInUtf8(out));
        for (size_t at; (at = report.find("KEYS")) != std::string::npos;) report.replace(at, 4, NameInUtf8(keys));
        for (size_t at; (at = report.find("OLD:")) != std::string::npos;) {
            // The placeholder is five characters, "OLD:" and one digit, so it can name records 0
            // to 9. "OLD:3", for example, becomes the path and line of "Open &File...".
            report.replace(at, 5, OldPlace(NameInUtf8(old_), static_cast<size_t>(report[at + 4] - '0')));
        }
        EXPECT_EQ(run.out, report);
        // The output is in key order whatever the order of the list: the first case gives the keys
        // backwards and still yields kOld.
        EXPECT_EQ(EntriesOfFile(out), c.out);
    }
}

TEST_F(TvhdictMerge, AnEmptyListMakesEveryKeyObsolete) {
    const std::string keys = dir_.File("keys.txt");
    WriteBytes(keys, "");
    const std::string po = dir_.File("out.po");
    // An empty list is valid input. A PO file can hold a header and no messages, so this run
    // succeeds where the text dictionary below is refused.
    const ToolRun run = RunTool({"merge", old_, keys, po});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Just the summary line is compared; the lines that name the five obsolete keys come after it.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), po + ": 0 kept, 0 proposed, 0 new, 5 obsolete");
    EXPECT_EQ(ReadBytes(po).find("\n\nmsgid"), std::string::npos);  // the header alone
    // A text dictionary without records does not load: none is written.
    const std::string out = dir_.File("out.txt");
    const ToolRun empty = RunTool({"merge", old_, keys, out});
    EXPECT_EQ(empty.exitCode, 2);
    EXPECT_EQ(empty.err, "tvhdict: " + out + ": would hold no entry, and a text dictionary of none does not load; "
                                             "nothing written\n");
    EXPECT_FALSE(FileExists(out));
    // With the obsolete entries kept, the output has records again, so the same list and the same
    // output file are accepted.
    ASSERT_EQ(RunTool({"merge", old_, keys, out, "--keep-obsolete"}).exitCode, 0);
    EXPECT_EQ(EntriesOfFile(out), kOld);
}

TEST_F(TvhdictMerge, TakesKeysFromEveryKindOfFile) {
    // A template as xgettext leaves it, with the charset still a placeholder. The "#." comment is
    // the message's remark.
    const std::string pot = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n\n"
                            "#. IDS_NEW\nmsgid \"Brand new\"\nmsgstr \"\"\n\n"
                            "#: main.c:1\nmsgid \"Cancel\"\nmsgstr \"\"\n\n"
                            "msgid \"Close all the windows\"\nmsgstr \"\"\n";
    // The PO file has what a template lacks: a comment before the header, a fuzzy entry, a
    // translation and an obsolete entry. Its msgids alone count here: neither "x" nor the fuzzy
    // text reaches the output, and "Gone" is no key.
    const std::string po = "# A translator's file\n\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
                           "#. IDS_NEW\nmsgid \"Brand new\"\nmsgstr \"\"\n\n"
                           "#, fuzzy\nmsgid \"Cancel\"\nmsgstr \"\xe5\x8f\x96\xe6\xb6\x88\"\n\n"
                           "msgid \"Close all the windows\"\nmsgstr \"x\"\n\n"
                           "#~ msgid \"Gone\"\n#~ msgstr \"y\"\n";
    const std::vector<Record> keyRecords = {
        {"Brand new", "", "IDS_NEW"}, {"Cancel", "", ""}, {"Close all the windows", "", ""}};
    const std::string textDict = dir_.File("keys-dict.txt");
    WriteBytes(textDict, TextFile(keyRecords));
    const std::string image = dir_.File("keys.img");
    ASSERT_EQ(RunTool({"convert", textDict, image}).exitCode, 0);
    // The first list starts with a byte order mark, which must not become part of "Brand new". Its
    // literal is split because B is a hex digit, which the escape before it would otherwise take
    // in. The second list starts with the word msgid and has no newline at its end, yet must be
    // read as a list and not as PO.
    const std::map<std::string, std::string> files = {
        {"keys.pot", pot},
        {"keys.po", po},
        {"keys.list", "\xEF\xBB\xBF" "Brand new\r\nCancel\r\nClose all the windows\r\n"},
        {"msgid.list", "msgid is a word\nBrand new\nCancel\nClose all the windows"},
    };
    std::vector<std::string> paths = {textDict, image};
    for (const auto& [name, bytes] : files) {
        paths.push_back(dir_.File(name));
        WriteBytes(paths.back(), bytes);
    }
    for (const std::string& keys : paths) {
        SCOPED_TRACE(keys);
        const std::string out = dir_.File("out.txt");
        const ToolRun run = RunTool({"merge", old_, keys, out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // msgid.list holds one line more than the other files, and that line is a key like any
        // other.
        const bool extraKey = keys.find("msgid.list") != std::string::npos;
        // Of OLD's five keys Cancel alone is kept, which leaves 4 obsolete. The source of the
        // proposal is among them.
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
                  out + ": 1 kept, 1 proposed, " + (extraKey ? "2" : "1") + " new, 4 obsolete");
        // A list has no remarks; the others bring the new key's.
        const bool remarks = keys.find(".list") == std::string::npos;
        // Cancel keeps OLD's text and remark although no KEYS file gives it a remark. Only a key
        // that OLD lacks takes its remark from KEYS.
        std::vector<Record> expected = {{"Brand new", "", remarks ? "IDS_NEW" : ""},
                                        {"Cancel", kCancelGbk, "IDS_CANCEL"},
                                        {"Close all the windows", "", ""}};
        // Lower case sorts after upper case in byte order, so this key goes last.
        if (extraKey) expected.push_back({"msgid is a word", "", ""});
        EXPECT_EQ(EntriesOfFile(out), expected);
        const std::string proposal = ": 'Close all the windows': proposed 'Close all windows'";
        EXPECT_NE(run.out.find(proposal), std::string::npos) << run.out;
    }
}

TEST_F(TvhdictMerge, ToPoAndBackThroughImport) {
#ifdef _WIN32
    // The test needs msgfmt at run time; the code below is still compiled on Windows.
    GTEST_SKIP() << "checks with gettext's msgfmt, which only the Linux side has";
#endif
    const std::string keys = dir_.File("keys.txt");
    WriteBytes(keys, "Cancel\nClose all the windows\nBrand new\nOpen\n");
    const std::string po = dir_.File("out.po");
    const ToolRun run = RunTool({"merge", old_, keys, po, "--keep-obsolete"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), po + ": 2 kept, 1 proposed, 1 new, 3 obsolete (kept)");
    const std::string text = ReadBytes(po);
    // The header is skipped by starting at the first message, which is "Brand new" because the
    // output is in key order.
    const std::string body = text.substr(text.find("\n\nmsgid \"Brand new\""));
    // Unlike a text dictionary, a PO file can hold a proposal: it is marked fuzzy and names the
    // key it came from in the "#|" line. The obsolete entries follow the live ones, and "Open
    // &File..." keeps its remark there.
    EXPECT_EQ(body,
              "\n\nmsgid \"Brand new\"\nmsgstr \"\"\n\n"
              "#. IDS_CANCEL\nmsgid \"Cancel\"\nmsgstr \"\xe5\x8f\x96\xe6\xb6\x88\"\n\n"
              "#, fuzzy\n#| msgid \"Close all windows\"\nmsgid \"Close all the windows\"\nmsgstr \"\xe5\x85\xb3\xe9\x97\xad\"\n\n"
              "msgid \"Open\"\nmsgstr \"\xe6\x89\x93\xe5\xbc\x80\"\n\n"
              "#~ msgid \"Close all windows\"\n#~ msgstr \"\xe5\x85\xb3\xe9\x97\xad\"\n\n"
              "#. IDS_OPEN\n#~ msgid \"Open &File...\"\n#~ msgstr \"\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...\"\n\n"
              "#~ msgid \"Save\"\n#~ msgstr \"\xe4\xbf\x9d\xe5\xad\x98\"\n");
    // Run with std::system and not Shell, so that msgfmt's messages appear in the test's output.
    const std::string check = "msgfmt --check -o /dev/null '" + po + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);

    const std::string back = dir_.File("back.txt");
    // Of the seven entries two are imported. "Brand new" has no text, the proposal is fuzzy, and
    // the three "#~" entries are passed over without being counted.
    const ToolRun plain = RunTool({"import", po, back});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, po + ": line 21: fuzzy entry 'Close all the windows', left out\n" + back +
                             ": 2 entries imported from " + po + " (1 untranslated skipped)\n");
    EXPECT_EQ(EntriesOfFile(back), (std::vector<Record>{kOld[0], kOld[2]}));
    // Now the proposal comes in too, as the new key with the text of "Close all windows", and
    // sorts between the other two.
    const ToolRun fuzzy = RunTool({"import", po, back, "--keep-fuzzy"});
    ASSERT_EQ(fuzzy.exitCode, 0) << fuzzy.err;
    EXPECT_EQ(EntriesOfFile(back),
              (std::vector<Record>{kOld[0], {"Close all the windows", kCloseGbk, ""}, kOld[2]}));
}

// A new key that begins or ends with a line break is written as it is,
// not hidden from msgfmt as an exported pair whose texts disagree is: the
// translation it gets must agree with it.
TEST_F(TvhdictMerge, NewKeysWithLineBreaksAtTheirEdgesStayAsTheyAre) {
#ifdef _WIN32
    GTEST_SKIP() << "checks with gettext's msgfmt, which only the Linux side has";
#endif
    const std::string keys = dir_.File("keys.po");
    WriteBytes(keys, "msgid \"Ends\\n\"\nmsgstr \"\"\n\nmsgid \"\\nStarts\"\nmsgstr \"\"\n");
    const std::string po = dir_.File("out.po");
    ASSERT_EQ(RunTool({"merge", old_, keys, po}).exitCode, 0);
    std::string text = ReadBytes(po);
    // The two forms differ because merge puts a line break at the start of a msgid on a line of
    // its own, after an empty first string, whereas a break at the end stays on the msgid's line.
    const std::string ends = "msgid \"Ends\\n\"\nmsgstr \"\"\n";
    const std::string starts = "msgid \"\"\n\"\\n\"\n\"Starts\"\nmsgstr \"\"\n";
    ASSERT_NE(text.find(ends), std::string::npos) << text;
    ASSERT_NE(text.find(starts), std::string::npos) << text;
    // Translated as msgfmt --check wants, and imported.
    text.replace(text.find(ends), ends.size(), "msgid \"Ends\\n\"\nmsgstr \"\xe7\xbb\x93\xe6\x9d\x9f\\n\"\n");
    // The translator's text repeats the break at the same edge as its msgid, which msgfmt --check
    // demands. Both searches were asserted above, so the positions are valid.
    text.replace(text.find(starts), starts.size(), "msgid \"\\nStarts\"\nmsgstr \"\\n\xe5\xbc\x80\xe5\xa7\x8b\"\n");
    WriteBytes(po, text);
    const std::string check = "msgfmt --check -o /dev/null '" + po + "' 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0);
    const std::string back = dir_.File("back.txt");
    ASSERT_EQ(RunTool({"import", po, back}).exitCode, 0);
    // A PO file's "\n" becomes CR LF in the dictionary, in keys and texts alike. The key that
    // starts with CR sorts before the one that starts with "E".
    EXPECT_EQ(EntriesOfFile(back), (std::vector<Record>{{"\r\nStarts", "\r\n\xbf\xaa\xca\xbc", ""},
                                                        {"Ends\r\n", "\xbd\xe1\xca\xf8\r\n", ""}}));
}

TEST_F(TvhdictMerge, UnusableInputsAndOutputsWriteNothing) {
    const std::string keys = dir_.File("keys.txt");
    WriteBytes(keys, "Cancel\n");
    const std::string badUtf8 = dir_.File("bad.txt");
    // The byte 0xFF cannot occur in UTF-8. It stands on the second line so that the error has to
    // give a line other than the first.
    WriteBytes(badUtf8, "Cancel\nOpen \xff\n");
    const std::string smile = dir_.File("smile.txt");
    // This one is valid UTF-8, but GBK has no code for the character, so the key fails for a
    // dictionary as output.
    WriteBytes(smile, "Cancel\nSmile \xf0\x9f\x98\x80\n");
    const std::string out = dir_.File("out.txt");
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // The system's wording for a missing file is asked for instead of written out, as it differs
    // between platforms. In the third case a list of keys stands in OLD's place, where a
    // dictionary is needed.
    const std::vector<Case> cases = {
        {{"merge", old_, keys, dir_.File("out.pdf")}, "out.pdf: cannot tell the format from the name (.po, .txt or .img)"},
        {{"merge", old_, dir_.File("missing.txt"), out}, "missing.txt: cannot read: " + korvex::text::Utf8ToGbkLossy(testsupport::SystemErrorText(ENOENT, 2))},
        {{"merge", keys, keys, out}, "keys.txt: not a dictionary"},
        {{"merge", old_, badUtf8, out}, "bad.txt:2: not UTF-8 (byte 0xFF)"},
        {{"merge", old_, smile, out}, "smile.txt:2: key 'Smile \xf0\x9f\x98\x80' holds characters GBK cannot hold"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.error;
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    // Just the four input files are left: no output and no temporary file from the five refused
    // runs. The check has to come before the PO file is written below.
    EXPECT_EQ(FilesIn(dir_.Folder()), (std::vector<std::string>{"bad.txt", "keys.txt", "old.txt", "smile.txt"}));
    // A PO file holds what GBK cannot.
    const std::string po = dir_.File("smile.po");
    ASSERT_EQ(RunTool({"merge", old_, smile, po}).exitCode, 0);
    EXPECT_NE(ReadBytes(po).find("msgid \"Smile \xf0\x9f\x98\x80\"\nmsgstr \"\""), std::string::npos);
}

// msgmerge on the same pair: what both carry over is identical, and every
// fuzzy entry has the same previous msgid (ties and a key across lines
// included).
TEST_F(TvhdictMerge, AgreesWithMsgmerge) {
#ifdef _WIN32
    // The test needs msgmerge and msgcat at run time, not to compile.
    GTEST_SKIP() << "runs gettext's msgmerge, which only the Linux side has";
#endif
    std::vector<Record> old;
    std::string keys;
    const char* words[] = {"open", "the", "file", "save", "close", "all", "windows", "print", "page", "setup"};
    // The keys are computed, not random, so that a difference can be reproduced. A key has 2 to 6
    // words; i = 1 gives "Item 1001 print open save". Since the word list is used in a cycle, many
    // keys are close to each other, which tests how ties are settled.
    for (int i = 0; i < 200; ++i) {
        std::string key = "Item " + std::to_string(1000 + i);
        for (int w = 0; w < 2 + i % 5; ++w) key += std::string(" ") + words[(i * 7 + w * 3) % 10];
        if (i % 17 == 0) key += "\r\nsecond line";
        // The number in the text makes it unique, so equal texts in the two outputs mean that both
        // tools took the same old entry.
        old.push_back({key, kSaveGbk + std::to_string(i), i % 3 == 0 ? "R" + std::to_string(i) : ""});
        // The key is already in the old dictionary at this point, so leaving it out of the list
        // makes it obsolete.
        if (i % 11 == 0) continue;                                // removed
        // The search starts at index 6, past the blank after "Item", and so finds the one after
        // the number: i = 7 gives "Item 1007 now setup file all page".
        if (i % 7 == 0) key.insert(key.find(' ', 6), " now");     // edited
        // This replaces the whole key, also one edited just before, as for i = 91. For i = 13 the
        // key becomes "New 13 save".
        if (i % 13 == 0) key = "New " + std::to_string(i) + " " + words[i % 10];  // new
        // A dictionary's CR LF is written in a PO string as the two characters "\n". The
        // replacement holds no CR LF, so the loop ends.
        for (size_t at; (at = key.find("\r\n")) != std::string::npos;) key.replace(at, 2, "\\n");
        keys += "msgid \"" + key + "\"\nmsgstr \"\"\n\n";
    }
    std::sort(old.begin(), old.end(), [](const Record& a, const Record& b) { return a.eng < b.eng; });
    WriteBytes(old_, TextFile(old));
    const std::string pot = dir_.File("new.pot");
    WriteBytes(pot, "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + keys);
    const std::string oldPo = dir_.File("old.po");
    // msgmerge cannot read the dictionary, so it gets the same old translations as a PO file
    // written by the tool.
    ASSERT_EQ(RunTool({"export", old_, oldPo, "--to", "po"}).exitCode, 0);

    // msgid -> previous msgid, and the entries msgfmt would take.
    struct Merged {
        std::map<std::string, std::string> previous;
        std::vector<korvex::tvhdict::ExchangeEntry> translated;
    };
    // A small reader for the "#|" lines. field points at the string that the next quoted lines
    // continue, previous or id, and is null after msgstr, so that the lines of a translation are
    // not added to either. Lines that start with "#~" match no branch and are left out.
    const auto read = [](const std::string& path) {
        Merged merged;
        std::string previous;
        std::string* field = nullptr;
        std::string id;
        std::istringstream lines(ReadBytes(path));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("#| msgid \"", 0) == 0) {
                // The opening is 10 characters, from "#|" to the quote; taking 11 off the length
                // drops the closing quote as well.
                previous = line.substr(10, line.size() - 11);
                field = &previous;
            } else if (line.rfind("#| \"", 0) == 0 && field == &previous) {
                previous += line.substr(4, line.size() - 5);
            } else if (line.rfind("msgid \"", 0) == 0) {
                id = line.substr(7, line.size() - 8);
                field = &id;
            } else if (line.rfind('"', 0) == 0 && field == &id) {
                id += line.substr(1, line.size() - 2);
            } else if (line.rfind("msgstr", 0) == 0) {
                // By the time msgstr comes, a msgid spread over several lines is complete, so the
                // pair is stored here. Clearing previous keeps it from being given to the next
                // message.
                if (!previous.empty()) merged.previous[id] = previous;
                previous.clear();
                field = nullptr;
            }
        }
        merged.translated = korvex::tvhdict::ReadPo(path, {}).entries;
        return merged;
    };
    // The empty string stands for the run with fuzzy matching and adds no argument; the other is
    // passed to the tool as it is.
    for (const char* fuzzy : {"", "--no-fuzzy"}) {
        SCOPED_TRACE(fuzzy);
        const std::string ours = dir_.File("ours.po");
        const std::string theirs = dir_.File("theirs.po");
        std::vector<std::string> arguments = {"merge", old_, pot, ours};
        if (*fuzzy) arguments.push_back(fuzzy);
        ASSERT_EQ(RunTool(arguments).exitCode, 0);
        // msgmerge writes "#|" lines only when asked with --previous; without fuzzy matching there
        // are none to ask for.
        ASSERT_EQ(Shell("msgmerge --quiet --no-wrap " + std::string(*fuzzy ? "--no-fuzzy-matching " : "--previous ") +
                        oldPo + " " + pot + " -o " + theirs),
                  "ok");
        // msgcat brings our file to the same line breaking as msgmerge's --no-wrap, so a key of
        // two lines is cut alike in both and the reader above joins it to the same string.
        ASSERT_EQ(Shell("msgcat --no-wrap " + ours + " -o " + ours), "ok");
        const Merged a = read(ours);
        const Merged b = read(theirs);
        EXPECT_EQ(a.previous, b.previous);
        // Guards the comparison above: with fuzzy matching there must be proposals, and with
        // --no-fuzzy there must be none, so two empty maps cannot pass for agreement in the first
        // run.
        EXPECT_EQ(a.previous.empty(), *fuzzy != '\0');
        // Must be an ASSERT, as the loop below uses the same index for both lists.
        ASSERT_EQ(a.translated.size(), b.translated.size());
        for (size_t i = 0; i < a.translated.size(); ++i) {
            EXPECT_EQ(a.translated[i].english, b.translated[i].english);
            EXPECT_EQ(a.translated[i].chinese, b.translated[i].chinese);
        }
        // The keys whose number is a multiple of 7, 11 or 13 are edited, removed or replaced. The
        // other 143 of the 200 go into the list unchanged, so well over 100 translations have to
        // come through.
        EXPECT_GT(a.translated.size(), 100u);
    }
}

// UTF-8 of the GBK words above.
const std::string kCancel = "\xe5\x8f\x96\xe6\xb6\x88";
const std::string kClose = "\xe5\x85\xb3\xe9\x97\xad";
const std::string kOpen = "\xe6\x89\x93\xe5\xbc\x80";
const std::string kSave = "\xe4\xbf\x9d\xe5\xad\x98";
const std::string kFile = "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...";

// A translator's header, complete: msgmerge keeps a translation's header,
// and merge keeps KEYS', so the two agree when they are the same.
const char kTranslationHeader[] =
    "# Chinese translations for game.\n"
    "# Li Lei <li@example.org>, 2025.\n"
    "#\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: game 1.1\\n\"\n"
    "\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n"
    "\"POT-Creation-Date: 2026-01-02 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: 2025-06-01 12:00+0000\\n\"\n"
    "\"Last-Translator: Li Lei <li@example.org>\\n\"\n"
    "\"Language-Team: Chinese (simplified)\\n\"\n"
    "\"Language: zh_CN\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"Plural-Forms: nplurals=1; plural=0;\\n\"\n";

// xgettext's header, with the blanks a translator fills in.
const char kTemplateHeader[] =
    "# SOME DESCRIPTIVE TITLE.\n"
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: game 1.1\\n\"\n"
    "\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n"
    "\"POT-Creation-Date: 2026-01-02 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
    "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
    "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
    "\"Language: \\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n";

// A file through msgcat --no-wrap, the revision date's line left out.
std::string Canonical(const std::string& path) {
    // Written beside the input, which stays as it is for checks on the tool's own bytes. On
    // failure a message is returned in place of the text, so a comparison with it shows the
    // reason.
    const std::string canonical = path + ".canonical";
    if (Shell("msgcat --no-wrap '" + path + "' -o '" + canonical + "'") != "ok") return "msgcat failed on " + path;
    std::istringstream lines(ReadBytes(canonical));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // The revision date is the time of the run, so it would make two otherwise equal files
        // differ.
        if (line.rfind("\"PO-Revision-Date: ", 0) != 0) kept += line + "\n";
    }
    return kept;
}

// msgmerge --previous of the dictionary's export, whose header is made
// `header`, with `keys`.
std::string Msgmerged(const TempDir& dir, const std::string& old, const std::string& header, const std::string& keys) {
    const std::string exported = dir.File("exported.po");
    if (RunTool({"export", old, exported, "--to", "po"}).exitCode != 0) return "export failed";
    const std::string text = ReadBytes(exported);
    // The first blank line of the export ends its header entry. The messages from there on are put
    // after the given header.
    WriteBytes(exported, header + text.substr(text.find("\n\n")));
    const std::string theirs = dir.File("theirs.po");
    if (Shell("msgmerge --quiet --previous '" + exported + "' '" + keys + "' -o '" + theirs + "'") != "ok") {
        return "msgmerge failed";
    }
    return Canonical(theirs);
}

// With a template as KEYS, OUT is msgmerge's: its header, its order, each
// message's references, comments, flags, msgctxt and plural forms, and
// OLD's keys that nothing uses as #~ entries.
TEST_F(TvhdictMerge, KeepsWhatATemplateCarriesAsMsgmergeDoes) {
#ifdef _WIN32
    GTEST_SKIP() << "runs gettext's msgmerge, which only the Linux side has";
#endif
    // The records are in key order, with one for each way a template's message can relate to OLD:
    // the same key, a near one, a plural, a context, a line break added at the end, and no use at
    // all.
    WriteBytes(old_, TextFile({
                         {"%d coins", "%d " + kSaveGbk, ""},
                         {"%d file", "%d " + kFileGbk, ""},
                         {"Close all windows", kCloseGbk, ""},
                         {"Gone for good", kCancelGbk, "R1"},
                         {"Open", kOpenGbk, ""},
                         {"Redirecting to %s.", kOpenGbk + " %s", ""},
                         {"Save", kSaveGbk, ""},
                     }));
    const std::string body =
        "\n"
        "#. IDS_SAVE\n#: src/menu.c:20\nmsgid \"Save\"\nmsgstr \"\"\n\n"
        "#: src/menu.c:12\n#, c-format\nmsgid \"%s coins\"\nmsgstr \"\"\n\n"
        "#: src/menu.c:14\nmsgctxt \"verb\"\nmsgid \"Open\"\nmsgstr \"\"\n\n"
        "#: src/menu.c:15\nmsgid \"Open\"\nmsgstr \"\"\n\n"
        "#: src/menu.c:16\n#, c-format\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
        "#: src/a.c:1 src/b.c:2\nmsgid \"Close all the windows\"\nmsgstr \"\"\n\n"
        "#, no-wrap\nmsgid \"Brand new\"\nmsgstr \"\"\n\n"
        "#. TRANSLATORS: fruit\n#, c-format\nmsgid \"%d apple\"\nmsgid_plural \"%d apples\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
        "#: src/net.c:7\n#, c-format\nmsgid \"Redirecting to %s.\\n\"\nmsgstr \"\"\n";
    const std::string keys = dir_.File("keys.pot");
    WriteBytes(keys, kTranslationHeader + body);
    const std::string ours = dir_.File("ours.po");
    // msgmerge keeps unused translations as "#~" entries without being asked; merge needs
    // --keep-obsolete to do so.
    const ToolRun run = RunTool({"--utf8", "merge", old_, keys, ours, "--keep-obsolete"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Kept are "Save", the "Open" without a context and "%d file"; proposed are "%s coins", the
    // "Open" with a context, "Close all the windows" and "Redirecting". A key of OLD used for a
    // proposal does not count as obsolete here, unlike in the merges with a plain list above, so
    // "Gone for good" is the one left.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), ours + ": 3 kept, 4 proposed, 2 new, 1 obsolete (kept)");
    // 39 is the line of the msgid, not of the comments before it: the header takes 16 lines, and
    // 22 lines of the body come first.
    EXPECT_NE(run.out.find(keys + ":39: '%d file': plural entry, OLD's one text in each form, fuzzy\n"), std::string::npos)
        << run.out;
    const std::string merged = Canonical(ours);
    // The whole files are compared, header and order included, with the revision date alone left
    // out.
    EXPECT_EQ(merged, Msgmerged(dir_, old_, kTranslationHeader, keys));
    // What makes the comparison worth making.
    for (const std::string& part : std::vector<std::string>{
             "Project-Id-Version: game 1.1\\n", "#: src/menu.c:12\n#, fuzzy, c-format\n#| msgid \"%d coins\"\nmsgid \"%s coins\"\n",
          "#, fuzzy\n#| msgid \"Open\"\nmsgctxt \"verb\"\nmsgid \"Open\"\nmsgstr \"" + kOpen + "\"\n",
          "#, fuzzy, c-format\n#| msgid \"%d file\"\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d " +
              kFile + "\"\n\n",
          "#, fuzzy, c-format\n#| msgid \"Redirecting to %s.\"\nmsgid \"Redirecting to %s.\\n\"\nmsgstr \"" + kOpen + " %s\"\n",
          "\n#~ msgid \"Gone for good\"\n"}) {
        EXPECT_NE(merged.find(part), std::string::npos) << part << "\nin\n" << merged;
    }
    // The revision date is now's.
    EXPECT_EQ(ReadBytes(ours).find("PO-Revision-Date: 2025"), std::string::npos);
    // The date was dropped from the canonical text, so it is looked for in the file as merge wrote
    // it.
    EXPECT_NE(ReadBytes(ours).find("PO-Revision-Date: 20"), std::string::npos);
}

// Where the dictionary's nature makes merge's output differ from
// msgmerge's, each shown against msgmerge's own.
TEST_F(TvhdictMerge, DiffersFromMsgmergeWhereADictionaryDiffersFromAPoFile) {
#ifdef _WIN32
    GTEST_SKIP() << "runs gettext's msgmerge, which only the Linux side has";
#endif
    struct Case {
        const char* name;
        std::vector<Record> old;
        std::string keys;
        std::string ours;    // a part of merge's output
        std::string theirs;  // the same part of msgmerge's, given the export
    };
    // In the first case the two parts are the same, which pins down that the tools agree there. In
    // the last, our header declares one plural form, so one msgstr is written; the export's header
    // declares none, and msgmerge keeps the template's two. The revision date is missing from both
    // parts because Canonical leaves it out.
    const std::vector<Case> cases = {
        // Once kept as OLD's key, silently: the same as msgmerge now.
        {"a msgid with blanks around it is proposed OLD's trimmed key, fuzzy",
         {{"Save", kSaveGbk, ""}},
         std::string(kTranslationHeader) + "\nmsgid \"  Save\"\nmsgstr \"\"\n",
         "\n\n#, fuzzy\n#| msgid \"Save\"\nmsgid \"  Save\"\nmsgstr \"" + kSave + "\"\n",
         "\n\n#, fuzzy\n#| msgid \"Save\"\nmsgid \"  Save\"\nmsgstr \"" + kSave + "\"\n"},
        {"OLD's remark stays where the template has no comment",
         {{"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Open", kOpenGbk, "IDS_OPEN"}},
         std::string(kTranslationHeader) + "\nmsgid \"Cancel\"\nmsgstr \"\"\n\n#. menu\nmsgid \"Open\"\nmsgstr \"\"\n",
         "\n\n#. IDS_CANCEL\nmsgid \"Cancel\"\nmsgstr \"" + kCancel + "\"\n\n#. menu\nmsgid \"Open\"\n",
         "\n\nmsgid \"Cancel\"\nmsgstr \"" + kCancel + "\"\n\n#. menu\nmsgid \"Open\"\n"},
        {"OLD has no header: a template's is filled in for Chinese, with one plural form",
         {{"%d file", "%d " + kFileGbk, ""}},
         std::string(kTemplateHeader) + "\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
         "\"Project-Id-Version: game 1.1\\n\"\n\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n"
         "\"POT-Creation-Date: 2026-01-02 10:00+0000\\n\"\n"
         "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
         "\"Language: zh_CN\\n\"\n\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Plural-Forms: nplurals=1; plural=0;\\n\"\n\n"
         "#, fuzzy\n#| msgid \"%d file\"\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d "
         "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...\"\n",
         "\"Project-Id-Version: korvex dictionary\\n\"\n\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n"
         "\"POT-Creation-Date: 2026-01-02 10:00+0000\\n\"\n"
         "\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n"
         "\"Language: zh_CN\\n\"\n\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
         "\"Content-Transfer-Encoding: 8bit\\n\"\n\n"
         "#, fuzzy\n#| msgid \"%d file\"\nmsgid \"%d file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"%d "
         "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...\"\nmsgstr[1] \"%d "
         "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...\"\n"},
    };
    // A case passes when both parts are found, so it also fails if msgmerge's behaviour changes
    // and the difference described no longer exists.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(old_, TextFile(c.old));
        const std::string keys = dir_.File("keys.pot");
        WriteBytes(keys, c.keys);
        const std::string ours = dir_.File("ours.po");
        ASSERT_EQ(RunTool({"merge", old_, keys, ours}).exitCode, 0);
        const std::string merged = Canonical(ours);
        EXPECT_NE(merged.find(c.ours), std::string::npos) << merged;
        // msgmerge is given the export with its own header, as a translator's PO has it.
        const std::string exported = dir_.File("exported.po");
        ASSERT_EQ(RunTool({"export", old_, exported, "--to", "po"}).exitCode, 0);
        const std::string theirs = dir_.File("theirs.po");
        ASSERT_EQ(Shell("msgmerge --quiet --previous '" + exported + "' '" + keys + "' -o '" + theirs + "'"), "ok");
        const std::string msgmerged = Canonical(theirs);
        EXPECT_NE(msgmerged.find(c.theirs), std::string::npos) << msgmerged;
        // Whatever differs from msgmerge, the result must still be a file that msgfmt accepts.
        EXPECT_EQ(Shell("msgfmt --check -o /dev/null '" + ours + "'"), "ok");
    }
}

// What a message carries besides its text stays; KEYS' own translations
// go where OLD has one, and stay where it has none, as with msgmerge.
TEST_F(TvhdictMerge, APoAsKeysKeepsItsMessagesWhereOldHasNothing) {
    const std::string keys = dir_.File("keys.po");
    // The first message has a translation that OLD has too, the second one that OLD lacks, and the
    // third is already obsolete in KEYS.
    WriteBytes(keys, std::string(kTranslationHeader) +
                         "\n# reviewed\n#, fuzzy\n#| msgid \"Cancel it\"\nmsgid \"Cancel\"\nmsgstr \"x\"\n\n"
                         "# a translator's note\nmsgid \"Zebra crossing\"\nmsgstr \"\xe6\x96\x91\xe9\xa9\xac\"\n\n"
                         "#~ msgid \"Ancient\"\n#~ msgstr \"y\"\n");
    const std::string out = dir_.File("out.po");
    const ToolRun run = RunTool({"merge", old_, keys, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // "Zebra crossing" counts as new because OLD has no key for it, even though KEYS brings its
    // translation.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), out + ": 1 kept, 0 proposed, 1 new, 4 obsolete");
    const std::string text = ReadBytes(out);
    // Cancel takes OLD's text and remark and loses the note, the fuzzy mark and the previous msgid
    // that belonged to the replaced translation. "Ancient" is gone, as --keep-obsolete was not
    // given.
    EXPECT_EQ(text.substr(text.find("\n\n")),
              "\n\n#. IDS_CANCEL\nmsgid \"Cancel\"\nmsgstr \"" + kCancel + "\"\n\n"
              "# a translator's note\nmsgid \"Zebra crossing\"\nmsgstr \"\xe6\x96\x91\xe9\xa9\xac\"\n");
}

// A msgid is the key byte for byte, whatever OLD's text does at its edges:
// no CR is added; a kept entry whose text disagrees is named, since msgfmt
// --check refuses it.
TEST_F(TvhdictMerge, WritesEveryKeyAsItsMsgid) {
    // Here the first key ends with a line break and its text does not; the second has none, while
    // the new key for it below does.
    WriteBytes(old_, TextFile({{"Ends\r\n", kSaveGbk, ""}, {"Redirecting to %s.", kOpenGbk + " %s", ""}}));
    const std::vector<Record> keyRecords = {{"Ends\r\n", "", ""}, {"Redirecting to %s.\r\n", "", ""}};
    const std::string dictKeys = dir_.File("keys.txt");
    WriteBytes(dictKeys, TextFile(keyRecords));
    const std::string potKeys = dir_.File("keys.pot");
    // The same two keys as in the dictionary, with a PO file's "\n" where the dictionary has CR
    // LF.
    WriteBytes(potKeys, "msgid \"Ends\\n\"\nmsgstr \"\"\n\nmsgid \"Redirecting to %s.\\n\"\nmsgstr \"\"\n");
    // Both kinds of KEYS must give the same output; just the place in the report differs. It is
    // the line of the key's text in the dictionary, 7 for the first record, and the line of the
    // msgid in the template, 1.
    for (const auto& [keys, place] : {std::pair{dictKeys, NameInUtf8(dictKeys) + ":7"}, std::pair{potKeys, NameInUtf8(potKeys) + ":1"}}) {
        SCOPED_TRACE(keys);
        const std::string out = dir_.File("out.po");
        const ToolRun run = RunTool({"--utf8", "merge", old_, keys, out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(place + ": 'Ends\\r\\n': key and text disagree on a line break at an edge; written as they "
                                       "are, which msgfmt --check refuses\n"),
                  std::string::npos)
            << run.out;
        const std::string text = ReadBytes(out);
        // The kept text gets no line break added to match its key, and the entry is not marked
        // fuzzy: the report is the one sign of the disagreement.
        EXPECT_NE(text.find("\nmsgid \"Ends\\n\"\nmsgstr \"" + kSave + "\"\n"), std::string::npos) << text;
        // A key that differs from OLD's by the break alone is a proposal, not a kept key, so its
        // text stays without the break and is marked fuzzy.
        EXPECT_NE(text.find("#, fuzzy\n#| msgid \"Redirecting to %s.\"\nmsgid \"Redirecting to %s.\\n\"\nmsgstr \"" +
                            kOpen + " %s\"\n"),
                  std::string::npos)
            << text;
        // The dictionary's CR must not show up as an escape in the PO file, whichever kind of KEYS
        // the key came from.
        EXPECT_EQ(text.find("\\r"), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace korvex::tvhdictest
