// `info` and `check`: what a dictionary file holds and what is wrong with it.
#include <memory>

#include "tools/tvhdict/Checks.h"
#include "tools/tvhdict/Commands.h"
#include "tools/tvhdict/SourceLines.h"
#include "tools/tvhdict/ToolError.h"

namespace tvhdict {

// Prints what one dictionary file holds, or lists what is wrong with it. RunInfo summarizes a file
// loaded through LoadDict: its format, entries, pool bytes, and keys out of order or repeated.
// RunCheck loads leniently instead, so that the records above one that fails can still be checked,
// and then counts the failure itself as one more problem. Its exit status is 1 when there is a
// problem, so scripts can test it.
int RunInfo(const Context&, const std::string& file) {
    const LoadedDict loaded = LoadDict(file);
    const TVHStringDict& dict = *loaded.dict;
    const KeyOrderSummary keys = SummarizeKeys(dict);
    std::string text = "file: " + file + "\n";
    text += std::string("format: ") + FormatName(loaded.format) + "\n";
    text += "entries: " + std::to_string(dict.count) + "\n";
    text += "pool bytes: " + std::to_string(loaded.dict->poolDataSize) + "\n";
    text += keys.outOfOrder == 0 ? std::string("keys in ascending order: yes\n")
                                 : "keys in ascending order: no (" + std::to_string(keys.outOfOrder) +
                                       " sort before the key above them; lookups may miss entries)\n";
    text += "duplicate keys: " + std::to_string(keys.duplicates) + "\n";
    Print(text);
    return 0;
}

int RunCheck(const Context& context, const std::string& file) {
    LoadedDict loaded;
    const bool complete = LoadDictLeniently(file, &loaded);
    std::unique_ptr<SourceLines> lines;
    // Only the text format has lines to point to; otherwise the pointer stays null, and
    // FindProblems gets that null.
    if (loaded.format == DictFormat::Text) lines = std::make_unique<SourceLines>(file);

    std::string report;
    unsigned problems = 0;
    for (const Finding& finding : FindProblems(*loaded.dict, lines.get(), context.modes.utf8Out)) {
        report += Where(file, finding.line) + "record " + std::to_string(finding.record) + ": " + finding.message + "\n";
        ++problems;
    }
    if (!complete) {
        // The count of loaded records is also the number of the one that failed: with records 0 to
        // 4 loaded, it is 5.
        const uint32_t record = loaded.dict->count;
        report += Where(file, lines->FailedRecordLine(*loaded.dict)) + "record " + std::to_string(record) +
                  ": does not load: " + TextLoadFailure(loaded) +
                  "; the load fails (the records above it were checked)\n";
        ++problems;
    }
    if (problems == 0) report = file + ": no problems in " + std::to_string(loaded.dict->count) + " entries\n";
    Print(report);
    return problems == 0 ? 0 : 1;
}

}  // namespace tvhdict
