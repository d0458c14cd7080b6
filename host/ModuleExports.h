// The names a module file exports, read from the file itself (the ELF
// dynamic symbol table or the PE export directory) without loading it.
#pragma once

#include <string>
#include <vector>

namespace korvex::host {

// Every exported name, in file order; empty when the file is not a module
// that can be read (or exports nothing). Never throws on malformed files.
std::vector<std::string> ListExportedNames(const std::string& fileName);

// The number in an export named korvex_function_<number>_win32_A, or an
// empty string when the name has another shape.
std::string CommandNumberOfExport(const std::string& name);

}  // namespace korvex::host
