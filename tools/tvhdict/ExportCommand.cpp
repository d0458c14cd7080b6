// `export`: entries out to a PO or CSV file, converted from the
// dictionary's GBK to their UTF-8.
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
#include "LineBreaks.h"
#include "ReplaceFile.h"
#include "SourceLines.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

enum class ExchangeKind { Po, Csv };

struct ExportOptions {
    std::string file;
    // Empty means that OUT's name decides, which KindOf settles.
    std::optional<ExchangeKind> to;
    std::string out;
#ifdef _WIN32
    // Excel, which Windows users open a CSV with, reads one without it in
    // the ANSI code page.
    bool byteOrderMark = true;
#else
    bool byteOrderMark = false;
#endif
};

// The size test keeps the subtraction from wrapping for a short name. Matching is case-sensitive,
// so "A.CSV" is not taken for a CSV file.
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Without --to, OUT's name tells the format, as import's IN does.
ExchangeKind KindOf(const ExportOptions& options) {
    // An explicit --to returns before the name is looked at, which is what lets a PO or CSV go out
    // under a .txt or .img name.
    if (options.to) return *options.to;
    const std::string& out = options.out;
    if (EndsWith(out, ".po") || EndsWith(out, ".pot")) return ExchangeKind::Po;
    if (EndsWith(out, ".csv")) return ExchangeKind::Csv;
    if (EndsWith(out, ".txt") || EndsWith(out, ".img")) {
        throw InputError(Where(out) + "a dictionary's name (.txt, .img): export writes PO or CSV, convert writes "
                                      "dictionaries; give --to po|csv to write one under this name anyway");
    }
    throw InputError(Where(out) + "cannot tell the format from the name (.po or .csv); give --to po|csv");
}

// An entry msgfmt --check will refuse, since its key and text disagree on
// an edge line break; the PO holds them as they are, and says so.
std::string DisagreeingEdges(const std::vector<ExchangeEntry>& entries, const LoadedDict& loaded, bool utf8) {
    std::string lines;
    RecordPlaces places(loaded);
    for (size_t i = 0; i < entries.size(); ++i) {
        // A cheap filter: with no line break in either text there is nothing to disagree on, so
        // most of the work below is skipped for plain entries.
        if (!HasLineBreak(entries[i].english) && !HasLineBreak(entries[i].chinese)) continue;
        if (!EdgeBreaksDisagree(SwapLineBreaks(entries[i].english), SwapLineBreaks(entries[i].chinese))) continue;
        // Entry i is taken to be the dictionary's record i, so this depends on EntriesInUtf8
        // giving one entry per record, in record order. The stored key is quoted because Quoted
        // expects GBK, not the UTF-8 in entries.
        const StringDictEntry& entry = loaded.dict->entries[i];
        lines += places.Of(static_cast<uint32_t>(i)) + Quoted(TextOf(entry.eng, entry.engLen), utf8) +
                 ": key and text disagree on a line break at an edge; written as they are, which msgfmt --check "
                 "refuses\n";
    }
    return lines;
}

int RunExport(const Context& context, const ExportOptions& options) {
    // The format and the overwrite check come before the load, so a name that tells no format
    // fails without reading the dictionary.
    const ExchangeKind kind = KindOf(options);
    RefuseOverwritingInput(options.out, {options.file});
    const LoadedDict loaded = LoadDict(options.file);
    const std::vector<ExchangeEntry> entries = EntriesInUtf8(loaded);
    WriteReplacing(options.out, [&](const std::string& newFile) {
        try {
            if (kind == ExchangeKind::Po) {
                WritePo(newFile, entries);
            } else {
                WriteCsv(newFile, entries, options.byteOrderMark);
            }
        } catch (const ExchangeError& error) {
            // Named after the file it will become.
            const std::string named = error.path() == newFile ? options.out : std::string();
            throw InputError(AsInputError(error, named).what() + std::string("; nothing written"));
        }
        return true;
    }, korvex::text::Charset::Utf8);
    // Runs after WriteReplacing has returned, so the lines do not appear for an export that threw.
    // CSV output gets no such report.
    if (kind == ExchangeKind::Po) Print(DisagreeingEdges(entries, loaded, context.modes.utf8Out));
    return 0;
}

}  // namespace

void RegisterExport(CLI::App& tool, Invocation& invocation) {
    static const std::map<std::string, ExchangeKind> kKinds = {{"po", ExchangeKind::Po}, {"csv", ExchangeKind::Csv}};
    auto options = std::make_shared<ExportOptions>();
    CLI::App* command = tool.add_subcommand("export", "Write the entries as a gettext PO or a CSV file (UTF-8)");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_option("OUT", options->out, "PO or CSV file to write (- standard output)")->required();
    command->add_option("--to", options->to, "Format of OUT: po or csv (default: told by OUT's name, .po or .csv)")
        ->transform(CLI::CheckedTransformer(kKinds))
        ->option_text(FormatChoices(kKinds));
    // make_shared value-initializes the pair, so both marks start false and the defaults hold when
    // neither flag is given.
    auto marks = std::make_shared<std::pair<bool, bool>>();  // --bom, --no-bom
    CLI::Option* bom = command->add_flag("--bom", marks->first,
                                         "CSV: begin with a UTF-8 byte order mark, for Excel (default on Windows)");
    // The exclusion means that at most one mark can be set, so the order of the two assignments in
    // the callback does not matter.
    CLI::Option* noBom = command->add_flag("--no-bom", marks->second, "CSV: no byte order mark")->excludes(bom);
    OnParsed(*command, invocation, [options, marks, bom, noBom](const Context& context) {
        // Checked in the callback because the kind may come from OUT's name, which is known only
        // after parsing. For example, --bom with out.po is refused, while --bom with out.po and
        // --to csv passes.
        if ((bom->count() > 0 || noBom->count() > 0) && KindOf(*options) == ExchangeKind::Po) {
            throw CLI::ValidationError(bom->count() > 0 ? "--bom" : "--no-bom", "only CSV files take a byte order mark");
        }
        // Without either flag byteOrderMark keeps its default, which differs by platform.
        if (marks->first) options->byteOrderMark = true;
        if (marks->second) options->byteOrderMark = false;
        return RunExport(context, *options);
    });
}

}  // namespace korvex::tvhdict
