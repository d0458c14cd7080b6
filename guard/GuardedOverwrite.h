// Command 8112 with guards around it: a backup of the source and a record in
// an undo log, both made and on disk before the command runs.
#pragma once

#include <korvex/command/OverwritePlan.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guard/LogLock.h"

namespace korvex::guard {

// The command's six texts, as given.
struct OverwriteArguments {
    std::string sourcePath;
    std::string sourceOffset;
    std::string sourceSize;
    std::string newDataPath;
    std::string newOffset;
    std::string newSize;
};

struct OverwriteGuards {
    bool backup = false;
    std::string backupSuffix = ".bak";
    bool forceBackup = false;
    std::string undoLog;  // empty: none
    LockWait lockWait;    // for the undo log
};

enum class OverwriteResult {
    kCompleted,     // the command ran and completed
    kNotCompleted,  // the command ran and ended without completing (its fatal message)
    kNotRun,        // a guard could not be made: the command did not run
    kLogBusy,       // another host kept the undo log locked too long: the command did not run
};

// What a guarded overwrite found or could not do on its way; the host puts
// it in words.
struct OverwriteFact {
    enum class Kind {
        kWroteUnguarded,      // the command wrote although the plan said it would not: no guard was made
        kTornTailDropped,     // `bytes` at the log's end, a record a stopped host was appending, were dropped
        kLogNotLocked,        // the command did not run
        kSizesUncertain,      // the files' sizes are unreadable or changing: the command did not run
        kSourceNotLocated,    // the source's resolved path is not certain: the command did not run
        kNoBackupNoSource,    // the source does not exist yet, so it has no backup; the command runs
        kBackupNotMade,       // the command did not run
        kNewDataUnreadable,   // the command did not run
        kRecordNotWritten,    // the command did not run
        kSourceNotOnDisk,     // after the command: record `record` stays pending
        kMarkNotWritten,      // after the command: record `record` stays pending
    };
    Kind kind = Kind::kWroteUnguarded;
    uint64_t bytes = 0;
    uint64_t record = 0;
    // Where a lower layer's call failed (the log, its lock, the backup): what
    // it found.
    GuardFailure detail;
};

struct OverwriteReport {
    OverwriteResult result = OverwriteResult::kNotRun;
    std::vector<OverwriteFact> facts;  // in the order they happened
    bool outOfMemory = false;          // the guards stopped there, after the facts
};

// Makes the backup and the undo record that `guards` ask for, then calls
// `runCommand` (which runs the module and says whether it completed) and
// marks the record with the outcome, all under the undo log's lock. When a
// guard cannot be made the command does not run. Ranges the command would
// refuse get no guard: the command then changes nothing.
OverwriteReport RunGuardedOverwrite(const OverwriteArguments& arguments, const OverwriteGuards& guards,
                                    const std::function<bool()>& runCommand);

// Two checks of a guarded overwrite before its guards are made, which a dry
// run makes too: that the file layer's sizes (in `plan`) are what the file
// system says, and that the source's resolved path leads to the same file.
bool SizesCertain(const OverwriteArguments& arguments, const korvex::command::OverwritePlan& plan);
bool SourceLocated(const OverwriteArguments& arguments);

}  // namespace korvex::guard
