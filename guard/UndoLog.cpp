/*
 * Writes, checks and reads an append-only binary log of file overwrites, so that the bytes each
 * one replaced can be put back later. The log is a header with a record count, then checksummed
 * records: patches carrying the old bytes, and marks that change the state of an earlier patch.
 * Survey walks this layout for both sides: an append uses it to find the log's end and any torn
 * tail, and ReadLog hangs a visitor on it that decodes each record. Appends go through
 * Appender::Append, which puts a record on disk before the header counts it, an order the recovery
 * in Survey relies on. The log's lock is not taken here, so a caller that shares a log must hold
 * it.
 */
#include "guard/UndoLog.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "guard/Checksum.h"
#include "guard/GuardFiles.h"

namespace korvex::guard::undolog {

using guard::Checksum;
using korvex::platform::File;

namespace {

// Eight bytes with no terminator, so it is copied and compared by sizeof, not as a C string.
constexpr char kMagic[8] = {'K', 'O', 'R', 'V', 'E', 'X', 'U', 'L'};
constexpr uint64_t kFileHeaderSize = kHeaderSize;
constexpr uint64_t kRecordHeaderSize = 12;  // kind, body length
constexpr uint64_t kRecordTrailerSize = 8;  // checksum
constexpr char kPatchKind[4] = {'P', 'T', 'C', 'H'};
constexpr char kMarkKind[4] = {'M', 'A', 'R', 'K'};
// The checksums of the old and of the new bytes, 8 bytes each, at the very end of a patch body.
constexpr uint64_t kPatchChecksumsSize = 16;
// The patch's number (8), its new state (4) and four zero bytes. With its header and trailer a
// mark takes 12 + 16 + 8 = 36 bytes.
constexpr uint64_t kMarkBodySize = 16;

// Lowest byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02 01. GetU
// is the inverse.
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(value >> (8 * i));
}

void PutU64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out += static_cast<char>(value >> (8 * i));
}

