// `merge` on the command line.
#include <CLI/CLI.hpp>

#include <memory>

#include <korvex/platform/FileSystem.h>

#include "Merge.h"
#include "ReplaceFile.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// --update: OLD rewritten in place, its former contents kept as OLD~, as
// msgmerge -U --backup=simple keeps them.
void BackUp(const std::string& old) {
    // Saved as every file is, so that a power cut leaves the former backup
    // or this one, whole.
    const std::string backup = old + "~";
    korvex::Failure copyFailure;
    try {
        WriteReplacing(backup, [&](const std::string& newFile) {
            const korvex::Status copied = korvex::platform::Files().Copy(old, newFile, true);
            if (!copied) copyFailure = copied.failure();
            return copied.ok();
        });
    } catch (const InputError&) {
        if (copyFailure.reason.empty() && copyFailure.code == 0) throw;
        throw FileCallError(backup, "cannot keep the old file", copyFailure, "nothing written");
    }
}

}  // namespace

void RegisterMerge(CLI::App& tool, Invocation& invocation) {
    // Owned by the callback, which the subcommand keeps.
    const auto options = std::make_shared<MergeOptions>();
    const auto update = std::make_shared<bool>(false);
    CLI::App* command = tool.add_subcommand(
        "merge",
        "Carry a dictionary's translations over to a new version's keys, proposing the closest old translation\n"
        "for an edited key, as msgmerge does (OUT: .po, .txt text, .img image, - standard output as PO)");
    command->add_option("OLD", options->old, "Dictionary whose translations are carried over")->required();
    command
        ->add_option("KEYS", options->keys,
                     "The new version's English texts: a dictionary, a PO or POT file, or a UTF-8 list, a key a line\n"
                     "(told by content; - standard input)")
        ->required();
    command->add_option("OUT", options->out, "Merged file to write (with --update: none, OLD is rewritten)");
    command->add_flag("--no-fuzzy", options->noFuzzy, "Propose nothing for a key OLD lacks");
    command->add_flag("--keep-obsolete", options->keepObsolete,
                      "Keep OLD's entries whose keys KEYS lacks (in a PO, as #~ entries)");
    command->add_flag("--update,-U", *update, "Rewrite OLD in place, keeping its former contents as OLD~");
    OnParsed(*command, invocation, [options, update](const Context& context) {
        if (*update && !options->out.empty()) throw CLI::ValidationError("--update", "takes no OUT: OLD is rewritten");
        if (!*update && options->out.empty()) throw CLI::RequiredError("OUT");
        if (*update) {
            options->out = options->old;
            RefuseOverwritingInput(options->out, {options->keys});
            BackUp(options->old);
        } else {
            RefuseOverwritingInput(options->out, {options->old, options->keys},
                                   "merge --update OLD KEYS rewrites OLD in place, keeping OLD~");
        }
        return RunMerge(context, *options);
    });
}

}  // namespace korvex::tvhdict
