// The tool's encoding conversions and its replacing write, on their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <stdexcept>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ToolRun.h"
#include "Arguments.h"
#include "Encoding.h"
#include "ReplaceFile.h"
#include "SourceLines.h"
#include "ToolError.h"

namespace tvhdict {
namespace {

using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

TEST(TvhdictEncoding, GbkAndUtf8BothWays) {
    const std::string gbk = "Open \xb4\xf2\xbf\xaa\r\n\xa8\xb9";  // "Open 打开\r\nü"
    EXPECT_EQ(GbkToUtf8(gbk), std::optional<std::string>("Open 打开\r\nü"));
    EXPECT_EQ(Utf8ToGbk("Open 打开\r\nü"), std::optional<std::string>(gbk));
    EXPECT_TRUE(IsValidGbk("plain ASCII"));
}

// Windows' command line, UTF-16, as the tool's GBK arguments.
TEST(TvhdictArguments, Utf16ArgumentsBecomeGbkOrNameTheCharacter) {
    EXPECT_EQ(ArgumentsAsGbk({u"get", u"d.txt", u"\u6253\u5f00", u""}),
              (std::vector<std::string>{"get", "d.txt", "\xb4\xf2\xbf\xaa", ""}));
    EXPECT_EQ(ArgumentsAsGbk({u"\u20ac\u00fc"}), std::vector<std::string>{"\x80\xa8\xb9"});
    const struct {
        std::vector<std::u16string_view> arguments;
        const char* message;
    } kRefused[] = {
        {{u"add", u"d.txt", u"Smile", u"a\U0001F600b"}, "argument 4: U+1F600 has no GBK form"},
        {{u"\u6253\uac00"}, "argument 1: U+AC00 has no GBK form"},  // Hangul, which GBK lacks
        {{u"x", std::u16string_view(u"a\xd800z", 3)}, "argument 2: a lone surrogate U+D800, not a character"},
        {{std::u16string_view(u"\xdc00", 1)}, "argument 1: a lone surrogate U+DC00, not a character"},
    };
    for (const auto& refused : kRefused) {
        try {
            ArgumentsAsGbk(refused.arguments);
            ADD_FAILURE() << refused.message << ": converted";
        } catch (const InputError& error) {
            EXPECT_STREQ(error.what(), refused.message);
        }
    }
}

TEST(TvhdictEncoding, BytesAndCharactersThatDoNotConvert) {
    for (const char* notGbk : {"\xff", "\xa1\xff", "a\xb4", "\xb4\x20"}) {
        EXPECT_FALSE(GbkToUtf8(notGbk).has_value()) << notGbk;
        EXPECT_FALSE(IsValidGbk(notGbk));
    }
    EXPECT_EQ(GbkToUtf8Lossy("a\xff\xb4\xf2"), "a\xEF\xBF\xBD打");
    EXPECT_FALSE(Utf8ToGbk("smile 😀").has_value());
    EXPECT_FALSE(Utf8ToGbk("\xc3").has_value());  // a cut UTF-8 sequence
}

TEST(TvhdictReplaceFile, ANewFileReplacesTheOldOneWhole) {
    TempDir dir;
    const std::string name = dir.File("d.txt");
    WriteBytes(name, "old");
    WriteReplacing(name, [&](const std::string& newFile) {
        EXPECT_NE(newFile, name);
        EXPECT_EQ(ReadBytes(name), "old");
        WriteBytes(newFile, "new");
        return true;
    });
    EXPECT_EQ(ReadBytes(name), "new");
    EXPECT_EQ(tvhdictest::FilesIn(dir.path().string()), std::vector<std::string>{"d.txt"});
}

TEST(TvhdictReplaceFile, AFailedWriteLeavesTheOldFileAndNoOther) {
    TempDir dir;
    const std::string name = dir.File("d.txt");
    WriteBytes(name, "old");
    EXPECT_THROW(WriteReplacing(name,
                                [](const std::string& newFile) {
                                    WriteBytes(newFile, "half");
                                    return false;
                                }),
                 InputError);
    EXPECT_THROW(WriteReplacing(name,
                                [](const std::string& newFile) -> bool {
                                    WriteBytes(newFile, "half");
                                    throw std::runtime_error("writer failed");
                                }),
                 std::runtime_error);
    EXPECT_EQ(ReadBytes(name), "old");
    EXPECT_EQ(tvhdictest::FilesIn(dir.path().string()), std::vector<std::string>{"d.txt"});

    // A name that is not a file is never replaced.
    EXPECT_THROW(WriteReplacing(dir.path().string(), [](const std::string&) { return true; }), InputError);
}

// Lines are counted a block at a time: offsets in later blocks, at block
// edges and at the end agree with a plain count.
TEST(TvhdictSourceLines, LineOfEveryKindOfOffset) {
    TempDir dir;
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) text += std::string(static_cast<size_t>(i % 97), 'x') + "\r\n";
    const std::string name = dir.File("lines.txt");
    WriteBytes(name, text);
    const SourceLines lines(name);
    for (uint64_t offset : {uint64_t{0}, uint64_t{1}, uint64_t{65535}, uint64_t{65536}, uint64_t{65537},
                            uint64_t{131072}, uint64_t{200001}, uint64_t{text.size() - 1}, uint64_t{text.size()}}) {
        const auto expected = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
        EXPECT_EQ(lines.LineAt(offset), static_cast<unsigned>(expected)) << offset;
    }
}

}  // namespace
}  // namespace tvhdict
