#include "FuzzyMatch.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace korvex::tvhdict {

namespace {

constexpr size_t kGramCharacters = 4;
// Candidates tried first, by the number of runs they share with the text:
// a close key found early lets the length bound pass over most others.
constexpr size_t kTriedFirst = 32;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Where each character starts, and the end.
std::vector<uint32_t> CharacterStarts(std::string_view text) {
    std::vector<uint32_t> starts;
    starts.reserve(text.size() + 1);
    for (size_t at = 0; at < text.size(); ++at) {
        if (at == 0 || !IsContinuation(static_cast<unsigned char>(text[at]))) starts.push_back(static_cast<uint32_t>(at));
    }
    starts.push_back(static_cast<uint32_t>(text.size()));
    return starts;
}

// A run of up to 7 bytes is its own code (its length in the top byte, so
// runs of different lengths never meet); a longer one, of multibyte
// characters, is hashed into codes whose top byte no short run has.
uint64_t GramCode(std::string_view gram) {
    if (gram.size() <= 7) {
        uint64_t code = 0;
        std::memcpy(&code, gram.data(), gram.size());
        return code | static_cast<uint64_t>(gram.size()) << 56;
    }
    uint64_t hash = 0xcbf29ce484222325u;  // FNV-1a, then mixed
    for (char c : gram) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
    hash ^= hash >> 29;
    hash *= 0xbf58476d1ce4e5b9u;
    hash ^= hash >> 32;
    return (hash & 0x00FFFFFFFFFFFFFFu) | uint64_t{0xFF} << 56;
}

uint64_t Slot(uint64_t code, uint64_t mask) { return ((code * 0x9E3779B97F4A7C15u) >> 17) & mask; }

size_t PopCount(uint64_t bits) {
    // The baseline instruction set has no popcount: the builtin is a call.
    bits -= (bits >> 1) & 0x5555555555555555u;
    bits = (bits & 0x3333333333333333u) + ((bits >> 2) & 0x3333333333333333u);
    bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<size_t>((bits * 0x0101010101010101u) >> 56);
}

// The similarity two texts of these lengths could reach at best.
Similarity LengthBound(size_t a, size_t b) { return Similarity{std::min(a, b), a + b}; }

}  // namespace

std::string SimilarityText(const Similarity& similarity) {
    // Integer arithmetic: a double's 0.995 would print as 1.00.
    const uint64_t hundredths = similarity.total == 0 ? 100 : 200 * similarity.common / similarity.total;
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%02u", static_cast<unsigned>(hundredths / 100),
                  static_cast<unsigned>(hundredths % 100));
    return text;
}

bool operator<(const Similarity& a, const Similarity& b) {
    // Two empty texts are alike: 1 = 2 * 1 / 2.
    const uint64_t aCommon = a.total == 0 ? 1 : a.common;
    const uint64_t aTotal = a.total == 0 ? 2 : a.total;
    const uint64_t bCommon = b.total == 0 ? 1 : b.common;
    const uint64_t bTotal = b.total == 0 ? 2 : b.total;
    return aCommon * bTotal < bCommon * aTotal;
}

bool operator==(const Similarity& a, const Similarity& b) { return !(a < b) && !(b < a); }

size_t CharacterCount(std::string_view text) {
    size_t count = 0;
    for (char c : text) count += IsContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return count;
}

