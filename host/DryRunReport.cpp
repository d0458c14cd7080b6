/*
 * Turns the result of a dry run into text of several lines, touching no file but to ask why one
 * cannot be opened. The two files are described first in every case; then come the checks that can
 * end the report, in order: a refusal, ranges that do not fit, unreadable new data, an obstacle to
 * writing. When none of them applies, the text goes on with what would be written, the notes on
 * backup and undo log, and the bytes before and after.
 */
#include <korvex/fileio/FileRange.h>

#include "host/HexText.h"
#include "host/GuardMessages.h"

using korvex::command::OverwritePlan;
using korvex::command::OverwriteVerdict;
using korvex::fileio::kFileRangeFailure;

namespace korvex::host {

namespace {

using korvex::guard::DryRunReport;

// A negative entry stands for a place without a byte and is shown as two dots, which keeps the
// columns of two dumps in step: {77, -1, 0} gives "4D .. 00".
std::string HexBytes(const std::vector<int>& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size(); ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        if (i > 0) text += ' ';
        if (bytes[i] < 0) {
            text += "..";
        } else {
            text += kDigits[(bytes[i] >> 4) & 0xF];
            text += kDigits[bytes[i] & 0xF];
        }
    }
    return text;
}

// The size doubles as the sign of success: kFileRangeFailure there means that no size is known,
// and the reason is added when there is one. `count` is signed, and a negative one is written as a
// minus sign before the hex text of its magnitude.
std::string DescribeFile(const char* label, const std::string& path, uint64_t sizeQuery,
                         const std::optional<korvex::Failure>& unopened, uint64_t offset, int64_t count) {
    std::string line = std::string(label) + path;
    if (sizeQuery != kFileRangeFailure) {
        line += ", " + std::to_string(sizeQuery) + " bytes";
    } else if (unopened) {
        line += " (cannot be opened: " + unopened->reason + ")";
    } else {
        line += " (cannot be opened)";
    }
    line += "; range at " + HexText(offset) + ", ";
    line += count < 0 ? "-" + HexText(static_cast<uint64_t>(-count)) : HexText(static_cast<uint64_t>(count));
    return line + " bytes\n";
}

// Gives a clause without a line end; the caller adds that the command would not run.
std::string Refusal(const DryRunReport& report, const korvex::guard::OverwriteArguments& arguments) {
    switch (report.refusal) {
        case DryRunReport::Refusal::kNone:
            return std::string();
        case DryRunReport::Refusal::kLogNotAppendable:
            return "undo log: " + DescribeGuardFailure(report.logFailure);
        case DryRunReport::Refusal::kSizesUncertain:
            // This looks at the files again, after the dry run. If both can be opened by now, no
            // reason comes back and the general sentence is used.
            if (std::string unopened = WhyUnopened(arguments); !unopened.empty()) return unopened;
            return "cannot tell the sizes of " + arguments.sourcePath + " and " + arguments.newDataPath + " for certain";
        case DryRunReport::Refusal::kSourceNotLocated:
            return "cannot tell where " + arguments.sourcePath + " lies";
        case DryRunReport::Refusal::kBackupNotRegular:
            return "backup:   " + report.backupPath + " exists and is not a regular file";
        case DryRunReport::Refusal::kBackupExists:
            return "backup:   " + report.backupPath + " exists already";
        case DryRunReport::Refusal::kNewDataUnreadable:
            return "cannot read the new data in " + arguments.newDataPath;
    }
    // Reached for no listed refusal; it gives a value outside the enumeration a defined result.
    return std::string();
}

std::string Obstacle(const korvex::guard::files::WriteObstacle& obstacle, const std::string& path) {
    using Kind = korvex::guard::files::WriteObstacle::Kind;
    switch (obstacle.kind) {
        case Kind::kNone:
            return std::string();
        case Kind::kFolder:
            return path + " is a folder";
        case Kind::kNoFolder:
            return "no folder " + obstacle.folder + " to create " + path + " in";
        case Kind::kCannotCreate:
            return path + " cannot be created in " + obstacle.folder;
        case Kind::kCannotOpen:
            return path + " cannot be opened for writing: " + (obstacle.system ? obstacle.system->reason : std::string());
    }
    return std::string();
}

}  // namespace

std::string DryRunDetails(const DryRunReport& report, const korvex::guard::OverwriteArguments& arguments,
                          const std::string& logPath) {
    const OverwritePlan& plan = report.plan;
    std::string details = DescribeFile("source:   ", arguments.sourcePath, plan.sourceFileSize, report.sourceUnopened,
                                       plan.sourceOffset, static_cast<int64_t>(plan.sourceSize));
    details += DescribeFile("new data: ", arguments.newDataPath, static_cast<uint64_t>(plan.newFileSize),
                            report.newDataUnopened, static_cast<uint64_t>(plan.newOffset), plan.count);
    if (report.refusal != DryRunReport::Refusal::kNone) return details + Refusal(report, arguments) + ": the command would not run\n";
    if (plan.verdict != OverwriteVerdict::kRangesFit) return details + "nothing would be written\n";

    // Kept apart from `details` because their place differs: an early end puts them before its
    // reason, the full report after the line with N.
    std::string notes;
    if (report.backup == DryRunReport::Backup::kNoSource) {
        notes += "backup:   none, " + arguments.sourcePath + " does not exist yet\n";
    } else if (report.backup == DryRunReport::Backup::kWouldCopy) {
        notes += "backup:   " + arguments.sourcePath + " would be copied to " + report.backupPath + "\n";
    }
    if (report.recorded) notes += "undo log: the old bytes would be recorded in " + logPath + "\n";
    if (!report.newDataReadable) return details + notes + "the new data cannot be read: nothing would be written\n";
    if (report.obstacle.kind != korvex::guard::files::WriteObstacle::Kind::kNone) {
        return details + notes + Obstacle(report.obstacle, arguments.sourcePath) + ": nothing would be written\n";
    }
    const auto count = static_cast<uint64_t>(plan.count);
    details += "N:        " + HexText(count) + " bytes, written over " + arguments.sourcePath + " at " +
               HexText(plan.sourceOffset) + "\n";
    // Nothing is written for N = 0, so nothing is created; the mark goes
    // all the same.
    if (!report.sourceExists && count > 0) details += arguments.sourcePath + " does not exist: would be created\n";
    if (report.sourceReadOnly) details += arguments.sourcePath + " is read-only: its read-only mark would be taken off\n";
    details += notes;
    // Each view gives two lines, the bytes at one address before and after the overwrite.
    for (size_t i = 0; i < report.views.size(); ++i) {
        const DryRunReport::ByteView& view = report.views[i];
        // The dots go between the first view and the second, where bytes were left out.
        if (i == 1 && report.elided) details += "...\n";
        details += "at " + HexText(view.at) + " before: " + HexBytes(view.before) + "\n";
        // The blanks stand for "at " (3 characters) and the address, so an address text of 6
        // characters gives 9. The words " before: " and " after:  " are both 9 long, which puts
        // the two rows of bytes exactly under each other.
        details += std::string(3 + HexText(view.at).size(), ' ') + " after:  " + HexBytes(view.after) + "\n";
    }
    return details;
}

}  // namespace korvex::host
