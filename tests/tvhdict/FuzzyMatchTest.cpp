// The similarity measure and the index that finds the closest key (merge's
// proposals), against a plain search over every key.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "FuzzyMatch.h"

namespace {

using korvex::tvhdict::CommonSubsequence;
using korvex::tvhdict::FuzzyIndex;
using korvex::tvhdict::GramCodes;
using korvex::tvhdict::Similarity;
using korvex::tvhdict::SimilarityOf;

TEST(FuzzyMatch, CommonSubsequenceAndSimilarity) {
    struct Case {
        std::string a;
        std::string b;
        size_t common;
        bool closeEnough;
    };
    const std::vector<Case> cases = {
        {"", "", 0, true},  // two empty texts are alike
        {"abc", "", 0, false},
        {"abcde", "ace", 3, true},             // 6 / 8
        {"abcde", "abcxy", 3, true},           // 0.6 exactly is close enough
        {"abcdef", "abcxyz", 3, false},        // 0.5
        {"abcdefghij", "jihgfedcba", 1, false},
        {"Open file", "Open files", 9, true},
        {"é", "e", 0, false},                  // bytes: 0xC3 0xA9 against 'e'
        {"éa", "èa", 2, true},                 // the shared lead byte and 'a': 4 / 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(CommonSubsequence(c.a, c.b), c.common);
        EXPECT_EQ(CommonSubsequence(c.b, c.a), c.common);
        const Similarity similarity = SimilarityOf(c.a, c.b);
        EXPECT_EQ(similarity.CloseEnough(), c.closeEnough) << similarity.value();
    }
    EXPECT_TRUE(Similarity({3, 10}) == Similarity({6, 20}));
    EXPECT_TRUE(Similarity({3, 10}) < Similarity({4, 10}));
    EXPECT_DOUBLE_EQ(Similarity({0, 0}).value(), 1.0);
}

// What msgmerge --previous proposed for each of these (gettext 0.21): its
// choice of candidates and of one among equals.
TEST(FuzzyMatch, ProposesWhatMsgmergeProposes) {
    struct Case {
        std::vector<std::string> keys;
        std::string text;
        std::optional<size_t> proposed;
    };
    const std::vector<Case> cases = {
        {{"klmnopqrst"}, "klmnopXXXX", 0},             // 0.6, sharing "klmn"
        {{"abcd"}, "abce", std::nullopt},              // 0.75, but no run of 4 shared
        {{"abcd"}, "abc", 0},                          // a text under 4 characters: every key is a candidate
        {{"abc"}, "abcd", std::nullopt},               // a key under 4 characters has no run to share
        {{"éééééééééé"}, "ééééééxxxxx", 0},            // bytes 0.65 (characters: 0.57)
        {{"ééééé"}, "éééxx", std::nullopt},            // the runs are of characters, not bytes
        {{"abcdefghijklmnopqrstXXXXXXXXXXXXXXXXXXXX", "abcdXfghXjklXnopXrst"}, "abcdefghijklmnopqrst", 1},
        {{"abcdefghijklmnopqrstXXXXXXXXXXXXXXXXXXXX", "abcXefgXijkXmnoXqrsX"}, "abcdefghijklmnopqrst", 0},
        {{"tie one x", "tie one y"}, "tie one z", 0},  // equals: the first
        {{"Button", "Cache button"}, "Of button", 1},  // equals: the one sharing more runs
        {{"Warning", "Warning goupoubrailea crucec"}, "Warning crucec", 1},
        {{"Open file"}, "Open file", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string_view> keys(c.keys.begin(), c.keys.end());
        FuzzyIndex index(keys, std::vector<bool>(keys.size(), true));
        const std::optional<FuzzyIndex::Match> match = index.Closest(c.text);
        ASSERT_EQ(match.has_value(), c.proposed.has_value());
        if (match) {
            EXPECT_EQ(match->key, *c.proposed);
        }
    }
}

TEST(FuzzyMatch, NeverProposesAKeyNotMarkedProposable) {
    const std::vector<std::string_view> keys = {"Close all windows", "Close all the windows"};
    FuzzyIndex index(keys, {false, true});
    const std::optional<FuzzyIndex::Match> match = index.Closest("Close all windows!");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->key, 1u);
    FuzzyIndex none(keys, {false, false});
    EXPECT_FALSE(none.Closest("Close all windows!").has_value());
    EXPECT_FALSE(none.Closest("").has_value());
}

// The index's answer for random keys and texts (ASCII, two-byte and
// three-byte characters; texts past 64 and 128 bytes, which take several
// words of the bit vectors) is the plain search's.
TEST(FuzzyMatch, IndexFindsWhatASearchOfEveryKeyFinds) {
    std::mt19937 random(20261217);
    const std::vector<std::string> pieces = {"a", "b", "c", "d", " ", "é", "中", "ab", "cd"};
    const auto text = [&](size_t maxPieces) {
        std::string made;
        const size_t count = std::uniform_int_distribution<size_t>(0, maxPieces)(random);
        for (size_t i = 0; i < count; ++i) made += pieces[random() % pieces.size()];
        return made;
    };
    std::vector<std::string> stored;
    stored.reserve(400);
    for (int i = 0; i < 400; ++i) stored.push_back(text(i % 4 == 0 ? 90 : 14));
    const std::vector<std::string_view> keys(stored.begin(), stored.end());
    std::vector<bool> proposable(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) proposable[i] = random() % 5 != 0;
    FuzzyIndex index(keys, proposable);

    size_t proposals = 0;
    for (int q = 0; q < 400; ++q) {
        // Mostly an edit of a key, so that there is something to find.
        std::string query = stored[random() % stored.size()];
        if (q % 5 != 0 && !query.empty()) {
            query.insert(random() % query.size(), pieces[random() % pieces.size()]);
            query.erase(random() % query.size(), 1);
        } else {
            query = text(q % 2 == 0 ? 90 : 6);
        }
        SCOPED_TRACE(query);
        const std::vector<uint64_t> grams = GramCodes(query);
        const bool shortText = korvex::tvhdict::CharacterCount(query) < 4;
        std::optional<FuzzyIndex::Match> expected;
        for (size_t k = 0; k < keys.size(); ++k) {
            if (!proposable[k] || query.empty()) continue;
            const std::vector<uint64_t> keyGrams = GramCodes(keys[k]);
            uint32_t shared = 0;
            for (uint64_t gram : grams) shared += std::binary_search(keyGrams.begin(), keyGrams.end(), gram) ? 1 : 0;
            if (!shortText && shared == 0) continue;
            const Similarity similarity = SimilarityOf(query, keys[k]);
            if (!similarity.CloseEnough()) continue;
            if (!expected || expected->similarity < similarity ||
                (similarity == expected->similarity && shared > expected->shared)) {
                expected = FuzzyIndex::Match{k, similarity, shared};
            }
        }
        const std::optional<FuzzyIndex::Match> match = index.Closest(query);
        ASSERT_EQ(match.has_value(), expected.has_value());
        if (!match) continue;
        ++proposals;
        EXPECT_EQ(match->key, expected->key);
        EXPECT_TRUE(match->similarity == expected->similarity);
        EXPECT_EQ(match->similarity.common, expected->similarity.common);
    }
    EXPECT_GT(proposals, 200u);  // the cases exercise the search
}

}  // namespace

namespace korvex::tvhdict {
namespace {

// Rounded down, so that a near miss never shows as identical.
TEST(TvhdictSimilarityText, OnlyIdenticalTextsShowOne) {
    const struct {
        Similarity similarity;
        const char* shown;
    } kCases[] = {
        {{10, 20}, "1.00"}, {{0, 0}, "1.00"}, {{995, 2000}, "0.99"}, {{999, 2000}, "0.99"},
        {{333, 1000}, "0.66"}, {{3, 20}, "0.30"}, {{0, 7}, "0.00"},
    };
    for (const auto& run : kCases) EXPECT_EQ(SimilarityText(run.similarity), run.shown) << run.shown;
    EXPECT_EQ(SimilarityText(SimilarityOf("Redirecting to %s.", "Redirecting to %s..")), "0.97");
}

}  // namespace
}  // namespace korvex::tvhdict
