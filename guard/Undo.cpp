#include "guard/Undo.h"

#include <algorithm>
#include <map>
#include <new>
#include <optional>
#include <vector>

#include "guard/Checksum.h"
#include "guard/HexText.h"
#include "guard/GuardFiles.h"
#include "guard/UndoLog.h"

namespace guard {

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
    // after the patch; `error` then says why.
    std::optional<Step> Plan(const PatchRecord& record, std::string& error) {
        PlannedFile& file = File(record.resolvedPath);
        error = "record " + std::to_string(record.number) + ": ";
        if (!file.known) {
            error += "cannot tell whether " + record.givenPath + " exists";
            return std::nullopt;
        }
        // An overwrite that never got its mark, or an undo that broke off
        // while writing: the range holds any mix of old and new bytes, and
        // the file any size from the one before to the one after. What can
        // still be checked is that it is the same file.
        if (record.state == State::kPending || record.state == State::kUndoing) {
            if (record.existedBefore && !file.exists) {
                error += record.givenPath + " is gone (the overwrite was made on a file of " +
                         std::to_string(record.sizeBefore) + " bytes)";
                return std::nullopt;
            }
            if (record.existedBefore && record.identity != 0 && file.identity != 0 &&
                record.identity != file.identity) {
                error += record.givenPath + " is not the file this record was made on (another file has its name)";
                return std::nullopt;
            }
            const uint64_t least = record.existedBefore ? record.sizeBefore : 0;
            if (file.exists && (file.size < least || file.size > record.sizeAfter)) {
                error += record.givenPath + " is not the file this record was made on (" + std::to_string(file.size) +
                         " bytes; the overwrite left " + std::to_string(least) +
                         (least == record.sizeAfter ? "" : " to " + std::to_string(record.sizeAfter)) + ")";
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

        if (file.exists != record.existsAfter || (file.exists && file.size != record.sizeAfter)) {
            error += record.givenPath + " is not the file this record was made on (";
            error += file.exists ? std::to_string(file.size) + " bytes" : "no such file";
            error += record.existsAfter ? ", the patch left " + std::to_string(record.sizeAfter) + " bytes)"
                                        : ", the patch created none)";
        } else {
            error += "the bytes of " + record.givenPath + " at " + HexText(record.offset) +
                     " are not the ones the patch wrote: the file changed since";
        }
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
        const std::optional<korvex::platform::PathStatus> status = guardfiles::StatusOf(path);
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
            const uint64_t length = std::min<uint64_t>(guardfiles::kChunkSize, offset + count - at);
            chunk.clear();
            if (!guardfiles::ReadRange(path, at, length,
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
        return guardfiles::RemoveFile(record.resolvedPath) && guardfiles::SyncFolderOf(record.resolvedPath);
    }
    const std::unique_ptr<korvex::platform::File> file =
        guardfiles::OpenFile(record.resolvedPath, korvex::platform::OpenMode::kCreateOrOpen);
    if (file == nullptr) return false;
    uint64_t at = record.offset;
    bool written = true;
    const bool read = undolog::ReadOldBytes(log, record, 0, record.oldLength, [&](const char* data, size_t size) {
        written = written && guardfiles::WriteAll(*file, at, data, size);
        at += size;
    });
    if (!read || !written) return false;
    // A broken-off overwrite may have left any size up to the one after.
    const korvex::Result<uint64_t> size = file->Size();
    if (!size || (*size != record.sizeBefore && !file->SetSize(record.sizeBefore))) return false;
    return file->Sync().ok();
}

UndoResult Undo(const std::string& logPath, uint64_t last, std::ostream& out, std::ostream& messages,
                const LockWait& lockWait) {
    std::string error;
    LogLock lock;
    const LogLock::Status locked = lock.Acquire(logPath, LogLock::Open::kExisting, lockWait, error);
    if (locked != LogLock::Status::kLocked) {
        messages << "brennvart: " << error << "; nothing was changed\n";
        return locked == LogLock::Status::kBusy ? UndoResult::kLogBusy : UndoResult::kRefused;
    }
    std::vector<PatchRecord> patches;
    uint64_t tornTail = 0;
    if (!undolog::ReadLog(lock.log(), patches, error, &tornTail)) {
        messages << "brennvart: " << error << "; nothing was changed\n";
        return UndoResult::kRefused;
    }
    if (tornTail > 0) {
        messages << "brennvart: " << logPath << ": " << HexText(tornTail)
                 << " bytes at its end are a record that a host stopped while appending; left out (its overwrite "
                    "never ran)\n";
    }

    std::vector<const PatchRecord*> chosen;
    for (auto it = patches.rbegin(); it != patches.rend() && (last == 0 || chosen.size() < last); ++it) {
        if (it->state == State::kPending || it->state == State::kApplied || it->state == State::kUndoing) {
            chosen.push_back(&*it);
        }
    }
    if (chosen.empty()) {
        out << "nothing to undo in " << logPath << "\n";
        return UndoResult::kNothingToUndo;
    }

    // Every check before the first change.
    const undolog::LogFile opened = lock.log();
    korvex::platform::File& log = opened.file;
    UndoPlanner planner(log);
    std::vector<Step> steps;
    for (const PatchRecord* record : chosen) {
        const std::optional<Step> step = planner.Plan(*record, error);
        if (!step) {
            messages << "brennvart: " << logPath << ": " << error << "; nothing was changed\n";
            return UndoResult::kRefused;
        }
        steps.push_back(*step);
    }

    undolog::Appender appender(lock.log());
    for (size_t i = 0; i < chosen.size(); ++i) {
        const PatchRecord& record = *chosen[i];
        const std::string name = "record " + std::to_string(record.number) + ": ";
        const bool writes = steps[i] != Step::kNoEffect;
        if (writes &&
            !(record.state == State::kUndoing || appender.AppendMark(record.number, State::kUndoing, error))) {
            messages << "brennvart: " << error << "; " << record.givenPath << " was not changed\n";
            return i == 0 ? UndoResult::kRefused : UndoResult::kBroken;
        }
        const bool wasThere = guardfiles::Exists(record.resolvedPath);
        if (writes && !Restore(log, record)) {
            messages << "brennvart: " << name << "cannot restore " << record.givenPath
                     << "; run the undo again once the cause is gone\n";
            return UndoResult::kBroken;
        }
        const State mark = writes || record.state == State::kApplied ? State::kUndone : State::kNotApplied;
        if (!appender.AppendMark(record.number, mark, error)) {
            messages << "brennvart: " << error << " (the file is restored; running the undo again only marks it)\n";
            return UndoResult::kBroken;
        }
        const std::string rolledBack =
            steps[i] == Step::kRollBack && record.state == State::kPending ? "rolled back an interrupted overwrite: "
                                                                           : "";
        if (steps[i] == Step::kNoEffect) {
            out << name << record.givenPath << " already holds its old bytes at " << HexText(record.offset)
                << "; marked as " << (mark == State::kUndone ? "undone" : "not applied") << "\n";
        } else if (!record.existedBefore && !wasThere) {
            out << name << rolledBack << record.givenPath << ", which the patch was to create, does not exist\n";
        } else if (!record.existedBefore) {
            out << name << rolledBack << "removed " << record.givenPath << ", which the patch created\n";
        } else {
            out << name << rolledBack << "restored " << HexText(record.oldLength) << " bytes of "
                << record.givenPath << " at " << HexText(record.offset) << "\n";
        }
    }
    return UndoResult::kUndone;
}

}  // namespace

UndoResult UndoFromLog(const std::string& logPath, uint64_t last, std::ostream& out, std::ostream& messages,
                       const LockWait& lockWait) {
    try {
        return Undo(logPath, last, out, messages, lockWait);
    } catch (const std::bad_alloc&) {
        messages << "brennvart: out of memory; run the undo again (every record undone so far is marked)\n";
        return UndoResult::kBroken;
    }
}

}  // namespace guard
