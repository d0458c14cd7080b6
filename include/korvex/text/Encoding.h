// GBK (code page 936), the encoding of the command's and the dictionary's
// texts, and UTF-8, that of terminals and exchange files.
//
// The character table is code page 936 as Windows converts it: ASCII
// 0x00-0x7F; the byte 0x80 for U+20AC; and every pair of a lead byte
// 0x81-0xFE and a trail byte 0x40-0x7E or 0x80-0xFE, each one character
// (those of the user-defined areas the private-use characters U+E000 to
// U+E864). Every target converts by that one table, byte for byte, and
// writes only characters that read back the same: nothing becomes a
// look-alike, and GBK has nothing beyond U+FFFF.
//
// A bad sequence is what a lossy conversion replaces, once per sequence,
// and what a strict one reports:
//   - GBK: each byte that is part of no character: 0xFF, and a lead byte
//     that no trail byte follows (the byte after it, ASCII or 0xFF, is read
//     on its own).
//   - UTF-8: each maximal part of an ill-formed sequence, as Unicode
//     recommends (a cut or broken character, an overlong form, a surrogate,
//     a stray continuation byte); and a well-formed character that GBK
//     lacks.
//
// The functions throw std::bad_alloc, and std::runtime_error when the system
// has no GBK converter (on POSIX, iconv without glibc's GBK module).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvex::text {

// The outcome of a strict conversion.
struct Conversion {
    bool ok = false;
    // All of the input converted when ok; otherwise the conversion of the
    // bytes before badOffset.
    std::string text;
    // When not ok, where the first bad sequence starts in the input.
    std::size_t badOffset = 0;
};

// U+FFFD, which lossy GBK to UTF-8 puts for each bad sequence.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// What lossy UTF-8 to GBK puts for each bad sequence. GBK has no
// replacement character; '?' (0x3F) is ASCII and below the trail bytes, so
// it never pairs with the byte before it into a two-byte character, and it
// is what Windows itself writes for a character that code page 936 lacks.
// It cannot be told from a '?' of the text: the strict conversion can.
inline constexpr char kGbkReplacement = '?';

Conversion GbkToUtf8(std::string_view gbk);
std::string GbkToUtf8Lossy(std::string_view gbk);

Conversion Utf8ToGbk(std::string_view utf8);
std::string Utf8ToGbkLossy(std::string_view utf8);

// UTF-16, as Windows hands over a command line, to GBK; strict. badOffset
// counts UTF-16 code units: it is where a lone surrogate or a character
// that GBK lacks starts.
Conversion Utf16ToGbk(std::u16string_view utf16);

}  // namespace korvex::text
