// The most similar of a fixed set of keys to a text, for proposing an old
// translation where a key was only edited. The measure and the choice of
// candidates follow what gettext's msgmerge proposes:
//   - similarity = 2 * LCS / (|a| + |b|) over the bytes of the two texts,
//     LCS being the length of their longest common subsequence (1 minus
//     the share of bytes an insert-and-delete edit touches); 1 for two
//     empty texts;
//   - a key is close enough when its similarity is at least 0.6;
//   - only keys that share a run of 4 characters with the text are
//     candidates, unless the text itself is shorter than 4 characters;
//   - of equally similar keys, the one that shares the most distinct runs
//     of 4 characters with the text wins, and of those the first;
//   - keys may be put in groups (a msgctxt): a key of the text's own group
//     or of group 0 (no msgctxt, good in any context) counts as 0.00001
//     more similar, as msgmerge favours such a proposal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::tvhdict {

// 2 * common / total, kept as integers so that equal similarities compare
// equal.
struct Similarity {
    uint64_t common = 0;  // LCS in bytes
    uint64_t total = 0;   // |a| + |b|

    double value() const { return total == 0 ? 1.0 : 2.0 * static_cast<double>(common) / static_cast<double>(total); }
    bool CloseEnough() const { return total == 0 || 10 * common >= 3 * total; }
};

// "0.99": hundredths rounded down, so that only identical texts show 1.00.
std::string SimilarityText(const Similarity& similarity);

bool operator<(const Similarity& a, const Similarity& b);
bool operator==(const Similarity& a, const Similarity& b);

// Length of the longest common subsequence of two byte strings.
size_t CommonSubsequence(std::string_view a, std::string_view b);

Similarity SimilarityOf(std::string_view a, std::string_view b);

// Number of UTF-8 characters (a byte that is not UTF-8 counts as one).
size_t CharacterCount(std::string_view text);

// An index of the keys by their 4-character runs, with a length-sorted list
// for texts too short to have one. The keys' bytes must outlive it.
class FuzzyIndex {
public:
    // Only the keys marked in `proposable` are ever returned (an empty
    // translation is no proposal).
    FuzzyIndex(std::vector<std::string_view> keys, const std::vector<bool>& proposable);
    // The keys are views into the index's own bytes.
    FuzzyIndex(const FuzzyIndex&) = delete;
    FuzzyIndex& operator=(const FuzzyIndex&) = delete;

    // Each key's group, one per key given, 0 for a key good in any group;
    // without them, no key is favoured.
    void SetGroups(std::vector<uint32_t> groups);

    struct Match {
        size_t key;  // index into the keys given
        Similarity similarity;
        uint32_t shared;  // distinct runs of 4 characters it shares with the text
        bool favoured = false;  // of the text's group
    };
    // The most similar proposable key that is close enough, if any; keys of
    // `group` favoured.
    std::optional<Match> Closest(std::string_view text, std::optional<uint32_t> group = std::nullopt);

private:
    static bool Precedes(const Similarity& similarity, bool favoured, uint32_t shared, uint32_t key, const Match& best);
    void Consider(std::string_view text, uint32_t key, uint32_t shared, std::optional<Match>& best);
    // Bit masks of the text for the LCS, one set per byte value.
    void PrepareText(std::string_view text);
    size_t CommonWithText(std::string_view key) const;

    std::vector<std::string_view> keys_;  // the proposable ones into arena_
    std::string arena_;
    std::vector<uint32_t> byLength_;  // proposable keys, shortest first
    // Posting lists in CSR form: the keys (ascending) of gram g are
    // postings_[postingStart_[g] .. postingStart_[g + 1]).
    std::vector<uint32_t> postingStart_;
    std::vector<uint32_t> postings_;
    // Open-addressing table from a gram's code to its number.
    std::vector<uint64_t> slotCode_;
    std::vector<uint32_t> slotGram_;
    uint64_t slotMask_ = 0;

    // Per query.
    // For each key, the query number that last took it (high half) and
    // the runs it shares with that query's text (low half).
    std::vector<uint64_t> marks_;
    uint32_t query_ = 0;
    std::vector<uint32_t> candidates_;
    std::vector<uint32_t> groups_;  // by key; empty when none were set
    std::optional<uint32_t> group_;  // the query's
    size_t words_ = 0;            // 64-bit words of the text's masks
    size_t textLength_ = 0;
    std::vector<uint64_t> masks_;  // 256 * words_
    mutable std::vector<uint64_t> row_;

    std::optional<uint32_t> GramNumber(uint64_t code) const;
};

// The codes of a text's distinct 4-character runs, sorted.
std::vector<uint64_t> GramCodes(std::string_view text);

}  // namespace korvex::tvhdict
