// Paths between the host's text (the ANSI code page on Windows, as the A
// calls and the user's messages take it) and std::filesystem, which the
// module discovery walks with.
#pragma once

#include <filesystem>
#include <string>

namespace korvex::host {

// The path as the file layer opens it (on POSIX its backslashes are
// separators, as for the command). On Windows `given` is converted by the
// ANSI code page: the library's own narrow conversion does not use it.
std::filesystem::path NativePath(const std::string& given);

// The inverse (on Windows a character the code page lacks becomes '?').
std::string PathText(const std::filesystem::path& path);

}  // namespace korvex::host
