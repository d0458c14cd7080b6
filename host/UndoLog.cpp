/*
 * Keeps the undo log: a header with a record count, then records made of kind, body length, body
 * and checksum. AppendPatch saves the bytes about to be replaced, and AppendMark stores a new
 * state for an earlier patch. Both use AppendRecord, which finds the end, writes and syncs the
 * record, and only then raises the count. FindEnd walks the records by their lengths; ReadLog
 * gives it a visitor that verifies each one and rebuilds the patches with their latest state. The
 * saved bytes stay in the file, where ReadOldBytes finds them by the position kept in the patch.
 */
#include "host/UndoLog.h"

#include <cstring>
#include <optional>

#include "host/Checksum.h"
#include "host/HostFiles.h"

namespace undolog {

namespace {

constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'E', 'X', 'U', 'L'};
// Magic 8, version 4, zero 4, record count 8 and checksum 8 bytes.
constexpr uint64_t kFileHeaderSize = 32;
constexpr uint64_t kRecordHeaderSize = 12;  // kind, body length
constexpr uint64_t kRecordTrailerSize = 8;  // checksum
constexpr char kPatchKind[4] = {'P', 'T', 'C', 'H'};
constexpr char kMarkKind[4] = {'M', 'A', 'R', 'K'};
// Four 8-byte numbers (32), two flags and two zero bytes (4), two path lengths and a zero field of
// 4 bytes each (12), and the old length (8) make 56. AppendPatch and ReadLog both depend on this
// layout.
constexpr uint64_t kPatchFixedSize = 56;
constexpr uint64_t kPatchChecksumsSize = 16;
constexpr uint64_t kMarkBodySize = 16;

// Low byte first whatever the machine's own order: 0x0102 is stored as 02 01 00 00.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

uint64_t GetU(const char* bytes, int width) {
    uint64_t value = 0;
    // Starts at the last byte, which is the highest. The cast to unsigned char keeps bytes from
    // 0x80 up from being sign-extended over the rest of the value.
    for (int i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

std::string FileHeader(uint64_t records) {
    std::string header(kMagic, sizeof kMagic);
    PutU32(header, kVersion);
    PutU32(header, 0);
    PutU64(header, records);
    // The checksum covers the 24 bytes before it, the count included, so the header has to be
    // rebuilt whenever the count changes.
    PutU64(header, Checksum::Of(header.data(), header.size()));
    return header;
}

// Reads exactly `size` bytes at `offset`.
bool ReadExact(const std::string& path, uint64_t offset, void* buffer, uint32_t size) {
    char* target = static_cast<char*>(buffer);
    // The range may arrive in several pieces, so the target moves on after each.
    return hostfiles::ReadRange(path, offset, size, [&](const char* data, size_t count) {
        std::memcpy(target, data, count);
        target += count;
    });
}

std::string RecordError(const std::string& logPath, uint64_t number, const std::string& what) {
    return logPath + ": record " + std::to_string(number) + " " + what;
}

// Called for each record whose length fits the log, before the next one is
// looked at; false (with the error set) stops the walk.
using RecordVisitor = std::function<bool(uint64_t number, uint64_t at, const char* header, uint64_t length)>;

// Where the next record goes, after checking that every record so far is
// whole (lengths only, unless `visit` looks further: appending must not cost
// a read of the whole log). Nothing when the log does not exist yet.
bool FindEnd(const std::string& logPath, std::optional<uint64_t>& end, uint64_t& records, std::string& error,
             const RecordVisitor& visit = nullptr) {
    records = 0;
    end = hostfiles::FileSize(logPath);
    if (!end && hostfiles::Exists(logPath)) {
        error = logPath + " is not a regular file";
        return false;
    }
    // A missing log is a success with `end` left empty, which is how AppendRecord knows that it
    // has to create one.
    if (!end) return true;
    char header[kFileHeaderSize];
    // Rebuilding the header from its own count and comparing all 32 bytes checks the magic,
    // version, zero field and checksum in one go. The size test and the read come first, so the
    // count is never taken from an unfilled buffer.
    if (*end < kFileHeaderSize || !ReadExact(logPath, 0, header, kFileHeaderSize) ||
        std::string(header, kFileHeaderSize) != FileHeader(GetU(header + 16, 8))) {
        error = logPath + " is no undo log of version " + std::to_string(kVersion);
        return false;
    }
    const uint64_t counted = GetU(header + 16, 8);
    uint64_t at = kFileHeaderSize;
    while (at < *end) {
        ++records;
        char recordHeader[kRecordHeaderSize];
        if (*end - at < kRecordHeaderSize || !ReadExact(logPath, at, recordHeader, kRecordHeaderSize)) {
            error = RecordError(logPath, records, "is cut short");
            return false;
        }
        const bool known = std::memcmp(recordHeader, kPatchKind, 4) == 0 || std::memcmp(recordHeader, kMarkKind, 4) == 0;
        const uint64_t length = GetU(recordHeader + 4, 8);
        if (!known) {
            error = RecordError(logPath, records, "is damaged (unknown kind)");
            return false;
        }
        // Written with subtractions because a damaged length near the top of the 64-bit range
        // would overflow a sum. With 40 bytes left, 28 follow the record header: a length of 20
        // leaves exactly the 8 for the checksum, while 21 leaves 7 and is refused.
        if (length > *end - at - kRecordHeaderSize || *end - at - kRecordHeaderSize - length < kRecordTrailerSize) {
            error = RecordError(logPath, records, "is cut short");
            return false;
        }
        // The visitor has set the error itself.
        if (visit && !visit(records, at, recordHeader, length)) return false;
        at += kRecordHeaderSize + length + kRecordTrailerSize;
    }
    // More records than counted: the host stopped between a record and the
    // count. Fewer: the log lost its end.
    if (records < counted) {
        // With 5 counted and 3 found, record 4 is named as the missing one.
        error = RecordError(logPath, records + 1, "is missing: the log is cut short (it had " +
                                                      std::to_string(counted) + " records)");
        return false;
    }
    return true;
}

// Writes one record (or the file header) at the log's end, through a
// buffer, keeping the record's checksum.
class RecordWriter {
public:
    RecordWriter(const std::string& logPath, uint64_t at) : logPath_(logPath), at_(at) {}

    // Adds the bytes to the record's checksum and queues them for writing. Pending bytes must go
    // out before a large piece is written directly, since they belong in front of it and at_ is
    // their position.
    void Add(const char* data, size_t size) {
        checksum_.Add(data, size);
        if (size >= hostfiles::kChunkSize / 2) {
            // Large pieces (the old bytes) go out as they are, uncopied.
            Flush();
            if (ok_) ok_ = hostfiles::WriteAll(logPath_, at_, data, size);
            if (ok_) hostfiles::StartWriteback(logPath_, at_, size);
            at_ += size;
            return;
        }
        // Fills the buffer to exactly one chunk before each flush, so a piece may be split between
        // two writes.
        while (size > 0) {
            const size_t room = hostfiles::kChunkSize - pending_.size();
            const size_t take = size < room ? size : room;
            pending_.append(data, take);
            data += take;
            size -= take;
            if (pending_.size() == hostfiles::kChunkSize) Flush();
        }
    }
    void Add(const std::string& bytes) { Add(bytes.data(), bytes.size()); }
    // For bytes the record's checksum must not cover: the file header and the checksum itself.
    void AddUnchecked(const std::string& bytes) {
        pending_ += bytes;
        Flush();
    }
    uint64_t RecordChecksum() const { return checksum_.Value(); }
    void Restart() { checksum_ = Checksum(); }

    // False when any write so far failed.
    bool Flush() {
        // After one failure nothing more is written and ok_ stays false, so the last Flush also
        // reports earlier errors. Pending bytes are dropped either way.
        if (ok_ && !pending_.empty()) {
            ok_ = hostfiles::WriteAll(logPath_, at_, pending_.data(), pending_.size());
            at_ += pending_.size();
        }
        pending_.clear();
        return ok_;
    }

private:
    // The hash state first: it is aligned for its vector code.
    Checksum checksum_;
    // A reference, so the caller's string must outlive the writer.
    const std::string& logPath_;
    // Where the first pending byte will go in the log.
    uint64_t at_;
    std::string pending_;
    bool ok_ = true;
};

// Runs `write` at the end of the log; on any failure puts the log back as
// it was (removes it when this call created it), and on success flushes it
// to disk.
// Needs no flush of its own: the records it counts are on disk already, and
// a count that lags behind them is read as the break it is.
bool WriteHeader(const std::string& logPath, uint64_t records) {
    const std::string header = FileHeader(records);
    return hostfiles::WriteAll(logPath, 0, header.data(), header.size());
}

// Runs `write` at the end of the log, puts the record on disk, then counts
// it in the header (so that a log cut at a record's end shows). On any
// failure puts the log back as it was; a log this call created is removed.
template <typename Write>
bool AppendRecord(const std::string& logPath, uint64_t& number, std::string& error, Write write) {
    std::optional<uint64_t> end;
    uint64_t records = 0;
    // A log that is damaged or cut short is refused here, before anything is written to it.
    if (!FindEnd(logPath, end, records, error)) return false;
    const bool created = !end;
    // In a new log the first record starts right behind the file header, at byte 32, while the
    // writer itself starts at 0 to put that header down.
    const uint64_t start = end.value_or(kFileHeaderSize);
    RecordWriter writer(logPath, created ? 0 : start);
    // The count stays 0 until the record is on disk; a stop in between leaves a log that FindEnd
    // still accepts.
    if (created) writer.AddUnchecked(FileHeader(0));
    writer.Restart();
    number = records + 1;
    bool recorded = false;
    bool counted = false;
    // An exception counts as a failed write, so the log is put back in that case too.
    try {
        // The order matters: a count that reached the disk before its record would make the log
        // look cut short. A new log also needs its folder synced, so that its name lasts as well
        // as its contents.
        recorded = write(writer, start) && writer.Flush() && hostfiles::SyncFile(logPath) &&
                   (!created || hostfiles::SyncFolderOf(logPath));
        counted = recorded && WriteHeader(logPath, number);
    } catch (...) {
    }
    if (!counted) {
        // A more exact error set by `write` is kept.
        if (error.empty()) error = "cannot write the undo log " + logPath + " (disk full or folder read-only?)";
        // A new log is removed, or was never created at all. An old one is cut back to its former
        // end and gets its former number of records: if a third record fails at byte 300, the file
        // returns to 300 bytes and a count of 2.
        const bool restored = created ? hostfiles::RemoveFile(logPath) || !hostfiles::FileSize(logPath)
                                      : hostfiles::ResizeFile(logPath, start) && WriteHeader(logPath, records);
        if (!restored) error += "; it could not be put back as it was";
    }
    return counted;
}

}  // namespace

// Must run before the overwrite, because it reads the old bytes from the target file. The caller
// supplies newChecksum and the other fields; number, oldBytesAt and oldChecksum are filled in
// here.
bool AppendPatch(const std::string& logPath, PatchRecord& record, std::string& error) {
    return AppendRecord(logPath, record.number, error, [&](RecordWriter& writer, uint64_t recordAt) {
        // The length precedes the body, so it is worked out beforehand. Paths of 5 and 8 bytes and
        // 100 old bytes give 56 + 13 + 100 + 16 = 185, and the whole record takes 12 + 185 + 8 =
        // 205.
        const uint64_t bodyLength = kPatchFixedSize + record.givenPath.size() + record.resolvedPath.size() +
                                    record.oldLength + kPatchChecksumsSize;
        std::string head(kPatchKind, 4);
        PutU64(head, bodyLength);
        PutU64(head, record.offset);
        PutU64(head, record.count);
        PutU64(head, record.sizeBefore);
        PutU64(head, record.sizeAfter);
        head += static_cast<char>(record.existedBefore);
        head += static_cast<char>(record.existsAfter);
        head += std::string(2, '\0');
        PutU32(head, static_cast<uint32_t>(record.givenPath.size()));
        PutU32(head, static_cast<uint32_t>(record.resolvedPath.size()));
        PutU32(head, 0);
        PutU64(head, record.oldLength);
        head += record.givenPath;
        head += record.resolvedPath;
        writer.Add(head);
        // `head` holds the record header, the fixed fields and both paths. In the example above
        // that is 81 bytes, so a record at 32 has its old bytes at 113.
        record.oldBytesAt = recordAt + head.size();

        Checksum old;
        const bool readOld = hostfiles::ReadRange(record.resolvedPath, record.offset, record.oldLength,
                                                  [&](const char* data, size_t size) {
                                                      // Each piece goes into two checksums: this one for
                                                      // the old bytes alone, and the writer's for the
                                                      // whole record.
                                                      old.Add(data, size);
                                                      writer.Add(data, size);
                                                  });
        if (!readOld) {
            error = "cannot read the bytes about to be replaced in " + record.givenPath;
            return false;
        }
        record.oldChecksum = old.Value();
        std::string tail;
        PutU64(tail, record.oldChecksum);
        PutU64(tail, record.newChecksum);
        writer.Add(tail);
        std::string checksum;
        // Taken once the tail is added, so it covers everything from the kind to the last body
        // byte.
        PutU64(checksum, writer.RecordChecksum());
        writer.AddUnchecked(checksum);
        return true;
    });
}

// Looks at the header and the record lengths only and writes nothing. A log that does not exist
// yet passes.
bool CheckAppendable(const std::string& logPath, std::string& error) {
    std::optional<uint64_t> end;
    uint64_t records = 0;
    return FindEnd(logPath, end, records, error);
}

bool AppendMark(const std::string& logPath, uint64_t number, State state, std::string& error) {
    // The mark's own record number, which no caller needs. Marks and patches share one numbering,
    // so a patch, its mark and the next patch are records 1, 2 and 3.
    uint64_t markNumber = 0;
    return AppendRecord(logPath, markNumber, error, [&](RecordWriter& writer, uint64_t) {
        std::string mark(kMarkKind, 4);
        PutU64(mark, kMarkBodySize);
        PutU64(mark, number);
        PutU32(mark, static_cast<uint32_t>(state));
        PutU32(mark, 0);
        writer.Add(mark);
        std::string checksum;
        PutU64(checksum, writer.RecordChecksum());
        writer.AddUnchecked(checksum);
        return true;
    });
}

bool ReadLog(const std::string& logPath, std::vector<PatchRecord>& patches, std::string& error) {
    patches.clear();
    // FindEnd accepts a missing log, but here there would be nothing to read, so it is an error.
    if (!hostfiles::FileSize(logPath)) {
        error = "no undo log " + logPath;
        return false;
    }
    std::optional<uint64_t> end;
    uint64_t records = 0;
    // When the walk stops at a bad record, `patches` still holds those read before it; callers
    // must go by the return value.
    return FindEnd(logPath, end, records, error, [&](uint64_t number, uint64_t at, const char* header, uint64_t length) {
        Checksum checksum;
        char stored[kRecordTrailerSize];
        // The checksum is built piece by piece over the record header and body, so large old bytes
        // are never held in memory whole.
        if (!hostfiles::ReadRange(logPath, at, kRecordHeaderSize + length,
                                  [&](const char* data, size_t size) { checksum.Add(data, size); }) ||
            !ReadExact(logPath, at + kRecordHeaderSize + length, stored, kRecordTrailerSize)) {
            error = RecordError(logPath, number, "cannot be read");
            return false;
        }
        if (GetU(stored, 8) != checksum.Value()) {
            error = RecordError(logPath, number, "is damaged (its checksum does not match)");
            return false;
        }
        const uint64_t body = at + kRecordHeaderSize;
        if (std::memcmp(header, kPatchKind, 4) == 0) {
            char fixed[kPatchFixedSize];
            // A patch body has at least 56 + 16 = 72 bytes, even with empty paths and no old
            // bytes.
            if (length < kPatchFixedSize + kPatchChecksumsSize || !ReadExact(logPath, body, fixed, kPatchFixedSize)) {
                error = RecordError(logPath, number, "is damaged (too short for a patch)");
                return false;
            }
            PatchRecord record;
            record.number = number;
            record.offset = GetU(fixed, 8);
            record.count = GetU(fixed + 8, 8);
            record.sizeBefore = GetU(fixed + 16, 8);
            record.sizeAfter = GetU(fixed + 24, 8);
            const uint64_t existed = GetU(fixed + 32, 1);
            const uint64_t exists = GetU(fixed + 33, 1);
            const uint64_t givenLength = GetU(fixed + 36, 4);
            const uint64_t resolvedLength = GetU(fixed + 40, 4);
            record.oldLength = GetU(fixed + 48, 8);
            // The flags must be 0 or 1, the unused fields zero, and the parts must add up to the
            // body length: 185 for paths of 5 and 8 bytes with 100 old bytes.
            const bool consistent = existed <= 1 && exists <= 1 && GetU(fixed + 34, 2) == 0 &&
                                    GetU(fixed + 44, 4) == 0 && record.oldLength <= record.count &&
                                    length == kPatchFixedSize + givenLength + resolvedLength + record.oldLength +
                                                  kPatchChecksumsSize;
            if (!consistent) {
                error = RecordError(logPath, number, "is damaged (its fields disagree)");
                return false;
            }
            record.existedBefore = existed == 1;
            record.existsAfter = exists == 1;
            record.givenPath.resize(givenLength);
            record.resolvedPath.resize(resolvedLength);
            char checksums[kPatchChecksumsSize];
            // Must give the same position as AppendPatch computed: the body's start plus the fixed
            // fields and both paths.
            record.oldBytesAt = body + kPatchFixedSize + givenLength + resolvedLength;
            if (!ReadExact(logPath, body + kPatchFixedSize, &record.givenPath[0], static_cast<uint32_t>(givenLength)) ||
                !ReadExact(logPath, body + kPatchFixedSize + givenLength, &record.resolvedPath[0],
                           static_cast<uint32_t>(resolvedLength)) ||
                !ReadExact(logPath, record.oldBytesAt + record.oldLength, checksums, kPatchChecksumsSize)) {
                error = RecordError(logPath, number, "cannot be read");
                return false;
            }
            record.oldChecksum = GetU(checksums, 8);
            record.newChecksum = GetU(checksums + 8, 8);
            patches.push_back(std::move(record));
        } else {
            // FindEnd has already refused unknown kinds, so this can only be a mark.
            char mark[kMarkBodySize];
            if (length != kMarkBodySize || !ReadExact(logPath, body, mark, kMarkBodySize)) {
                error = RecordError(logPath, number, "is damaged (not a mark)");
                return false;
            }
            const uint64_t target = GetU(mark, 8);
            const uint64_t state = GetU(mark + 8, 4);
            PatchRecord* patch = nullptr;
            // A mark can only refer to a patch that stands before it in the log. Numbers are
            // unique, so at most one matches.
            for (PatchRecord& candidate : patches) {
                if (candidate.number == target) patch = &candidate;
            }
            if (patch == nullptr || state < 1 || state > 4 || GetU(mark + 12, 4) != 0) {
                error = RecordError(logPath, number, "is damaged (a mark of no patch record)");
                return false;
            }
            // Marks are applied in file order, so the last one for a patch decides its state.
            patch->state = static_cast<State>(state);
        }
        return true;
    });
}

bool ReadOldBytes(const std::string& logPath, const PatchRecord& record, uint64_t from, uint64_t count,
                  const std::function<void(const char*, size_t)>& sink) {
    // The subtraction cannot wrap, as `from` is checked first. With 100 old bytes and `from` at
    // 90, a count of 10 is allowed and 11 is refused.
    if (from > record.oldLength || count > record.oldLength - from) return false;
    return hostfiles::ReadRange(logPath, record.oldBytesAt + from, count, sink);
}

}  // namespace undolog
