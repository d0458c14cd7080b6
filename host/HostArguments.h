// The host's arguments on Windows: read as the UTF-16 command line has them
// and given on in the ANSI code page, the bytes the module's and the
// guards' A calls take as file names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvex::host {

// Every argument in code page `codePage` (936 through the text layer's own
// table; another only on Windows, through the system). False at the first
// character the code page lacks, or a lone surrogate, with `error` naming
// it and the argument's 1-based place: "argument 2: U+B9AC has no form in
// code page 936".
bool ArgumentsInCodePage(const std::vector<std::u16string_view>& arguments, unsigned codePage,
                         std::vector<std::string>& converted, std::string& error);

}  // namespace korvex::host
