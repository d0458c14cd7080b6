// Entries written to PO and CSV and read back come back byte for byte, and
// the PO written passes msgfmt --check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"
#include "Exchange.h"

namespace {

using korvex::tvhdict::ExchangeEntry;

// Quotes and line breaks all through make the writers escape at length. The text ends with CR LF
// while the key "Long" does not, which puts that entry among those msgfmt refuses.
std::string LongText() {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "第" + std::to_string(i) + "行, \"quoted\"\r\n";
    return text;
}

// Texts as a dictionary holds them (UTF-8 here): line breaks are CR LF.
std::vector<ExchangeEntry> TrickyEntries() {
    // Keys must stay unique and not empty: the msgfmt test collects them in sets, msgfmt refuses a
    // repeated msgid, and an empty msgid is the PO header. An entry added here whose key and text
    // disagree at an edge must also go into that test's disagreeing set.
    return {
        {"Open", "打开", ""},
        {"Say \"hi\"", "说\"你好\"", "a \"quoted\" remark"},
        {"a, b, c", "甲，乙, 丙", "commas, here,"},
        {"C:\\path\\n", "路径\\", "back\\slash\\"},
        {"Backslashes end remark lines", "反斜杠", "one\\\r\ntwo\\ \r\nthree\\  \r\n\\\r\r\n\\ x"},
        {"tab\there", "制表\t符", "\t"},
        {"\r\nStarts with a break", "开始", "only the key starts with a line break"},
        {"Ends with a break\r\n", "结束", ""},
        {"Both end\r\n", "两者\r\n", "\r\nremark between breaks\r\n"},
        {"\r\nBoth start", "\r\n两者", "\r\n\r\n"},
        {"Mid\r\ndle", "中\r\n间", "line one\r\nline two"},
        {"\r\n\r\nTwo at the start, one at the end\r\n", "两个\r\n", "x"},
        {"lone\nLF", "单\n", "\n"},
        {"\nlone LF first", "单", "lone\nLF"},
        {"lone\rCR", "\r单", "\r"},
        {"lone CR last\r", "单\r", "a\rb"},
        {"\r\n", "只有换行", ""},
        {"Only a break in Chinese", "\r\n", ""},
        {"Mixed\r\r\n\n\r", "\n\r\n", "\r\r\n"},
        {"Looks hidden \n\r\r", "\r\r\nx", "\n\r\r"},
        {"  Blanks around  ", "  空格 ", "  leading blanks"},
        {"非ASCII ключ 😀", "中文😀", "ремарк"},
        {"msgid \"x\"\r\nmsgstr \"y\"", "#, fuzzy", ", fuzzy"},
        {"# comment-like", "#~ obsolete-like", "#. remark-like\r\n#| previous"},
        {"Long", LongText(), LongText()},
    };
}

// Leaves out the line numbers, which the entries built by hand do not set.
void ExpectSameTexts(const std::vector<ExchangeEntry>& actual, const std::vector<ExchangeEntry>& expected) {
    // Ends this function on a mismatch, which keeps the index into expected below in range.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i].english == expected[i].english && actual[i].chinese == expected[i].chinese &&
                    actual[i].remark == expected[i].remark)
            << "entry " << i << ": " << korvex::exchangetest::Describe(actual[i]) << "\n  expected "
            << korvex::exchangetest::Describe(expected[i]);
    }
}

#ifndef _WIN32
// What a shell command writes (standard error too), and its exit status.
std::string RunShell(const std::string& command, int& status) {
    FILE* pipe = ::popen(command.c_str(), "r");
    // Leaves status as the caller had it; the returned text then fails the caller's comparison.
    if (pipe == nullptr) return "cannot run msgfmt";
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    // Waits for the shell to end. For a pipeline this is the status of its last command, so a
    // failing msgfmt before a grep does not show here.
    status = ::pclose(pipe);
    return output;
}
#endif

