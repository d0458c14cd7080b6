// Command 8112 with guards around it: a backup of the source and a record in
// an undo log, both made and on disk before the command runs.
#pragma once

#include <korvex/command/OverwritePlan.h>

#include <functional>
#include <ostream>
#include <string>

#include "guard/LogLock.h"

namespace guard {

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

// Makes the backup and the undo record that `guards` ask for, then calls
// `runCommand` (which runs the module and says whether it completed) and
// marks the record with the outcome, all under the undo log's lock. When a
// guard cannot be made the command does not run. Messages go to `messages`.
// Ranges the command would refuse get no guard: the command then changes
// nothing.
OverwriteResult RunGuardedOverwrite(const OverwriteArguments& arguments, const OverwriteGuards& guards,
                                    const std::function<bool()>& runCommand, std::ostream& messages);

// Two checks of a guarded overwrite before its guards are made, which a dry
// run makes too: that the file layer's sizes (in `plan`) are what the file
// system says, and that the source's resolved path leads to the same file.
bool SizesCertain(const OverwriteArguments& arguments, const OverwritePlan& plan);
bool SourceLocated(const OverwriteArguments& arguments);

}  // namespace guard
