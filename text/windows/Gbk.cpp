// GBK through Windows' code page 936, which is the table itself. Only where
// Windows goes beyond it does this code step in: the byte 0xFF, and U+F8F5,
// which Windows writes as 0xFF but does not read back.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "Backend.h"

namespace korvex::text::detail {

namespace {

constexpr UINT kGbk = 936;

// Windows converts a piece whole or not at all, and does not say where it
// failed. The pieces start small and double while they convert, so that a
// text with many bad sequences costs little more than one without; a piece
// that fails is halved, at a character, down to the character that fails.
// The largest piece keeps the lengths within the API's int.
constexpr std::size_t kFirstPiece = 256;
constexpr std::size_t kLargestPiece = std::size_t{1} << 20;

// The end of the last character of `text` that ends at or before `limit`,
// but at least the end of the first one; 0 if that one is none. Characters
// are measured by `charLength`: the length of the one at the start of a
// text, or 0 when it is none that Windows is to be asked about.
template <typename CharLength>
std::size_t CharacterBoundary(std::string_view text, std::size_t limit, CharLength charLength) {
    std::size_t at = charLength(text);
    while (at != 0 && at < text.size()) {
        const std::size_t length = charLength(text.substr(at));
        if (length == 0 || at + length > limit) break;
        at += length;
    }
    return at;
}

// The bytes of `text` up to the first character that `convert` refuses,
// whose conversions it has appended to `out`.
template <typename CharLength, typename Convert>
std::size_t LongestConvertiblePrefix(std::string_view text, CharLength charLength, Convert convert, std::string& out) {
    std::size_t done = 0;
    std::size_t limit = kFirstPiece;
    while (done < text.size()) {
        const std::string_view rest = text.substr(done);
        const std::size_t length = CharacterBoundary(rest, limit, charLength);
        if (length == 0) break;
        if (convert(rest.substr(0, length), out)) {
            done += length;
            limit = std::min(limit * 2, kLargestPiece);
        } else if (length > charLength(rest)) {
            limit = length / 2;
        } else {
            break;  // its first character fails
        }
    }
    return done;
}

void AppendUtf16(const wchar_t* wide, std::size_t length, std::string& out) {
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char16_t>(wide[i]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const char32_t low = static_cast<char16_t>(wide[i + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(c, out);
    }
}

bool DecodePiece(std::string_view gbk, std::string& out) {
    std::wstring wide(gbk.size(), L'\0');  // no byte makes more than one unit
    const int length = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), static_cast<int>(gbk.size()),
                                           &wide[0], static_cast<int>(wide.size()));
    if (length <= 0) return false;
    AppendUtf16(wide.data(), static_cast<std::size_t>(length), out);
    return true;
}

// `utf8` is well-formed and has nothing beyond U+FFFF.
bool EncodePiece(std::string_view utf8, std::string& out) {
    std::wstring wide;
    wide.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); i += Utf8CharLength(static_cast<unsigned char>(utf8[i]))) {
        wide += static_cast<wchar_t>(ReadUtf8(utf8.substr(i)));
    }
    const std::size_t used = out.size();
    out.resize(used + wide.size() * 2);
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), static_cast<int>(wide.size()),
                                           &out[used], static_cast<int>(wide.size() * 2), nullptr, &usedDefault);
    if (length <= 0 || usedDefault) {
        out.resize(used);
        return false;
    }
    out.resize(used + static_cast<std::size_t>(length));
    return true;
}

}  // namespace

std::size_t DecodeGbkPrefix(std::string_view gbk, std::string& out) {
    // 0xFF is no character, whatever Windows makes of it; nor is a lead byte
    // with no byte after it.
    const auto charLength = [](std::string_view text) -> std::size_t {
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (first == 0xFF) return 0;
        if (!IsGbkLead(first)) return 1;
        return text.size() > 1 ? 2 : 0;
    };
    return LongestConvertiblePrefix(gbk, charLength, DecodePiece, out);
}

std::size_t EncodeGbkPrefix(std::string_view utf8, std::string& out) {
    // Windows is given only well-formed UTF-8 up to U+FFFF (its own reading
    // of the rest is not the one that counts), and not U+F8F5, which it
    // writes as 0xFF.
    const auto charLength = [](std::string_view text) -> std::size_t {
        std::size_t bad = 0;
        const std::size_t length = WellFormedLength(text, bad);
        if (length == 4 || text.substr(0, 3) == "\xEF\xA3\xB5") return 0;
        return length;
    };
    return LongestConvertiblePrefix(utf8, charLength, EncodePiece, out);
}

}  // namespace korvex::text::detail
