// The one line a command line CLI11 refused gets, saying what to do instead.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace tvhdict {

// `tool` is the command line as the parse that threw `error` left it.
std::string UsageError(const CLI::App& tool, const CLI::ParseError& error);

// The names nearest to `name` by edit distance (a transposition counts as
// one edit, letter case as none), when they are near enough to be what a
// typing slip made of it; in the order given.
std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& names);

}  // namespace tvhdict
