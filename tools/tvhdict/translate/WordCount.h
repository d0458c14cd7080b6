// English words, counted for `stats`.
#pragma once

#include <cstddef>
#include <string_view>

namespace korvex::tvhdict {

// Words of a UTF-8 text as translate-toolkit's pocount counts them, step
// for step, so that the two agree on every catalogue:
//   1. a <br> tag (<br/>, <br />; lower case) becomes a line break;
//   2. markup tags are removed: <name attr="v" ...> (name of letters,
//      digits, '_', '.', ':'; attributes only as name=quoted value), and
//      </name>; anything else with angle brackets stays text
//      (<start-point>);
//   3. a '.' between two characters that are not digits is replaced, with
//      them, by a blank (user.email is two words, "..." none);
//   4. the rest is split at blanks, each part stripped of punctuation at
//      both ends, and every part that keeps a character is a word.
// A byte that is not UTF-8 counts as a character of a word.
size_t CountWords(std::string_view utf8);

}  // namespace korvex::tvhdict
