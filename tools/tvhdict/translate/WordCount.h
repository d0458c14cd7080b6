// English words, counted for `stats`.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvex::tvhdict {

// Words as translate-toolkit's pocount counts them: runs of text between
// blanks and line breaks, leaving out markup tags ("<b>", "</a>"; a "<br>"
// separates two words) and runs of punctuation alone ("...", "-").
size_t CountWords(std::string_view text);

}  // namespace korvex::tvhdict
