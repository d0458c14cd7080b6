#include <gtest/gtest.h>

#include <cerrno>

#include <cstdlib>

#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"
#include "Exchange.h"

namespace {

using korvex::exchangetest::ExpectEntries;
using korvex::exchangetest::ExpectExchangeError;
using korvex::tvhdict::ExchangeEntry;
using korvex::tvhdict::ImportResult;
using korvex::tvhdict::ReadPo;

const char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=1; plural=0;\\n\"\n";  // lines 1-4

// Gives a test its own folder and a single input file. The text passes through a real file because
// ReadPo takes a path, and the errors it throws name that path.
class PoRead : public testing::Test {
protected:
    // Overwrites the same file on each call, so a test may read several texts in turn; the results
    // hold no tie to the file afterwards.
    ImportResult Read(const std::string& text, bool keepFuzzy = false) {
        korvex::testsupport::WriteBytes(path_, text);
        korvex::tvhdict::PoReadOptions options;
        options.keepFuzzy = keepFuzzy;
        return ReadPo(path_, options);
    }
    // Reads with default options, so fuzzy entries are left out here. The words need only describe
    // the error; path and line are checked separately.
    void ExpectError(const std::string& text, unsigned line, const std::string& words) {
        korvex::testsupport::WriteBytes(path_, text);
        ExpectExchangeError([&] { ReadPo(path_, {}); }, path_, line, words);
    }

    korvex::testsupport::TempDir dir_;
    // Built from dir_, so it must stay declared after it: members are initialized in order of
    // declaration.
    const std::string path_ = dir_.File("in.po");
};

TEST_F(PoRead, TakesTranslatedEntriesWithRemarksAndLines) {
    const ImportResult result = Read(std::string(kHeader) +
                                     "\n"
                                     "# translator comment, not a remark\n"
                                     "#. first remark line\n"
                                     "#.  second, indented\n"
                                     "#: src/main.c:12\n"
                                     "msgid \"Open\"\n"  // line 10
                                     "msgstr \"打开\"\n"
                                     "\n"
                                     "msgid \"\"\n"
                                     "\"Two\\n\"\n"
                                     "\"lines\"\n"
                                     "msgstr \"两\\n行\"\n");
    ExpectEntries(result.entries, {{"Open", "打开", "first remark line\r\n second, indented", 10},
                                   {"Two\r\nlines", "两\r\n行", "", 13}});
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.untranslated, 0u);
}

TEST_F(PoRead, SkipsWhatMsgfmtSkipsAndReportsWhatOneKeyCannotHold) {
    const std::string text = std::string(kHeader) +
                             "\n"
                             "#, fuzzy\n"
                             "msgid \"Fuzzy\"\n"  // line 7
                             "msgstr \"模糊\"\n"
                             "\n"
                             "msgid \"Untranslated\"\n"  // line 10
                             "msgstr \"\"\n"
                             "\n"
                             "msgctxt \"menu\"\n"
                             "msgid \"File\"\n"  // line 14
                             "msgstr \"文件\"\n"
                             "\n"
                             "msgctxt \"verb\"\n"
                             "msgid \"File\"\n"  // line 18
                             "msgstr \"归档\"\n"
                             "\n"
                             "msgid \"%d file\"\n"  // line 21
                             "msgid_plural \"%d files\"\n"
                             "msgstr[0] \"%d 个文件\"\n"
                             "\n"
                             "#~ msgid \"Old\"\n"
                             "#~ msgstr \"旧\"\n"
                             "\n"
                             "msgid \"Last\"\n"  // line 28
                             "msgstr \"最后\"\n";
    const ImportResult result = Read(text);
    ExpectEntries(result.entries, {{"File", "文件", "", 14}, {"%d file", "%d 个文件", "", 21}, {"Last", "最后", "", 28}});
    EXPECT_EQ(result.skipped, (std::vector<std::string>{
                                  "line 7: fuzzy entry 'Fuzzy', left out",
                                  "line 18: msgid 'File' repeats line 14 under another msgctxt, left out",
                                  "line 21: plural entry '%d file', kept the first form",
                              }));
    EXPECT_EQ(result.untranslated, 1u);

    const ImportResult withFuzzy = Read(text, true);
    ASSERT_EQ(withFuzzy.entries.size(), 4u);
    EXPECT_EQ(withFuzzy.entries[0].english, "Fuzzy");
    EXPECT_EQ(withFuzzy.entries[0].line, 7u);
    EXPECT_EQ(withFuzzy.skipped.size(), 2u);
}

