// `diff` on the command line.
#include <CLI/CLI.hpp>

#include <memory>

#include "tools/tvhdict/DictDiff.h"
#include "tools/tvhdict/TranslatorCommands.h"

namespace tvhdict {

void RegisterDiffCommand(CLI::App& app, SubcommandRun& run) {
    const auto options = std::make_shared<DiffOptions>();
    CLI::App* command = app.add_subcommand(
        "diff", "Compare two dictionaries' entries by key: added, removed, changed (Chinese text or remark);\n"
                "exit 0 when the same, 1 when they differ");
    command->add_option("OLD", options->old, "Dictionary file")->required();
    command->add_option("NEW", options->now, "Dictionary file")->required();
    command->add_flag("--stat", options->stat, "Print only the counts");
    command->callback([options, &run] { run = [options](const Context& context) { return RunDiff(context, *options); }; });
}

}  // namespace tvhdict
