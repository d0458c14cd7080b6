// The command line as Windows gives it, UTF-16, turned into the bytes the
// rest of the tool works with: GBK, the dictionary's encoding.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvex::tvhdict {

// Each argument in GBK, converted strictly (through UTF-8). Throws
// InputError naming the argument by its position (1 for the first after
// the program's name) and the first character it cannot convert: "argument
// 3: U+1F600 has no GBK form", or a lone surrogate.
std::vector<std::string> ArgumentsAsGbk(const std::vector<std::u16string_view>& arguments);

}  // namespace korvex::tvhdict
