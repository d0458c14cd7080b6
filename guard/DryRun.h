// What `brennvart --dry-run 8112 ...` finds: the command's outcome, its
// ranges, the guards' checks and the bytes before and after, with nothing
// written. The host puts it in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <korvex/command/OverwritePlan.h>

#include "guard/GuardFailure.h"
#include "guard/GuardFiles.h"
#include "guard/GuardedOverwrite.h"

namespace korvex::guard {

struct DryRunReport {
    // The check that would stop the guarded run before the command; the
    // checks after it were not made.
    enum class Refusal {
        kNone,
        kLogNotAppendable,   // `logFailure`
        kSizesUncertain,
        kSourceNotLocated,
        kBackupNotRegular,   // at `backupPath`
        kBackupExists,       // at `backupPath`, and --force-backup not given
        kNewDataUnreadable,  // the undo record could not take the new bytes' checksum
    };
    enum class Backup { kNotAsked, kNoSource, kWouldCopy };
    // The bytes of the range, before and after, at most 16 of each per view;
    // -1 where the file has no byte.
    struct ByteView {
        uint64_t at = 0;
        std::vector<int> before;
        std::vector<int> after;
    };

    std::vector<ByteView> views;  // ranges over 32 bytes: their two ends only (`elided`)
    std::string outcome;  // the command's own outcome text (GBK), as it would print it; empty when it would not run
    std::string backupPath;
    korvex::command::OverwritePlan plan;   // the command's sizes, ranges and verdict
    // `obstacle`, `backup`, `recorded`, `newDataReadable`, `sourceExists` and
    // `sourceReadOnly`
    // are found only when the ranges fit and no earlier check refused.
    files::WriteObstacle obstacle;  // what keeps the source from being written
    // Why the command could not open a file whose size it asked for (held
    // by another program, a path too long for its call); nothing when the
    // file is missing or opened.
    std::optional<korvex::Failure> sourceUnopened;
    std::optional<korvex::Failure> newDataUnopened;
    GuardFailure logFailure;
    Refusal refusal = Refusal::kNone;
    Backup backup = Backup::kNotAsked;
    bool wouldComplete = false;
    bool recorded = false;  // an undo record would be made
    bool newDataReadable = false;
    bool sourceExists = false;
    bool sourceReadOnly = false;  // the command would take that mark off
    bool elided = false;
};

// Opens files only to read them; creates and changes none.
DryRunReport DescribeDryRun(const OverwriteArguments& arguments, const OverwriteGuards& guards);

}  // namespace korvex::guard
