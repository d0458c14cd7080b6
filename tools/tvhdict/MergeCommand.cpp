// `merge` on the command line.
#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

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
    // The callback given to WriteReplacing can only answer true or false, so the copy's own
    // failure is kept out here, where the handler can still report its reason and code.
    korvex::Failure copyFailure;
    try {
        WriteReplacing(backup, [&](const std::string& newFile) {
            const korvex::Status copied = korvex::platform::Files().Copy(old, newFile, true);
            if (!copied) copyFailure = copied.failure();
            return copied.ok();
        });
    } catch (const InputError&) {
        // Neither a reason nor a code was recorded, so the copy is not known to have failed and
        // the InputError goes on unchanged. Otherwise it is replaced by one that names the backup
        // file and the copy's failure.
        if (copyFailure.reason.empty() && copyFailure.code == 0) throw;
        throw FileCallError(backup, "cannot keep the old file", copyFailure, "nothing written");
    }
}

}  // namespace

// CLI11 fills the options while it parses; the callback reads them afterwards, so all checks that
// weigh one argument against another are made there.
void RegisterMerge(CLI::App& tool, Invocation& invocation) {
    // Owned by the callback, which the subcommand keeps.
    const auto options = std::make_shared<MergeOptions>();
    // Not part of MergeOptions: RunMerge learns of --update only through an out equal to old and a
    // backUp that is set.
    const auto update = std::make_shared<bool>(false);
    CLI::App* command = tool.add_subcommand(
        "merge",
        "Carry a translator's PO file, or a dictionary's translations, over to a new version's keys, proposing the\n"
        "closest old translation for an edited key, as msgmerge --previous does (OUT: .po, .txt text, .img image,\n"
        "- standard output as PO; a PO as OLD merges to a PO)");
    command->add_option("OLD", options->old, "PO file or dictionary whose translations are carried over (told by content)")
        ->required();
    command
        ->add_option("KEYS", options->keys,
                     "The new version's English texts: a dictionary, a PO or POT file, or a UTF-8 list, a key a line\n"
                     "(told by content; - standard input)")
        ->required();
    command->add_option("OUT", options->out, "Merged file to write (with --update: none, OLD is rewritten)");
    command->add_flag("--no-fuzzy", options->noFuzzy, "Propose nothing for a key OLD lacks");
    command->add_flag("--keep-obsolete", options->keepObsolete,
                      "Keep OLD's entries whose keys KEYS lacks (in a PO, as #~ entries)");
    command->add_option("--compendium,-C", options->compendia,
                        "A PO file or dictionary of other translations to take from, as msgmerge -C (repeatable;\n"
                        "with a PO as OLD)")
        // One file per --compendium, so that OLD and KEYS are not taken too.
        ->allow_extra_args(false)
        ->option_text("FILE");
    command->add_flag("--update,-U", *update, "Rewrite OLD in place, keeping its former contents as OLD~");
    OnParsed(*command, invocation, [options, update](const Context& context) {
        // OUT is needed exactly when --update is absent, which required() cannot express. The pair
        // is checked here instead and refused with CLI11's own errors, as a wrong command line.
        if (*update && !options->out.empty()) throw CLI::ValidationError("--update", "takes no OUT: OLD is rewritten");
        if (!*update && options->out.empty()) throw CLI::RequiredError("OUT");
        if (*update) {
            options->out = options->old;
            // OLD is left out of this list because it is the output on purpose; KEYS and the
            // compendia are still checked against it.
            std::vector<std::string> inputs = options->compendia;
            inputs.push_back(options->keys);
            RefuseOverwritingInput(options->out, inputs);
            // Only stored here. The merge calls it right before it rewrites OLD, so a merge that
            // fails earlier, or finds nothing to change, leaves a former OLD~ alone. The closure
            // holds its own copy of the path.
            options->backUp = [old = options->old] { BackUp(old); };
        } else {
            std::vector<std::string> inputs = options->compendia;
            inputs.push_back(options->old);
            inputs.push_back(options->keys);
            RefuseOverwritingInput(options->out, inputs,
                                   "merge --update OLD KEYS rewrites OLD in place, keeping OLD~");
        }
        return RunMerge(context, *options);
    });
}

}  // namespace korvex::tvhdict
