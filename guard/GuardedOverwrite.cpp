#include "guard/GuardedOverwrite.h"

#include <new>
#include <optional>
#include <utility>

#include <korvex/command/OverwritePlan.h>
#include "guard/Backup.h"
#include "guard/Checksum.h"
#include "guard/GuardFiles.h"
#include "guard/UndoLog.h"

using korvex::command::OverwritePlan;
using korvex::command::OverwriteVerdict;
using korvex::command::PlanOverwrite;

namespace korvex::guard {

namespace {

// The record of what the command is about to do; the old bytes are taken
// when it is written. Nothing when the resolved path does not lead to the
// file the command will write, as far as the host can tell.
std::optional<undolog::PatchRecord> DescribePatch(const OverwriteArguments& arguments, const OverwritePlan& plan) {
    undolog::PatchRecord record;
    record.givenPath = arguments.sourcePath;
    record.resolvedPath = files::ResolvedPath(arguments.sourcePath);
    record.offset = plan.sourceOffset;
    record.count = static_cast<uint64_t>(plan.count);
    const std::optional<uint64_t> size = files::FileSize(record.resolvedPath);
    // Checked on this very path: one resolved again could differ from it
    // (a failed allocation inside the library leaves no error behind).
    if (record.resolvedPath.empty() || size != files::FileSize(arguments.sourcePath)) return std::nullopt;
    record.existedBefore = size.has_value();
    record.sizeBefore = size.value_or(0);
    if (record.existedBefore) record.identity = files::FileIdentity(record.resolvedPath).value_or(0);
    const uint64_t end = record.offset + record.count;
    record.existsAfter = record.existedBefore || record.count > 0;
    record.sizeAfter = record.existsAfter ? (end > record.sizeBefore ? end : record.sizeBefore) : 0;
    record.oldLength = record.sizeBefore > record.offset ? record.sizeBefore - record.offset : 0;
    if (record.oldLength > record.count) record.oldLength = record.count;
    return record;
}

// The checksum of the bytes the command will write; nothing when the new
// data cannot be read (the command then fails without writing).
std::optional<uint64_t> NewBytesChecksum(const OverwriteArguments& arguments, const OverwritePlan& plan) {
    Checksum checksum;
    if (!files::ReadRange(arguments.newDataPath, static_cast<uint64_t>(plan.newOffset),
                              static_cast<uint64_t>(plan.count),
                              [&](const char* data, size_t size) { checksum.Add(data, size); })) {
        return std::nullopt;
    }
    return checksum.Value();
}

// A size as the file layer's size query gives it: the low 32 bits, or the
// failure value for a file it cannot open.
uint64_t LayerSize(const std::string& path) {
    const std::optional<uint64_t> size = files::FileSize(path);
    return size ? (*size & 0xFFFFFFFFu) : 0xFFFFFFFFu;
}

// Whether the source still holds what it held before the command ran.
bool Untouched(const undolog::PatchRecord& record) {
    const std::optional<uint64_t> size = files::FileSize(record.resolvedPath);
    if (!record.existedBefore) return !size;
    if (!size || *size != record.sizeBefore) return false;
    Checksum checksum;
    return files::ReadRange(record.resolvedPath, record.offset, record.oldLength,
                                [&](const char* data, size_t n) { checksum.Add(data, n); }) &&
           checksum.Value() == record.oldChecksum;
}

// The command and the host apply the same rules to the same files, so they
// agree unless a file changed in between (or a size query failed).
OverwriteResult RunUnguarded(const std::function<bool()>& runCommand, std::vector<OverwriteFact>& facts) {
    const bool done = runCommand();
    if (done) facts.push_back({OverwriteFact::Kind::kWroteUnguarded, 0, 0, {}});
    return done ? OverwriteResult::kCompleted : OverwriteResult::kNotCompleted;
}

OverwriteResult Guard(const OverwriteArguments& arguments, const OverwriteGuards& guards,
                      const std::function<bool()>& runCommand, std::vector<OverwriteFact>& facts, bool& ran) {
    // Room for every fact a run can have, made before anything is done: a
    // fact must not be what fails once the command has run.
    facts.reserve(4);
    // One guarded overwrite at a time per log, from the plan to the mark: the
    // record's old bytes and sizes are those the command then overwrites,
    // and the log's order is the order of the writes.
    LogLock lock;
    if (!guards.undoLog.empty()) {
        GuardFailure error;
        const LogLock::Status status = lock.Acquire(guards.undoLog, LogLock::Open::kCreate, guards.lockWait, error);
        if (status != LogLock::Status::kLocked) {
            facts.push_back({OverwriteFact::Kind::kLogNotLocked, 0, 0, std::move(error)});
            return status == LogLock::Status::kBusy ? OverwriteResult::kLogBusy : OverwriteResult::kNotRun;
        }
    }
    const OverwritePlan plan =
        PlanOverwrite(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(), arguments.sourceSize.c_str(),
                      arguments.newDataPath.c_str(), arguments.newOffset.c_str(), arguments.newSize.c_str());
    // The guards must cover exactly what the command will write: a size
    // query that told the host something else than the file system does
    // (a file it cannot read, or one that is changing) stops it here.
    if (!SizesCertain(arguments, plan)) {
        facts.push_back({OverwriteFact::Kind::kSizesUncertain, 0, 0, {}});
        return OverwriteResult::kNotRun;
    }
    if (plan.verdict != OverwriteVerdict::kRangesFit) return RunUnguarded(runCommand, facts);

    const std::optional<undolog::PatchRecord> described = DescribePatch(arguments, plan);
    if (!described) {
        facts.push_back({OverwriteFact::Kind::kSourceNotLocated, 0, 0, {}});
        return OverwriteResult::kNotRun;
    }
    undolog::PatchRecord record = *described;
    std::optional<undolog::Appender> appender;
    if (lock.held()) appender.emplace(lock.log());
    if (guards.backup) {
        const std::string backup = arguments.sourcePath + guards.backupSuffix;
        GuardFailure error;
        if (!record.existedBefore) {
            facts.push_back({OverwriteFact::Kind::kNoBackupNoSource, 0, 0, {}});
        } else if (!MakeBackup(arguments.sourcePath, backup, guards.forceBackup, error)) {
            facts.push_back({OverwriteFact::Kind::kBackupNotMade, 0, 0, std::move(error)});
            return OverwriteResult::kNotRun;
        }
    }

    if (!guards.undoLog.empty()) {
        const std::optional<uint64_t> newChecksum = NewBytesChecksum(arguments, plan);
        if (!newChecksum) {
            // Without a new data file the command fails reading it and writes
            // nothing; any other failure to read may pass, so no guard, no run.
            if (!files::FileSize(arguments.newDataPath)) return RunUnguarded(runCommand, facts);
            facts.push_back({OverwriteFact::Kind::kNewDataUnreadable, 0, 0, {}});
            return OverwriteResult::kNotRun;
        }
        record.newChecksum = *newChecksum;
        GuardFailure error;
        const bool appended = appender->AppendPatch(record, error);
        if (appender->droppedTail() > 0) {
            facts.push_back({OverwriteFact::Kind::kTornTailDropped, appender->droppedTail(), 0, {}});
        }
        if (!appended) {
            facts.push_back({OverwriteFact::Kind::kRecordNotWritten, 0, 0, std::move(error)});
            return OverwriteResult::kNotRun;
        }
    }

    ran = true;
    const bool done = runCommand();
    if (!guards.undoLog.empty()) {
        GuardFailure error;
        // "Applied" must not reach the disk before the bytes it speaks of: a
        // machine that goes down in between would leave a record that says
        // applied over a file that is not. Until then it stays pending, which
        // undo rolls back whatever the range holds. A failed command normally
        // wrote nothing; if it did write, the record stays pending too.
        const bool onDisk = done && files::SyncFile(record.resolvedPath) &&
                            (record.existedBefore || files::SyncFolderOf(record.resolvedPath));
        const bool marked =
            done ? onDisk && appender->AppendMark(record.number, undolog::State::kApplied, error)
                 : !Untouched(record) || appender->AppendMark(record.number, undolog::State::kNotApplied, error);
        if (done && !onDisk) {
            facts.push_back({OverwriteFact::Kind::kSourceNotOnDisk, 0, record.number, {}});
        } else if (!marked) {
            facts.push_back({OverwriteFact::Kind::kMarkNotWritten, 0, record.number, std::move(error)});
        }
    }
    return done ? OverwriteResult::kCompleted : OverwriteResult::kNotCompleted;
}

}  // namespace

bool SizesCertain(const OverwriteArguments& arguments, const OverwritePlan& plan) {
    return plan.sourceFileSize == LayerSize(arguments.sourcePath) &&
           static_cast<uint64_t>(plan.newFileSize) == LayerSize(arguments.newDataPath);
}

bool SourceLocated(const OverwriteArguments& arguments) {
    const std::string resolved = files::ResolvedPath(arguments.sourcePath);
    return !resolved.empty() && files::FileSize(resolved) == files::FileSize(arguments.sourcePath);
}

OverwriteReport RunGuardedOverwrite(const OverwriteArguments& arguments, const OverwriteGuards& guards,
                                    const std::function<bool()>& runCommand) {
    OverwriteReport report;
    bool ran = false;
    try {
        report.result = Guard(arguments, guards, runCommand, report.facts, ran);
    } catch (const std::bad_alloc&) {
        // Only the guards allocate; if the command already ran, its record
        // stays pending.
        report.outOfMemory = true;
        report.result = ran ? OverwriteResult::kNotCompleted : OverwriteResult::kNotRun;
    }
    return report;
}

}  // namespace korvex::guard
