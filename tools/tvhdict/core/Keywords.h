// The text file's keyword lines (<korvex/stringdict/DictFormat.h>) as the
// tool names them in messages.
#pragma once

#include <string_view>

#include <korvex/stringdict/DictFormat.h>

namespace korvex::tvhdict {

// A keyword line without the line breaks around it: "zarvo_res_No." for the
// record marker.
constexpr std::string_view KeywordName(std::string_view line) {
    while (!line.empty() && (line.front() == '\r' || line.front() == '\n')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

}  // namespace korvex::tvhdict
