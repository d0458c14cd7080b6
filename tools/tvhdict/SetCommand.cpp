// `set`: an entry's texts changed through the setters, saved in the file's
// own format.
#include <memory>
#include <optional>

#include <korvex/stringdict/TVHStringDictResults.h>

#include "Display.h"
#include "SortedBuild.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

using stringdict::kKeySortsBefore;

// The optional texts tell an option that was not given, which leaves the field alone, from one
// given as an empty text, which is handed to the setter.
struct SetOptions {
    std::string file;
    std::string key;
    std::optional<std::string> eng;
    std::optional<std::string> chi;
    std::optional<std::string> remark;
};

// Tells whether the entry still sorts strictly between its neighbours, a missing neighbour
// counting as in order. Only these two need comparing, since no other key was changed: with keys
// B, D, F, renaming D to E keeps the order, while renaming it to G fails against F. A key equal to
// a neighbour's counts as out of order.
bool InKeyOrderAt(TVHStringDict& dict, uint32_t index) {
    const char* key = dict.entries[index].eng;
    if (index > 0 && dict.CompareKeys(dict.entries[index - 1].eng, key) != kKeySortsBefore) return false;
    return index + 1 >= dict.count || dict.CompareKeys(key, dict.entries[index + 1].eng) == kKeySortsBefore;
}

// The texts are converted before the dictionary is loaded, and every refusal comes before
// SaveDict, so a failed run leaves the file as it was. A key that is not found gives a message and
// exit code 1; the other refusals throw.
int RunSet(const Context& context, const SetOptions& options) {
    if (!options.eng && !options.chi && !options.remark) throw InputError("set: give --eng, --chi or --remark");
    const std::string key = context.FromUser(options.key, "the key");
    std::optional<std::string> eng;
    if (options.eng) {
        // The buffer ends with this block, so eng, which outlives it, holds a string of its own.
        std::string text = context.FromUser(*options.eng, "the English text");
        // Keys are kept trimmed, as AddEntryA keeps them.
        eng = TrimSpaces(text.data(), 0, nullptr);
    }
    const std::optional<std::string> chi =
        options.chi ? std::optional<std::string>(context.FromUser(*options.chi, "the Chinese text")) : std::nullopt;
    const std::optional<std::string> remark =
        options.remark ? std::optional<std::string>(context.FromUser(*options.remark, "the remark")) : std::nullopt;

    LoadedDict loaded = LoadDict(options.file);
    TVHStringDict& dict = *loaded.dict;
    const StringDictEntry* entry = dict.FindEntryA(key.c_str());
    if (entry == nullptr) {
        Complain(Where(options.file) + "no entry for key " + Quoted(key, context.modes.utf8Out));
        return 1;
    }
    // The setters take an index, which is the entry's distance from the start of the array.
    const uint32_t index = static_cast<uint32_t>(entry - dict.entries);
    if (eng) {
        const StringDictEntry* holder = dict.FindEntryA(eng->c_str());
        // Finding the entry itself is allowed: the new key may be one that the lookup treats as
        // equal to the old. Any other holder would leave two entries under one key.
        if (holder != nullptr && holder != entry) {
            throw InputError(Where(options.file) + "key " + Quoted(*eng, context.modes.utf8Out) +
                             " is already there; nothing written");
        }
        dict.SetEngA(index, eng->c_str());
    }
    if (chi) dict.SetChiA(index, chi->c_str());
    if (remark) dict.SetRemarkA(index, remark->c_str());
    // Without a new key the entry's place cannot have changed, so the file is saved in the order
    // it had, even if other entries are out of order. The neighbours are compared only after a
    // rename.
    if (!eng || InKeyOrderAt(dict, index)) {
        SaveDict(dict, options.file, loaded.format);
        return 0;
    }
    // SetEngA keeps the entry where it was; sorted insertion puts the new
    // key where lookups will look for it.
    TVHStringDict sorted;
    // Built as a second dictionary from all the entries, so a file that was out of order elsewhere
    // is sorted as a whole too, and what the insertion changed is reported.
    std::string report;
    for (const std::string& change : BuildSorted(EntriesOf(dict, nullptr), sorted, context.modes.utf8Out)) {
        report.append(options.file).append(": ").append(change).append("\n");
    }
    SaveDict(sorted, options.file, loaded.format);
    Print(report);
    return 0;
}

}  // namespace

void RegisterSet(CLI::App& tool, Invocation& invocation) {
    auto options = std::make_shared<SetOptions>();
    CLI::App* command = tool.add_subcommand("set", "Change an entry's texts and save the file in its format");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_option("KEY", options->key, "English key of the entry")->required();
    command->add_option("--eng", options->eng, "New English key (the entry moves to its place in key order)");
    command->add_option("--chi", options->chi, "New Chinese text");
    command->add_option("--remark", options->remark, "New remark");
    OnParsed(*command, invocation, [options](const Context& context) { return RunSet(context, *options); });
}

}  // namespace korvex::tvhdict
