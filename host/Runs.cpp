/*
 * Carries out an undo, a dry run or a module command and turns the outcome into an exit status. An
 * undo and a guarded run collect their messages and write them at the end, apart from the notice
 * about a busy log. A module run first resolves the command, then notes the state of the source,
 * then calls the command. Its success is judged by g_done, which the callback handed to the
 * command sets.
 */
#include "host/Runs.h"

#include <cstdio>
#include <sstream>
#include <string>

#include "guard/DryRun.h"
#include "guard/GuardFiles.h"
#include "guard/Undo.h"
#include "host/GuardMessages.h"
#include "platform/Win32.h"

#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>
#include <korvex/text/StdoutCapture.h>

namespace korvex::host {

namespace {

using text::ProgramText;
using text::Stream;
using text::WriteProgramText;
using text::WriteText;

// What the guards' results map to.
int ExitStatus(korvex::guard::OverwriteResult result) {
    return result == korvex::guard::OverwriteResult::kCompleted ? kExitDone : kExitFailed;
}

int ExitStatus(korvex::guard::UndoResult result) {
    switch (result) {
        case korvex::guard::UndoResult::kUndone:
        // An undo that finds nothing to do counts as success.
        case korvex::guard::UndoResult::kNothingToUndo:
            return kExitDone;
        case korvex::guard::UndoResult::kRefused:
        case korvex::guard::UndoResult::kBroken:
        case korvex::guard::UndoResult::kLogBusy:
            return kExitFailed;
    }
    // Only a value outside the listed enumerators gets here. With no default case, a compiler can
    // warn when a new enumerator is left out above.
    return kExitFailed;
}

// Said at once, not with the other messages at the end: the host may wait
// up to a minute.
korvex::guard::LockWait TellWhileWaiting(const std::string& logPath) {
    korvex::guard::LockWait wait;
    // The path is captured by value because the callback is used after this function has returned.
    wait.waiting = [logPath]() {
        WriteProgramText(Stream::Err, "brennvart: waiting for the undo log " + logPath + ", which another host is using\n");
    };
    return wait;
}

// Nothing here clears it, so it can speak for one command call per process.
bool g_done = false;

// Only the pair 1, 1 marks the command as done; 1, 0 or 0, 1 leaves the flag as it was.
int WINAPI OnNotify(int first, int second) {
    if (first == 1 && second == 1) g_done = true;
    return 0;
}

// The host's own text on standard output, and the command's GBK text in the
// form the user reads.
void ShowCommandText(const std::string& gbk, bool utf8) {
    WriteText(Stream::Out, utf8 ? text::GbkToUtf8Lossy(gbk) : gbk);
}

int Finish(const std::ostringstream& out, const std::ostringstream& messages, int status) {
    WriteText(Stream::Out, out.str());
    WriteProgramText(Stream::Err, messages.str());
    return status;
}

// What the command does without saying so: it creates a source that is
// not there (a misspelled name, say) and takes a read-only mark off. Found
// before the run, told after it, and only what really happened.
class SilentChanges {
public:
    // Must be built before the command runs, since Warnings compares this state with the one it
    // finds later.
    explicit SilentChanges(const std::string& source) : source_(source) {
        const auto status = korvex::guard::files::StatusOf(source);
        existed_ = status && status->kind != korvex::platform::PathStatus::Kind::kNone;
        readOnly_ = existed_ && status->readOnly;
    }

    std::string Warnings() const {
        const auto status = korvex::guard::files::StatusOf(source_);
        const bool exists = status && status->kind != korvex::platform::PathStatus::Kind::kNone;
        std::string warnings;
        if (!existed_ && exists) {
            warnings += "brennvart: warning: " + source_ + " did not exist: command 8112 created it\n";
        }
        // `exists` is tested before `status` is dereferenced, as it is true only when there is a
        // status. A source that is gone after the run gives no warning.
        if (readOnly_ && exists && !status->readOnly) {
            warnings += "brennvart: warning: " + source_ + " was read-only: command 8112 took that mark off\n";
        }
        return warnings;
    }

private:
    std::string source_;
    bool existed_ = false;
    bool readOnly_ = false;
};

}  // namespace

int RunUndo(const HostOptions& options) {
    std::ostringstream out;
    std::ostringstream messages;
    const korvex::guard::UndoResult result =
        RunUndoFromLog(options.undoLog, options.undoLast, out, messages, TellWhileWaiting(options.undoLog));
    return Finish(out, messages, ExitStatus(result));
}

int RunDryRun(const korvex::guard::OverwriteArguments& arguments, const HostOptions& options, bool utf8) {
    const korvex::guard::DryRunReport report = korvex::guard::DescribeDryRun(arguments, options.guards);
    WriteText(Stream::Out, "dry run: nothing is written; the command would end with:\n");
    // The outcome is GBK, as the command would print it, while the details below are the host's
    // own text; each needs its own conversion.
    ShowCommandText(report.outcome, utf8);
    WriteText(Stream::Out, ProgramText(DryRunDetails(report, arguments, options.guards.undoLog), utf8));
    return report.wouldComplete ? kExitDone : kExitFailed;
}

int RunModule(const FoundCommand& found, const korvex::guard::OverwriteArguments& arguments, const HostOptions& options,
              bool utf8) {
    std::string error;
    const SixTextCommand command = ResolveCommand(found, error);
    if (command == nullptr) {
        WriteProgramText(Stream::Err, "brennvart: " + error + "\n");
        return kExitFailed;
    }
    // Runs the command once and returns whether it reported success. Both the plain and the
    // guarded path below use it.
    const auto runCommand = [&]() {
        const auto call = [&]() {
            command(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(), arguments.sourceSize.c_str(),
                    arguments.newDataPath.c_str(), arguments.newOffset.c_str(), arguments.newSize.c_str(), OnNotify);
        };
        // Text still in the stdio buffer goes out first, so that it neither lands in the capture
        // nor follows the command's output.
        std::fflush(stdout);
        if (utf8) {
            text::StdoutCapture capture;
            // Without a capture the command is not called at all, and the run counts as failed.
            if (!capture.active()) {
                WriteProgramText(Stream::Err, "brennvart: cannot capture the command's output\n");
                return false;
            }
            call();
            ShowCommandText(capture.Take(), true);
        } else {
            call();
            std::fflush(stdout);
        }
        return g_done;
    };
    const SilentChanges silent(arguments.sourcePath);
    const bool guarded = options.guards.backup || !options.guards.undoLog.empty();
    if (!guarded) {
        const bool done = runCommand();
        if (done) WriteProgramText(Stream::Err, silent.Warnings());
        return done ? kExitDone : kExitFailed;
    }

    // A copy, because `options` is const and the wait notice has to be added. The notice only
    // matters when there is a log to wait for.
    korvex::guard::OverwriteGuards guards = options.guards;
    if (!guards.undoLog.empty()) guards.lockWait = TellWhileWaiting(guards.undoLog);
    std::ostringstream messages;
    const korvex::guard::OverwriteResult result = RunGuardedOverwrite(arguments, guards, runCommand, messages);
    // The warnings follow the guards' own messages, and only after a completed overwrite.
    if (result == korvex::guard::OverwriteResult::kCompleted) messages << silent.Warnings();
    WriteProgramText(Stream::Err, messages.str());
    return ExitStatus(result);
}

}  // namespace korvex::host
