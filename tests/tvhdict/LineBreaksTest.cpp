#include "LineBreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using korvex::tvhdict::EdgeBreaksDisagree;
using korvex::tvhdict::EscapeEdgeCrs;
using korvex::tvhdict::RevealEdgeBreaks;
using korvex::tvhdict::SwapLineBreaks;

// Every string of up to `maxLength` bytes drawn from `alphabet`.
std::vector<std::string> AllStrings(const std::string& alphabet, size_t maxLength) {
    std::vector<std::string> all{""};
    for (size_t from = 0; from < all.size(); ++from) {
        if (all[from].size() == maxLength) continue;
        for (char c : alphabet) all.push_back(all[from] + c);
    }
    return all;
}

TEST(LineBreaks, SwapsRunsOfCrLfWithRunsOfLf) {
    const struct {
        const char* dictionary;
        const char* exchange;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"a\r\nb", "a\nb"},
        {"\r\na\r\n\r\n", "\na\n\n"},
        {"a\nb\n\n", "a\r\nb\r\n\r\n"},
        {"a\rb\r", "a\rb\r"},
        {"a\r\r\nb", "a\r\r\nb"},   // not only pairs: as it is
        {"a\n\rb", "a\n\rb"},
        {"a\r\n\nb", "a\r\n\nb"},
        {"x\r\ny\nz\r", "x\ny\r\nz\r"},  // each run on its own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SwapLineBreaks(c.dictionary), c.exchange) << testing::PrintToString(std::string(c.dictionary));
        EXPECT_EQ(SwapLineBreaks(c.exchange), c.dictionary) << testing::PrintToString(std::string(c.exchange));
    }
}

TEST(LineBreaks, SwapIsItsOwnInverseOnEveryShortString) {
    for (const std::string& text : AllStrings("a\r\n", 8)) {
        ASSERT_EQ(SwapLineBreaks(SwapLineBreaks(text)), text) << testing::PrintToString(text);
    }
}

// What version 1.1.0 wrote to hide an edge line break is still read: two
// CRs between the edge and an LF go, one of three or more.
TEST(LineBreaks, RevealReadsWhatVersion110Hid) {
    const struct {
        const char* written;
        const char* read;
    } cases[] = {
        {"\r\r\nabc", "\nabc"},
        {"abc\n\r\r", "abc\n"},
        {"\r\r\n\r\r", "\n"},
        {"\r\r\r\nabc", "\r\r\nabc"},
        {"abc\n\r\r\r\r", "abc\n\r\r\r"},
        {"\r\nabc\n\r", "\r\nabc\n\r"},
        {"\rabc\r", "\rabc\r"},
    };
    for (const auto& c : cases) {
        std::string text = c.written;
        RevealEdgeBreaks(text);
        EXPECT_EQ(text, c.read) << testing::PrintToString(std::string(c.written));
    }
}

// Only a text that itself looks hidden gets a CR more; every other text,
// a key whose partner disagrees on an edge break included, stays as it is.
TEST(LineBreaks, EscapesOnlyTextsThatLookHidden) {
    const struct {
        const char* text;
        const char* written;
    } cases[] = {
        {"\nabc", "\nabc"},
        {"abc\n", "abc\n"},
        {"\n", "\n"},
        {"\r\nabc", "\r\nabc"},
        {"abc\n\r", "abc\n\r"},
        {"\rabc\r", "\rabc\r"},
        {"\r\r\nabc", "\r\r\r\nabc"},
        {"abc\n\r\r\r", "abc\n\r\r\r\r"},
        {"\r\r\n", "\r\r\r\n"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        EscapeEdgeCrs(text);
        EXPECT_EQ(text, c.written) << testing::PrintToString(std::string(c.text));
    }
}

TEST(LineBreaks, EscapedTextsAreReadBackForEveryShortString) {
    for (const std::string& original : AllStrings("a\r\n", 7)) {
        std::string text = original;
        EscapeEdgeCrs(text);
        // Two or more CRs between an edge and an LF.
        const size_t first = original.find_first_not_of('\r');
        const size_t last = original.find_last_not_of('\r');
        const bool looksHidden = (first != std::string::npos && first >= 2 && original[first] == '\n') ||
                                 (last != std::string::npos && original.size() - 1 - last >= 2 && original[last] == '\n');
        ASSERT_EQ(text == original, !looksHidden) << testing::PrintToString(original);
        RevealEdgeBreaks(text);
        ASSERT_EQ(text, original) << testing::PrintToString(original);
    }
}

TEST(LineBreaks, TellsWhichPairsMsgfmtRefuses) {
    const struct {
        const char* msgid;
        const char* msgstr;
        bool disagree;
    } cases[] = {
        {"a", "b", false},
        {"a\n", "b\n", false},
        {"\na", "\nb", false},
        {"a\n", "b", true},
        {"a", "b\n", true},
        {"\na", "b", true},
        {"a", "\nb", true},
        {"a\nb", "c", false},
        {"a\n", "", false},  // untranslated
        {"a\r", "b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EdgeBreaksDisagree(c.msgid, c.msgstr), c.disagree) << c.msgid << " / " << c.msgstr;
    }
}

}  // namespace
