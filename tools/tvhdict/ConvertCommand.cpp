// `convert`: a dictionary written again in the other format.
#include <memory>
#include <optional>

#include "ReplaceFile.h"
#include "Subcommand.h"

namespace korvex::tvhdict {

namespace {

struct ConvertOptions {
    std::string in;
    std::string out;
    std::optional<DictFormat> to;
};

int RunConvert(const ConvertOptions& options) {
    // An explicit format wins over OUT's name, which is consulted just when none was given.
    const DictFormat format = options.to ? *options.to : FormatFromName(options.out);
    // Has to come before SaveDict, which writes to OUT; it also spares loading IN when the two
    // paths are refused.
    RefuseOverwritingInput(options.out, {options.in});
    LoadedDict loaded = LoadDict(options.in);
    SaveDict(*loaded.dict, options.out, format);
    return 0;
}

}  // namespace

void RegisterConvert(CLI::App& tool, Invocation& invocation) {
    // The options and the callback outlive this function: CLI11 stores IN and OUT through
    // references into the object, and the lambda's shared_ptr keeps it alive.
    auto options = std::make_shared<ConvertOptions>();
    CLI::App* command =
        tool.add_subcommand("convert", "Text to image or image to text (OUT: .txt text, .img image)");
    command->add_option("IN", options->in, "Dictionary file")->required();
    command->add_option("OUT", options->out, "New dictionary file")->required();
    AddFormatOption(*command, options->to);
    OnParsed(*command, invocation, [options](const Context&) { return RunConvert(*options); });
}

}  // namespace korvex::tvhdict
