#include <gtest/gtest.h>

#include <cerrno>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"
#include "Exchange.h"

#include <korvex/text/Encoding.h>

namespace {

using korvex::exchangetest::ExpectEntries;
using korvex::exchangetest::ExpectExchangeError;
using korvex::tvhdict::ImportResult;
using korvex::tvhdict::ReadCsv;

class CsvRead : public testing::Test {
protected:
    // Each call overwrites the same file, so a test can read several texts in turn.
    ImportResult Read(const std::string& text) {
        korvex::testsupport::WriteBytes(path_, text);
        return ReadCsv(path_);
    }
    void ExpectError(const std::string& text, unsigned line, const std::string& words) {
        korvex::testsupport::WriteBytes(path_, text);
        ExpectExchangeError([&] { ReadCsv(path_); }, path_, line, words);
    }

    // Must stay declared before path_, whose initialiser calls dir_.File(); members are
    // initialised in order of declaration.
    korvex::testsupport::TempDir dir_;
    const std::string path_ = dir_.File("in.csv");
};

TEST_F(CsvRead, TakesQuotedFieldsWithCommasQuotesAndLineBreaks) {
    const ImportResult result = Read(
        "english,chinese,remark\r\n"
        "Open,打开,\r\n"
        "\"a, b\",\"说\"\"好\"\"\",\"two\nlines\"\r\n"  // line 3, ends on line 4
        " blanks ,  , \r\n"
        "\"\",\"\"\"\",x\r\n"                          // an empty key: left out
        "Last,最后,no line break at the end");
    // The remark's LF comes back as CR LF, while the key in the next test has its CR LF turned
    // into LF.
    ExpectEntries(result.entries, {{"Open", "打开", "", 2},
                                   {"a, b", "说\"好\"", "two\r\nlines", 3},
                                   {" blanks ", "  ", " ", 5},
                                   {"Last", "最后", "no line break at the end", 7}});
    EXPECT_EQ(result.skipped, std::vector<std::string>{"line 6: empty English text, left out"});
}

TEST_F(CsvRead, AcceptsAByteOrderMarkLfRecordsBlankLinesAndAnyCaseInTheHeader) {
    const ImportResult result = Read("\xEF\xBB\xBF" "English,Chinese,REMARK\n\nA,甲,\n\r\n\"B\r\n\",乙,r\n");
    ExpectEntries(result.entries, {{"A", "甲", "", 3}, {"B\n", "乙", "r", 5}});
}

TEST_F(CsvRead, KeepsTheFirstOfARepeatedKey) {
    const ImportResult result = Read("english,chinese,remark\nA,甲,\nB,乙,\nA,丙,\n");
    // The later A is dropped whole, so its different Chinese text does not replace the first; the
    // note names both lines.
    ExpectEntries(result.entries, {{"A", "甲", "", 2}, {"B", "乙", "", 3}});
    EXPECT_EQ(result.skipped, std::vector<std::string>{"line 4: 'A' repeats the key of line 2, left out"});
}

TEST_F(CsvRead, RefusesMalformedFilesNamingTheLine) {
    // `words` is a part of the message. The rows must have as many fields as their own header, so
    // two fields are short under three columns and three are long under two. A quote that never
    // closes is reported at the line where it opens, 3, not at the end of the file. The NUL case
    // passes its length, 28 (23 for the header line, 5 for the row), because a plain literal would
    // end at the NUL.
    const struct {
        std::string text;
        unsigned line;
        const char* words;
    } cases[] = {
        {"", 1, "no header row"},
        {"\xEF\xBB\xBF", 1, "no header row"},
        {"english;chinese;remark\n", 1, "header row is not english,chinese,remark"},
        {"english\n", 1, "header row is not english,chinese,remark (or english,chinese)"},
        {"chinese,english\n", 1, "header row is not"},
        {"english,chinese\nA,甲,r\n", 2, "long row: 3 fields, not the 2 of english,chinese"},
        {"english,chinese\nA\n", 2, "short row: 1 of the 2 fields english,chinese"},
        {"english,chinese,remark,notes\n", 1, "header row is not"},
        {"english,chinese,remark\nA,甲,\nB,乙\n", 3, "short row: 2 of the 3 fields"},
        {"english,chinese,remark\nA\n", 2, "short row: 1 of the 3 fields"},
        {"english,chinese,remark\nA,甲,,\n", 2, "long row: 4 fields"},
        {"english,chinese,remark\nA,甲,\n\"B,乙,\nC,丙,\n", 3, "quoted field that never ends"},
        {"english,chinese,remark\nA,甲,\nB,\"乙\"x,\n", 3, "text after a closing quote"},
        {"english,chinese,remark\nA,甲,\nB\"C,乙,\n", 3, "a quote inside a field"},
        {"english,chinese,remark\nA,\xC4\xE3,\n", 2, "not UTF-8 (byte 0xC4)"},
        {std::string("english,chinese,remark\nA,\0,\n", 28), 2, "NUL byte"},
    };
    for (const auto& c : cases) {
        // Names the failing text, since all cases share one assertion.
        SCOPED_TRACE(c.text);
        ExpectError(c.text, c.line, c.words);
    }
    // ERROR_FILE_NOT_FOUND on Windows.
    ExpectExchangeError([&] { ReadCsv(dir_.File("missing.csv")); }, dir_.File("missing.csv"), 0, korvex::testsupport::SystemErrorText(ENOENT, 2));
}

TEST(CsvWrite, QuotesOnlyWhatNeedsItAndWritesAByteOrderMarkOnRequest) {
    korvex::testsupport::TempDir dir;
    // A comma, a quote or a line break makes a field quoted, a leading blank does not. The CR LF
    // in the Chinese text is written as LF, while the lone CR in the remark stays as it is. An
    // empty remark still gets its comma.
    const std::vector<korvex::tvhdict::ExchangeEntry> entries = {
        {"Open", "打开", ""}, {"a, b", "说\"好\"", "x\ry"}, {" blank", "\r\n", "no"}};
    const std::string rows =
        "english,chinese,remark\r\n"
        "Open,打开,\r\n"
        "\"a, b\",\"说\"\"好\"\"\",\"x\ry\"\r\n"
        " blank,\"\n\",no\r\n";
    korvex::tvhdict::WriteCsv(dir.File("plain.csv"), entries, false);
    EXPECT_EQ(korvex::testsupport::ReadBytes(dir.File("plain.csv")), rows);
    korvex::tvhdict::WriteCsv(dir.File("bom.csv"), entries, true);
    EXPECT_EQ(korvex::testsupport::ReadBytes(dir.File("bom.csv")), "\xEF\xBB\xBF" + rows);
}

TEST(CsvWrite, ReportsAFullDevice) {
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so the lines below are compiled on Windows but do not run.
    GTEST_SKIP() << "Windows has no full device";
#endif
    // /dev/full opens normally and fails only when data is written, so this covers errors that
    // come after a successful open.
    ExpectExchangeError([] { korvex::tvhdict::WriteCsv("/dev/full", {{"a", "甲", ""}}, false); }, "/dev/full", 0,
                        "No space left on device");
    // The device must still be there: clearing away a failed output must not remove it.
    EXPECT_TRUE(korvex::testsupport::FileExists("/dev/full"));
}

TEST(CsvWrite, ReportsAMissingFolder) {
    korvex::testsupport::TempDir dir;
    // The folder "no" is never made. With no entries to write, the error must come from creating
    // the file.
    const std::string path = dir.File("no/out.csv");
    // ERROR_PATH_NOT_FOUND on Windows.
    ExpectExchangeError([&] { korvex::tvhdict::WriteCsv(path, {}, false); }, path, 0, korvex::testsupport::SystemErrorText(ENOENT, 3));
}

// The remark column may be left out; UTF-16 by its byte order mark, and GBK
// when the tool passes its converter (what Chinese Excel saves as "CSV").
TEST_F(CsvRead, TakesTwoColumnsUtf16AndGbk) {
    // An empty optional tells ReadCsv that the bytes are not GBK either, which leads to the longer
    // message tested below.
    const auto fromGbk = [](std::string_view gbk) -> std::optional<std::string> {
        korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
        if (!converted.ok) return std::nullopt;
        return converted.text;
    };
    // The length is explicit because the text is full of NUL bytes: 2 for the mark, 34 for the
    // header line, 10 for the row of O and 8 for the last row, whose first character takes a
    // surrogate pair.
    const std::string utf16le("\xFF\xFE" "e\0n\0g\0l\0i\0s\0h\0,\0c\0h\0i\0n\0e\0s\0e\0\r\0\n\0O\0,\0\x53\x62\x00\x5F\n\0"
                              "\x3D\xD8\x00\xDE,\0x\0", 54);  // "english,chinese\r\nO,打开\n😀,x"
    std::string utf16be = utf16le;
    // Swapping each pair of bytes gives the big-endian form, byte order mark included.
    for (size_t at = 0; at + 1 < utf16be.size(); at += 2) std::swap(utf16be[at], utf16be[at + 1]);
    const struct {
        std::string text;
        std::vector<korvex::tvhdict::ExchangeEntry> entries;
    } kCases[] = {
        {"english,chinese\r\nOpen,打开\r\n", {{"Open", "打开", "", 2}}},
        {"\xEF\xBB\xBF" "English,Chinese\nA,甲\nB,\n", {{"A", "甲", "", 2}, {"B", "", "", 3}}},
        {utf16le, {{"O", "打开", "", 2}, {"😀", "x", "", 3}}},
        {utf16be, {{"O", "打开", "", 2}, {"😀", "x", "", 3}}},
        {"english,chinese,remark\r\nOpen,\xB4\xF2\xBF\xAA,IDS\r\n", {{"Open", "打开", "IDS", 2}}},
    };
    // The converter is passed in every case, so the UTF-8 texts also show that having one does not
    // change how they are read.
    for (const auto& c : kCases) {
        korvex::testsupport::WriteBytes(path_, c.text);
        ExpectEntries(ReadCsv(path_, fromGbk).entries, c.entries);
    }

    // Neither UTF-8 nor GBK: named with what it looks like and how to save
    // it as UTF-8.
    const struct {
        std::string text;
        unsigned line;
        const char* words;
    } kRefused[] = {
        {"english,chinese\r\ncaf\xE9,x\r\n", 2,
         "not UTF-8 (byte 0xE9), nor GBK; it looks like a single-byte code page such as Windows-1252; save it as "
         "UTF-8 (Excel: Save As, \"CSV UTF-8 (Comma delimited)\"), or convert it: iconv -f WINDOWS-1252 -t UTF-8"},
        {utf16le.substr(2), 1, "NUL byte, which no dictionary text can hold; it looks like UTF-16 without a byte order "
                               "mark; save it as UTF-8, or convert it: iconv -f UTF-16LE -t UTF-8"},
        {utf16be.substr(2), 1, "iconv -f UTF-16BE -t UTF-8"},
        {utf16le.substr(0, 31), 0, "not UTF-16 although it begins with the byte order mark of UTF-16LE"},
        {std::string("\xFF\xFE\x00\xDC", 4), 0, "not UTF-16 although it begins with the byte order mark of UTF-16LE"},
    };
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.words);
        korvex::testsupport::WriteBytes(path_, c.text);
        ExpectExchangeError([&] { ReadCsv(path_, fromGbk); }, path_, c.line, c.words);
    }
    // Without a converter GBK is refused as before.
    korvex::testsupport::WriteBytes(path_, "english,chinese\r\nOpen,\xB4\xF2\xBF\xAA\r\n");
    // The row differs from the accepted GBK case only in having no remark, so the missing
    // converter is what makes it fail.
    ExpectExchangeError([&] { ReadCsv(path_); }, path_, 2, "not UTF-8 (byte 0xB4)");
}

}  // namespace
