// `import`: a dictionary made from a PO or CSV file, converted from its
// UTF-8 to the dictionary's GBK and filled in key order.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <korvex/text/Encoding.h>

#include "CFormat.h"
#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
#include "ExchangeFiles.h"
#include "Input.h"
#include "PoDocument.h"
#include "KeyList.h"
#include "Lint.h"
#include "ReplaceFile.h"
#include "SortedBuild.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

struct ImportOptions {
    std::string in;
    std::string out;
    std::optional<DictFormat> to;
    bool keepFuzzy = false;
    bool keepBadFormats = false;
    bool skipUnencodable = false;
};

constexpr const char* kCannotTell = "cannot tell the format from the name (.po, .csv, or .txt for Excel's Unicode Text)";

// The first character of a UTF-8 text that GBK lacks, as "U+00A9".
std::string FirstUnencodable(std::string_view utf8) {
    const korvex::text::Conversion gbk = korvex::text::Utf8ToGbk(utf8);
    uint32_t code = 0;
    if (!gbk.ok && gbk.badOffset < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[gbk.badOffset]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        code = length == 1 ? lead : lead & (0x7Fu >> length);
        for (size_t i = 1; i < length && gbk.badOffset + i < utf8.size(); ++i) {
            code = code << 6 | (static_cast<unsigned char>(utf8[gbk.badOffset + i]) & 0x3Fu);
        }
    }
    char name[16];
    std::snprintf(name, sizeof(name), "U+%04X", static_cast<unsigned>(code));
    return name;
}

