// `brennvart undo LOG [--last K]`: puts back what the overwrites recorded in
// an undo log changed, newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "guard/LogLock.h"
#include "guard/UndoLog.h"

namespace korvex::guard {

enum class UndoResult {
    kUndone,         // every record chosen is taken back
    kNothingToUndo,  // no record in effect
    kRefused,        // the log, or a file, is not as its records say: nothing was changed
    kBroken,         // a write failed midway: what is done is marked, and a rerun finishes it
    kLogBusy,        // another host kept the log locked too long: nothing was changed
};

// Why undo will not take a record back: its file is not as the record (and
// the newer records before it) left it.
struct RecordMismatch {
    enum class Kind {
        kUnknown,        // the system could not say whether the file exists
        kGone,           // an unfinished overwrite's file that existed is gone
        kOtherFile,      // another file has its name
        kSizeOutOfRange, // an unfinished overwrite's file has a size it could not have left
        kNotAsLeft,      // its existence or size is not what the patch left
        kBytesChanged,   // the bytes the patch wrote have changed since
    };
    Kind kind = Kind::kUnknown;
    bool exists = false;  // the file as found
    uint64_t size = 0;
};

// One record an undo took back, and how.
struct UndoneRecord {
    enum class How {
        kAlreadyOld,   // the file held its old bytes: only marked
        kNeverMade,    // the file the patch was to create does not exist
        kRemoved,      // the file the patch created is removed
        kRestored,     // the old bytes are written back
    };
    size_t record = 0;  // in UndoReport::records
    How how = How::kRestored;
    bool rolledBack = false;    // an interrupted overwrite, rolled back
    bool markedUndone = false;  // kAlreadyOld: marked undone, not "not applied"
};

// How an undo ended, and what it found on its way. Once the first file is
// changed the report grows no more: running out of memory there would
// otherwise stop an undo that has all it needs.
struct UndoReport {
    UndoResult result = UndoResult::kRefused;
    uint64_t tornTail = 0;  // bytes at the log's end left out: a record a stopped host was appending
    std::vector<undolog::PatchRecord> records;  // the log's patch records, oldest first
    std::vector<UndoneRecord> undone;            // in the order they were taken back
    enum class Stop {
        kNone,
        kLogNotRead,         // the log could not be locked or read; nothing was changed
        kMismatch,           // `mismatch` of the record; nothing was changed
        kUndoingNotMarked,   // the mark before writing the record failed; its file was not changed
        kNotRestored,        // the record's file could not be restored
        kUndoneNotMarked,    // the record's file is restored but its mark failed
        kOutOfMemory,        // every record undone so far is marked
    };
    Stop stop = Stop::kNone;
    size_t stoppedAt = 0;  // the record it stopped at, in `records`
    RecordMismatch mismatch;
    GuardFailure detail;   // what a lower layer found where its call failed (the log, its lock)
};

// Undoes the `last` newest records still in effect (0: all of them), under
// the log's lock. Checks the whole log, and every record against the file
// as the newer undos leave it, before it changes anything: a marked record
// whose file no longer holds the bytes it wrote (nor the old ones) stops the
// undo with nothing changed. A record without a mark (an overwrite that
// never finished) is rolled back whatever its range holds, if it is still
// the same file, of a size the overwrite could have left. Each record
// undone is marked in the log, so an interrupted undo can be run again.
UndoReport UndoFromLog(const std::string& logPath, uint64_t last, const LockWait& lockWait = LockWait());

}  // namespace korvex::guard
