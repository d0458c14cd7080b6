#include <cstring>
#include <memory>

#include "stringdict/GbkPiece.h"
#include <korvex/stringdict/TVHStringDict.h>

namespace {

constexpr char kBlank = ' ';

// MatchNextA's results.
constexpr int kNoMatch = 0;       // also for unusable arguments and a piece that does not fit
constexpr int kPieceMatched = 1;  // a piece of the Chinese text is in the output
constexpr int kKeyCompleted = 2;  // the rest of it is, and the match is over

bool IsGbkLead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

bool IsGbkTrail(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// True when `text` begins with the n bytes of `piece`; a text that ends
// first does not.
bool BeginsWith(const char* text, const char* piece, uint32_t n) {
    return std::strncmp(text, piece, n) == 0;
}

const char* SkipBlanks(const char* text) {
    while (*text == kBlank) ++text;
    return text;
}

}  // namespace

namespace korvex::stringdict {

uint32_t GbkPieceLength(const char* text, uint32_t n) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t position = 0;
    while (position < n && bytes[position] != 0) {
        // The trail byte is looked at only behind a lead byte; a NUL there
        // leaves the lead byte a character of its own.
        if (IsGbkLead(bytes[position]) && IsGbkTrail(bytes[position + 1])) {
            position += 2;
        } else {
            position += 1;
        }
    }
    return position;
}

}  // namespace korvex::stringdict

int TVHStringDict::MatchNextA(const char* input, char* output, uint32_t outputSize) {
    if (input == nullptr || output == nullptr || outputSize == 0) return kNoMatch;

    std::unique_ptr<char[]> scratch;
    try {
        const size_t length = std::strlen(input);
        scratch.reset(new char[length + 4]);
        std::memcpy(scratch.get(), input, length);
        scratch[length] = '\0';
    } catch (...) {
        return kNoMatch;
    }
    uint32_t n = 0;
    const char* const piece = TrimSpaces(scratch.get(), 0, &n);

    int result = kNoMatch;
    if (*matchKey != '\0') {
        if (BeginsWith(matchKey, piece, n)) {
            if (*SkipBlanks(matchKey + n) == '\0') {
                // The piece completes the key: the rest of the translation goes out.
                const size_t rest = std::strlen(matchText);
                if (rest < outputSize) {
                    std::memcpy(output, matchText, rest + 1);
                    SetMatchIdle();
                    result = kKeyCompleted;
                }
            } else {
                const uint32_t i = korvex::stringdict::GbkPieceLength(matchText, n);
                if (i < outputSize) {
                    std::memcpy(output, matchText, i);
                    output[i] = '\0';
                    matchKey = SkipBlanks(matchKey + n);
                    matchText += i;
                    result = kPieceMatched;
                }
            }
        }
    } else if (entries != nullptr && count > 0) {
        uint32_t lo = 0;
        // A piece that is a whole key starts nothing; otherwise the first key
        // that it begins is the one place in key order where it can match.
        if (!SearchKey(piece, &lo) && lo < count && BeginsWith(entries[lo].eng, piece, n)) {
            const StringDictEntry& entry = entries[lo];
            const uint32_t i = korvex::stringdict::GbkPieceLength(entry.chi, n);
            if (i < outputSize) {
                std::memcpy(output, entry.chi, i);
                output[i] = '\0';
                matchKey = SkipBlanks(entry.eng + n);
                matchText = entry.chi + i;
                result = kPieceMatched;
            }
        }
    }

    if (result == kNoMatch) SetMatchIdle();
    return result;
}