// Starts at the highest byte, the last one stored, and shifts it up as the lower ones join. The
// cast to unsigned char keeps a byte such as 0xFF from being sign-extended over the bytes already
// read. The width may be at most 8.
uint64_t GetU(const char* bytes, int width) {
    uint64_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// The fixed part of a patch body: version 1 has no file identity.
uint64_t PatchFixedSize(uint32_t version) {
    return version == 1 ? 56 : 64;
}

// Magic (8), version (4), zero (4) and count (8) make 24 bytes; the checksum of those 24 brings
// the header to 32. The checksum covers the count, so the whole header has to be rebuilt whenever
// the count changes.
std::string FileHeader(uint32_t version, uint64_t records) {
    std::string header(kMagic, sizeof kMagic);
    PutU32(header, version);
    PutU32(header, 0);
    PutU64(header, records);
    PutU64(header, Checksum::Of(header.data(), header.size()));
    return header;
}

// Reads exactly `size` bytes at `offset`.
bool ReadExact(File& file, uint64_t offset, void* buffer, uint32_t size) {
    // The range may arrive in several pieces, so the target moves on by each piece's size. The
    // buffer must have room for all of `size`; after a failure it may be partly filled.
    char* target = static_cast<char*>(buffer);
    return files::ReadRange(file, offset, size, [&](const char* data, size_t count) {
        std::memcpy(target, data, count);
        target += count;
    });
}

GuardFailure RecordError(const std::string& logPath, uint64_t number, GuardFailure::Kind kind) {
    GuardFailure failure(kind, logPath);
    failure.record = number;
    return failure;
}

// Called for each record the log holds, before the next one is looked at;
// false (with the error set) stops the walk.
using RecordVisitor = std::function<bool(uint64_t number, uint64_t at, const char* header, uint64_t length)>;

// Whether the record at `at` checksums right; nothing when it cannot be read.
std::optional<bool> ChecksumMatches(File& log, uint64_t at, uint64_t length) {
    // The sum runs over the record's header and body, as RecordWriter builds it, and leaves out
    // the trailer that stores it. A failed read stays apart from a wrong sum: after the counted
    // records Survey takes a wrong sum for a torn tail that may be cut off, which a mere read
    // error must not cause.
    Checksum checksum;
    char stored[kRecordTrailerSize];
    if (!files::ReadRange(log, at, kRecordHeaderSize + length,
                               [&](const char* data, size_t size) { checksum.Add(data, size); }) ||
        !ReadExact(log, at + kRecordHeaderSize + length, stored, kRecordTrailerSize)) {
        return std::nullopt;
    }
    return GetU(stored, 8) == checksum.Value();
}

// Whether the file's first `size` bytes are all zero; nullopt when they
// cannot be read.
std::optional<bool> AllZeros(File& file, uint64_t size) {
    // The loop ends at the first chunk with a nonzero byte, so a log that starts with its magic
    // costs one read, however long it is. The last chunk may be short: 5000 bytes are read as 4096
    // and 904.
    bool zeros = true;
    char chunk[4096];
    for (uint64_t at = 0; at < size && zeros; at += sizeof chunk) {
        const auto part = static_cast<uint32_t>(std::min<uint64_t>(sizeof chunk, size - at));
        if (!ReadExact(file, at, chunk, part)) return std::nullopt;
        zeros = std::all_of(chunk, chunk + part, [](char c) { return c == 0; });
    }
    // An empty file does not count as zeros; Survey handles it as a header of which no byte was
    // written.
    return zeros && size > 0;
}

// Walks the log (see the header for what is whole, damaged or torn). The
// records the header counts are checked by their lengths only, unless
// `visit` looks further: appending must not cost a read of the whole log.
// Records after them are checked whole, since one of them that is not is
// where a torn tail begins; there is at most one, after a crash.
bool Survey(const LogFile& log, LogShape& shape, GuardFailure& error, const RecordVisitor& visit = nullptr) {
    shape = LogShape();
    const std::string& logPath = log.name;
    const korvex::Result<uint64_t> size = log.file.Size();
    if (!size) {
        error = GuardFailure(GuardFailure::Kind::kLogNotRead, logPath);
        return false;
    }
    // Nothing but zeros: a log whose creation a power cut broke off, the
    // file system having kept its size but not its bytes.
    const std::optional<bool> zeros = AllZeros(log.file, *size);
    if (!zeros) {
        error = GuardFailure(GuardFailure::Kind::kLogNotRead, logPath);
        return false;
    }
    // Returns without setting hasHeader, which makes the next append start the log anew at offset
    // 0.
    if (*zeros) {
        shape.tornTail = *size;
        return true;
    }
    if (*size < kFileHeaderSize) {
        std::string start(static_cast<size_t>(*size), '\0');
        if (!start.empty() && !ReadExact(log.file, 0, &start[0], static_cast<uint32_t>(start.size()))) {
            error = GuardFailure(GuardFailure::Kind::kLogNotRead, logPath);
            return false;
        }
        // A file shorter than a header is taken for a broken-off creation only if it is a prefix
        // of the header a new log gets. Ten bytes holding the magic and the first two version
        // bytes pass; ten bytes of text are refused, so a small unrelated file is not overwritten.
        // An empty file passes with a torn tail of 0.
        if (FileHeader(kVersion, 0).compare(0, start.size(), start) != 0) {
            error = GuardFailure(GuardFailure::Kind::kNotALog, logPath);
            return false;
        }
        shape.tornTail = *size;
        return true;
    }
    char header[kFileHeaderSize];
    if (!ReadExact(log.file, 0, header, kFileHeaderSize)) {
        error = GuardFailure(GuardFailure::Kind::kLogNotRead, logPath);
        return false;
    }
    const uint32_t version = static_cast<uint32_t>(GetU(header + 8, 4));
    uint64_t counted = GetU(header + 16, 8);
    // These fields are written once, when the log is created, so a wrong one means a foreign file
    // and not a torn count. A bad header checksum alone does not refuse the log.
    if ((version != 1 && version != kVersion) || std::memcmp(header, kMagic, sizeof kMagic) != 0 ||
        GetU(header + 12, 4) != 0) {
        error = GuardFailure(GuardFailure::Kind::kNotALog, logPath);
        return false;
    }
    // The count is the one part of the header rewritten in place: a power
    // cut can tear that write. The records it counted were on disk before
    // it, so they are walked as records after the count are, whole ones
    // counting; the next append writes the header whole again.
    if (std::string(header, kFileHeaderSize) != FileHeader(version, counted)) counted = 0;
    shape.hasHeader = true;
    shape.version = version;
    uint64_t at = kFileHeaderSize;
    while (at < *size) {
        const uint64_t number = shape.records + 1;
        char recordHeader[kRecordHeaderSize];
        const bool headed = *size - at >= kRecordHeaderSize;
        if (headed && !ReadExact(log.file, at, recordHeader, kRecordHeaderSize)) {
            error = RecordError(logPath, number, GuardFailure::Kind::kRecordUnreadable);
            return false;
        }
        const bool known = headed && (std::memcmp(recordHeader, kPatchKind, 4) == 0 ||
                                      std::memcmp(recordHeader, kMarkKind, 4) == 0);
        const uint64_t length = headed ? GetU(recordHeader + 4, 8) : 0;
        // Compares by subtracting from what is left, since adding to a damaged, huge length could
        // wrap around. With 36 bytes left, 24 follow the record header: a length of 16 leaves
        // exactly the 8 for the trailer and fits, while 17 leaves 7 and does not.
        const bool fits = headed && length <= *size - at - kRecordHeaderSize &&
                          *size - at - kRecordHeaderSize - length >= kRecordTrailerSize;
        // A counted record was on disk before its count, so one that is cut short or of unknown
        // kind is damage and an error, never a torn tail. For an unknown kind the length means
        // nothing, so the kind is reported whether or not the length fits.
        if (number <= counted) {
            if (!headed || (known && !fits)) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordCutShort);
                return false;
            }
            if (!known) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordUnknownKind);
                return false;
            }
        } else {
            // Three outcomes: true for a whole record, false for a torn one, nothing when the read
            // failed. The checksum is computed only if the length fits, as it would otherwise read
            // past the end.
            std::optional<bool> whole = known && fits;
            if (*whole) whole = ChecksumMatches(log.file, at, length);
            if (!whole) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordUnreadable);
                return false;
            }
            // Stopping here leaves `at` on the tail's first byte, so shape.end is both where to
            // truncate and where the next record goes.
            if (!*whole) {
                shape.tornTail = *size - at;
                break;
            }
        }
        // The visitor runs once shape.version is known but before this record is added to
        // shape.records. When it returns false it must have set the error, because none is set
        // here.
        if (visit && !visit(number, at, recordHeader, length)) return false;
        shape.records = number;
        at += kRecordHeaderSize + length + kRecordTrailerSize;
    }
    shape.end = at;
    // Fewer whole records than counted: the log lost its end.
    if (shape.records < counted) {
        error = RecordError(logPath, shape.records + 1, GuardFailure::Kind::kRecordMissing);
        error.count = counted;
        return false;
    }
    return true;
}

