// What the host does once its command line is read: an undo, a dry run, or
// the module's command with the guards around it. Each returns the host's
// exit status.
#pragma once

#include "guard/GuardedOverwrite.h"
#include "host/HostOptions.h"
#include "host/ModuleDiscovery.h"

namespace korvex::host {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// `brennvart undo LOG [--last K]`.
int RunUndo(const HostOptions& options);

// `--dry-run`: what the command would do, and nothing done.
int RunDryRun(const korvex::guard::OverwriteArguments& arguments, const HostOptions& options, bool utf8);

// The module's command on the six texts as parsed, with the guards that
// `options` ask for around it.
int RunModule(const FoundCommand& found, const korvex::guard::OverwriteArguments& arguments, const HostOptions& options,
              bool utf8);

}  // namespace korvex::host
