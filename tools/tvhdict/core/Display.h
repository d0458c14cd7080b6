// Dictionary texts (GBK bytes) shown in the tool's one-line messages and
// listings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvex::tvhdict {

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

// The encoding of everything the tool writes on standard output and error
// in this run, so that a line never mixes two: UTF-8 or GBK (the default).
// Set once, when the subcommand's text modes are known.
void SetOutputUtf8(bool utf8);
bool OutputUtf8();

// File names as given: on Windows in GBK (the command line's UTF-16,
// converted); elsewhere the locale's bytes, UTF-8 in a UTF-8 locale. A
// name that is not valid UTF-8 is taken as GBK, the encoding of the names
// this tool's users have.
//   ShownName (ToolError.h): in the output's encoding; a character GBK
//     lacks becomes '?', a byte that is no GBK character U+FFFD.
//   NameAsUtf8: always UTF-8, for JSON.
std::string NameAsUtf8(const std::string& name);

}  // namespace korvex::tvhdict