// Writes one record (or the file header) at the log's end, through a
// buffer, keeping the record's checksum.
class RecordWriter {
public:
    RecordWriter(File& log, uint64_t at) : log_(log), at_(at) {}

    // Every byte is added to the checksum first, whichever way it then takes to the file.
    void Add(const char* data, size_t size) {
        checksum_.Add(data, size);
        if (size >= files::kChunkSize / 2) {
            // Large pieces (the old bytes) go out as they are, uncopied.
            Flush();
            // The flush before this keeps the order: the smaller pieces still buffered belong in
            // front of this one, and it also moves at_ to where this one starts.
            if (ok_) ok_ = files::WriteAll(log_, at_, data, size);
            if (ok_) log_.StartWriteback(at_, size);
            at_ += size;
            return;
        }
        // Fills the buffer to the brim before writing it. With room for 10 bytes and 25 coming in,
        // 10 complete the chunk, it is flushed, and 15 wait in the empty buffer.
        while (size > 0) {
            const size_t room = files::kChunkSize - pending_.size();
            const size_t take = size < room ? size : room;
            pending_.append(data, take);
            data += take;
            size -= take;
            if (pending_.size() == files::kChunkSize) Flush();
        }
    }
    void Add(const std::string& bytes) { Add(bytes.data(), bytes.size()); }
    // For bytes outside the record's checksum: the file header, and the checksum itself, which
    // cannot be part of its own sum.
    void AddUnchecked(const std::string& bytes) {
        pending_ += bytes;
        Flush();
    }
    uint64_t RecordChecksum() const { return checksum_.Value(); }
    void Restart() { checksum_ = Checksum(); }
    // Where the next byte goes, once flushed.
    uint64_t Position() const { return at_ + pending_.size(); }

