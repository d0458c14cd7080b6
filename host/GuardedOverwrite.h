// Command 8112 with the host's guards around it: a backup of the source and
// a record in an undo log, both made and on disk before the command runs.
#pragma once

#include <functional>
#include <ostream>
#include <string>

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
};

// Makes the backup and the undo record that `guards` ask for, then calls
// `runCommand` (which runs the module and says whether it completed) and
// marks the record with the outcome. When a guard cannot be made the
// command does not run. Returns the host's exit status (0 completed, 1 not);
// messages go to `messages`. Ranges the command would refuse get no guard:
// the command then changes nothing.
int RunGuardedOverwrite(const OverwriteArguments& arguments, const OverwriteGuards& guards,
                        const std::function<bool()>& runCommand, std::ostream& messages);
