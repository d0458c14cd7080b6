// The one line a command line CLI11 refused gets, saying what to do instead.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace korvex::tvhdict {

// `tool` is the command line as the parse that threw `error` left it. A
// word that is no subcommand gets the subcommands nearest to it; an error in
// a subcommand's arguments points to the subcommand's help.
std::string UsageError(const CLI::App& tool, const CLI::ParseError& error);

}  // namespace korvex::tvhdict