    // False when any write so far failed.
    bool Flush() {
        if (ok_ && !pending_.empty()) {
            ok_ = files::WriteAll(log_, at_, pending_.data(), pending_.size());
            at_ += pending_.size();
        }
        pending_.clear();
        return ok_;
    }

private:
    // The hash state first: it is aligned for its vector code.
    Checksum checksum_;
    File& log_;
    uint64_t at_;
    std::string pending_;
    // Once false it stays false and nothing more is written, so callers may go on adding and look
    // only at the last Flush.
    bool ok_ = true;
};

// Needs no flush of its own: the records it counts are on disk already, and
// a count that lags behind them is read as the crash it is.
bool WriteHeader(File& log, uint32_t version, uint64_t records) {
    // Written from offset 0 as a whole, so a header whose count was torn is repaired by the next
    // append.
    const std::string header = FileHeader(version, records);
    return files::WriteAll(log, 0, header.data(), header.size());
}

}  // namespace

Appender::Appender(LogFile log) : log_(std::move(log)) {}

// Runs `write` at the end of the log, puts the record on disk, then counts
// it in the header. The first append walks the log and drops a torn tail.
// On any failure puts the log back as it was (a log without its header is
// left empty).
template <typename Write>
bool Appender::Append(uint64_t& number, GuardFailure& error, Write write) {
    // Cleared first, since the kind is tested after a failure to see whether `write` already gave
    // a more exact reason.
    error = GuardFailure();
    if (!shape_) {
        LogShape found;
        if (!Survey(log_, found, error)) return false;
        // A log without its header is written anew from its start.
        droppedTail_ = found.hasHeader ? found.tornTail : 0;
        if (found.hasHeader && found.tornTail > 0) {
            if (!log_.file.SetSize(found.end).ok()) {
                error = GuardFailure(GuardFailure::Kind::kTornTailNotDropped, log_.name);
                return false;
            }
            found.tornTail = 0;
        }
        // Kept for this Appender's later appends, which then skip the walk. It holds only as long
        // as nobody else changes the log in the meantime.
        shape_ = found;
    }
    LogShape& shape = *shape_;
    const bool fresh = !shape.hasHeader;
    const uint64_t start = fresh ? kFileHeaderSize : shape.end;
    RecordWriter writer(log_.file, fresh ? 0 : start);
    if (fresh) writer.AddUnchecked(FileHeader(shape.version, 0));
    writer.Restart();
    // Patches and marks share one numbering, so a patch, its mark and the next patch are records
    // 1, 2 and 3.
    number = shape.records + 1;
    bool recorded = false;
    bool counted = false;
    try {
        // The sync must come before the count: if the count reached the disk first, a crash would
        // leave a counted record that is not whole, which Survey refuses as damage. For a fresh
        // log the folder is synced too, so that the new file's name lasts as well as its bytes.
        recorded = write(writer, start, shape.version) && writer.Flush() && log_.file.Sync().ok() &&
                   (!fresh || files::SyncFolderOf(log_.name));
        counted = recorded && WriteHeader(log_.file, shape.version, number);
    } catch (...) {
    }
    if (!counted) {
        if (error.kind == GuardFailure::Kind::kNone) error = GuardFailure(GuardFailure::Kind::kLogNotWritten, log_.name);
        // The old count is written again because the failed step may have been the header's own
        // write, leaving the new count or part of it. notPutBack tells the caller that the log may
        // still hold remains of this record.
        const bool restored = fresh ? log_.file.SetSize(0).ok()
                                    : log_.file.SetSize(start).ok() && WriteHeader(log_.file, shape.version, shape.records);
        if (!restored) error.notPutBack = true;
        // What the file holds now is no longer certain, so the next append surveys it again.
        shape_.reset();
        return false;
    }
    shape.hasHeader = true;
    shape.records = number;
    shape.end = writer.Position();
    return true;
}

