/*
 * Checks that hex digits parse without a prefix and that a new dictionary is empty and finds
 * nothing.
 */
#include <gtest/gtest.h>

#include <korvex/command/Command8112.h>
#include <korvex/stringdict/TVHStringDict.h>

namespace {

TEST(Smoke, ParsesHex) {
    EXPECT_EQ(ParseHexDword("7f"), 0x7Fu);
}

TEST(Smoke, NewDictionaryIsEmpty) {
    TVHStringDict dict;
    EXPECT_EQ(dict.GetPoolDataSize(), 0u);
    EXPECT_EQ(dict.FindEntryA("x"), nullptr);
}

}  // namespace
