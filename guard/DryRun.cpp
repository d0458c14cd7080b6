/*
 * Predicts the result of a guarded overwrite by walking through the real run's checks in order and
 * stopping at the first that would end it. One report is filled in along the way, so a run that
 * stops early still carries the plan and whatever was found before the stop. A guard's refusal
 * empties the outcome text, while a failure of the command itself leaves its fatal text there.
 * Only a run that passes every check gets byte views and is marked as one that would complete.
 */
#include "guard/DryRun.h"

#include <korvex/command/OverwritePlan.h>
#include <korvex/command/Texts8112.h>
#include <korvex/fileio/FileRange.h>
#include "guard/GuardFiles.h"
#include "guard/UndoLog.h"

using korvex::command::OverwritePlan;
using korvex::command::OverwriteVerdict;
using korvex::command::PlanOverwrite;
using korvex::fileio::kFileRangeFailure;

namespace korvex::guard {
namespace {

// Ranges up to this size are shown whole; longer ones by their first and
// last bytes.
constexpr uint64_t kShownAtEachEnd = 16;

// Up to 16 bytes of a file at `offset`; -1 where the file has no byte.
std::vector<int> BytesAt(const std::string& path, uint64_t offset, uint64_t count) {
    // The buffer holds 16 bytes, so count must not exceed kShownAtEachEnd; both callers' lengths
    // keep to that.
    unsigned char bytes[kShownAtEachEnd];
    uint32_t got = ReadFileRange(path.c_str(), bytes, static_cast<int64_t>(offset), count);
    // Without this the failure value would pass as a byte count, and the loop would show bytes
    // that were never read.
    if (got == kFileRangeFailure) got = 0;
    std::vector<int> shown;
    for (uint64_t i = 0; i < count; ++i) shown.push_back(i < got ? bytes[i] : -1);
    return shown;
}

const char* Outcome(OverwriteVerdict verdict) {
    switch (verdict) {
        case OverwriteVerdict::kRangesFit: return command::texts8112::kSuccess;
        case OverwriteVerdict::kSourceRangeTooLong: return command::texts8112::kFatalSourceRange;
        case OverwriteVerdict::kNewRangeTooLong: return command::texts8112::kFatalNewRange;
        case OverwriteVerdict::kNewDataTooLarge: return command::texts8112::kFatalNewLarger;
    }
    // Reached only by a value outside the enumerators.
    return command::texts8112::kSuccess;
}

}  // namespace

DryRunReport DescribeDryRun(const OverwriteArguments& arguments, const OverwriteGuards& guards) {
    DryRunReport report;
    // plan refers to the report's own member, so the checks below read the very values the caller
    // receives.
    const OverwritePlan& plan = report.plan =
        PlanOverwrite(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(), arguments.sourceSize.c_str(),
                      arguments.newDataPath.c_str(), arguments.newOffset.c_str(), arguments.newSize.c_str());
    // Set before the checks, so a range that does not fit returns below with its fatal text
    // already in place.
    report.outcome = Outcome(plan.verdict);
    if (plan.sourceFileSize == kFileRangeFailure) {
        report.sourceUnopened = files::WhyCommandCannotOpen(arguments.sourcePath, false);
    }
    if (static_cast<uint64_t>(plan.newFileSize) == kFileRangeFailure) {
        report.newDataUnopened = files::WhyCommandCannotOpen(arguments.newDataPath, false);
    }
    // The real run's steps in its order, each refusing as it would: the
    // guards' checks, the command's range checks, the guards, then the
    // command's read and write.
    const auto refuse = [&](DryRunReport::Refusal refusal) {
        report.refusal = refusal;
        // The command would not run, so the text chosen from the verdict must go.
        report.outcome.clear();
        return report;
    };
    using Refusal = DryRunReport::Refusal;
    const bool guarded = guards.backup || !guards.undoLog.empty();
    if (!guards.undoLog.empty() && !undolog::CheckAppendable(guards.undoLog, report.logFailure)) {
        return refuse(Refusal::kLogNotAppendable);
    }
    // Sizes and location matter only to the guards; with neither backup nor undo log these
    // refusals are skipped.
    if (guarded && !SizesCertain(arguments, plan)) return refuse(Refusal::kSizesUncertain);
    if (plan.verdict != OverwriteVerdict::kRangesFit) return report;

    const uint64_t count = static_cast<uint64_t>(plan.count);
    const std::optional<platform::PathStatus> source = files::StatusOf(arguments.sourcePath);
    report.sourceExists = source && source->kind != platform::PathStatus::Kind::kNone;
    report.sourceReadOnly = report.sourceExists && source->readOnly;
    if (guarded && !SourceLocated(arguments)) return refuse(Refusal::kSourceNotLocated);
    if (guards.backup) {
        report.backupPath = arguments.sourcePath + guards.backupSuffix;
        const std::string& backup = report.backupPath;
        // Tested first: with no source to copy, an existing backup causes no refusal.
        if (!files::FileSize(arguments.sourcePath)) {
            report.backup = DryRunReport::Backup::kNoSource;
        } else if (files::Exists(backup) && !files::FileSize(backup)) {
            return refuse(Refusal::kBackupNotRegular);
        } else if (files::FileSize(backup) && !guards.forceBackup) {
            return refuse(Refusal::kBackupExists);
        } else {
            report.backup = DryRunReport::Backup::kWouldCopy;
        }
    }
    // An empty range still goes through a read of zero bytes, so new data that fails even that is
    // reported as unreadable.
    char none = 0;
    report.newDataReadable =
        count == 0 ? ReadFileRange(arguments.newDataPath.c_str(), &none, plan.newOffset, 0) != kFileRangeFailure
                   : files::ReadRange(arguments.newDataPath, static_cast<uint64_t>(plan.newOffset), count,
                                          [](const char*, size_t) {});
    if (!guards.undoLog.empty()) {
        // The record takes the new bytes' checksum: new data that exists but
        // cannot be read stops the guarded run before the command.
        if (!report.newDataReadable && files::FileSize(arguments.newDataPath)) {
            return refuse(Refusal::kNewDataUnreadable);
        }
        report.recorded = true;
    }
    if (!report.newDataReadable) {
        report.outcome = command::texts8112::kFatalReadFailed;
        return report;
    }
    // An empty range writes nothing, so an unwritable source does not stop it.
    if (count > 0 && !files::WouldOpenForWriting(arguments.sourcePath, report.obstacle)) {
        report.outcome = command::texts8112::kFatalWriteFailed;
        return report;
    }

    const auto view = [&](uint64_t from, uint64_t length) {
        const uint64_t at = plan.sourceOffset + from;
        report.views.push_back({at, BytesAt(arguments.sourcePath, at, length),
                                BytesAt(arguments.newDataPath, static_cast<uint64_t>(plan.newOffset) + from, length)});
    };
    // A count of 20 gives views of 16 and 4 bytes; a count of 0 gives none.
    if (count <= 2 * kShownAtEachEnd) {
        for (uint64_t from = 0; from < count; from += kShownAtEachEnd) {
            view(from, count - from < kShownAtEachEnd ? count - from : kShownAtEachEnd);
        }
    } else {
        view(0, kShownAtEachEnd);
        report.elided = true;
        // For a count of 40 this view starts at 24, leaving out bytes 16 to 23; above 32 bytes the
        // two ends cannot overlap.
        view(count - kShownAtEachEnd, kShownAtEachEnd);
    }
    report.wouldComplete = true;
    return report;
}

}  // namespace korvex::guard
