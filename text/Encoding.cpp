// The rules both targets share: what a bad sequence is, the strict and the
// lossy policy, and the ASCII that needs no converter. The converters of
// each target (posix/, windows/) only turn runs of characters around.
#include <korvex/text/Encoding.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "Backend.h"

namespace korvex::text {

namespace {

// ASCII is the same in both encodings, and most texts start with it (keys
// and markup all of them): a word at a time.
std::size_t AsciiPrefix(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080u) != 0) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

// The length of the well-formed UTF-8 character at the start of `utf8`, or
// 0 with `bad` set to the length of the maximal ill-formed part there.
std::size_t WellFormedLength(std::string_view utf8, std::size_t& bad) {
    const unsigned char lead = static_cast<unsigned char>(utf8[0]);
    if (lead < 0x80) return 1;
    std::size_t more;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0) low = 0xA0;   // overlong below
        if (lead == 0xED) high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0) low = 0x90;   // overlong below
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF above
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i <= more; ++i) {
        const unsigned char byte = i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0;
        if (byte < low || byte > high) {
            bad = i;
            return 0;
        }
        low = 0x80;
        high = 0xBF;
    }
    return more + 1;
}

Conversion FromGbk(std::string_view gbk, bool lossy) {
    Conversion result;
    std::size_t at = AsciiPrefix(gbk);
    if (at < gbk.size()) result.text.reserve(gbk.size() + gbk.size() / 2);
    result.text.append(gbk.data(), at);
    while (at < gbk.size()) {
        at += detail::DecodeGbkPrefix(gbk.substr(at), result.text);
        if (at == gbk.size()) break;
        if (!lossy) {
            result.badOffset = at;
            return result;
        }
        result.text += kUtf8Replacement;
        ++at;
    }
    result.ok = true;
    return result;
}

Conversion ToGbk(std::string_view utf8, bool lossy) {
    Conversion result;
    result.text.reserve(utf8.size());
    std::size_t at = AsciiPrefix(utf8);
    result.text.append(utf8.data(), at);
    // [at, end) is well-formed up to U+FFFF, the part the converter takes;
    // at end starts a sequence of `endBad` bytes that it need not see.
    std::size_t end = 0;
    std::size_t endBad = 0;
    while (at < utf8.size()) {
        if (end < at || (end == at && endBad == 0)) {
            end = at;
            endBad = 0;
            while (end < utf8.size()) {
                if (static_cast<unsigned char>(utf8[end]) < 0x80) {
                    ++end;
                    continue;
                }
                const std::size_t length = WellFormedLength(utf8.substr(end), endBad);
                if (length == 0) break;
                if (length == 4) {  // beyond U+FFFF, where GBK has nothing
                    endBad = 4;
                    break;
                }
                end += length;
            }
        }
        const std::size_t done = at + detail::EncodeGbkPrefix(utf8.substr(at, end - at), result.text);
        if (done == utf8.size()) break;
        // A character GBK lacks, or the bad sequence at the end of the run.
        const std::size_t bad = done < end ? detail::Utf8CharLength(static_cast<unsigned char>(utf8[done])) : endBad;
        if (!lossy) {
            result.badOffset = done;
            return result;
        }
        result.text += kGbkReplacement;
        at = done + bad;
    }
    result.ok = true;
    return result;
}

}  // namespace

Conversion GbkToUtf8(std::string_view gbk) {
    return FromGbk(gbk, false);
}

std::string GbkToUtf8Lossy(std::string_view gbk) {
    return std::move(FromGbk(gbk, true).text);
}

Conversion Utf8ToGbk(std::string_view utf8) {
    return ToGbk(utf8, false);
}

std::string Utf8ToGbkLossy(std::string_view utf8) {
    return std::move(ToGbk(utf8, true).text);
}

}  // namespace korvex::text
