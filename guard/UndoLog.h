// The undo log: what each guarded overwrite is about to change, written and
// flushed to disk before the command runs, and what became of it; version 2,
// a checksummed header and PTCH/MARK records. Its layout, and how appends,
// damage and torn tails are told apart: docs/formats/undo-log.md.
//
// Every function here expects its caller to hold the log's lock
// (guard/LogLock.h) while it writes; reading without it is safe, a torn tail
// then perhaps being an append in progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <korvex/platform/FileSystem.h>

#include "guard/GuardFailure.h"

namespace korvex::guard::undolog {

// An open undo log: the file, read and written through this one handle (the
// lock's), and its name as given, for messages and its folder.
struct LogFile {
    korvex::platform::File& file;
    std::string name;
};

constexpr uint32_t kVersion = 2;
// A log holding no record is its header alone.
constexpr uint64_t kHeaderSize = 32;

// kUndoing is marked before undo writes: a rerun after a break then
// restores again whatever mix of old and new bytes it finds.
enum class State : uint32_t { kPending = 0, kApplied = 1, kNotApplied = 2, kUndone = 3, kUndoing = 4 };

struct PatchRecord {
    uint64_t number = 0;  // its place in the log, from 1
    std::string givenPath;
    std::string resolvedPath;
    uint64_t offset = 0;
    uint64_t count = 0;
    bool existedBefore = false;
    uint64_t sizeBefore = 0;
    bool existsAfter = false;
    uint64_t sizeAfter = 0;
    // The part of the range that the file had before: its old bytes.
    uint64_t oldLength = 0;
    uint64_t oldBytesAt = 0;  // where the old bytes lie in the log
    uint64_t oldChecksum = 0;
    uint64_t newChecksum = 0;
    uint64_t identity = 0;  // the file's, when it existed; 0: unknown
    State state = State::kPending;
};

// Where a log's records end, as a walk over it finds it.
struct LogShape {
    bool hasHeader = false;  // false: no log yet, or one whose creation broke off
    uint32_t version = kVersion;
    uint64_t records = 0;   // whole records
    uint64_t end = 0;       // where they end: where the next record goes
    uint64_t tornTail = 0;  // bytes after `end`, left by an append that broke off
};

// Appends records to a log for a caller that holds its lock: the log is
// walked on the first append only, after which its end is known, as no one
// else writes it (a failed append forgets it). The first append drops a
// torn tail.
class Appender {
public:
    explicit Appender(LogFile log);

    // As AppendPatch and AppendMark below.
    bool AppendPatch(PatchRecord& record, GuardFailure& error);
    bool AppendMark(uint64_t number, State state, GuardFailure& error);

    // The bytes of a torn tail that the first append dropped.
    uint64_t droppedTail() const { return droppedTail_; }

private:
    template <typename Write>
    bool Append(uint64_t& number, GuardFailure& error, Write write);

    LogFile log_;
    std::optional<LogShape> shape_;
    uint64_t droppedTail_ = 0;
};

// Appends a patch record for `record` (all but number, oldBytesAt and
// oldChecksum filled in), taking the old bytes from the file at
// record.resolvedPath, and flushes the log to disk. A torn tail is dropped
// first (its length goes to `droppedTail`). On failure the log is left as
// it was, but for a torn tail (a log without its header is left empty) and
// `error` says why.
bool AppendPatch(const LogFile& log, PatchRecord& record, GuardFailure& error, uint64_t* droppedTail = nullptr);

// Writes the header of a new log, holding no record, into the empty `file`
// and puts it on disk. False, with `error` set, when that fails.
bool WriteNewLog(korvex::platform::File& file, const std::string& logPath, GuardFailure& error);

// Whether a record can be appended: the log is missing, or its creation
// broke off, or every record the count covers is whole (lengths only). Opens
// the log to read it, without its lock.
bool CheckAppendable(const std::string& logPath, GuardFailure& error);

// Appends and flushes a mark for patch record `number`.
bool AppendMark(const LogFile& log, uint64_t number, State state, GuardFailure& error,
                uint64_t* droppedTail = nullptr);

// Reads and checks the whole log: every record's length and checksum, and
// every mark's reference. False, with the record number in `error`, for a
// log that is cut, changed or no undo log at all. A torn tail is left out
// (its length goes to `tornTail`; a log whose creation broke off has none).
bool ReadLog(const LogFile& log, std::vector<PatchRecord>& patches, GuardFailure& error,
             uint64_t* tornTail = nullptr);

// The same on the log at `logPath`, opened for the call alone (without its
// lock: for tests and tools that look at a log no one writes).
bool AppendPatch(const std::string& logPath, PatchRecord& record, GuardFailure& error);
bool ReadLog(const std::string& logPath, std::vector<PatchRecord>& patches, GuardFailure& error,
             uint64_t* tornTail = nullptr);

// The old bytes of `record`, in chunks, from the log.
bool ReadOldBytes(korvex::platform::File& log, const PatchRecord& record, uint64_t from, uint64_t count,
                  const std::function<void(const char*, size_t)>& sink);

}  // namespace korvex::guard::undolog
