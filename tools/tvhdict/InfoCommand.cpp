// `info`: what a dictionary file holds.
#include <memory>

#include "Checks.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// Registers the `info` subcommand and prints its summary of one dictionary. RunInfo loads the
// file, has SummarizeKeys count the keys that are out of order or repeated, and builds the whole
// text before printing it once. Disorder and duplicates are only reported: the exit status stays
// 0.
int RunInfo(const std::string& file) {
    const LoadedDict loaded = LoadDict(file);
    const TVHStringDict& dict = *loaded.dict;
    const KeyOrderSummary keys = SummarizeKeys(dict);
    std::string text = "file: " + ShownName(file) + "\n";
    text += std::string("format: ") + FormatName(loaded.format) + "\n";
    text += "entries: " + std::to_string(dict.count) + "\n";
    text += "pool bytes: " + std::to_string(loaded.dict->poolDataSize) + "\n";
    text += keys.outOfOrder == 0 ? std::string("keys in ascending order: yes\n")
                                 : "keys in ascending order: no (" + std::to_string(keys.outOfOrder) +
                                       " sort before the key above them; lookups may miss entries)\n";
    text += "duplicate keys: " + std::to_string(keys.duplicates) + "\n";
    Print(text);
    return 0;
}

}  // namespace

void RegisterInfo(CLI::App& tool, Invocation& invocation) {
    // Shared with the callback below, because the parser fills the string in only after this
    // function has returned.
    auto file = std::make_shared<std::string>();
    CLI::App* command = tool.add_subcommand("info", "Format, entries, pool bytes, key order and duplicate keys");
    command->add_option("FILE", *file, "Dictionary file")->required();
    OnParsed(*command, invocation, [file](const Context&) { return RunInfo(*file); });
}

}  // namespace korvex::tvhdict
