/*
 * Converts the UTF-16 arguments to one code page in order and stops at the first character that
 * has no form there. Code page 936 goes through the text layer on all platforms, other pages
 * through the system on Windows. Both ways hand back a Conversion, whose badOffset lets the error
 * text decode the refused character from the original argument.
 */
#include "host/HostArguments.h"

#include <cstdint>
#include <cstdio>

#include <korvex/text/Encoding.h>
#include "platform/Win32.h"

namespace korvex::host {

namespace {

constexpr unsigned kGbkCodePage = 936;

bool IsLead(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsTrail(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The length in code units of the character at `at` (2 for a surrogate pair).
size_t UnitsAt(std::u16string_view text, size_t at) {
    // The bounds test precedes the read of text[at + 1], so a lead surrogate at the very end
    // counts as one unit.
    return IsLead(text[at]) && at + 1 < text.size() && IsTrail(text[at + 1]) ? 2 : 1;
}

uint32_t CodePointAt(std::u16string_view text, size_t at) {
    const uint32_t c = text[at];
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return UnitsAt(text, at) == 2 ? 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00u) : c;
}

#ifdef _WIN32
// Character by character, so that the first one the code page lacks is
// known; the system's best-fit look-alikes are not taken.
korvex::text::Conversion ToCodePage(std::u16string_view text, unsigned codePage) {
    korvex::text::Conversion result;
    // WideCharToMultiByte fails for UTF-8 when given WC_NO_BEST_FIT_CHARS or a `defaulted`
    // pointer, so that page gets its own flag and, below, a null pointer.
    const DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    for (size_t at = 0; at < text.size();) {
        const size_t units = UnitsAt(text, at);
        const auto* wide = reinterpret_cast<const wchar_t*>(text.data() + at);
        char bytes[8];
        BOOL defaulted = FALSE;
        const int length = WideCharToMultiByte(codePage, flags, wide, static_cast<int>(units), bytes, sizeof bytes,
                                               nullptr, codePage == CP_UTF8 ? nullptr : &defaulted);
        // A substituted character still returns a positive length, so `defaulted` is tested too;
        // the last test refuses half a surrogate pair whatever the system made of it.
        if (length <= 0 || defaulted || (units == 1 && (IsLead(text[at]) || IsTrail(text[at])))) {
            result.badOffset = at;
            return result;
        }
        result.text.append(bytes, static_cast<size_t>(length));
        at += units;
    }
    result.ok = true;
    return result;
}
#endif

}  // namespace

// On failure `converted` keeps the arguments done so far, so use it only after true.
bool ArgumentsInCodePage(const std::vector<std::u16string_view>& arguments, unsigned codePage,
                         std::vector<std::string>& converted, std::string& error) {
    converted.clear();
    for (size_t i = 0; i < arguments.size(); ++i) {
#ifdef _WIN32
        korvex::text::Conversion text = codePage == kGbkCodePage ? korvex::text::Utf16ToGbk(arguments[i])
                                                                 : ToCodePage(arguments[i], codePage);
#else
        if (codePage != kGbkCodePage) {
            error = "code page " + std::to_string(codePage) + " is known only on Windows";
            return false;
        }
        korvex::text::Conversion text = korvex::text::Utf16ToGbk(arguments[i]);
#endif
        if (!text.ok) {
            const uint32_t refused = CodePointAt(arguments[i], text.badOffset);
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(refused));
            error = "argument " + std::to_string(i + 1) + ": " +
                    (IsLead(refused) || IsTrail(refused)
                         ? "a lone surrogate " + std::string(name) + ", not a character"
                         : std::string(name) + " has no form in code page " + std::to_string(codePage));
            return false;
        }
        converted.push_back(std::move(text.text));
    }
    return true;
}

}  // namespace korvex::host
