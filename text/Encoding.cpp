// The rules both targets share: how long a bad sequence is, the strict and
// the lossy policy, and the ASCII that needs no converter. The converters
// of each target (posix/, windows/) convert up to the first bad sequence.
#include <korvex/text/Encoding.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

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

// `ascii` bytes at the start are ASCII, and not all of them.
Conversion FromGbk(std::string_view gbk, std::size_t ascii, bool lossy) {
    Conversion result;
    result.text.reserve(gbk.size() + gbk.size() / 2 + 16);
    result.text.append(gbk.data(), ascii);
    std::size_t at = ascii;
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

// `ascii` bytes at the start are ASCII, and not all of them.
Conversion ToGbk(std::string_view utf8, std::size_t ascii, bool lossy) {
    Conversion result;
    result.text.reserve(utf8.size() + 16);
    result.text.append(utf8.data(), ascii);
    std::size_t at = ascii;
    while (at < utf8.size()) {
        at += detail::EncodeGbkPrefix(utf8.substr(at), result.text);
        if (at == utf8.size()) break;
        if (!lossy) {
            result.badOffset = at;
            return result;
        }
        // A character GBK lacks (all beyond U+FFFF among them), or an
        // ill-formed part.
        result.text += kGbkReplacement;
        std::size_t bad = 0;
        const std::size_t length = detail::WellFormedLength(utf8.substr(at), bad);
        at += length != 0 ? length : bad;
    }
    result.ok = true;
    return result;
}

}  // namespace

// Each returns ASCII as it is, at once: most keys and much else are ASCII.

Conversion GbkToUtf8(std::string_view gbk) {
    const std::size_t ascii = AsciiPrefix(gbk);
    if (ascii == gbk.size()) return Conversion{true, std::string(gbk), 0};
    return FromGbk(gbk, ascii, false);
}

std::string GbkToUtf8Lossy(std::string_view gbk) {
    const std::size_t ascii = AsciiPrefix(gbk);
    if (ascii == gbk.size()) return std::string(gbk);
    return std::move(FromGbk(gbk, ascii, true).text);
}

Conversion Utf8ToGbk(std::string_view utf8) {
    const std::size_t ascii = AsciiPrefix(utf8);
    if (ascii == utf8.size()) return Conversion{true, std::string(utf8), 0};
    return ToGbk(utf8, ascii, false);
}

std::string Utf8ToGbkLossy(std::string_view utf8) {
    const std::size_t ascii = AsciiPrefix(utf8);
    if (ascii == utf8.size()) return std::string(utf8);
    return std::move(ToGbk(utf8, ascii, true).text);
}

Conversion Utf16ToGbk(std::u16string_view utf16) {
    // Through UTF-8, remembering where each character came from, so that
    // a refusal is reported in the caller's units.
    std::string utf8;
    utf8.reserve(utf16.size() * 3);
    std::vector<std::pair<std::size_t, std::size_t>> starts;  // UTF-8 offset, UTF-16 offset
    starts.reserve(utf16.size());
    std::size_t lone = utf16.size();
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const std::size_t start = i;
        char32_t c = utf16[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            lone = start;
            break;
        }
        starts.emplace_back(utf8.size(), start);
        detail::AppendUtf8(c, utf8);
    }
    Conversion result = Utf8ToGbk(utf8);
    if (!result.ok) {
        // badOffset is where one of the characters above starts.
        const auto at = std::lower_bound(starts.begin(), starts.end(), std::make_pair(result.badOffset, std::size_t{0}));
        result.badOffset = at->second;
    } else if (lone != utf16.size()) {
        result.ok = false;
        result.badOffset = lone;
    }
    return result;
}

}  // namespace korvex::text
