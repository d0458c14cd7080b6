// `brennvart undo LOG [--last K]`: puts back what the overwrites recorded in
// an undo log changed, newest first.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "guard/LogLock.h"

namespace guard {

enum class UndoResult {
    kUndone,         // every record chosen is taken back
    kNothingToUndo,  // no record in effect
    kRefused,        // the log, or a file, is not as its records say: nothing was changed
    kBroken,         // a write failed midway: what is done is marked, and a rerun finishes it
    kLogBusy,        // another host kept the log locked too long: nothing was changed
};

// Undoes the `last` newest records still in effect (0: all of them), under
// the log's lock. Checks the whole log, and every record against the file
// as the newer undos leave it, before it changes anything: a marked record
// whose file no longer holds the bytes it wrote (nor the old ones) stops the
// undo with nothing changed. A record without a mark (an overwrite that
// never finished) is rolled back whatever its range holds, if it is still
// the same file, of a size the overwrite could have left. Each record
// undone is marked in the log, so an interrupted undo can be run again.
UndoResult UndoFromLog(const std::string& logPath, uint64_t last, std::ostream& out, std::ostream& messages,
                       const LockWait& lockWait = LockWait());

}  // namespace guard
