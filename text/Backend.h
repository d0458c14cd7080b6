// What each target's converter provides to the shared conversion code, and
// the byte-level helpers both use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <korvex/text/Encoding.h>

namespace korvex::text::detail {

// Appends the UTF-8 for the characters at the start of `gbk`, which starts
// at a character, up to its end or the first bad sequence; returns the
// number of bytes converted.
std::size_t DecodeGbkPrefix(std::string_view gbk, std::string& out);

// The same the other way: stops at the first sequence that is not a
// well-formed UTF-8 character that GBK has.
std::size_t EncodeGbkPrefix(std::string_view utf8, std::string& out);

// A charset's name in upper case without '-' and '_' ("GB18030", "BIG5").
std::string CanonicalCharset(std::string_view charset);

// Any other charset than GBK to UTF-8, strictly: `canonical` is the name
// as CanonicalCharset gives it, `name` as the file gave it. Throws
// std::invalid_argument for a charset the system does not know.
Conversion ConvertToUtf8(std::string_view bytes, const std::string& canonical, std::string_view name);

inline bool IsGbkLead(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xFE;
}

// The length of the well-formed UTF-8 character at the start of the
// non-empty `utf8`, or 0 with `bad` set to the length of the maximal
// ill-formed part there.
inline std::size_t WellFormedLength(std::string_view utf8, std::size_t& bad) {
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

// The length of the well-formed UTF-8 character that starts with `lead`.
inline std::size_t Utf8CharLength(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point of the well-formed UTF-8 character at the start of `utf8`.
inline char32_t ReadUtf8(std::string_view utf8) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
    switch (Utf8CharLength(static_cast<unsigned char>(utf8[0]))) {
    case 1: return byte(0);
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    }
}

inline void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace korvex::text::detail