ImportResult ReadEntries(const ImportOptions& options) {
    const std::optional<InputKind> named = KindByName(options.in);
    const bool byName = named == InputKind::Po || named == InputKind::Csv;
    try {
        std::optional<Input> input;
        try {
            // Standard input, with no name to go by, is CSV unless it shows
            // otherwise.
            input.emplace(options.in, options.in == "-" ? InputKind::Csv : InputKind::DictText);
        } catch (const ExchangeError&) {
            if (!byName && options.in != "-") throw InputError(Where(options.in) + kCannotTell);
            throw;
        }
        if (input->kind() == InputKind::Po) {
            // Another charset than UTF-8 is converted here, the lines kept.
            if (std::optional<std::string> utf8 = PoTextInUtf8(input->bytes(), options.in)) {
                const InputText converted(options.in, std::move(*utf8));
                return ReadPo(options.in, converted, PoReadOptions{options.keepFuzzy});
            }
            return ReadPo(options.in, input->text(), PoReadOptions{options.keepFuzzy});
        }
        if (input->kind() == InputKind::Csv) {
            // Excel's "Unicode Text": UTF-16, tab-separated, saved as .txt.
            const std::string_view bytes = input->bytes();
            const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                                     (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
            if (utf16 && named == InputKind::DictText) return ReadUnicodeText(options.in);
            return ReadCsv(options.in, input->text(), GbkToUtf8IfValid);
        }
        // A .txt that shows no kind of its own can only be Excel's Unicode
        // Text, which says what it lacks.
        if (named == InputKind::DictText) return ReadUnicodeText(options.in);
    } catch (const ExchangeError& error) {
        // Its message names the file and line.
        throw AsInputError(error);
    }
    throw InputError(Where(options.in) + kCannotTell);
}

struct GbkEntry {
    std::string eng;
    std::string chi;
    std::string remark;
    unsigned line;
};

int RunImport(const Context& context, const ImportOptions& options) {
    const DictFormat format = options.to ? *options.to : FormatFromName(options.out);
    RefuseOverwritingInput(options.out, {options.in});
    const ImportResult read = ReadEntries(options);

    std::string report;
    for (const std::string& skipped : read.skipped) report.append(ExchangeNote(options.in, skipped)).append("\n");
    std::vector<GbkEntry> converted;
    converted.reserve(read.entries.size());
    unsigned leftOut = 0;
    // A plural entry's first form is checked against msgid_plural, as msgfmt
    // checks it: strictly when the form stands for many numbers (Chinese's
    // one form), else it may leave the number out ("One city").
    std::unordered_map<unsigned, const std::string*> pluralOf;
    for (const auto& [line, plural] : read.plurals) pluralOf.emplace(line, &plural);
    const std::vector<bool> often = lint::OftenForms(read.pluralForms);
    const bool firstFormStrict = !often.empty() && often.front();
    for (const ExchangeEntry& entry : read.entries) {
        std::optional<std::string> eng = Utf8ToGbk(entry.english);
        std::optional<std::string> chi = Utf8ToGbk(entry.chinese);
        std::optional<std::string> remark = Utf8ToGbk(entry.remark);
        // Lookups trim the key they are given, so none finds a blank one:
        // left out like a fuzzy entry, whatever the options.
        if (entry.english.find_first_not_of(' ') == std::string::npos) {
            report += Where(options.in, entry.line) + "entry " + QuotedAsIs(entry.english) +
                      " has a blank English text, left out\n";
            ++leftOut;
            continue;
        }
        // As msgfmt --check: an entry flagged c-format whose formats disagree
        // would make printf read what was never passed.
        if (entry.cFormat && !entry.chinese.empty()) {
            const auto plural = entry.line != 0 ? pluralOf.find(entry.line) : pluralOf.end();
            const std::vector<std::string> faults =
                plural != pluralOf.end() ? lint::CheckFlaggedFormat(*plural->second, entry.chinese, firstFormStrict)
                                         : lint::CheckFlaggedFormat(entry.english, entry.chinese);
            if (!faults.empty()) {
                report += Where(options.in, entry.line) + "c-format entry " + QuotedAsIs(entry.english) +
                          (options.keepBadFormats ? ": kept: " : ": left out: ") + faults.front() + "\n";
                if (!options.keepBadFormats) {
                    ++leftOut;
                    continue;
                }
            }
        }
        std::string problem;
        if (!eng || !chi || !remark) {
            problem = !eng   ? "English text holds " + FirstUnencodable(entry.english)
                      : !chi ? "Chinese text holds " + FirstUnencodable(entry.chinese)
                             : "remark holds " + FirstUnencodable(entry.remark);
            problem += ", which GBK cannot hold";
        }
        if (problem.empty()) {
            converted.push_back(GbkEntry{std::move(*eng), std::move(*chi), std::move(*remark), entry.line});
            continue;
        }
        // Built only for an entry reported: for all of them it would cost a tenth of an import.
        const std::string place = Where(options.in, entry.line) + "entry " + QuotedAsIs(entry.english);
        if (!options.skipUnencodable) {
            std::string message = place;
            message += ": " + problem;
            message += "; nothing written (--skip-unencodable leaves such entries out)";
            throw InputError(message);
        }
        report += place;
        report += ": left out: " + problem;
        report += '\n';
        ++leftOut;
    }
    if (converted.empty()) {
        throw InputError(Where(options.in) + "no entry to import (" + std::to_string(read.entries.size()) +
                         " read, " + std::to_string(read.untranslated) + " untranslated, " +
                         std::to_string(read.skipped.size() + leftOut) + " left out); nothing written");
    }

    std::vector<SourceEntry> sources;
    sources.reserve(converted.size());
    for (const GbkEntry& entry : converted) {
        sources.push_back(SourceEntry{entry.eng.c_str(), entry.chi.c_str(), entry.remark.c_str(),
                                      "line " + std::to_string(entry.line)});
    }
    TVHStringDict dict;
    for (const std::string& change : BuildSorted(sources, dict, context.modes.utf8Out)) {
        report.append(Where(options.in)).append(change).append("\n");
    }
    SaveDict(dict, options.out, format);
    report += Where(options.out) + std::to_string(dict.count) + (dict.count == 1 ? " entry" : " entries") +
              " imported from " + ShownName(options.in);
    if (read.untranslated != 0) report += " (" + std::to_string(read.untranslated) + " untranslated skipped)";
    Print(report + "\n");
    return 0;
}

}  // namespace

void RegisterImport(CLI::App& tool, Invocation& invocation) {
    auto options = std::make_shared<ImportOptions>();
    CLI::App* command =
        tool.add_subcommand("import", "Make a dictionary from a .po or .csv file, or Excel's Unicode Text .txt (OUT: .txt text, .img image)");
    command->add_option("IN", options->in, "PO, CSV or Excel Unicode Text file (- standard input, PO or CSV told by content)")->required();
    command->add_option("OUT", options->out, "New dictionary file")->required();
    AddFormatOption(*command, options->to);
    command->add_flag("--keep-fuzzy", options->keepFuzzy, "PO: take fuzzy entries too");
    command->add_flag("--keep-bad-formats", options->keepBadFormats,
                      "PO: take c-format entries whose printf formats disagree too (still listed)");
    command->add_flag("--skip-unencodable", options->skipUnencodable,
                      "Leave out entries GBK cannot hold, and list them, instead of failing");
    OnParsed(*command, invocation, [options](const Context& context) { return RunImport(context, *options); });
}

}  // namespace korvex::tvhdict