std::vector<uint64_t> GramCodes(std::string_view text) {
    const std::vector<uint32_t> starts = CharacterStarts(text);
    std::vector<uint64_t> codes;
    const size_t characters = starts.size() - 1;
    if (characters < kGramCharacters) return codes;
    codes.reserve(characters - kGramCharacters + 1);
    for (size_t i = 0; i + kGramCharacters <= characters; ++i) {
        codes.push_back(GramCode(text.substr(starts[i], starts[i + kGramCharacters] - starts[i])));
    }
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

size_t CommonSubsequence(std::string_view a, std::string_view b) {
    // The dynamic program, one row at a time: the reference the index's bit
    // vectors are tested against.
    std::vector<size_t> row(b.size() + 1, 0);
    for (char ca : a) {
        size_t diagonal = 0;
        for (size_t j = 0; j < b.size(); ++j) {
            const size_t above = row[j + 1];
            row[j + 1] = ca == b[j] ? diagonal + 1 : std::max(above, row[j]);
            diagonal = above;
        }
    }
    return row[b.size()];
}

Similarity SimilarityOf(std::string_view a, std::string_view b) {
    return Similarity{CommonSubsequence(a, b), a.size() + b.size()};
}

FuzzyIndex::FuzzyIndex(std::vector<std::string_view> keys, const std::vector<bool>& proposable)
    : keys_(std::move(keys)), marks_(keys_.size(), 0) {
    // The proposable keys' bytes side by side, in order: a query reads most
    // of them, in that order.
    size_t bytes = 0;
    for (size_t key = 0; key < keys_.size(); ++key) bytes += proposable[key] ? keys_[key].size() : 0;
    arena_.reserve(bytes);
    for (size_t key = 0; key < keys_.size(); ++key) {
        if (!proposable[key]) continue;
        const size_t at = arena_.size();
        arena_.append(keys_[key]);
        keys_[key] = std::string_view(arena_).substr(at, keys_[key].size());
    }
    // A key has at most one run per byte: a small catalogue needs no large
    // table (clearing one was a tenth of a small merge's time); it grows.
    uint64_t slots = 1024;
    while (slots < 2 * bytes && slots < (uint64_t{1} << 16)) slots *= 2;
    slotMask_ = slots - 1;
    slotCode_.assign(slotMask_ + 1, 0);
    slotGram_.assign(slotMask_ + 1, 0);
    std::vector<uint32_t> gramCount;

    const auto numberOf = [&](uint64_t code) {
        for (uint64_t slot = Slot(code, slotMask_);; slot = (slot + 1) & slotMask_) {
            if (slotCode_[slot] == code) return slotGram_[slot];
            if (slotCode_[slot] != 0) continue;
            slotCode_[slot] = code;
            slotGram_[slot] = static_cast<uint32_t>(gramCount.size());
            gramCount.push_back(0);
            if (gramCount.size() * 2 > slotMask_) {
                // Grow to keep the table at most half full.
                const std::vector<uint64_t> codes = std::move(slotCode_);
                const std::vector<uint32_t> grams = std::move(slotGram_);
                slotMask_ = slotMask_ * 2 + 1;
                slotCode_.assign(slotMask_ + 1, 0);
                slotGram_.assign(slotMask_ + 1, 0);
                for (size_t old = 0; old < codes.size(); ++old) {
                    if (codes[old] == 0) continue;
                    uint64_t moved = Slot(codes[old], slotMask_);
                    while (slotCode_[moved] != 0) moved = (moved + 1) & slotMask_;
                    slotCode_[moved] = codes[old];
                    slotGram_[moved] = grams[old];
                }
            }
            return static_cast<uint32_t>(gramCount.size() - 1);
        }
    };

    // Each key's gram numbers, then the keys of each gram.
    std::vector<uint32_t> keyGramStart{0};
    std::vector<uint32_t> keyGrams;
    keyGramStart.reserve(keys_.size() + 1);
    for (size_t key = 0; key < keys_.size(); ++key) {
        if (proposable[key]) {
            byLength_.push_back(static_cast<uint32_t>(key));
            for (uint64_t code : GramCodes(keys_[key])) {
                const uint32_t gram = numberOf(code);
                ++gramCount[gram];
                keyGrams.push_back(gram);
            }
        }
        keyGramStart.push_back(static_cast<uint32_t>(keyGrams.size()));
    }
    postingStart_.assign(gramCount.size() + 1, 0);
    for (size_t gram = 0; gram < gramCount.size(); ++gram) postingStart_[gram + 1] = postingStart_[gram] + gramCount[gram];
    postings_.resize(keyGrams.size());
    std::vector<uint32_t> fill(postingStart_.begin(), postingStart_.end() - 1);
    for (size_t key = 0; key < keys_.size(); ++key) {
        for (uint32_t at = keyGramStart[key]; at < keyGramStart[key + 1]; ++at) {
            postings_[fill[keyGrams[at]]++] = static_cast<uint32_t>(key);
        }
    }
    std::stable_sort(byLength_.begin(), byLength_.end(),
                     [&](uint32_t a, uint32_t b) { return keys_[a].size() < keys_[b].size(); });
}

std::optional<uint32_t> FuzzyIndex::GramNumber(uint64_t code) const {
    for (uint64_t slot = Slot(code, slotMask_);; slot = (slot + 1) & slotMask_) {
        if (slotCode_[slot] == code) return slotGram_[slot];
        if (slotCode_[slot] == 0) return std::nullopt;
    }
}

void FuzzyIndex::PrepareText(std::string_view text) {
    textLength_ = text.size();
    words_ = (text.size() + 63) / 64;
    masks_.assign(256 * words_, 0);
    for (size_t i = 0; i < text.size(); ++i) {
        masks_[static_cast<unsigned char>(text[i]) * words_ + i / 64] |= uint64_t{1} << (i % 64);
    }
    row_.assign(words_, 0);
}

// Allison and Dix's bit-vector LCS, as Hyyrö writes it: bit i of the row is
// 0 where the LCS of the key so far and the text's first i + 1 bytes grows;
// each key byte updates the whole row with an addition, so a key costs one
// step per byte and 64 bytes of text.
size_t FuzzyIndex::CommonWithText(std::string_view key) const {
    const size_t lastBits = textLength_ % 64;
    const uint64_t lastMask = lastBits == 0 ? ~uint64_t{0} : (uint64_t{1} << lastBits) - 1;
    if (words_ == 1) {
        uint64_t row = ~uint64_t{0};
        for (char c : key) {
            const uint64_t match = masks_[static_cast<unsigned char>(c)];
            const uint64_t u = row & match;
            row = (row + u) | (row - u);
        }
        return PopCount(~row & lastMask);
    }
#ifdef __SIZEOF_INT128__
    if (words_ == 2) {
        // Texts of up to 128 bytes, the most common after those of 64: the
        // row in two registers, the carry between them the compiler's. (A
        // target without 128-bit integers, 32-bit Windows, takes the general
        // loop below.)
        using Row = unsigned __int128;
        Row row = ~Row{0};
        for (char c : key) {
            const uint64_t* match = &masks_[static_cast<unsigned char>(c) * 2];
            const Row u = row & (Row{match[1]} << 64 | match[0]);
            row = (row + u) | (row - u);
        }
        return PopCount(~static_cast<uint64_t>(row)) + PopCount(~static_cast<uint64_t>(row >> 64) & lastMask);
    }
#endif
    std::fill(row_.begin(), row_.end(), ~uint64_t{0});
    for (char c : key) {
        const uint64_t* match = &masks_[static_cast<unsigned char>(c) * words_];
        uint64_t carry = 0;
        for (size_t w = 0; w < words_; ++w) {
            const uint64_t row = row_[w];
            const uint64_t u = row & match[w];
            const uint64_t sum = row + u;
            const uint64_t withCarry = sum + carry;
            carry = (sum < row) | (withCarry < sum);
            row_[w] = withCarry | (row - u);
        }
    }
    size_t common = 0;
    for (size_t w = 0; w < words_; ++w) {
        common += PopCount(~row_[w] & (w + 1 == words_ ? lastMask : ~uint64_t{0}));
    }
    return common;
}

void FuzzyIndex::SetGroups(std::vector<uint32_t> groups) { groups_ = std::move(groups); }

// Whether a key with this similarity and these shared runs comes before
// the best so far: more similar; as similar with more runs shared; or as
// much of both and earlier. Between a favoured key and another, the
// favoured one's similarity counts kFavour more, compared as msgmerge
// compares them, in floating point.
bool FuzzyIndex::Precedes(const Similarity& similarity, bool favoured, uint32_t shared, uint32_t key,
                          const Match& best) {
    constexpr double kFavour = 0.00001;
    if (favoured != best.favoured) {
        const double mine = similarity.value() + (favoured ? kFavour : 0.0);
        const double theirs = best.similarity.value() + (best.favoured ? kFavour : 0.0);
        if (mine != theirs) return mine > theirs;
    } else if (!(similarity == best.similarity)) {
        return best.similarity < similarity;
    }
    if (shared != best.shared) return shared > best.shared;
    return key < best.key;
}

void FuzzyIndex::Consider(std::string_view text, uint32_t key, uint32_t shared, std::optional<Match>& best) {
    const size_t length = keys_[key].size();
    // Group 0 (no msgctxt) holds for any context.
    const bool favoured = group_ && !groups_.empty() && (groups_[key] == *group_ || groups_[key] == 0);
    // The length alone may rule the key out.
    const Similarity bound = LengthBound(text.size(), length);
    if (!bound.CloseEnough() || (best && !Precedes(bound, favoured, shared, key, *best))) return;
    const Similarity similarity{CommonWithText(keys_[key]), text.size() + length};
    if (similarity.CloseEnough() && (!best || Precedes(similarity, favoured, shared, key, *best))) {
        best = Match{key, similarity, shared, favoured};
    }
}

std::optional<FuzzyIndex::Match> FuzzyIndex::Closest(std::string_view text, std::optional<uint32_t> group) {
    if (text.empty()) return std::nullopt;
    group_ = group;
    if (++query_ == 0) {
        std::fill(marks_.begin(), marks_.end(), 0);
        query_ = 1;
    }
    candidates_.clear();
    PrepareText(text);
    std::optional<Match> best;
    if (CharacterCount(text) < kGramCharacters) {
        // Every key short enough to be close: 2 * min / (n + m) >= 0.6
        // allows at most 7/3 of the text's length.
        const size_t longest = text.size() * 7 / 3;
        for (uint32_t key : byLength_) {
            if (keys_[key].size() > longest) break;
            Consider(text, key, 0, best);
        }
        return best;
    }
    for (uint64_t code : GramCodes(text)) {
        const std::optional<uint32_t> gram = GramNumber(code);
        if (!gram) continue;
        for (uint32_t at = postingStart_[*gram]; at < postingStart_[*gram + 1]; ++at) {
            const uint32_t key = postings_[at];
            uint64_t& mark = marks_[key];
            if (mark >> 32 != query_) {
                mark = uint64_t{query_} << 32;
                candidates_.push_back(key);
            }
            ++mark;
        }
    }
    const auto hits = [&](uint32_t key) { return static_cast<uint32_t>(marks_[key]); };
    const size_t first = std::min(kTriedFirst, candidates_.size());
    const auto moreHits = [&](uint32_t a, uint32_t b) { return hits(a) != hits(b) ? hits(a) > hits(b) : a < b; };
    const auto firstEnd = candidates_.begin() + static_cast<std::ptrdiff_t>(first);
    std::partial_sort(candidates_.begin(), firstEnd, candidates_.end(), moreHits);
    for (size_t i = 0; i < first; ++i) Consider(text, candidates_[i], hits(candidates_[i]), best);
    // The rest in key order, through the keys' bytes from start to end.
    if (candidates_.size() - first > keys_.size() / 16) {
        for (uint32_t key = 0; key < keys_.size(); ++key) {
            if (marks_[key] >> 32 == query_) Consider(text, key, hits(key), best);
        }
    } else {
        std::sort(firstEnd, candidates_.end());
        for (size_t i = first; i < candidates_.size(); ++i) Consider(text, candidates_[i], hits(candidates_[i]), best);
    }
    return best;
}

}  // namespace korvex::tvhdict
