// The one rule that tells the kinds of input apart: content first, the name
// only when content shows nothing, then the command's fallback.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.h"
#include "Exchange.h"
#include "Input.h"
#include "KeyList.h"

namespace {

using korvex::tvhdict::InputKind;
using korvex::tvhdict::InputKindName;
using korvex::tvhdict::KindOf;

TEST(InputKindRule, ContentThenNameThenFallback) {
    const std::string image("\x01\0\0\0\x02\0\0\0", 8);
    const struct {
        std::string bytes;
        const char* name;
        InputKind fallback;
        InputKind kind;
    } cases[] = {
        // Content decides, whatever the name says.
        {image, "game.txt", InputKind::DictText, InputKind::DictImage},
        {"head\r\nzarvo_res_No.1\r\n", "game.po", InputKind::KeyList, InputKind::DictText},
        {"# comment\n\nmsgid \"\"\nmsgstr \"\"\n", "keys.csv", InputKind::DictText, InputKind::Po},
        {"msgctxt \"c\"\nmsgid \"a\"\n", "x", InputKind::KeyList, InputKind::Po},
        // A template that names its domain first is PO too.
        {"domain \"game\"\nmsgid \"a\"\nmsgstr \"\"\n", "keys", InputKind::KeyList, InputKind::Po},
        {"\xEF\xBB\xBF" "English,Chinese,Remark\r\na,b,c\r\n", "x.po", InputKind::DictText, InputKind::Csv},
        {"\"english\",\"chinese\"\na,b\n", "x", InputKind::DictText, InputKind::Csv},
        {std::string("\xFF\xFE" "e\0n\0", 6), "x", InputKind::DictText, InputKind::Csv},
        // Content that shows nothing: the name, then the fallback.
        {"english,chinese,remark,extra\n", "x.csv", InputKind::DictText, InputKind::Csv},
        {"Open\nSave\n", "keys.po", InputKind::KeyList, InputKind::Po},
        {"Open\nSave\n", "keys.pot", InputKind::KeyList, InputKind::Po},
        {"Open\nSave\n", "d.img", InputKind::KeyList, InputKind::DictImage},
        {"Open\nSave\n", "d.txt", InputKind::KeyList, InputKind::DictText},
        {"Open\nSave\n", "keys", InputKind::KeyList, InputKind::KeyList},
        {"msgid_plural \"a\"\n", "x", InputKind::DictText, InputKind::DictText},
        {"", "x", InputKind::Csv, InputKind::Csv},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KindOf(c.bytes, c.name, c.fallback), c.kind)
            << testing::PrintToString(c.bytes) << " named " << c.name << ": " << InputKindName(KindOf(c.bytes, c.name, c.fallback));
    }
}

// merge's new keys: a list has no mark and any name, so only content counts.
TEST(InputKindRule, KeyListsGoByContentAlone) {
    using korvex::tvhdict::KeyListKind;
    using korvex::tvhdict::KeyListKindOf;
    EXPECT_EQ(KeyListKindOf("Open\nSave\n"), KeyListKind::List);
    EXPECT_EQ(KeyListKindOf("domain \"game\"\nmsgid \"Open\"\nmsgstr \"\"\n"), KeyListKind::Po);
    EXPECT_EQ(KeyListKindOf("english,chinese\nOpen,打开\n"), KeyListKind::List);
}

TEST(InputFile, ReadOnceWithItsKind) {
    korvex::testsupport::TempDir dir;
    const std::string po = dir.File("catalogue");
    korvex::testsupport::WriteBytes(po, "\xEF\xBB\xBFmsgid \"a\"\nmsgstr \"b\"\n");
    const korvex::tvhdict::Input input(po, InputKind::DictText);
    EXPECT_EQ(input.kind(), InputKind::Po);
    EXPECT_EQ(input.bytes(), "msgid \"a\"\nmsgstr \"b\"\n");
    EXPECT_TRUE(input.text().hadByteOrderMark());
    try {
        const korvex::tvhdict::Input missing(dir.File("missing.po"), InputKind::DictText);
        ADD_FAILURE() << "a missing file was read";
    } catch (const korvex::tvhdict::ExchangeError& error) {
        EXPECT_EQ(error.path(), dir.File("missing.po"));
    }
}

}  // namespace
