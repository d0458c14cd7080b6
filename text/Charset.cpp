// The charset names read the same on every target.
#include <string>

#include <korvex/text/Charset.h>

#include "Backend.h"

namespace korvex::text {

namespace detail {

// Only ASCII letters are folded, and by hand, so the locale has no say: "gb_18030" gives
// "GB18030".
std::string CanonicalCharset(std::string_view charset) {
    std::string name;
    name.reserve(charset.size());
    for (char c : charset) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != '-' && c != '_') name += c;
    }
    return name;
}

}  // namespace detail

// Compares canonical names, so "euc-cn" and "EUC_CN" both match EUCCN; GB18030 is not listed and
// goes to the general converter.
bool IsGbkCharset(std::string_view charset) {
    const std::string name = detail::CanonicalCharset(charset);
    return name == "GBK" || name == "CP936" || name == "GB2312" || name == "EUCCN" || name == "MS936" ||
           name == "WINDOWS936";
}

Conversion CharsetToUtf8(std::string_view bytes, std::string_view charset) {
    Conversion result;
    if (IsGbkCharset(charset)) {
        result.text.reserve(bytes.size() + bytes.size() / 2);
        const std::size_t done = detail::DecodeGbkPrefix(bytes, result.text);
        result.ok = done == bytes.size();
        // The decoder stops at the first bad sequence, so a short count is that sequence's offset;
        // the text before it stays in the result.
        result.badOffset = result.ok ? 0 : done;
        return result;
    }
    return detail::ConvertToUtf8(bytes, detail::CanonicalCharset(charset), charset);
}

}  // namespace korvex::text
