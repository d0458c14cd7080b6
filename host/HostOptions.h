// The host's command line: its options, then either a command number and
// the command's arguments, or `undo LOG [--last K]`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <korvex/text/Output.h>

#include "guard/GuardedOverwrite.h"

namespace korvex::host {

struct HostOptions {
    korvex::text::OutputMode mode = korvex::text::OutputMode::Automatic;
    bool help = false;
    bool version = false;  // --version ends the parse: nothing after it counts
    bool dryRun = false;
    korvex::guard::OverwriteGuards guards;
    bool undo = false;
    std::string undoLog;     // the log that `undo` reads
    uint64_t undoLast = 0;   // 0: every record
    std::vector<std::string> command;  // the number and its arguments
};

// False, with a one-line `error`, for a usage error.
bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

}  // namespace korvex::host
