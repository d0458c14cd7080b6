#include "ExchangeFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"

namespace {

using exchangetest::ExpectExchangeError;
using korvex::tvhdict::CheckTextBytes;

TEST(ExchangeFiles, AcceptsWellFormedUtf8) {
    const std::string texts[] = {
        "",
        "plain ASCII, longer than one eight-byte step\r\n",
        "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",  // 2 and 3 bytes at their limits
        "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF 😀",                                      // 4 bytes at their limits
        "中文 at the end: 打开",
    };
    for (const std::string& text : texts) EXPECT_NO_THROW(CheckTextBytes("f", text)) << testing::PrintToString(text);
}

TEST(ExchangeFiles, NamesTheLineOfTheFirstBadByte) {
    const struct {
        std::string text;
        unsigned line;
        const char* words;
    } cases[] = {
        {"ok\n\xC0\x80", 2, "byte 0xC0"},               // overlong
        {"ok\n\xE0\x9F\xBF", 2, "byte 0xE0"},           // overlong
        {"ok\n\xF0\x8F\xBF\xBF", 2, "byte 0xF0"},       // overlong
        {"\xED\xA0\x80", 1, "byte 0xED"},               // a surrogate
        {"\xF4\x90\x80\x80", 1, "byte 0xF4"},           // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 1, "byte 0xF5"},
        {"a\nb\n\x80", 3, "byte 0x80"},                 // a continuation byte alone
        {"a\n\xE6\x89", 2, "byte 0xE6"},                // cut short at the end
        {"a\n\xE6\x89z", 2, "byte 0xE6"},
        {"eight by\ntes then\n\xFF", 3, "byte 0xFF"},
        {std::string("12345678\n12345678\0", 18), 2, "NUL byte"},
        {std::string("\xE6\x89\x93\0", 4), 1, "NUL byte"},
    };
    for (const auto& c : cases) {
        ExpectExchangeError([&] { CheckTextBytes("f", c.text); }, "f", c.line, c.words);
    }
}

TEST(ExchangeFiles, ReadsMappedFilesPipesAndEmptyFiles) {
    testsupport::TempDir dir;
    testsupport::WriteBytes(dir.File("bom"), "\xEF\xBB\xBFtext");
    const korvex::tvhdict::InputText withMark(dir.File("bom"));
    EXPECT_EQ(withMark.bytes(), "text");
    EXPECT_TRUE(withMark.hadByteOrderMark());

    testsupport::WriteBytes(dir.File("empty"), "");
    const korvex::tvhdict::InputText empty(dir.File("empty"));
    EXPECT_EQ(empty.bytes(), "");
    EXPECT_FALSE(empty.hadByteOrderMark());

#ifdef _WIN32
    const korvex::tvhdict::InputText pipe("NUL");  // not a disk file: read, not mapped
#else
    const korvex::tvhdict::InputText pipe("/dev/null");  // not a regular file: read, not mapped
#endif
    EXPECT_EQ(pipe.bytes(), "");

    ExpectExchangeError([&] { korvex::tvhdict::InputText folder(dir.path().string()); }, dir.path().string(), 0,
                        "cannot read: Is a directory");
}

}  // namespace
