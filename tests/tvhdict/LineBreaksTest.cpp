#include "LineBreaks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvhdict::EndsWithLf;
using tvhdict::HideEdgeBreaks;
using tvhdict::RevealEdgeBreaks;
using tvhdict::StartsWithLf;
using tvhdict::SwapLineBreaks;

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

TEST(LineBreaks, HiddenEdgesAreNoLongerLineBreaksAndComeBack) {
    const struct {
        const char* text;
        bool hideStart, hideEnd;
        const char* hidden;
    } cases[] = {
        {"\nabc", true, false, "\r\r\nabc"},
        {"abc\n", false, true, "abc\n\r\r"},
        {"\n", true, true, "\r\r\n\r\r"},
        {"\nabc\n", false, false, "\nabc\n"},
        {"\r\nabc", false, false, "\r\nabc"},          // one CR: a Windows line break, as it is
        {"\r\r\nabc", false, false, "\r\r\r\nabc"},    // looks hidden: one more CR
        {"abc\n\r\r\r", false, false, "abc\n\r\r\r\r"},
        {"abc\n\r", false, false, "abc\n\r"},
        {"\rabc\r", false, false, "\rabc\r"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        HideEdgeBreaks(text, c.hideStart, c.hideEnd);
        EXPECT_EQ(text, c.hidden) << testing::PrintToString(std::string(c.text));
        RevealEdgeBreaks(text);
        EXPECT_EQ(text, c.text) << testing::PrintToString(std::string(c.hidden));
    }
}

TEST(LineBreaks, HidingIsUndoneForEveryShortStringAndFlag) {
    for (const std::string& original : AllStrings("a\r\n", 7)) {
        for (const bool hideStart : {false, true}) {
            for (const bool hideEnd : {false, true}) {
                if ((hideStart && !StartsWithLf(original)) || (hideEnd && !EndsWithLf(original))) continue;
                std::string text = original;
                HideEdgeBreaks(text, hideStart, hideEnd);
                // What msgfmt --check looks at: the first and the last byte.
                ASSERT_EQ(StartsWithLf(text), StartsWithLf(original) && !hideStart) << testing::PrintToString(original);
                ASSERT_EQ(EndsWithLf(text), EndsWithLf(original) && !hideEnd) << testing::PrintToString(original);
                RevealEdgeBreaks(text);
                ASSERT_EQ(text, original) << testing::PrintToString(original) << hideStart << hideEnd;
            }
        }
    }
}

}  // namespace
