// What kept a guard's lower layer (the undo log, its lock, the backup) from
// doing its part, as facts for the host to put in words: what was found,
// the path and numbers it concerns, and the seam's own failure where a
// system call was the cause.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <korvex/platform/Result.h>

namespace korvex::guard {

struct GuardFailure {
    enum class Kind {
        kNone,
        kNotRegularFile,       // `path` (a log or a backup) is a folder or no file at all
        kLogNotOpened,         // the log at `path` could not be opened (`system`, when the seam said why)
        kLogVanishing,         // the log at `path` kept being removed while it was opened
        kNoLog,                // there is no log at `path`
        kLogNotLocked,         // the log's lock could not be taken (`system`, when the seam said why)
        kLogBusy,              // another host held the log for `count` ms
        kLogNotWritten,        // the log could not be written or put on disk
        kLogNotRead,           // the log could not be read
        kNotALog,              // `path` is no undo log of a version this host reads
        kRecordUnreadable,     // record `record` cannot be read
        kRecordCutShort,       // record `record` ends past the log's end
        kRecordUnknownKind,    // record `record` is of no known kind
        kRecordMissing,        // record `record` is gone: the log counted `count`
        kRecordChecksum,       // record `record` fails its checksum
        kRecordTooShort,       // record `record` is too short for a patch
        kRecordFieldsDisagree, // record `record`'s fields contradict each other
        kRecordNotAMark,       // record `record` is a mark of the wrong length
        kRecordMarkOfNoPatch,  // record `record` marks no patch record it follows
        kTornTailNotDropped,   // a torn tail of the log could not be cut off
        kOldBytesUnreadable,   // the old bytes of `path` (the source) could not be read
        kBackupExists,         // a backup at `path` exists and may not be replaced
        kBackupSourceUnreadable,  // `other` (the source) could not be read to back it up: `system`
        kBackupNotMade,        // `other` could not be copied to `path`: `system`
    };
    Kind kind = Kind::kNone;
    std::string path;
    std::string other;
    uint64_t record = 0;
    uint64_t count = 0;
    std::optional<korvex::Failure> system;
    // After a failed append the log could not be cut back to what it was.
    bool notPutBack = false;

    GuardFailure() = default;
    GuardFailure(Kind k, std::string p) : kind(k), path(std::move(p)) {}
};

}  // namespace korvex::guard
