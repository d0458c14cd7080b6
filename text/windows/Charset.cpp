// Other charsets through Windows' code pages, by the names iconv gives
// them. Windows converts a text whole or not at all; only when it refuses
// one is the text walked a character at a time to find where.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Backend.h"

namespace korvex::text::detail {

namespace {

struct CodePage {
    const char* name;  // as CanonicalCharset gives it
    UINT page;
};

constexpr CodePage kCodePages[] = {
    {"UTF8", 65001},     {"GB18030", 54936},  {"BIG5", 950},       {"CP950", 950},      {"BIG5HKSCS", 950},
    {"SHIFTJIS", 932},   {"SJIS", 932},       {"CP932", 932},      {"EUCJP", 20932},    {"EUCKR", 51949},
    {"CP949", 949},      {"UHC", 949},        {"KOI8R", 20866},    {"KOI8U", 21866},    {"ISO88591", 28591},
    {"ISO88592", 28592}, {"ISO88595", 28595}, {"ISO88597", 28597}, {"ISO88599", 28599}, {"ISO885915", 28605},
    {"LATIN1", 28591},   {"CP1250", 1250},    {"CP1251", 1251},    {"CP1252", 1252},    {"CP1253", 1253},
    {"CP1254", 1254},    {"CP1255", 1255},    {"CP1256", 1256},    {"CP1257", 1257},    {"CP1258", 1258},
    {"WINDOWS1250", 1250}, {"WINDOWS1251", 1251}, {"WINDOWS1252", 1252}, {"WINDOWS1253", 1253},
    {"WINDOWS1254", 1254}, {"WINDOWS1255", 1255}, {"WINDOWS1256", 1256}, {"WINDOWS1257", 1257},
    {"WINDOWS1258", 1258}, {"TIS620", 874},      {"CP874", 874},      {"ASCII", 20127},
};

bool Decode(UINT page, std::string_view bytes, std::string& out) {
    if (bytes.empty()) return true;
    std::wstring wide(bytes.size(), L'\0');  // no byte makes more than one unit
    const int length = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           &wide[0], static_cast<int>(wide.size()));
    if (length <= 0) return false;
    for (int i = 0; i < length; ++i) {
        char32_t c = static_cast<char16_t>(wide[static_cast<std::size_t>(i)]);
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length) {
            const char32_t low = static_cast<char16_t>(wide[static_cast<std::size_t>(i) + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(c, out);
    }
    return true;
}

// The length of the character at the start of `text` in `page`.
std::size_t CharLength(UINT page, std::string_view text) {
    const unsigned char first = static_cast<unsigned char>(text[0]);
    if (first < 0x80) return 1;
    if (page == 65001) {
        std::size_t bad = 0;
        const std::size_t length = WellFormedLength(text, bad);
        return length != 0 ? length : 1;
    }
    if (page == 54936) {
        if (text.size() >= 2 && text[1] >= '0' && text[1] <= '9') return 4;
        return 2;
    }
    if (page == 20932 || page == 51949) return 2;
    return IsDBCSLeadByteEx(page, first) ? 2 : 1;
}

}  // namespace

Conversion ConvertToUtf8(std::string_view bytes, const std::string& canonical, std::string_view name) {
    UINT page = 0;
    for (const CodePage& known : kCodePages)
        if (canonical == known.name) page = known.page;
    if (page == 0 || IsValidCodePage(page) == FALSE) throw std::invalid_argument("unknown charset " + std::string(name));
    Conversion result;
    result.text.reserve(bytes.size() + bytes.size() / 2);
    // The API's lengths are ints: large texts go in pieces cut at lines,
    // which start at a character in every charset here.
    constexpr std::size_t kPiece = std::size_t{1} << 24;
    std::size_t done = 0;
    while (done < bytes.size()) {
        std::size_t end = bytes.size();
        if (end - done > kPiece) {
            end = bytes.rfind('\n', done + kPiece);
            end = end == std::string_view::npos || end <= done ? done + kPiece : end + 1;
        }
        const std::string_view piece = bytes.substr(done, end - done);
        if (!Decode(page, piece, result.text)) {
            std::size_t at = 0;
            while (at < piece.size()) {
                const std::size_t length = std::min(CharLength(page, piece.substr(at)), piece.size() - at);
                if (!Decode(page, piece.substr(at, length), result.text)) break;
                at += length;
            }
            result.badOffset = done + at;
            return result;
        }
        done = end;
    }
    result.ok = true;
    return result;
}

}  // namespace korvex::text::detail