// The caller fills in the paths, the offset, the lengths and sizes, the flags and newChecksum
// beforehand; number, oldBytesAt and oldChecksum are set here. It has to run before the overwrite,
// as the old bytes are read from the file itself.
bool Appender::AppendPatch(PatchRecord& record, GuardFailure& error) {
    return Append(record.number, error, [&](RecordWriter& writer, uint64_t recordAt, uint32_t version) {
        const uint64_t bodyLength = PatchFixedSize(version) + record.givenPath.size() + record.resolvedPath.size() +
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
        // A log keeps the version it was created with. The identity is cleared in the caller's
        // record too, so that it matches what the log will give back; undo skips its same-file
        // check when the identity is 0.
        if (version == 1) {
            record.identity = 0;
        } else {
            PutU64(head, record.identity);
        }
        head += record.givenPath;
        head += record.resolvedPath;
        writer.Add(head);
        // The head holds everything before the old bytes. For a first record at 32 with a 64-byte
        // fixed part and paths of 5 and 10 bytes it is 12 + 64 + 5 + 10 = 91 long, so the old
        // bytes start at 123, the position ReadLog works out as well.
        record.oldBytesAt = recordAt + head.size();

        Checksum old;
        const bool readOld = files::ReadRange(record.resolvedPath, record.offset, record.oldLength,
                                                   [&](const char* data, size_t size) {
                                                       old.Add(data, size);
                                                       writer.Add(data, size);
                                                   });
        // The head already promises oldLength bytes, so a record without them cannot stand;
        // returning false makes Append take it off again.
        if (!readOld) {
            error = GuardFailure(GuardFailure::Kind::kOldBytesUnreadable, record.givenPath);
            return false;
        }
        // Summed over the same single read that fed the log, so the checksum and the saved copy
        // describe the same bytes.
        record.oldChecksum = old.Value();
        std::string tail;
        PutU64(tail, record.oldChecksum);
        PutU64(tail, record.newChecksum);
        writer.Add(tail);
        std::string checksum;
        PutU64(checksum, writer.RecordChecksum());
        writer.AddUnchecked(checksum);
        return true;
    });
}

// Expects an empty file: it writes at offset 0 and truncates nothing.
bool WriteNewLog(File& file, const std::string& logPath, GuardFailure& error) {
    if (WriteHeader(file, kVersion, 0) && file.Sync().ok()) return true;
    error = GuardFailure(GuardFailure::Kind::kLogNotWritten, logPath);
    return false;
}

