// The guards' facts in the host's words: what a guarded overwrite or an
// undo found, as the user reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "guard/DryRun.h"
#include "guard/GuardFailure.h"
#include "guard/GuardedOverwrite.h"
#include "guard/Undo.h"

namespace korvex::host {

// What a guard's lower layer found, as one clause ("cannot read the undo
// log LOG").
std::string DescribeGuardFailure(const korvex::guard::GuardFailure& failure);

// "PATH cannot be opened: REASON" for the first of the source and the new
// data that the command's own call cannot open (held by another program,
// a path too long for it); empty when it can open both, or one is missing.
std::string WhyUnopened(const korvex::guard::OverwriteArguments& arguments);

// The dry run's ranges, guards and bytes, in ASCII lines; `logPath` is the
// undo log asked for.
std::string DryRunDetails(const korvex::guard::DryRunReport& report, const korvex::guard::OverwriteArguments& arguments,
                          const std::string& logPath);

// One message line of a guarded overwrite, "brennvart: ...\n". Written
// piece by piece: a stream that runs out of memory drops text, it throws
// nothing.
void SayOverwriteFact(std::ostream& messages, const korvex::guard::OverwriteFact& fact,
                      const korvex::guard::OverwriteArguments& arguments, const std::string& logPath);

// The guarded overwrite, its facts said to `messages` in the order they
// happened.
korvex::guard::OverwriteResult RunGuardedOverwrite(const korvex::guard::OverwriteArguments& arguments,
                                           const korvex::guard::OverwriteGuards& guards,
                                           const std::function<bool()>& runCommand, std::ostream& messages);

// The undo, with a line on `out` for each record taken back and its
// findings on `messages`.
korvex::guard::UndoResult RunUndoFromLog(const std::string& logPath, uint64_t last, std::ostream& out,
                                 std::ostream& messages, const korvex::guard::LockWait& lockWait = korvex::guard::LockWait());

}  // namespace korvex::host
