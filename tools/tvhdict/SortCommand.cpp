// `sort`: a dictionary written again in key order, with a report of the keys
// the sorted insertion trimmed and the duplicates it dropped.
#include <memory>
#include <optional>

#include "SortedBuild.h"
#include "SourceLines.h"
#include "Subcommand.h"

namespace korvex::tvhdict {

namespace {

// The format stays empty unless the command line gives one, which leaves the choice to the file
// names in RunSort.
struct SortOptions {
    std::string in;
    std::string out;
    std::optional<DictFormat> to;
};

int RunSort(const Context& context, const SortOptions& options) {
    // An explicit format wins over OUT's name, and that over IN's format: an image sorted to a
    // .txt name becomes text, while a name with no known ending keeps it an image.
    LoadedDict loaded = LoadDict(options.in);
    // Another name keeps the input's format.
    const DictFormat format = options.to ? *options.to : FormatOfName(options.out).value_or(loaded.format);
    // Line numbers exist only in a text file; for an image the pointer stays null and is passed on
    // as such.
    std::unique_ptr<SourceLines> lines;
    if (loaded.format == DictFormat::Text) lines = std::make_unique<SourceLines>(options.in);

    TVHStringDict sorted;
    std::string report;
    for (const std::string& change : BuildSorted(EntriesOf(*loaded.dict, lines.get()), sorted, context.modes.utf8Out)) {
        report.append(options.in).append(": ").append(change).append("\n");
    }
    // OUT may be IN, so this must stay after both readings of IN. The report follows the save, so
    // it is printed only for a file that was written.
    SaveDict(sorted, options.out, format);
    Print(report);
    return 0;
}

}  // namespace

void RegisterSort(CLI::App& tool, Invocation& invocation) {
    auto options = std::make_shared<SortOptions>();
    CLI::App* command = tool.add_subcommand(
        "sort", "Write the entries in key order, so that lookups find each; report trimmed keys and dropped\n"
                "duplicates (OUT: .txt text, .img image, else IN's format)");
    command->add_option("IN", options->in, "Dictionary file")->required();
    command->add_option("OUT", options->out, "Sorted dictionary file (may be IN)")->required();
    AddFormatOption(*command, options->to);
    OnParsed(*command, invocation, [options](const Context& context) { return RunSort(context, *options); });
}

}  // namespace korvex::tvhdict