TEST_F(PoRead, KeepsTheFirstOfTwoMsgidsThatComeBackAsOneKey) {
    // "\r\r" before a line break hides it: both are the key "\r\nA".
    const ImportResult result = Read("msgid \"\\nA\"\nmsgstr \"\\n甲\"\n\nmsgid \"\\r\\r\\nA\"\nmsgstr \"乙\"\n");
    ExpectEntries(result.entries, {{"\r\nA", "\r\n甲", "", 1}});
    // The library sees two different msgids here, so the clash shows only after conversion. The
    // report quotes the msgid as the file spells it, because the converted key would look just
    // like the first one.
    EXPECT_EQ(result.skipped,
              std::vector<std::string>{"line 4: msgid '\\r\\r\\nA' is the same key as line 1 once its line breaks are read, left out"});
}

// Version 1.1.0 hid an edge line break that msgid and msgstr disagreed on
// with "\r\r", and gave a text that looked hidden one CR more: its files
// are read as they always were.
TEST_F(PoRead, ReadsTheLineBreaksVersion110Hid) {
    // Traced: "Ends\n\r\r" and "\r\r\nStarts" lose both extra CRs and become "Ends\r\n" and
    // "\r\nStarts". Three CRs before a line break lose only one, so "\r\r\r\n" comes back as
    // "\r\r\n", not as a plain line break.
    const ImportResult result = Read(std::string(kHeader) +
                                     "\n"
                                     "msgid \"Ends\\n\\r\\r\"\n"  // line 6
                                     "msgstr \"结束\"\n"
                                     "\n"
                                     "msgid \"\\r\\r\\nStarts\"\n"  // line 9
                                     "msgstr \"开始\"\n"
                                     "\n"
                                     "msgid \"Text ends\"\n"  // line 12
                                     "msgstr \"文本\\n\\r\\r\"\n"
                                     "\n"
                                     "msgid \"\\r\\r\\r\\nLooks hidden\"\n"  // line 15
                                     "msgstr \"\\r\\r\\r\\n像\"\n");
    ExpectEntries(result.entries, {{"Ends\r\n", "结束", "", 6},
                                   {"\r\nStarts", "开始", "", 9},
                                   {"Text ends", "文本\r\n", "", 12},
                                   {"\r\r\nLooks hidden", "\r\r\n像", "", 15}});
    EXPECT_TRUE(result.skipped.empty());
}

// Only the header may have an empty msgid; under a msgctxt it is an entry
// with no key, left out and reported (found by fuzzing).
TEST_F(PoRead, LeavesOutAnEmptyMsgidUnderAMsgctxt) {
    const ImportResult result = Read(std::string(kHeader) +
                                     "\n"
                                     "msgctxt \"a\"\n"
                                     "msgid \"\"\n"  // line 7
                                     "msgstr \"空\"\n"
                                     "\n"
                                     "msgid \"A\"\n"  // line 10
                                     "msgstr \"甲\"\n");
    ExpectEntries(result.entries, {{"A", "甲", "", 10}});
    EXPECT_EQ(result.skipped, std::vector<std::string>{"line 7: entry with an empty msgid, left out"});
}

TEST_F(PoRead, AcceptsAByteOrderMarkAndAFileWithoutHeader) {
    const ImportResult withMark = Read("\xEF\xBB\xBF" + std::string(kHeader) + "\nmsgid \"A\"\nmsgstr \"甲\"\n");
    ExpectEntries(withMark.entries, {{"A", "甲", "", 6}});
    const ImportResult bare = Read("msgid \"B\"\nmsgstr \"乙\"\n");
    ExpectEntries(bare.entries, {{"B", "乙", "", 1}});
}

#ifdef _WIN32
// The C runtime's environment, which the library reads.
int setenv(const char* name, const char* value, int) { return _putenv_s(name, value); }
int unsetenv(const char* name) { return _putenv_s(name, ""); }
#endif

