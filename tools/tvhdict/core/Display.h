// Dictionary texts (GBK bytes) shown in the tool's one-line messages and
// listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tvhdict {

// An entry's text by its stored length; a null text is the empty one.
inline std::string_view TextOf(const char* text, uint32_t length) {
    return text != nullptr ? std::string_view(text, length) : std::string_view();
}

// The text as UTF-8 (bytes that are not GBK as U+FFFD) or as it is stored.
std::string Shown(std::string_view gbk, bool utf8);

// As Shown, in single quotes, with line breaks and tabs written as \r \n \t
// so that a message stays on one line.
std::string Quoted(std::string_view gbk, bool utf8);

// As Quoted, for a text already in the encoding it is shown in.
std::string QuotedAsIs(std::string_view text);

}  // namespace tvhdict
