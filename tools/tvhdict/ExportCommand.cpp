// `export`: entries out to a PO or CSV file, converted from the
// dictionary's GBK to their UTF-8.
#include <map>
#include <memory>

#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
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

int RunExport(const ExportOptions& options) {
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
    OnParsed(*command, invocation, [options, bom](const Context&) {
        if (options->to == ExchangeKind::Po && bom->count() > 0) {
            throw CLI::ValidationError("--bom", "only CSV files take a byte order mark");
        }
        return RunExport(*options);
    });
}

}  // namespace tvhdict
