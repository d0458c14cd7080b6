// `export` and `import`: entries out to and in from PO and CSV files, with
// the conversion between the dictionary's GBK and their UTF-8.
#include <memory>

#include "tools/tvhdict/Commands.h"
#include "tools/tvhdict/DictEntries.h"
#include "tools/tvhdict/Display.h"
#include "tools/tvhdict/Exchange.h"
#include "tools/tvhdict/ReplaceFile.h"
#include "tools/tvhdict/SortedBuild.h"
#include "tools/tvhdict/SourceLines.h"
#include "tools/tvhdict/ToolError.h"

namespace tvhdict {

namespace {

// The size test comes first because the subtraction would wrap around for a text shorter than the
// suffix. The comparison is exact, so ".PO" does not match ".po".
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Picks the reader by IN's name and turns its ExchangeError into the InputError that the tool
// reports. A name with neither ending falls through to the last throw.
ImportResult ReadEntries(const ImportOptions& options) {
    try {
        if (EndsWith(options.in, ".po")) return ReadPo(options.in, PoReadOptions{options.keepFuzzy});
        if (EndsWith(options.in, ".csv")) return ReadCsv(options.in);
    } catch (const ExchangeError& error) {
        // Its message names the file and line.
        throw InputError(error.what());
    }
    throw InputError(Where(options.in) + "cannot tell the format from the name (.po or .csv)");
}

// An entry after conversion to GBK. It owns its texts, because the build is later given pointers
// to them, and keeps the source line for messages.
struct GbkEntry {
    std::string eng;
    std::string chi;
    std::string remark;
    unsigned line;
};

}  // namespace

int RunExport(const Context&, const ExportOptions& options) {
    const LoadedDict loaded = LoadDict(options.file);
    const std::vector<ExchangeEntry> entries = EntriesInUtf8(loaded);
    // The writers get the name of a new file rather than OUT. A failure leaves the callback as an
    // InputError, with that name replaced by OUT in the message.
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

// Works in stages: read, convert to GBK, build sorted, save. SaveDict is the first step to write
// OUT, so an InputError from an earlier stage leaves it untouched. Notes about entries gather in
// report and are printed after the save.
int RunImport(const Context& context, const ImportOptions& options) {
    const DictFormat format = options.to ? *options.to : FormatFromName(options.out);
    const ImportResult read = ReadEntries(options);

    std::string report;
    for (const std::string& skipped : read.skipped) report.append(options.in).append(": ").append(skipped).append("\n");
    std::vector<GbkEntry> converted;
    converted.reserve(read.entries.size());
    unsigned leftOut = 0;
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
        const char* problem = nullptr;
        if (!eng || !chi || !remark) {
            // Names one field per entry, in the order English, Chinese, remark; an entry whose
            // English and Chinese both fail is reported for its English text.
            problem = !eng ? "English text holds characters GBK cannot hold"
                           : !chi ? "Chinese text holds characters GBK cannot hold" : "remark holds characters GBK cannot hold";
        }
        if (problem == nullptr) {
            // The three optionals are known to hold values here, since problem is null, and they
            // are moved from, so nothing below may read them for this entry.
            converted.push_back(GbkEntry{std::move(*eng), std::move(*chi), std::move(*remark), entry.line});
            continue;
        }
        // Built only for an entry reported: for all of them it would cost a tenth of an import.
        const std::string place = Where(options.in, entry.line) + "entry " + QuotedAsIs(entry.english);
        if (!options.skipUnencodable) {
            throw InputError(place + ": " + problem + "; nothing written (--skip-unencodable leaves such entries out)");
        }
        report += place + ": left out: " + problem + "\n";
        ++leftOut;
    }
    // Reached with an empty file too. The left-out figure adds the reader's skipped entries to
    // those dropped above: 3 entries read and all blank, with 1 skipped by the reader, gives "3
    // read" and "4 left out".
    if (converted.empty()) {
        throw InputError(Where(options.in) + "no entry to import (" + std::to_string(read.entries.size()) +
                         " read, " + std::to_string(read.untranslated) + " untranslated, " +
                         std::to_string(read.skipped.size() + leftOut) + " left out); nothing written");
    }

    std::vector<SourceEntry> sources;
    sources.reserve(converted.size());
    // The entries are taken by reference and converted is not changed afterwards, so the c_str()
    // pointers stay valid through BuildSorted. A copy in the loop would leave them dangling.
    for (const GbkEntry& entry : converted) {
        sources.push_back(SourceEntry{entry.eng.c_str(), entry.chi.c_str(), entry.remark.c_str(),
                                      "line " + std::to_string(entry.line)});
    }
    TVHStringDict dict;
    for (const std::string& change : BuildSorted(sources, dict, context.modes.utf8Out)) {
        report.append(options.in).append(": ").append(change).append("\n");
    }
    SaveDict(dict, options.out, format);
    // Counts what the built dictionary holds, not what was read, so it can be lower than the
    // number of entries in the input.
    report += options.out + ": " + std::to_string(dict.count) + (dict.count == 1 ? " entry" : " entries") +
              " imported from " + options.in;
    if (read.untranslated != 0) report += " (" + std::to_string(read.untranslated) + " untranslated skipped)";
    Print(report + "\n");
    return 0;
}

}  // namespace tvhdict
