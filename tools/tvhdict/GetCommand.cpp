// `get`: keys' texts, or every entry under a key prefix.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>

#include "Display.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

using stringdict::kNotFound;

struct GetOptions {
    std::string file;
    std::vector<std::string> keys;
    std::optional<std::string> prefix;
    bool remark = false;
};

// Each field is converted separately and the tabs are added afterwards. Tabs or line breaks inside
// a text are not escaped here, unlike in Quoted.
std::string Line(const Context& context, const StringDictEntry& entry, bool withKey, bool withRemark) {
    std::string line;
    if (withKey) line += context.ToUser(TextOf(entry.eng, entry.engLen)) + "\t";
    line += context.ToUser(TextOf(entry.chi, entry.chiLen));
    if (withRemark) line += "\t" + context.ToUser(TextOf(entry.remark, entry.remarkLen));
    return line + "\n";
}

// The entries whose keys begin with `prefix`: the index search gives the
// first key not before it, and they all follow from there in key order.
int ListPrefix(const Context& context, TVHStringDict& dict, const std::string& file, const std::string& prefix,
               bool withRemark) {
    std::string listing;
    // Needs the dictionary's entries in key order: the loop below stops at the first key that does
    // not match, so a match further on would not be listed.
    uint32_t at = dict.FindIndexA(prefix.c_str());
    // The index search trims the prefix it is given; so does this.
    const std::string trimmed = TrimSpaces(std::string(prefix).data(), 0, nullptr);
    for (; at != kNotFound && at < dict.count; ++at) {
        const StringDictEntry& entry = dict.entries[at];
        // A null key ends the listing as a mismatch does. If trimming leaves nothing, strncmp
        // compares zero bytes and returns 0, so every entry from the found index on matches until
        // a null key.
        if (entry.eng == nullptr || std::strncmp(entry.eng, trimmed.c_str(), trimmed.size()) != 0) break;
        listing += Line(context, entry, true, withRemark);
    }
    Print(listing);
    if (!listing.empty()) return 0;
    Complain(Where(file) + "no key begins with " + Quoted(trimmed, context.modes.utf8Out));
    return 1;
}

int RunGet(const Context& context, const GetOptions& options) {
    std::vector<std::string> keys;
    // Keys and prefix are converted before the file is loaded, so a text that cannot be converted
    // throws before any output.
    for (const std::string& key : options.keys) keys.push_back(context.FromUser(key, "key '" + key + "'"));
    const std::string prefix = options.prefix ? context.FromUser(*options.prefix, "the prefix") : std::string();
    // Tests whether the option was given, not its text, so --prefix "" is accepted.
    if (keys.empty() && !options.prefix) throw InputError("get: give a KEY or --prefix TEXT");

    LoadedDict loaded = LoadDict(options.file);
    TVHStringDict& dict = *loaded.dict;
    int status = 0;
    std::string found;
    for (const std::string& key : keys) {
        const StringDictEntry* entry = dict.FindEntryA(key.c_str());
        if (entry != nullptr) {
            found += Line(context, *entry, false, options.remark);
            continue;
        }
        // Hands over the texts found so far before complaining, then clears them so that they are
        // not printed twice. For keys a, x, b with x missing, a's text is printed, x is reported,
        // b's text follows, and the status is 1.
        Print(found);
        found.clear();
        Complain(Where(options.file) + "no entry for key " + Quoted(key, context.modes.utf8Out));
        status = 1;
    }
    Print(found);
    // A missing key does not stop the prefix listing; either failure sets the status to 1, and a
    // later success does not reset it.
    if (options.prefix && ListPrefix(context, dict, options.file, prefix, options.remark) != 0) status = 1;
    return status;
}

}  // namespace

void RegisterGet(CLI::App& tool, Invocation& invocation) {
    // CLI11 writes into these options after this function has returned; the callback's shared_ptr
    // keeps them alive.
    auto options = std::make_shared<GetOptions>();
    CLI::App* command = tool.add_subcommand("get", "Print each key's Chinese text; exit 1 if a key is missing");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_option("KEY", options->keys, "English keys (blanks around them are ignored)");
    command->add_option("--prefix", options->prefix, "List the entries whose keys start with TEXT (key TAB text)");
    command->add_flag("--remark", options->remark, "Also print each remark, after a TAB");
    OnParsed(*command, invocation, [options](const Context& context) { return RunGet(context, *options); });
}

}  // namespace korvex::tvhdict
