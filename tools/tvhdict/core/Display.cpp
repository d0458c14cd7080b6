/*
 * Turns file names and GBK dictionary texts into the bytes a message shows. The encoding arrives
 * in two ways: ShownName asks a process-wide flag, while Shown, Quoted and ShownUtf8 take it as an
 * argument. Quoted runs Shown and then QuotedAsIs, so a text is converted first and escaped after.
 */
#include "Display.h"

#include <korvex/text/Encoding.h>
#include <korvex/text/Terminal.h>

#include "Encoding.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

bool g_outputUtf8 = false;

#ifndef _WIN32
// Names in a UTF-8 locale are UTF-8; on Windows they are the ANSI code page's.
bool IsUtf8(std::string_view text) {
    // low and high bound the next trail byte, and some lead bytes narrow them: E0 80 80 is refused
    // because E0 needs at least A0 after it.
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t more = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            more = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        for (size_t i = 1; i <= more; ++i) {
            if (at + i >= text.size()) return false;
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (byte < low || byte > high) return false;
            // The narrowed range holds for the first trail byte only.
            low = 0x80;
            high = 0xBF;
        }
        at += more + 1;
    }
    return true;
}
#endif

std::string NameAsGbk(const std::string& name) {
#ifdef _WIN32
    return name;
#else
    // The locale is asked once, at the first name converted.
    static const bool namesInUtf8 = korvex::text::LocaleIsUtf8();
    // Bytes that are not UTF-8 pass unchanged, being taken as GBK already.
    if (!namesInUtf8 || !IsUtf8(name)) return name;
    return korvex::text::Utf8ToGbkLossy(name);
#endif
}

}  // namespace

void SetOutputUtf8(bool utf8) {
    g_outputUtf8 = utf8;
}

bool OutputUtf8() {
    return g_outputUtf8;
}

std::string NameAsUtf8(const std::string& name) {
#ifndef _WIN32
    if (IsUtf8(name)) return name;
#endif
    return korvex::text::GbkToUtf8Lossy(name);
}

std::string ShownName(const std::string& name) {
    return g_outputUtf8 ? NameAsUtf8(name) : NameAsGbk(name);
}

std::string Shown(std::string_view gbk, bool utf8) {
    return utf8 ? GbkToUtf8Lossy(gbk) : std::string(gbk);
}

std::string Quoted(std::string_view gbk, bool utf8) {
    return QuotedAsIs(Shown(gbk, utf8));
}

std::string ShownUtf8(std::string_view utf8, bool utf8Out) {
    return utf8Out ? std::string(utf8) : korvex::text::Utf8ToGbkLossy(utf8);
}

std::string QuotedAsIs(std::string_view text) {
    // Going byte by byte works for GBK too: its trail bytes start at 0x40, so none looks like a
    // line break or a tab.
    std::string quoted = "'";
    for (char c : text) {
        switch (c) {
            case '\r':
                quoted += "\\r";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace korvex::tvhdict
