// `export`: entries out to a PO or CSV file, converted from the
// dictionary's GBK to their UTF-8.
#include <map>
#include <memory>

#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
#include "LineBreaks.h"
#include "ReplaceFile.h"
#include "SourceLines.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace tvhdict {

namespace {

enum class ExchangeKind { Po, Csv };

struct ExportOptions {
    std::string file;
    ExchangeKind to = ExchangeKind::Po;
    std::string out;
    bool byteOrderMark = false;
};

// An entry msgfmt --check will refuse, since its key and text disagree on
// an edge line break; the PO holds them as they are, and says so.
std::string DisagreeingEdges(const std::vector<ExchangeEntry>& entries, const LoadedDict& loaded, bool utf8) {
    std::string lines;
    RecordPlaces places(loaded);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!HasLineBreak(entries[i].english) && !HasLineBreak(entries[i].chinese)) continue;
        if (!EdgeBreaksDisagree(SwapLineBreaks(entries[i].english), SwapLineBreaks(entries[i].chinese))) continue;
        const StringDictEntry& entry = loaded.dict->entries[i];
        lines += places.Of(static_cast<uint32_t>(i)) + Quoted(TextOf(entry.eng, entry.engLen), utf8) +
                 ": key and text disagree on a line break at an edge; written as they are, which msgfmt --check "
                 "refuses\n";
    }
    return lines;
}

int RunExport(const Context& context, const ExportOptions& options) {
    const LoadedDict loaded = LoadDict(options.file);
    const std::vector<ExchangeEntry> entries = EntriesInUtf8(loaded);
    WriteReplacing(options.out, [&](const std::string& newFile) {
        try {
            if (options.to == ExchangeKind::Po) {
                WritePo(newFile, entries);
            } else {
                WriteCsv(newFile, entries, options.byteOrderMark);
            }
        } catch (const ExchangeError& error) {
            // Named after the file it will become.
            std::string message = error.what();
            for (size_t at; (at = message.find(newFile)) != std::string::npos;) message.replace(at, newFile.size(), options.out);
            throw InputError(message + "; nothing written");
        }
        return true;
    });
    if (options.to == ExchangeKind::Po) Print(DisagreeingEdges(entries, loaded, context.modes.utf8Out));
    return 0;
}

}  // namespace

void RegisterExport(CLI::App& tool, Invocation& invocation) {
    static const std::map<std::string, ExchangeKind> kKinds = {{"po", ExchangeKind::Po}, {"csv", ExchangeKind::Csv}};
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = tool.add_subcommand("export", "Write the entries as a gettext PO or a CSV file (UTF-8)");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_option("OUT", options->out, "PO or CSV file to write")->required();
    command->add_option("--to", options->to, "Format of OUT: po or csv")
        ->required()
        ->transform(CLI::CheckedTransformer(kKinds))
        ->option_text(FormatChoices(kKinds) + " REQUIRED");
    CLI::Option* bom =
        command->add_flag("--bom", options->byteOrderMark, "CSV: begin with a byte order mark (for Excel)");
    OnParsed(*command, invocation, [options, bom](const Context& context) {
        if (options->to == ExchangeKind::Po && bom->count() > 0) {
            throw CLI::ValidationError("--bom", "only CSV files take a byte order mark");
        }
        return RunExport(context, *options);
    });
}

}  // namespace tvhdict
