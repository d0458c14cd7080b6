#include "Arguments.h"

#include <cstdint>
#include <cstdio>

#include <korvex/text/Encoding.h>
#include "ToolError.h"

namespace tvhdict {

namespace {

std::string CodePointName(uint32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

void AppendUtf8(uint32_t c, std::string& out) {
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

// The code points of `text`, each with where its UTF-8 form starts.
struct Decoded {
    std::string utf8;
    std::vector<std::pair<size_t, uint32_t>> starts;
};

Decoded Decode(std::u16string_view text, const std::string& where) {
    Decoded decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            throw InputError(where + "a lone surrogate " + CodePointName(c) + ", not a character");
        }
        decoded.starts.emplace_back(decoded.utf8.size(), c);
        AppendUtf8(c, decoded.utf8);
    }
    return decoded;
}

}  // namespace

std::vector<std::string> ArgumentsAsGbk(const std::vector<std::u16string_view>& arguments) {
    std::vector<std::string> converted;
    converted.reserve(arguments.size());
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string where = "argument " + std::to_string(i + 1) + ": ";
        const Decoded decoded = Decode(arguments[i], where);
        korvex::text::Conversion gbk = korvex::text::Utf8ToGbk(decoded.utf8);
        if (!gbk.ok) {
            // Well-formed UTF-8 of our own making: only a character GBK lacks is refused.
            uint32_t refused = 0;
            for (const auto& [start, codePoint] : decoded.starts) {
                if (start <= gbk.badOffset) refused = codePoint;
            }
            throw InputError(where + CodePointName(refused) + " has no GBK form");
        }
        converted.push_back(std::move(gbk.text));
    }
    return converted;
}

}  // namespace tvhdict
