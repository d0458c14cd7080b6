// Other charsets to UTF-8: GBK's names through the one table, the rest
// through the system, strictly, with where the first bad sequence starts.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <stdexcept>
#include <string>

#include <korvex/text/Charset.h>

namespace {

using korvex::text::CharsetToUtf8;
using korvex::text::Conversion;

// Wine has no code page 54936 (GB18030); Windows has had it since 2000.
bool SystemHasGb18030() {
#ifdef _WIN32
    return IsValidCodePage(54936) != FALSE;
#else
    return true;
#endif
}

TEST(TextCharset, ConvertsWhatTheNameSays) {
    const struct {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"GBK", "a\xD6\xD0\xCE\xC4", "a中文"},
        {"gbk", "\x95\x5C", "昞"},  // a backslash as trail byte
        {"GB2312", "\xD6\xD0", "中"},
        {"CP936", "\x80", "\xE2\x82\xAC"},  // the euro sign of code page 936
        {"euc-cn", "\xCE\xC4", "文"},
        {"BIG5", "\xA4\xA4\xA5\x5C", "中功"},
        {"GB18030", "\xA8\xA6\x94\x39\xFC\x36", "é\xF0\x9F\x98\x80"},  // four bytes beyond U+FFFF
        {"UTF-8", "\xE4\xB8\xAD", "中"},
        {"GBK", "", ""},
    };
    for (const auto& c : cases) {
        if (std::string(c.charset) == "GB18030" && !SystemHasGb18030()) continue;
        const Conversion converted = CharsetToUtf8(c.bytes, c.charset);
        EXPECT_TRUE(converted.ok) << c.charset;
        EXPECT_EQ(converted.text, c.utf8) << c.charset;
    }
}

TEST(TextCharset, StopsAtTheFirstBadSequence) {
    const struct {
        const char* charset;
        std::string bytes;
        std::size_t badOffset;
        std::string before;
    } cases[] = {
        {"GBK", "ab\xD6\xD0\xFF\xCE\xC4", 4, "ab中"},
        {"GBK", "\xD6\xD0\xCE", 2, "中"},  // a lead byte cut by the end
        {"BIG5", "\xA4\xA4x\xA4", 3, "中x"},
    };
    for (const auto& c : cases) {
        const Conversion converted = CharsetToUtf8(c.bytes, c.charset);
        EXPECT_FALSE(converted.ok) << c.charset;
        EXPECT_EQ(converted.badOffset, c.badOffset) << c.charset;
        EXPECT_EQ(converted.text.substr(0, c.before.size()), c.before) << c.charset;
    }
}

TEST(TextCharset, AnUnknownCharsetIsRefused) {
    EXPECT_THROW(CharsetToUtf8("a", "NO-SUCH-CHARSET"), std::invalid_argument);
    EXPECT_TRUE(korvex::text::IsGbkCharset("gb_2312"));
    EXPECT_FALSE(korvex::text::IsGbkCharset("GB18030"));
}

}  // namespace
