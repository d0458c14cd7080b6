/*
 * Converts the arguments one by one and stops with an InputError at the first one GBK cannot hold.
 * The offset the converter reports is turned back into a whole code point, so that the message
 * names the character and not half of a surrogate pair.
 */
#include "Arguments.h"

#include <cstdint>
#include <cstdio>

#include <korvex/text/Encoding.h>
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

std::string CodePointName(uint32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

// The code point at `at`, a refused place in `text`.
uint32_t CodePointAt(std::u16string_view text, size_t at) {
    const uint32_t c = text[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (text[at + 1] - 0xDC00);
    }
    return c;
}

}  // namespace

std::vector<std::string> ArgumentsAsGbk(const std::vector<std::u16string_view>& arguments) {
    std::vector<std::string> converted;
    converted.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string where = "argument " + std::to_string(i + 1) + ": ";
        korvex::text::Conversion gbk = korvex::text::Utf16ToGbk(arguments[i]);
        if (!gbk.ok) {
            const uint32_t refused = CodePointAt(arguments[i], gbk.badOffset);
            // CodePointAt joins a proper pair, so a value still in this range is half of one
            // standing alone.
            if (refused >= 0xD800 && refused <= 0xDFFF) {
                throw InputError(where + "a lone surrogate " + CodePointName(refused) + ", not a character");
            }
            throw InputError(where + CodePointName(refused) + " has no GBK form");
        }
        converted.push_back(std::move(gbk.text));
    }
    return converted;
}

}  // namespace korvex::tvhdict
