#include "guard/Undo.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "guard/Checksum.h"
#include "guard/GuardFiles.h"
#include "guard/UndoLog.h"

namespace korvex::guard {

namespace {

using undolog::PatchRecord;
using undolog::State;

// What undo does with one record.
enum class Step {
    kRestore,   // the file holds the patch's bytes: write the old ones back
    kRollBack,  // the overwrite (or an undo of it) never finished: write the old bytes back, whatever is there
    kNoEffect,  // the file holds the old bytes: the patch never landed, or its undo did
};

// A file as the undos planned so far will leave it: its real bytes under
// the old bytes of the records restored so far, newest restore last.
struct PlannedFile {
    bool known = true;  // false: the system could not say what has its name
    bool exists = false;
    uint64_t size = 0;
    uint64_t identity = 0;  // the real file's; 0: none, or unknown
    std::vector<const PatchRecord*> restores;
};

class UndoPlanner {
public:
    explicit UndoPlanner(korvex::platform::File& log) : log_(log) {}

    // Decides the step for `record` against the file as planned so far, and
    // adds it to the plan. Nothing when the file is neither before nor
    // after the patch; `mismatch` then says how.
    std::optional<Step> Plan(const PatchRecord& record, RecordMismatch& mismatch) {
        PlannedFile& file = File(record.resolvedPath);
        mismatch.exists = file.exists;
        mismatch.size = file.size;
        if (!file.known) {
            mismatch.kind = RecordMismatch::Kind::kUnknown;
            return std::nullopt;
        }
        // An overwrite that never got its mark, or an undo that broke off
        // while writing: the range holds any mix of old and new bytes, and
        // the file any size from the one before to the one after. What can
        // still be checked is that it is the same file.
        if (record.state == State::kPending || record.state == State::kUndoing) {
            if (record.existedBefore && !file.exists) {
                mismatch.kind = RecordMismatch::Kind::kGone;
                return std::nullopt;
            }
            if (record.existedBefore && record.identity != 0 && file.identity != 0 &&
                record.identity != file.identity) {
                mismatch.kind = RecordMismatch::Kind::kOtherFile;
                return std::nullopt;
            }
            const uint64_t least = record.existedBefore ? record.sizeBefore : 0;
            if (file.exists && (file.size < least || file.size > record.sizeAfter)) {
                mismatch.kind = RecordMismatch::Kind::kSizeOutOfRange;
                return std::nullopt;
            }
            PlanRestore(file, record);
            return Step::kRollBack;
        }
        const bool patched =
            file.exists == record.existsAfter &&
            (!file.exists || (file.size == record.sizeAfter &&
                              Hash(record.resolvedPath, file, record.offset, record.count) == record.newChecksum));
        if (patched) {
            PlanRestore(file, record);
            return Step::kRestore;
        }
        const bool original = file.exists == record.existedBefore &&
                              (!file.exists || (file.size == record.sizeBefore &&
                                                Hash(record.resolvedPath, file, record.offset, record.oldLength) ==
                                                    record.oldChecksum));
        if (original) return Step::kNoEffect;

        mismatch.kind = file.exists != record.existsAfter || (file.exists && file.size != record.sizeAfter)
                            ? RecordMismatch::Kind::kNotAsLeft
                            : RecordMismatch::Kind::kBytesChanged;
        return std::nullopt;
    }

private:
    static void PlanRestore(PlannedFile& file, const PatchRecord& record) {
        file.exists = record.existedBefore;
        file.size = record.sizeBefore;
        if (file.exists) {
            file.restores.push_back(&record);
        } else {
            file.restores.clear();
        }
    }

    PlannedFile& File(const std::string& path) {
        auto found = files_.find(path);
        if (found != files_.end()) return found->second;
        PlannedFile file;
        const std::optional<korvex::platform::PathStatus> status = files::StatusOf(path);
        file.known = status.has_value();
        file.exists = status && status->kind == korvex::platform::PathStatus::Kind::kFile;
        file.size = file.exists ? status->size : 0;
        if (file.exists) file.identity = status->identity.file;
        return files_.emplace(path, file).first->second;
    }

    // The checksum of [offset, offset + count) of the planned file; nothing
    // when the file cannot be read there.
    std::optional<uint64_t> Hash(const std::string& path, const PlannedFile& file, uint64_t offset, uint64_t count) {
        if (offset > file.size || count > file.size - offset) return std::nullopt;
        Checksum checksum;
        std::vector<char> chunk;
        for (uint64_t at = offset; at < offset + count;) {
            const uint64_t length = std::min<uint64_t>(files::kChunkSize, offset + count - at);
            chunk.clear();
            if (!files::ReadRange(path, at, length,
                                      [&](const char* data, size_t size) { chunk.insert(chunk.end(), data, data + size); })) {
                return std::nullopt;
            }
            for (const PatchRecord* restore : file.restores) {
                const uint64_t from = std::max(at, restore->offset);
                const uint64_t to = std::min(at + length, restore->offset + restore->oldLength);
                if (from >= to) continue;
                char* target = chunk.data() + (from - at);
                if (!undolog::ReadOldBytes(log_, *restore, from - restore->offset, to - from,
                                           [&](const char* data, size_t size) {
                                               std::copy(data, data + size, target);
                                               target += size;
                                           })) {
                    return std::nullopt;
                }
            }
            checksum.Add(chunk.data(), chunk.size());
            at += length;
        }
        return checksum.Value();
    }