// msgfmt --check refuses exactly the entries whose key and text disagree
// on beginning or ending with a line break: they are written as they are.
TEST(ExchangeRoundTrip, PoGivesBackEveryTextAndMsgfmtCheckRefusesOnlyDisagreeingEdges) {
    korvex::testsupport::TempDir dir;
    // This path goes into shell commands within single quotes, and msgfmt's messages are cut at
    // colons, so it must hold neither character.
    const std::string po = dir.File("tricky.po");
    const std::vector<ExchangeEntry> entries = TrickyEntries();
    korvex::tvhdict::WritePo(po, entries);

    const korvex::tvhdict::ImportResult result = korvex::tvhdict::ReadPo(po, {});
    ExpectSameTexts(result.entries, entries);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_EQ(result.untranslated, 0u);

#ifndef _WIN32  // gettext's programs are the build machine's
    // What counts is the text as written. CR LF becomes a plain LF there, so a lone LF needs
    // another form to come back as itself; that is why "\nlone LF first" is not listed although
    // its text has no break at the start.
    const std::set<std::string> disagreeing = {
        "\r\nStarts with a break", "Ends with a break\r\n", "\r\n\r\nTwo at the start, one at the end\r\n",
        "lone\nLF", "\r\n", "Only a break in Chinese", "Mixed\r\r\n\n\r", "Long"};
    int status = -1;
    // msgfmt names the line of the msgstr: the entry is the last one whose msgid starts before it.
    std::istringstream refused(
        RunShell("msgfmt --check -o /dev/null '" + po + "' 2>&1 | grep -v '^msgfmt: found' | cut -d: -f2", status));
    // A set, because one entry can be refused twice: the key "\r\n" both begins and ends with a
    // break, and its text does neither.
    std::set<std::string> named;
    // Reading stops at the end of the output or at the first word that is not a number. Stopping
    // early leaves keys out, and the comparison below fails.
    for (unsigned line = 0; refused >> line;) {
        const auto after = std::find_if(result.entries.begin(), result.entries.end(),
                                        [&](const ExchangeEntry& entry) { return entry.line > line; });
        // A line before the first entry, such as one in the header, has no predecessor to take.
        ASSERT_NE(after, result.entries.begin());
        named.insert(std::prev(after)->english);
    }
    EXPECT_EQ(named, disagreeing);
    // Counts the lines that are not about edges, so a complaint of another kind raises the count
    // above 1.
    EXPECT_EQ(RunShell("msgfmt --check -o /dev/null '" + po + "' 2>&1 | grep -vc \"entries do not both \\(begin\\|end\\) with\"", status),
              "1\n");  // "msgfmt: found N fatal errors" alone
    // The file is written the way gettext's own tools write it.
    EXPECT_EQ(RunShell("msgcat '" + po + "' 2>/dev/null", status), korvex::testsupport::ReadBytes(po));
    // msgcat ran without a pipeline, so this is its own exit status.
    EXPECT_EQ(status, 0);
    // The agreeing ones pass.
    std::vector<ExchangeEntry> agreeing;
    for (const ExchangeEntry& entry : entries) {
        if (disagreeing.count(entry.english) == 0) agreeing.push_back(entry);
    }
    // Overwrites the first file, so the line numbers in result no longer fit it.
    korvex::tvhdict::WritePo(po, agreeing);
    EXPECT_EQ(RunShell("msgfmt --check -o /dev/null '" + po + "' 2>&1", status), "");
    EXPECT_EQ(status, 0);
#endif
}

TEST(ExchangeRoundTrip, CsvGivesBackEveryText) {
    korvex::testsupport::TempDir dir;
    const std::vector<ExchangeEntry> entries = TrickyEntries();
    for (const bool byteOrderMark : {false, true}) {
        const std::string csv = dir.File(byteOrderMark ? "bom.csv" : "plain.csv");
        korvex::tvhdict::WriteCsv(csv, entries, byteOrderMark);
        const korvex::tvhdict::ImportResult result = korvex::tvhdict::ReadCsv(csv);
        // With the mark written, this also shows that it does not end up in the texts read back.
        ExpectSameTexts(result.entries, entries);
        EXPECT_TRUE(result.skipped.empty());
    }
}

TEST(ExchangeRoundTrip, DictionaryLineBreaksAreLfInBothFormats) {
    korvex::testsupport::TempDir dir;
    const std::vector<ExchangeEntry> entries = {{"One\r\nTwo", "一\r\n二", "r1\r\nr2"}};
    korvex::tvhdict::WritePo(dir.File("a.po"), entries);
    const std::string po = korvex::testsupport::ReadBytes(dir.File("a.po"));
    // A remark gets one "#." line for each of its lines. A text with a break starts with an empty
    // string and goes on in pieces cut after the LF: "One\n", then "Two".
    EXPECT_NE(po.find("#. r1\n#. r2\nmsgid \"\"\n\"One\\n\"\n\"Two\"\nmsgstr \"\"\n\"一\\n\"\n\"二\"\n"), std::string::npos)
        << po;
    EXPECT_EQ(po.find('\r'), std::string::npos);

    korvex::tvhdict::WriteCsv(dir.File("a.csv"), entries, false);
    // CR LF ends a CSV record, while a break inside a quoted field is a bare LF, so the two stay
    // distinct in the file.
    EXPECT_EQ(korvex::testsupport::ReadBytes(dir.File("a.csv")),
              "english,chinese,remark\r\n\"One\nTwo\",\"一\n二\",\"r1\nr2\"\r\n");
}

}  // namespace
