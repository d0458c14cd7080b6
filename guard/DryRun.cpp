#include "guard/DryRun.h"

#include <cstdio>
#include <optional>

#include <korvex/command/OverwritePlan.h>
#include <korvex/command/Texts8112.h>
#include <korvex/fileio/FileRange.h>
#include "guard/HexText.h"
#include "guard/GuardFiles.h"
#include "guard/UndoLog.h"

namespace korvex::guard {
namespace {

// Ranges up to this size are shown whole; longer ones by their first and
// last bytes.
constexpr uint64_t kShownAtEachEnd = 16;

// Up to 16 bytes of a file at `offset`, as hex pairs; ".." where the file
// has no byte.
std::string HexBytes(const std::string& path, uint64_t offset, uint64_t count) {
    unsigned char bytes[kShownAtEachEnd];
    uint32_t got = ReadFileRange(path.c_str(), bytes, static_cast<int64_t>(offset), count);
    if (got == kFileRangeFailure) got = 0;
    std::string text;
    for (uint64_t i = 0; i < count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i < got ? "%02X" : "..", bytes[i]);
        text += (i == 0 ? "" : " ") + std::string(pair);
    }
    return text;
}

std::string DescribeFile(const char* label, const std::string& path, uint64_t sizeQuery, uint64_t offset,
                         int64_t count) {
    std::string line = std::string(label) + path;
    line += sizeQuery == kFileRangeFailure ? " (cannot be opened)" : ", " + std::to_string(sizeQuery) + " bytes";
    line += "; range at " + HexText(offset) + ", ";
    line += count < 0 ? "-" + HexText(static_cast<uint64_t>(-count)) : HexText(static_cast<uint64_t>(count));
    return line + " bytes\n";
}

const char* Outcome(OverwriteVerdict verdict) {
    switch (verdict) {
        case OverwriteVerdict::kRangesFit: return texts8112::kSuccess;
        case OverwriteVerdict::kSourceRangeTooLong: return texts8112::kFatalSourceRange;
        case OverwriteVerdict::kNewRangeTooLong: return texts8112::kFatalNewRange;
        case OverwriteVerdict::kNewDataTooLarge: return texts8112::kFatalNewLarger;
    }
    return texts8112::kSuccess;
}

}  // namespace

DryRunReport DescribeDryRun(const OverwriteArguments& arguments, const OverwriteGuards& guards) {
    const OverwritePlan plan =
        PlanOverwrite(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(), arguments.sourceSize.c_str(),
                      arguments.newDataPath.c_str(), arguments.newOffset.c_str(), arguments.newSize.c_str());
    DryRunReport report;
    report.outcome = Outcome(plan.verdict);
    std::string& details = report.details;
    details += DescribeFile("source:   ", arguments.sourcePath, plan.sourceFileSize, plan.sourceOffset,
                            static_cast<int64_t>(plan.sourceSize));
    details += DescribeFile("new data: ", arguments.newDataPath, static_cast<uint64_t>(plan.newFileSize),
                            static_cast<uint64_t>(plan.newOffset), plan.count);
    // The real run's steps in its order, each refusing as it would: the
    // guards' checks, the command's range checks, the guards, then the
    // command's read and write.
    const auto refuse = [&](const std::string& why) {
        details += why + ": the command would not run\n";
        report.outcome.clear();
        return report;
    };
    const bool guarded = guards.backup || !guards.undoLog.empty();
    std::string error;
    if (!guards.undoLog.empty() && !undolog::CheckAppendable(guards.undoLog, error)) return refuse("undo log: " + error);
    if (guarded && !SizesCertain(arguments, plan)) {
        return refuse("cannot tell the sizes of " + arguments.sourcePath + " and " + arguments.newDataPath +
                      " for certain");
    }
    if (plan.verdict != OverwriteVerdict::kRangesFit) {
        details += "nothing would be written\n";
        return report;
    }

    const uint64_t count = static_cast<uint64_t>(plan.count);
    const bool sourceExists = files::Exists(arguments.sourcePath);
    std::string notes;
    if (guarded && !SourceLocated(arguments)) return refuse("cannot tell where " + arguments.sourcePath + " lies");
    if (guards.backup) {
        const std::string backup = arguments.sourcePath + guards.backupSuffix;
        if (!files::FileSize(arguments.sourcePath)) {
            notes += "backup:   none, " + arguments.sourcePath + " does not exist yet\n";
        } else if (files::Exists(backup) && !files::FileSize(backup)) {
            return refuse("backup:   " + backup + " exists and is not a regular file");
        } else if (files::FileSize(backup) && !guards.forceBackup) {
            return refuse("backup:   " + backup + " exists already");
        } else {
            notes += "backup:   " + arguments.sourcePath + " would be copied to " + backup + "\n";
        }
    }
    char none = 0;
    const bool newDataReadable =
        count == 0 ? ReadFileRange(arguments.newDataPath.c_str(), &none, plan.newOffset, 0) != kFileRangeFailure
                   : files::ReadRange(arguments.newDataPath, static_cast<uint64_t>(plan.newOffset), count,
                                          [](const char*, size_t) {});
    if (!guards.undoLog.empty()) {
        // The record takes the new bytes' checksum: new data that exists but
        // cannot be read stops the guarded run before the command.
        if (!newDataReadable && files::FileSize(arguments.newDataPath)) {
            return refuse("cannot read the new data in " + arguments.newDataPath);
        }
        notes += "undo log: the old bytes would be recorded in " + guards.undoLog + "\n";
    }
    if (!newDataReadable) {
        report.outcome = texts8112::kFatalReadFailed;
        details += notes + "the new data cannot be read: nothing would be written\n";
        return report;
    }
    std::string why;
    if (count > 0 && !files::WouldOpenForWriting(arguments.sourcePath, why)) {
        report.outcome = texts8112::kFatalWriteFailed;
        details += notes + why + ": nothing would be written\n";
        return report;
    }
    details += "N:        " + HexText(count) + " bytes, written over " + arguments.sourcePath + " at " +
               HexText(plan.sourceOffset) + "\n";
    if (!sourceExists) details += arguments.sourcePath + " does not exist: would be created\n";
    details += notes;

    const auto view = [&](uint64_t from, uint64_t length) {
        const uint64_t at = plan.sourceOffset + from;
        details += "at " + HexText(at) + " before: " + HexBytes(arguments.sourcePath, at, length) + "\n";
        details += std::string(3 + HexText(at).size(), ' ') + " after:  " +
                   HexBytes(arguments.newDataPath, static_cast<uint64_t>(plan.newOffset) + from, length) + "\n";
    };
    if (count <= 2 * kShownAtEachEnd) {
        for (uint64_t from = 0; from < count; from += kShownAtEachEnd) {
            view(from, count - from < kShownAtEachEnd ? count - from : kShownAtEachEnd);
        }
    } else {
        view(0, kShownAtEachEnd);
        details += "...\n";
        view(count - kShownAtEachEnd, kShownAtEachEnd);
    }
    report.wouldComplete = true;
    return report;
}

}  // namespace korvex::guard
