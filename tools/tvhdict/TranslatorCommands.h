// The translator's subcommands, `merge`, `diff` and `stats`: each file
// registers its own on the command line.
#pragma once

#include <functional>

namespace CLI {
class App;
}

namespace tvhdict {

struct Context;

// What main() runs once the command line is parsed; a subcommand sets it
// when it is the one given.
using SubcommandRun = std::function<int(const Context&)>;

void RegisterMergeCommand(CLI::App& app, SubcommandRun& run);
void RegisterDiffCommand(CLI::App& app, SubcommandRun& run);
void RegisterStatsCommand(CLI::App& app, SubcommandRun& run);

}  // namespace tvhdict
