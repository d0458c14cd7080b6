// `add`: an entry added through AddEntryA, saved in the file's own format.
#include <cstdio>
#include <memory>
#include <new>

#include "Display.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// Filled in by the command-line parser; remark stays empty when its argument is left out, as only
// the other three are required.
struct AddOptions {
    std::string file;
    std::string eng;
    std::string chi;
    std::string remark;
};

int RunAdd(const Context& context, const AddOptions& options) {
    const std::string eng = context.FromUser(options.eng, "the English text");
    const std::string chi = context.FromUser(options.chi, "the Chinese text");
    const std::string remark = context.FromUser(options.remark, "the remark");
    LoadedDict loaded = LoadDict(options.file);
    // A reference into loaded, which must therefore live until the save is done.
    TVHStringDict& dict = *loaded.dict;
    const uint32_t before = dict.count;
    if (dict.AddEntryA(eng.c_str(), chi.c_str(), remark.c_str()) == nullptr) throw std::bad_alloc();
    // A key already in the dictionary shows only in the count: 5 entries before and 5 after mean
    // nothing was added, so the file is left untouched and the command returns 1.
    if (dict.count == before) {
        Complain(Where(options.file) + "key " + Quoted(eng, context.modes.utf8Out) +
                 " is already there; nothing written (set changes an entry)");
        return 1;
    }
    SaveDict(dict, options.file, loaded.format);
    return 0;
}

}  // namespace

void RegisterAdd(CLI::App& tool, Invocation& invocation) {
    // The parser keeps references to these fields and the callback runs after this function has
    // returned, so the lambda's copy of the shared pointer keeps them alive.
    auto options = std::make_shared<AddOptions>();
    CLI::App* command = tool.add_subcommand("add", "Add an entry in key order and save the file in its format");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_option("ENG", options->eng, "English key")->required();
    command->add_option("CHI", options->chi, "Chinese text")->required();
    command->add_option("REMARK", options->remark, "Remark");
    OnParsed(*command, invocation, [options](const Context& context) { return RunAdd(context, *options); });
}

}  // namespace korvex::tvhdict