// Asks beforehand whether an append could start, and changes nothing. A missing log passes, and so
// does one with a torn tail, which the first append drops.
bool CheckAppendable(const std::string& logPath, GuardFailure& error) {
    const std::optional<uint64_t> size = files::FileSize(logPath);
    if (!size && files::Exists(logPath)) {
        error = GuardFailure(GuardFailure::Kind::kNotRegularFile, logPath);
        return false;
    }
    if (!size) return true;
    const std::unique_ptr<File> file = files::OpenFile(logPath, korvex::platform::OpenMode::kRead);
    if (file == nullptr) {
        error = GuardFailure(GuardFailure::Kind::kLogNotRead, logPath);
        return false;
    }
    LogShape shape;
    return Survey(LogFile{*file, logPath}, shape, error);
}

// The number is not checked here, but ReadLog refuses a whole log in which a mark names no earlier
// patch, so the caller must pass the number of a patch in this log.
bool Appender::AppendMark(uint64_t number, State state, GuardFailure& error) {
    uint64_t markNumber = 0;
    return Append(markNumber, error, [&](RecordWriter& writer, uint64_t, uint32_t) {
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

// Surveys the log on each call; for several appends in a row, one Appender kept by the caller
// walks it once. The dropped tail is reported even if the append then fails.
bool AppendPatch(const LogFile& log, PatchRecord& record, GuardFailure& error, uint64_t* droppedTail) {
    Appender appender(log);
    const bool appended = appender.AppendPatch(record, error);
    if (droppedTail != nullptr) *droppedTail = appender.droppedTail();
    return appended;
}

bool AppendMark(const LogFile& log, uint64_t number, State state, GuardFailure& error, uint64_t* droppedTail) {
    Appender appender(log);
    const bool appended = appender.AppendMark(number, state, error);
    if (droppedTail != nullptr) *droppedTail = appender.droppedTail();
    return appended;
}

// After a failure `patches` may still hold the records decoded before the bad one, so the result
// has to be checked before they are used.
bool ReadLog(const LogFile& log, std::vector<PatchRecord>& patches, GuardFailure& error, uint64_t* tornTail) {
    patches.clear();
    const std::string& logPath = log.name;
    LogShape shape;
    const bool read = Survey(log, shape, error, [&](uint64_t number, uint64_t at, const char* header, uint64_t length) {
        // Survey checks counted records by length only, so this is where damage inside one shows.
        // A log can therefore accept appends and still be refused here.
        const std::optional<bool> whole = ChecksumMatches(log.file, at, length);
        if (!whole) {
            error = RecordError(logPath, number, GuardFailure::Kind::kRecordUnreadable);
            return false;
        }
        if (!*whole) {
            error = RecordError(logPath, number, GuardFailure::Kind::kRecordChecksum);
            return false;
        }
        const uint64_t body = at + kRecordHeaderSize;
        if (std::memcmp(header, kPatchKind, 4) == 0) {
            // The header, read before any record, gave the version.
            const uint64_t fixedSize = PatchFixedSize(shape.version);
            // Room for the larger of the two fixed parts; a version 1 record fills the first 56
            // bytes.
            char fixed[64];
            if (length < fixedSize + kPatchChecksumsSize ||
                !ReadExact(log.file, body, fixed, static_cast<uint32_t>(fixedSize))) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordTooShort);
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
            record.identity = fixedSize > 56 ? GetU(fixed + 56, 8) : 0;
            // The lengths must add up exactly, because the paths, old bytes and checksums are
            // located by them: a 64-byte fixed part, paths of 5 and 10 and 100 old bytes need a
            // body of 64 + 5 + 10 + 100 + 16 = 195. This comes before the resizes, which would
            // otherwise allocate by unchecked lengths.
            const bool consistent = existed <= 1 && exists <= 1 && GetU(fixed + 34, 2) == 0 &&
                                    GetU(fixed + 44, 4) == 0 && record.oldLength <= record.count &&
                                    length == fixedSize + givenLength + resolvedLength + record.oldLength +
                                                  kPatchChecksumsSize;
            if (!consistent) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordFieldsDisagree);
                return false;
            }
            record.existedBefore = existed == 1;
            record.existsAfter = exists == 1;
            record.givenPath.resize(givenLength);
            record.resolvedPath.resize(resolvedLength);
            char checksums[kPatchChecksumsSize];
            record.oldBytesAt = body + fixedSize + givenLength + resolvedLength;
            if (!ReadExact(log.file, body + fixedSize, &record.givenPath[0], static_cast<uint32_t>(givenLength)) ||
                !ReadExact(log.file, body + fixedSize + givenLength, &record.resolvedPath[0],
                           static_cast<uint32_t>(resolvedLength)) ||
                !ReadExact(log.file, record.oldBytesAt + record.oldLength, checksums, kPatchChecksumsSize)) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordUnreadable);
                return false;
            }
            record.oldChecksum = GetU(checksums, 8);
            record.newChecksum = GetU(checksums + 8, 8);
            patches.push_back(std::move(record));
        } else {
            char mark[kMarkBodySize];
            if (length != kMarkBodySize || !ReadExact(log.file, body, mark, kMarkBodySize)) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordNotAMark);
                return false;
            }
            const uint64_t target = GetU(mark, 8);
            const uint64_t state = GetU(mark + 8, 4);
            PatchRecord* patch = nullptr;
            // Only patches already read are searched, so a mark has to come after its patch.
            for (PatchRecord& candidate : patches) {
                if (candidate.number == target) patch = &candidate;
            }
            // The cast below relies on this range check.
            if (patch == nullptr || state < 1 || state > 4 || GetU(mark + 12, 4) != 0) {
                error = RecordError(logPath, number, GuardFailure::Kind::kRecordMarkOfNoPatch);
                return false;
            }
            // Marks apply in log order and the latest wins: a patch marked kUndoing and then
            // kUndone ends up undone.
            patch->state = static_cast<State>(state);
        }
        return true;
    });
    // A log without a whole header holds no record, so its leftover bytes are not reported as one
    // cut short.
    if (tornTail != nullptr) *tornTail = shape.hasHeader ? shape.tornTail : 0;
    return read;
}

