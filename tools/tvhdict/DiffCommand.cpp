// `diff` on the command line.
#include <CLI/CLI.hpp>

#include <memory>

#include "DictDiff.h"
#include "Subcommand.h"

namespace korvex::tvhdict {

void RegisterDiff(CLI::App& tool, Invocation& invocation) {
    // CLI11 writes the parsed paths and the flag into this object after RegisterDiff has returned,
    // so the callback shares its ownership.
    const auto options = std::make_shared<DiffOptions>();
    CLI::App* command = tool.add_subcommand(
        "diff", "Compare two dictionaries' entries by key: added, removed, changed (Chinese text or remark);\n"
                "exit 0 when the same, 1 when they differ");
    command->add_option("OLD", options->old, "Dictionary file")->required();
    command->add_option("NEW", options->now, "Dictionary file")->required();
    command->add_flag("--stat", options->stat, "Print only the counts");
    // The callback reads the options when it runs, not when it is registered, since they are still
    // empty at this point.
    OnParsed(*command, invocation, [options](const Context& context) { return RunDiff(context, *options); });
}

}  // namespace korvex::tvhdict
