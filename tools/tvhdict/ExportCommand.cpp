// `export`: entries out to a PO or CSV file, converted from the
// dictionary's GBK to their UTF-8.
#include <map>
#include <memory>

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

std::vector<ExchangeEntry> ToUtf8(const LoadedDict& loaded) {
    const TVHStringDict& dict = *loaded.dict;
    std::unique_ptr<SourceLines> lines;
    std::vector<ExchangeEntry> entries;
    entries.reserve(dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const char* const texts[3] = {entry.eng, entry.chi, entry.remark};
        const uint32_t lengths[3] = {entry.engLen, entry.chiLen, entry.remarkLen};
        static const char* const kNames[3] = {"English text", "Chinese text", "remark"};
        ExchangeEntry out;
        std::string* const fields[3] = {&out.english, &out.chinese, &out.remark};
        for (int t = 0; t < 3; ++t) {
            std::optional<std::string> utf8 = GbkToUtf8(TextOf(texts[t], lengths[t]));
            if (utf8) {
                *fields[t] = std::move(*utf8);
                continue;
            }
            unsigned line = 0;
            if (loaded.format == DictFormat::Text) {
                if (!lines) lines = std::make_unique<SourceLines>(loaded.fileName);
                line = lines->LineOf(dict, texts[t]);
            }
            throw InputError(Where(loaded.fileName, line) + "record " + std::to_string(i) + ": " + kNames[t] + " of key " +
                             Quoted(TextOf(entry.eng, entry.engLen), true) + " is not valid GBK; nothing written");
        }
        entries.push_back(std::move(out));
    }
    return entries;
}

int RunExport(const ExportOptions& options) {
    const LoadedDict loaded = LoadDict(options.file);
    const std::vector<ExchangeEntry> entries = ToUtf8(loaded);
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
    command->add_option("--to", options->to, "po or csv")->required()->transform(CLI::CheckedTransformer(kKinds));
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