bool ReadOldBytes(File& log, const PatchRecord& record, uint64_t from, uint64_t count,
                  const std::function<void(const char*, size_t)>& sink) {
    // Checked in two steps so that from + count cannot wrap. Of 100 old bytes, 10 from 90 are
    // allowed and 11 are not.
    if (from > record.oldLength || count > record.oldLength - from) return false;
    return files::ReadRange(log, record.oldBytesAt + from, count, sink);
}

// Opens the log by name, creating a missing one, for a single append. It takes no lock.
bool AppendPatch(const std::string& logPath, PatchRecord& record, GuardFailure& error) {
    const std::unique_ptr<File> file = files::OpenFile(logPath, korvex::platform::OpenMode::kCreateOrOpen);
    if (file == nullptr) {
        error = GuardFailure(GuardFailure::Kind::kLogNotOpened, logPath);
        return false;
    }
    return AppendPatch(LogFile{*file, logPath}, record, error);
}

bool ReadLog(const std::string& logPath, std::vector<PatchRecord>& patches, GuardFailure& error, uint64_t* tornTail) {
    patches.clear();
    // The size is asked first, so a path without one is never opened. The handle closes on return;
    // the records keep only positions, and reading old bytes later needs the log opened again.
    const std::unique_ptr<File> file =
        files::FileSize(logPath) ? files::OpenFile(logPath, korvex::platform::OpenMode::kRead) : nullptr;
    if (file == nullptr) {
        error = GuardFailure(GuardFailure::Kind::kNoLog, logPath);
        return false;
    }
    return ReadLog(LogFile{*file, logPath}, patches, error, tornTail);
}

}  // namespace korvex::guard::undolog