TEST_F(PoRead, LeavesTheEnvironmentAsItWas) {
    // Reads and writes set OLD_PO_FILE_INPUT or OLD_PO_FILE_OUTPUT for the library while it runs.
    const std::string written = dir_.File("out.po");
    // Each variable goes through both starting states, unset and set to "kept", with a read and a
    // write in each. Restoring only a value that was set would leave a variable behind in the
    // first state; simply unsetting it would lose the user's value in the second.
    for (const char* name : {"OLD_PO_FILE_INPUT", "OLD_PO_FILE_OUTPUT"}) {
        ASSERT_EQ(unsetenv(name), 0);
        Read("msgid \"A\"\nmsgstr \"甲\"\n");
        korvex::tvhdict::WritePo(written, {{"A", "甲", ""}});
        EXPECT_EQ(std::getenv(name), nullptr) << name;
        ASSERT_EQ(setenv(name, "kept", 1), 0);
        ExpectEntries(Read("msgid \"B\"\nmsgstr \"乙\"\n").entries, {{"B", "乙", "", 1}});
        korvex::tvhdict::WritePo(written, {{"A", "甲", ""}});
        ASSERT_NE(std::getenv(name), nullptr) << name;
        EXPECT_STREQ(std::getenv(name), "kept");
        // The environment belongs to the whole process, so "kept" would otherwise reach the tests
        // that run after this one.
        unsetenv(name);
    }
}

// A file with nothing to import is no error, even at zero bytes; the caller gets an empty list.
TEST_F(PoRead, FindsNothingInAFileOfHeaderOnlyOrEmpty) {
    EXPECT_TRUE(Read(kHeader).entries.empty());
    EXPECT_TRUE(Read("").entries.empty());
}

