/*
 * Puts the outcomes of guarded overwrites and undos into words. The guard code reports facts,
 * failures and stops as data; the two run functions at the end call it, wait for its report and
 * then print from it. Failures become clauses without program name or line end, which the callers
 * wrap with what it means for the command or the file. What an undo achieved goes to `out`, while
 * trouble goes to `messages`.
 */
#include "host/GuardMessages.h"

#include <optional>

#include "guard/GuardFiles.h"
#include "host/HexText.h"

namespace korvex::host {

namespace {

using korvex::guard::GuardFailure;
using korvex::guard::OverwriteFact;
using korvex::guard::RecordMismatch;
using korvex::guard::UndoneRecord;
using korvex::guard::UndoReport;

// The end of a sentence whose bracket the caller opens with "(record " and the number; the closing
// bracket and the line end are in here.
const char* const kStaysPending = " stays pending; undo rolls it back as an interrupted overwrite)\n";

// Writes a bare clause: SayStop puts the log and record number before it and "nothing was changed"
// after it.
void SayMismatch(std::ostream& messages, const korvex::guard::undolog::PatchRecord& record, const RecordMismatch& mismatch) {
    const std::string& path = record.givenPath;
    switch (mismatch.kind) {
        case RecordMismatch::Kind::kUnknown:
            messages << "cannot tell whether " << path << " exists";
            return;
        case RecordMismatch::Kind::kGone:
            messages << path << " is gone (the overwrite was made on a file of " << record.sizeBefore << " bytes)";
            return;
        case RecordMismatch::Kind::kOtherFile:
            messages << path << " is not the file this record was made on (another file has its name)";
            return;
        case RecordMismatch::Kind::kSizeOutOfRange: {
            // An interrupted overwrite may leave any size between the old and the new one, so a
            // range is named. A file that grew from 100 to 120 bytes gives "left 100 to 120"; one
            // that did not exist before starts from 0.
            const uint64_t least = record.existedBefore ? record.sizeBefore : 0;
            messages << path << " is not the file this record was made on (" << mismatch.size
                     << " bytes; the overwrite left " << least;
            // An overwrite that lies inside the file keeps its size, and then one number says it
            // all.
            if (least != record.sizeAfter) messages << " to " << record.sizeAfter;
            messages << ")";
            return;
        }
        case RecordMismatch::Kind::kNotAsLeft:
            messages << path << " is not the file this record was made on (";
            // The bracket has two independent halves: what is there now, from the mismatch, and
            // what the overwrite left, from the record.
            if (mismatch.exists) {
                messages << mismatch.size << " bytes";
            } else {
                messages << "no such file";
            }
            if (record.existsAfter) {
                messages << ", the patch left " << record.sizeAfter << " bytes)";
            } else {
                messages << ", the patch created none)";
            }
            return;
        case RecordMismatch::Kind::kBytesChanged:
            messages << "the bytes of " << path << " at " << HexText(record.offset)
                     << " are not the ones the patch wrote: the file changed since";
            return;
    }
}

void SayUndone(std::ostream& out, const korvex::guard::undolog::PatchRecord& record, const UndoneRecord& undone) {
    out << "record " << record.number << ": ";
    // Answered ahead of the switch because nothing was written back here, so the words about a
    // rollback must not come before it.
    if (undone.how == UndoneRecord::How::kAlreadyOld) {
        out << record.givenPath << " already holds its old bytes at " << HexText(record.offset) << "; marked as "
            << (undone.markedUndone ? "undone" : "not applied") << "\n";
        return;
    }
    if (undone.rolledBack) out << "rolled back an interrupted overwrite: ";
    switch (undone.how) {
        // Already answered above; listed so that the switch names every value.
        case UndoneRecord::How::kAlreadyOld:
            return;
        case UndoneRecord::How::kNeverMade:
            out << record.givenPath << ", which the patch was to create, does not exist\n";
            return;
        case UndoneRecord::How::kRemoved:
            out << "removed " << record.givenPath << ", which the patch created\n";
            return;
        case UndoneRecord::How::kRestored:
            // The old length and not the record's count: of 32 bytes written from 16 before the
            // end of a file, 16 had old bytes to restore.
            out << "restored " << HexText(record.oldLength) << " bytes of " << record.givenPath << " at "
                << HexText(record.offset) << "\n";
            return;
    }
}

// Says why an undo ended early and what a rerun would do. Records undone before the stop are not
// its concern; RunUndoFromLog has printed them by then.
void SayStop(std::ostream& messages, const UndoReport& report, const std::string& logPath) {
    if (report.stop == UndoReport::Stop::kNone) return;
    if (report.stop == UndoReport::Stop::kOutOfMemory) {
        messages << "brennvart: out of memory; run the undo again (every record undone so far is marked)\n";
        return;
    }
    if (report.stop == UndoReport::Stop::kLogNotRead) {
        messages << "brennvart: " << DescribeGuardFailure(report.detail) << "; nothing was changed\n";
        return;
    }
    // The stops about the whole run have returned above. Those left concern one record, and
    // `stoppedAt` is its index in `records`; do not move this line up, as a log that could not be
    // read may have given no records.
    const korvex::guard::undolog::PatchRecord& record = report.records[report.stoppedAt];
    switch (report.stop) {
        case UndoReport::Stop::kNone:
        case UndoReport::Stop::kOutOfMemory:
        case UndoReport::Stop::kLogNotRead:
            return;
        case UndoReport::Stop::kMismatch:
            messages << "brennvart: " << logPath << ": record " << record.number << ": ";
            SayMismatch(messages, record, report.mismatch);
            messages << "; nothing was changed\n";
            return;
        // The mark for undoing goes into the log before the file is touched, so a failure here
        // leaves the file as it was.
        case UndoReport::Stop::kUndoingNotMarked:
            messages << "brennvart: " << DescribeGuardFailure(report.detail) << "; " << record.givenPath << " was not changed\n";
            return;
        case UndoReport::Stop::kNotRestored:
            messages << "brennvart: record " << record.number << ": cannot restore " << record.givenPath
                     << "; run the undo again once the cause is gone\n";
            return;
        // The reverse case: the file has its old bytes and just the closing mark is lacking. A
        // rerun finds them in place, which SayUndone reports as already old.
        case UndoReport::Stop::kUndoneNotMarked:
            messages << "brennvart: " << DescribeGuardFailure(report.detail)
                     << " (the file is restored; running the undo again only marks it)\n";
            return;
    }
}

// Gives the words that follow "record N" in Clause. `counted` matters for a missing record alone,
// where it is the number of records that the log had.
std::string RecordFinding(GuardFailure::Kind kind, uint64_t counted) {
    switch (kind) {
        case GuardFailure::Kind::kRecordUnreadable: return "cannot be read";
        case GuardFailure::Kind::kRecordCutShort: return "is cut short";
        case GuardFailure::Kind::kRecordUnknownKind: return "is damaged (unknown kind)";
        case GuardFailure::Kind::kRecordMissing:
            return "is missing: the log is cut short (it had " + std::to_string(counted) + " records)";
        case GuardFailure::Kind::kRecordChecksum: return "is damaged (its checksum does not match)";
        case GuardFailure::Kind::kRecordTooShort: return "is damaged (too short for a patch)";
        case GuardFailure::Kind::kRecordFieldsDisagree: return "is damaged (its fields disagree)";
        case GuardFailure::Kind::kRecordNotAMark: return "is damaged (not a mark)";
        case GuardFailure::Kind::kRecordMarkOfNoPatch: return "is damaged (a mark of no patch record)";
        // Clause calls this for the nine kinds above, so no other kind gets here from it; one
        // added there needs its words here too.
        default: return std::string();
    }
}

// The system's own reason with its colon, or nothing when none was kept, so it can be appended
// without a test.
std::string SaidBy(const GuardFailure& failure) {
    return failure.system ? ": " + failure.system->reason : std::string();
}

// What `path` and `count` mean depends on the kind. `path` is mostly the log, but the file to be
// overwritten when its old bytes cannot be read, and the backup when a backup fails, with the file
// backed up in `other`.
std::string Clause(const GuardFailure& failure) {
    const std::string& path = failure.path;
    switch (failure.kind) {
        case GuardFailure::Kind::kNone:
            return std::string();
        case GuardFailure::Kind::kNotRegularFile:
            return path + " is not a regular file";
        case GuardFailure::Kind::kLogNotOpened:
            return "cannot open the undo log " + path + SaidBy(failure);
        case GuardFailure::Kind::kLogVanishing:
            return "cannot open the undo log " + path + ": it keeps vanishing";
        case GuardFailure::Kind::kNoLog:
            return "no undo log " + path;
        case GuardFailure::Kind::kLogNotLocked:
            return "cannot lock the undo log " + path + SaidBy(failure);
        case GuardFailure::Kind::kLogBusy:
            // Here `count` is the wait in milliseconds, shown in seconds with one decimal that is
            // cut and not rounded: 2350 gives 2350 / 1000 = 2 and 350 / 100 = 3, so "2.3 s".
            return "the undo log " + path + " stayed locked by another host for " + std::to_string(failure.count / 1000) +
                   "." + std::to_string(failure.count % 1000 / 100) + " s; gave up";
        case GuardFailure::Kind::kLogNotWritten:
            return "cannot write the undo log " + path + " (disk full or folder read-only?)";
        case GuardFailure::Kind::kLogNotRead:
            return "cannot read the undo log " + path;
        case GuardFailure::Kind::kNotALog:
            return path + " is no undo log of version " + std::to_string(korvex::guard::undolog::kVersion) + " or 1";
        case GuardFailure::Kind::kRecordUnreadable:
        case GuardFailure::Kind::kRecordCutShort:
        case GuardFailure::Kind::kRecordUnknownKind:
        case GuardFailure::Kind::kRecordMissing:
        case GuardFailure::Kind::kRecordChecksum:
        case GuardFailure::Kind::kRecordTooShort:
        case GuardFailure::Kind::kRecordFieldsDisagree:
        case GuardFailure::Kind::kRecordNotAMark:
        case GuardFailure::Kind::kRecordMarkOfNoPatch:
            // All damage to a record shares this frame, for example "LOG: record 7 is cut short",
            // with the log's path for LOG.
            return path + ": record " + std::to_string(failure.record) + " " + RecordFinding(failure.kind, failure.count);
        case GuardFailure::Kind::kTornTailNotDropped:
            return "cannot drop the incomplete record at the end of the undo log " + path;
        case GuardFailure::Kind::kOldBytesUnreadable:
            return "cannot read the bytes about to be replaced in " + path;
        case GuardFailure::Kind::kBackupExists:
            return path + " exists already (--force-backup replaces it)";
        case GuardFailure::Kind::kBackupSourceUnreadable:
            return "cannot read " + failure.other + " for its backup" + SaidBy(failure);
        case GuardFailure::Kind::kBackupNotMade:
            return "cannot back up " + failure.other + " to " + path + SaidBy(failure);
    }
    return std::string();
}

}  // namespace

// Asks about the source first and stops at the first file that has a reason, so trouble with the
// new data stays unsaid while the source has some. Empty means that neither gave a reason at the
// time of this call, which may differ from what the guard met earlier.
std::string WhyUnopened(const korvex::guard::OverwriteArguments& arguments) {
    // The list holds pointers because a list of strings would copy both paths.
    for (const std::string* path : {&arguments.sourcePath, &arguments.newDataPath}) {
        if (const std::optional<korvex::Failure> failure = korvex::guard::files::WhyCommandCannotOpen(*path, false)) {
            return *path + " cannot be opened: " + failure->reason;
        }
    }
    return std::string();
}

std::string DescribeGuardFailure(const GuardFailure& failure) {
    std::string clause = Clause(failure);
    // Added to whatever the clause says, as a second failure on top of the first.
    if (failure.notPutBack) clause += "; it could not be put back as it was";
    return clause;
}

// Prints one line for each fact. The ending matters to the user: "the command did not run" means
// that the file was not overwritten, while the last two kinds come after the write and leave a
// record pending.
void SayOverwriteFact(std::ostream& messages, const OverwriteFact& fact, const korvex::guard::OverwriteArguments& arguments,
                      const std::string& logPath) {
    switch (fact.kind) {
        case OverwriteFact::Kind::kWroteUnguarded:
            messages << "brennvart: the command wrote although the host found that it would not (did a file change "
                        "meanwhile?); no backup or undo record was made\n";
            return;
        case OverwriteFact::Kind::kTornTailDropped:
            messages << "brennvart: " << logPath << ": dropped " << HexText(fact.bytes)
                     << " bytes at its end, a record that a host stopped while appending (its overwrite never ran)\n";
            return;
        // For these three the cause is in `detail`, and the outcome is the same: a guard failed,
        // so the command was held back.
        case OverwriteFact::Kind::kLogNotLocked:
        case OverwriteFact::Kind::kBackupNotMade:
        case OverwriteFact::Kind::kRecordNotWritten:
            messages << "brennvart: " << DescribeGuardFailure(fact.detail) << "; the command did not run\n";
            return;
        case OverwriteFact::Kind::kSizesUncertain:
            // A file that cannot be opened is the more useful answer, so it is tried first; the
            // general sentence is for sizes that are in doubt for some other reason.
            if (const std::string unopened = WhyUnopened(arguments); !unopened.empty()) {
                messages << "brennvart: " << unopened << "; the command did not run\n";
                return;
            }
            messages << "brennvart: cannot tell the sizes of " << arguments.sourcePath << " and "
                     << arguments.newDataPath << " for certain (unreadable, or changing); the command did not run\n";
            return;
        case OverwriteFact::Kind::kSourceNotLocated:
            messages << "brennvart: cannot tell where " << arguments.sourcePath << " lies; the command did not run\n";
            return;
        case OverwriteFact::Kind::kNoBackupNoSource:
            messages << "brennvart: no backup: " << arguments.sourcePath << " does not exist yet\n";
            return;
        case OverwriteFact::Kind::kNewDataUnreadable:
            messages << "brennvart: cannot read the new data in " << arguments.newDataPath
                     << "; the command did not run\n";
            return;
        case OverwriteFact::Kind::kSourceNotOnDisk:
            // With record 7 the line reads "(record 7 stays pending; undo rolls it back as an
            // interrupted overwrite)".
            messages << "brennvart: cannot put " << arguments.sourcePath << " on disk (record " << fact.record
                     << kStaysPending;
            return;
        case OverwriteFact::Kind::kMarkNotWritten:
            messages << "brennvart: " << DescribeGuardFailure(fact.detail) << " (record " << fact.record << kStaysPending;
            return;
    }
}

korvex::guard::OverwriteResult RunGuardedOverwrite(const korvex::guard::OverwriteArguments& arguments,
                                           const korvex::guard::OverwriteGuards& guards,
                                           const std::function<bool()>& runCommand, std::ostream& messages) {
    // The command runs inside this call, so all the lines below are printed after it has finished
    // or was held back.
    const korvex::guard::OverwriteReport report = korvex::guard::RunGuardedOverwrite(arguments, guards, runCommand);
    for (const OverwriteFact& fact : report.facts) SayOverwriteFact(messages, fact, arguments, guards.undoLog);
    // Said last and apart from the facts, so those gathered before memory ran out are still told.
    if (report.outOfMemory) messages << "brennvart: out of memory; the guarded overwrite stopped\n";
    return report.result;
}

// Undoes through the guard and then tells the story in order: the torn tail, each record undone,
// and the reason for stopping, if any. An undo that fails halfway thus still shows what it did
// change.
korvex::guard::UndoResult RunUndoFromLog(const std::string& logPath, uint64_t last, std::ostream& out,
                                 std::ostream& messages, const korvex::guard::LockWait& lockWait) {
    const UndoReport report = korvex::guard::UndoFromLog(logPath, last, lockWait);
    // When the log could not be read, SayStop's line is the whole answer, and remarks about its
    // tail would confuse it.
    if (report.tornTail > 0 && report.stop != UndoReport::Stop::kLogNotRead) {
        messages << "brennvart: " << logPath << ": " << HexText(report.tornTail)
                 << " bytes at its end are a record that a host stopped while appending; left out (its overwrite "
                    "never ran)\n";
    }
    // `undone.record` is an index into `records` from 0, not the number in the message, which is
    // the record's place in the log from 1.
    for (const UndoneRecord& undone : report.undone) SayUndone(out, report.records[undone.record], undone);
    if (report.result == korvex::guard::UndoResult::kNothingToUndo) out << "nothing to undo in " << logPath << "\n";
    SayStop(messages, report, logPath);
    return report.result;
}

}  // namespace korvex::host