    korvex::platform::File& log_;
    std::map<std::string, PlannedFile> files_;
};

// Writes the record's old bytes back and gives the file its old size (or
// removes a file the patch created), then puts the file on disk.
bool Restore(korvex::platform::File& log, const PatchRecord& record) {
    if (!record.existedBefore) {
        return files::RemoveFile(record.resolvedPath) && files::SyncFolderOf(record.resolvedPath);
    }
    const std::unique_ptr<korvex::platform::File> file =
        files::OpenFile(record.resolvedPath, korvex::platform::OpenMode::kCreateOrOpen);
    if (file == nullptr) return false;
    uint64_t at = record.offset;
    bool written = true;
    const bool read = undolog::ReadOldBytes(log, record, 0, record.oldLength, [&](const char* data, size_t size) {
        written = written && files::WriteAll(*file, at, data, size);
        at += size;
    });
    if (!read || !written) return false;
    // A broken-off overwrite may have left any size up to the one after.
    const korvex::Result<uint64_t> size = file->Size();
    if (!size || (*size != record.sizeBefore && !file->SetSize(record.sizeBefore))) return false;
    return file->Sync().ok();
}

UndoResult Undo(const std::string& logPath, uint64_t last, const LockWait& lockWait, UndoReport& report) {
    GuardFailure error;
    LogLock lock;
    const LogLock::Status locked = lock.Acquire(logPath, LogLock::Open::kExisting, lockWait, error);
    if (locked != LogLock::Status::kLocked) {
        report.stop = UndoReport::Stop::kLogNotRead;
        report.detail = std::move(error);
        return locked == LogLock::Status::kBusy ? UndoResult::kLogBusy : UndoResult::kRefused;
    }
    std::vector<PatchRecord>& patches = report.records;
    if (!undolog::ReadLog(lock.log(), patches, error, &report.tornTail)) {
        report.stop = UndoReport::Stop::kLogNotRead;
        report.detail = std::move(error);
        return UndoResult::kRefused;
    }

    std::vector<size_t> chosen;
    for (size_t i = patches.size(); i > 0 && (last == 0 || chosen.size() < last); --i) {
        const State state = patches[i - 1].state;
        if (state == State::kPending || state == State::kApplied || state == State::kUndoing) chosen.push_back(i - 1);
    }
    if (chosen.empty()) return UndoResult::kNothingToUndo;

    // Every check before the first change.
    const undolog::LogFile opened = lock.log();
    korvex::platform::File& log = opened.file;
    UndoPlanner planner(log);
    std::vector<Step> steps;
    for (const size_t index : chosen) {
        const std::optional<Step> step = planner.Plan(patches[index], report.mismatch);
        if (!step) {
            report.stop = UndoReport::Stop::kMismatch;
            report.stoppedAt = index;
            return UndoResult::kRefused;
        }
        steps.push_back(*step);
    }

    undolog::Appender appender(lock.log());
    report.undone.reserve(chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
        const PatchRecord& record = patches[chosen[i]];
        report.stoppedAt = chosen[i];
        const bool writes = steps[i] != Step::kNoEffect;
        if (writes &&
            !(record.state == State::kUndoing || appender.AppendMark(record.number, State::kUndoing, error))) {
            report.stop = UndoReport::Stop::kUndoingNotMarked;
            report.detail = std::move(error);
            return i == 0 ? UndoResult::kRefused : UndoResult::kBroken;
        }
        const bool wasThere = files::Exists(record.resolvedPath);
        if (writes && !Restore(log, record)) {
            report.stop = UndoReport::Stop::kNotRestored;
            return UndoResult::kBroken;
        }
        const State mark = writes || record.state == State::kApplied ? State::kUndone : State::kNotApplied;
        if (!appender.AppendMark(record.number, mark, error)) {
            report.stop = UndoReport::Stop::kUndoneNotMarked;
            report.detail = std::move(error);
            return UndoResult::kBroken;
        }
        UndoneRecord undone;
        undone.record = chosen[i];
        undone.rolledBack = steps[i] == Step::kRollBack && record.state == State::kPending;
        undone.markedUndone = mark == State::kUndone;
        if (steps[i] == Step::kNoEffect) {
            undone.how = UndoneRecord::How::kAlreadyOld;
        } else if (!record.existedBefore) {
            undone.how = wasThere ? UndoneRecord::How::kRemoved : UndoneRecord::How::kNeverMade;
        } else {
            undone.how = UndoneRecord::How::kRestored;
        }
        report.undone.push_back(undone);
    }
    return UndoResult::kUndone;
}

}  // namespace

UndoReport UndoFromLog(const std::string& logPath, uint64_t last, const LockWait& lockWait) {
    UndoReport report;
    try {
        report.result = Undo(logPath, last, lockWait, report);
    } catch (const std::bad_alloc&) {
        report.stop = UndoReport::Stop::kOutOfMemory;
        report.result = UndoResult::kBroken;
    }
    return report;
}

}  // namespace korvex::guard
