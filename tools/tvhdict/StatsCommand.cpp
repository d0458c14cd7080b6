// `stats` on the command line.
#include <CLI/CLI.hpp>

#include <memory>

#include "Stats.h"
#include "Subcommand.h"

namespace korvex::tvhdict {

void RegisterStats(CLI::App& tool, Invocation& invocation) {
    // CLI11 writes into these options while parsing, after this function has returned. The shared
    // pointer, copied into the callback below, keeps them alive until then, where a local struct
    // would be gone.
    const auto options = std::make_shared<StatsOptions>();
    CLI::App* command = tool.add_subcommand(
        "stats", "Entries, translated and untranslated ones, and their English words, per dictionary and in total");
    // Being required, an empty list stops the parse and never reaches RunStats.
    command->add_option("FILE", options->files, "Dictionary files, or PO/POT files (told by name or content; - standard input)")->required();
    command->add_flag("--json", options->json,
                      "A JSON list of objects: file, entries, translated, fuzzy, untranslated, source_words,\n"
                      "translated_words, chinese_characters");
    OnParsed(*command, invocation, [options](const Context& context) { return RunStats(context, *options); });
}

}  // namespace korvex::tvhdict
