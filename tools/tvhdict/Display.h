// Dictionary texts (GBK bytes) shown in the tool's one-line messages and
// listings.
#pragma once

#include <string>
#include <string_view>

namespace tvhdict {

// The text as UTF-8 (bytes that are not GBK as U+FFFD) or as it is stored.
std::string Shown(std::string_view gbk, bool utf8);

// As Shown, in single quotes, with line breaks and tabs written as \r \n \t
// so that a message stays on one line.
std::string Quoted(std::string_view gbk, bool utf8);

// As Quoted, for a text already in the encoding it is shown in.
std::string QuotedAsIs(std::string_view text);

}  // namespace tvhdict