TEST_F(PoRead, RefusesWhatIsNotUtf8OrNotPo) {
    // The case with a NUL byte passes its length, 23, because a string built from the literal
    // alone would end at that byte.
    const struct {
        std::string text;
        unsigned line;
        const char* words;
    } cases[] = {
        {"msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\nmsgid \"caf\xE9\"\nmsgstr \"x\"\n",
         1, "charset ISO-8859-1"},
        {std::string(kHeader) + "\nmsgid \"caf\xE9\"\nmsgstr \"x\"\n", 6, "not UTF-8 (byte 0xE9)"},
        {std::string(kHeader) + "\nmsgid \"a\"\nmsgstr \"\xED\xA0\x80\"\n", 7, "not UTF-8"},  // a surrogate
        {std::string(kHeader) + std::string("\nmsgid \"a\"\nmsgstr \"b\0\"\n", 23), 7, "NUL byte"},
        {std::string(kHeader) + "\nmsgid \"a\"\nmsgstr \"b\\266\"\n", 6, "msgstr is not UTF-8 once its escapes are read"},
        {std::string(kHeader) + "\nmsgid \"\\xff\"\nmsgstr \"b\"\n", 6, "msgid is not UTF-8 once its escapes are read"},
        {std::string(kHeader) + "\nmsgid \"a\nmsgstr \"b\"\n", 7, "end-of-line within string"},
        {std::string(kHeader) + "\nmsgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n", 9,
         "duplicate message definition"},
        {std::string(kHeader) + "\nmsgid \"a\"\n", 6, "missing 'msgstr' section"},
        {"random words here\n", 1, "keyword \"random\" unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ExpectError(c.text, c.line, c.words);
    }
}

TEST_F(PoRead, RefusesWhatCannotBeRead) {
    // ERROR_FILE_NOT_FOUND on Windows.
    ExpectExchangeError([&] { ReadPo(dir_.File("missing.po"), {}); }, dir_.File("missing.po"), 0, korvex::testsupport::SystemErrorText(ENOENT, 2));
    // On Linux a folder can be opened for reading and fails only when it is read, so checking the
    // open alone would take it for an empty file.
    ExpectExchangeError([&] { ReadPo(dir_.Folder(), {}); }, dir_.Folder(), 0, "Is a directory");
}

TEST(PoWrite, WritesAHeaderMsgfmtAcceptsAndRemarksAsExtractedComments) {
    korvex::testsupport::TempDir dir;
    const std::string path = dir.File("out.po");
    korvex::tvhdict::WritePo(path, {{"Open", "打开", "menu item"}, {"Close", "关闭", ""}});
    const std::string text = korvex::testsupport::ReadBytes(path);
    EXPECT_NE(text.find("\"Content-Type: text/plain; charset=UTF-8\\n\"\n"), std::string::npos) << text;
    // The leading line break pins "#." to the start of a line, and the rest pins the remark
    // directly above its msgid.
    EXPECT_NE(text.find("\n#. menu item\nmsgid \"Open\"\nmsgstr \"打开\"\n"), std::string::npos) << text;
    // The blank line directly before this msgid shows that an empty remark writes no "#." line at
    // all.
    EXPECT_NE(text.find("\n\nmsgid \"Close\"\nmsgstr \"关闭\"\n"), std::string::npos) << text;
}

// The msgid is the key and the msgstr the text, as they are: no CR is
// added where they disagree on an edge line break, and each comes back.
TEST(PoWrite, WritesEveryKeyAsItsMsgid) {
    korvex::testsupport::TempDir dir;
    const std::string path = dir.File("out.po");
    // Holds an entry and the exact lines expected for it. A line break inside the text makes the
    // library split the string after it, so "\r\nStarts" begins with an empty msgid string; a
    // break only at the end, as in "Ends\r\n", stays on one line.
    const struct {
        ExchangeEntry entry;
        const char* written;
    } cases[] = {
        {{"Ends\r\n", "结束", ""}, "msgid \"Ends\\n\"\nmsgstr \"结束\"\n"},
        {{"\r\nStarts", "开始", ""}, "msgid \"\"\n\"\\n\"\n\"Starts\"\nmsgstr \"开始\"\n"},
        {{"Redirecting to %s.\r\n", "正在重定向到 %s。", ""}, "msgid \"Redirecting to %s.\\n\"\nmsgstr \"正在重定向到 %s。\"\n"},
        {{"Text ends", "文本\r\n", ""}, "msgid \"Text ends\"\nmsgstr \"文本\\n\"\n"},
        {{"Both\r\n", "两者\r\n", ""}, "msgid \"Both\\n\"\nmsgstr \"两者\\n\"\n"},
        {{"\r\n", "换行", ""}, "msgid \"\\n\"\nmsgstr \"换行\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        korvex::tvhdict::WritePo(path, {c.entry});
        const std::string text = korvex::testsupport::ReadBytes(path);
        EXPECT_NE(text.find(std::string("\n\n") + c.written), std::string::npos) << text;
        // No CR may reach the file, not even as an escape: "\r\n" is written as "\n", and the read
        // below must restore it.
        EXPECT_EQ(text.find("\\r"), std::string::npos) << text;
        const std::vector<ExchangeEntry> back = ReadPo(path, {}).entries;
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back[0].english, c.entry.english);
        EXPECT_EQ(back[0].chinese, c.entry.chinese);
    }
}

// Entries are counted from 1 in the messages, so the second "a" is entry 3. The cases share one
// path and none may create it, so a leftover from an earlier case would show up in the next.
TEST(PoWrite, RefusesEntriesAPoCannotHoldAndLeavesNoFile) {
    korvex::testsupport::TempDir dir;
    const std::string path = dir.File("out.po");
    const struct {
        std::vector<ExchangeEntry> entries;
        const char* words;
    } cases[] = {
        {{{"a", "甲", ""}, {"b", "乙", ""}, {"a", "丙", ""}}, "entry 3 'a' repeats the key of entry 1"},
        {{{"a", "甲", ""}, {"", "乙", ""}}, "entry 2 has an empty English text"},
        {{{"a", std::string("x\0y", 3), ""}}, "entry 1 holds a NUL byte"},
    };
    for (const auto& c : cases) {
        ExpectExchangeError([&] { korvex::tvhdict::WritePo(path, c.entries); }, path, 0, c.words);
        EXPECT_FALSE(korvex::testsupport::FileExists(path));
    }
}

TEST(PoWrite, ReportsAFullDevice) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so the write to /dev/full is not tried on Windows.
    GTEST_SKIP() << "Windows has no full device";
#endif
    // The library itself does not notice that its writes fail.
    ExpectExchangeError([] { korvex::tvhdict::WritePo("/dev/full", {{"a", "甲", ""}}); }, "/dev/full", 0,
                        "No space left on device");
    // Leaving no file after a failure must not go as far as deleting a device node, which a run as
    // root would be allowed to do.
    EXPECT_TRUE(korvex::testsupport::FileExists("/dev/full"));
}

// WritePo does not create the folders on the way to its output; the system's own error comes back
// instead.
TEST(PoWrite, ReportsAMissingFolder) {
    korvex::testsupport::TempDir dir;
    const std::string path = dir.File("no/such/out.po");
    // ERROR_PATH_NOT_FOUND on Windows.
    ExpectExchangeError([&] { korvex::tvhdict::WritePo(path, {{"a", "甲", ""}}); }, path, 0, korvex::testsupport::SystemErrorText(ENOENT, 3));
}

}  // namespace
