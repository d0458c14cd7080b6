// `brennvart undo LOG [--last K]`: puts back what the overwrites recorded in
// an undo log changed, newest first.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

// Undoes the `last` newest records still in effect (0: all of them). Checks
// the whole log, and every record against the file as the newer undos leave
// it, before it changes anything; a record whose file no longer holds the
// bytes it wrote (nor the old ones) stops the undo with nothing changed.
// Each record undone is marked in the log, so an interrupted undo can be run
// again. Returns the host's exit status: 0 done, 1 refused or failed.
int UndoFromLog(const std::string& logPath, uint64_t last, std::ostream& out, std::ostream& messages);
