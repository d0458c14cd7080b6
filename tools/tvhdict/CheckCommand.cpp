// `check`: what is wrong with a dictionary file, by line or record.
#include <memory>

#include "Checks.h"
#include "SourceLines.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// The status follows the problem count: 0 for none, 1 for one or more. A load that stops early
// counts as one more problem, after those found in the records that did load.
int RunCheck(const Context& context, const std::string& file) {
    LoadedDict loaded;
    const bool complete = LoadDictLeniently(file, &loaded);
    std::unique_ptr<SourceLines> lines;
    // For an image the pointer stays null, and FindProblems is given nullptr in place of source
    // lines.
    if (loaded.format == DictFormat::Text) lines = std::make_unique<SourceLines>(file);

    std::string report;
    unsigned problems = 0;
    for (const Finding& finding : FindProblems(*loaded.dict, lines.get(), context.modes.utf8Out)) {
        report += Where(file, finding.line) + "record " + std::to_string(finding.record) + ": " + finding.message + "\n";
        ++problems;
    }
    if (!complete) {
        // Records are numbered from 0, so the count of loaded records is also the number of the
        // one that failed: after records 0, 1 and 2 the message says record 3.
        const uint32_t record = loaded.dict->count;
        report += Where(file, lines->FailedRecordLine(*loaded.dict)) + "record " + std::to_string(record) +
                  ": does not load: " + TextLoadFailure(loaded) +
                  "; the load fails (the records above it were checked)\n";
        ++problems;
    }
    // The report is still empty here when there was no problem, so the assignment discards
    // nothing.
    if (problems == 0) report = Where(file) + "no problems in " + std::to_string(loaded.dict->count) + " entries\n";
    Print(report);
    return problems == 0 ? 0 : 1;
}

}  // namespace

void RegisterCheck(CLI::App& tool, Invocation& invocation) {
    // CLI11 fills this string through a reference after RegisterCheck has returned; the callback's
    // shared_ptr keeps it alive until then.
    auto file = std::make_shared<std::string>();
    CLI::App* command = tool.add_subcommand(
        "check", "List every problem that makes a load fail or a lookup miss, by line (text) or record (image);\n"
                 "exit 1 when there is any");
    command->add_option("FILE", *file, "Dictionary file")->required();
    OnParsed(*command, invocation, [file](const Context& context) { return RunCheck(context, *file); });
}

}  // namespace korvex::tvhdict
