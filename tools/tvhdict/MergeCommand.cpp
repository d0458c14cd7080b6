// `merge` on the command line.
#include <CLI/CLI.hpp>

#include <memory>

#include "Merge.h"
#include "Subcommand.h"

namespace tvhdict {

void RegisterMerge(CLI::App& tool, Invocation& invocation) {
    // Owned by the callback, which the subcommand keeps.
    const auto options = std::make_shared<MergeOptions>();
    CLI::App* command = tool.add_subcommand(
        "merge",
        "Carry a dictionary's translations over to a new version's keys, proposing the closest old translation\n"
        "for an edited key, as msgmerge does (OUT: .po, .txt text, .img image)");
    command->add_option("OLD", options->old, "Dictionary whose translations are carried over")->required();
    command
        ->add_option("KEYS", options->keys,
                     "The new version's English texts: a dictionary, a PO or POT file, or a UTF-8 list, a key a line\n"
                     "(told by content)")
        ->required();
    command->add_option("OUT", options->out, "Merged file to write")->required();
    command->add_flag("--no-fuzzy", options->noFuzzy, "Propose nothing for a key OLD lacks");
    command->add_flag("--keep-obsolete", options->keepObsolete,
                      "Keep OLD's entries whose keys KEYS lacks (in a PO, as #~ entries)");
    OnParsed(*command, invocation, [options](const Context& context) { return RunMerge(context, *options); });
}

}  // namespace tvhdict
