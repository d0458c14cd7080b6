// brennvart: runs one numbered command from the modules that lie beside this
// executable. A module offers command <n> by exporting
// korvex_function_<n>_win32_A; the command reports completion through a
// callback, and a call of it with (1, 1) is what counts as success. Around
// command 8112 the host can preview (--dry-run), back up (--backup) and
// record for undo (--undo-log); `brennvart undo` takes a patch back.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/CommandNumbers.h"
#include "host/NativePaths.h"
#include "guard/GuardFiles.h"
#include "guard/GuardedOverwrite.h"
#include "host/HostArguments.h"
#include "host/HostOptions.h"
#include "host/ModuleDiscovery.h"
#include "host/Runs.h"
#include <korvex/Version.h>
#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>
#include <korvex/text/StdoutCapture.h>
#include "platform/Win32.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

using korvex::host::DescribeDirectories;
using korvex::host::ExecutableDirectory;
using korvex::host::FindCommands;
using korvex::host::FoundCommand;
using korvex::host::HostOptions;
using korvex::host::Known;
using korvex::host::KnownCommand;
using korvex::host::ModuleDirectories;
using korvex::host::ParseHostOptions;
using korvex::host::kKnownArgumentCount;

namespace fs = std::filesystem;

using korvex::text::AutomaticBy;
using korvex::text::OutputIsUtf8;
using korvex::text::OutputMode;
using korvex::text::ProgramText;
using korvex::text::Stream;
using korvex::text::WriteProgramText;
using korvex::text::WriteText;

namespace {

using korvex::host::kExitDone;
using korvex::host::kExitUsage;

// The command whose ranges the host knows how to preview, back up and undo.
const char* const kGuardedCommand = "8112";

// In the layout that help2man reads (docs/man/): the usage forms, then
// headed paragraphs, options with their text in one column. Only the
// commands' lines begin with two spaces and a number (the bash completion
// reads them); the exit statuses are indented by one, as ls(1) has them.
void PrintListing(bool toStdout, const std::string& where, const std::vector<FoundCommand>& found) {
    std::string out =
                 "Usage: brennvart [OPTION]... NUMBER ARGUMENT...\n"
                 "  or:  brennvart undo LOG [--last K]\n"
                 "  or:  brennvart --help | --version\n"
                 "Run command NUMBER of a module found beside brennvart or in ../lib/korvex/,\n"
                 "with its arguments; with undo, take back what command 8112 wrote.\n"
                 "\n";
    if (found.empty()) {
        out += "no commands found in " + where + "\n";
    } else {
        out += "commands found in " + where + ":\n";
        for (const FoundCommand& command : found) {
            const KnownCommand* known = Known(command.number);
            out += "  " + command.number + " " +
                   (known != nullptr ? known->arguments : "[arguments unknown to this host]") + "  (" +
                   korvex::host::PathText(command.module.filename()) + ")\n";
        }
    }
    out +=
                 "\n"
                 "Offsets and sizes are hexadecimal, with or without 0x; anything else is\n"
                 "refused before the command runs. For example,\n"
                 "    brennvart 8112 game.bin 0x1000 10 patch.bin 0 0\n"
                 "writes all of patch.bin, at most 0x10 (16) bytes, over game.bin from offset\n"
                 "0x1000 (4096).\n"
                 "\n"
                 "Options:\n"
                 "  --raw              pass the command's output bytes unchanged (GBK); the\n"
                 "                     default when standard output is not a terminal\n"
                 "  --utf8             convert the command's output to UTF-8; the default on a\n"
#ifdef _WIN32
                 "                     console switched to UTF-8 with chcp 65001\n"
#else
                 "                     terminal with a UTF-8 locale\n"
#endif
                 "  --dry-run          show what command 8112 would do, with the bytes before\n"
                 "                     and after; change no file\n"
                 "  --backup[=SUFFIX]  copy the source file to SOURCE.bak (or SOURCE+SUFFIX)\n"
                 "                     before command 8112 writes; an existing backup stops\n"
                 "                     the command\n"
                 "  --force-backup     (with --backup) replace an existing backup\n"
                 "  --undo-log LOG     record in LOG what command 8112 is about to change, on\n"
                 "                     disk before it writes; `brennvart undo LOG` takes it\n"
                 "                     back\n"
                 "  --last K           (after undo LOG) undo only the K newest patches\n"
                 "  --help             show this list\n"
                 "  --version          show the version\n"
                 "\n"
                 "Exit status:\n"
                 " 0  the command (or undo) completed\n"
                 " 1  it ended without completing, was refused, or the undo log stayed\n"
                 "    locked by another host for a minute\n"
                 " 2  usage error\n";
    if (toStdout) {
        WriteText(Stream::Out, ProgramText(out, OutputIsUtf8(OutputMode::Automatic, AutomaticBy::Terminal)));
    } else {
        WriteProgramText(Stream::Err, out);
    }
}

int UsageError(const std::string& message) {
    WriteProgramText(Stream::Err, "brennvart: " + message + "\n");
    return kExitUsage;
}

// Reads the command line once, into `options`; everything after works from
// them.
int Run(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!ParseHostOptions(argc, argv, options, error)) return UsageError(error);
    if (options.version) {
        std::printf("brennvart %s\n", KORVEX_VERSION);
        return kExitDone;
    }

    const std::vector<fs::path> directories = ModuleDirectories(ExecutableDirectory());
    const std::string where = DescribeDirectories(directories);
    if (options.undo && !options.help) return korvex::host::RunUndo(options);
    const std::vector<FoundCommand> found = FindCommands(directories);
    if (options.help) {
        PrintListing(true, where, found);
        return kExitDone;
    }
    if (options.command.empty()) {
        PrintListing(false, where, found);
        return kExitUsage;
    }

    const std::string& number = options.command[0];
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const FoundCommand& command) { return command.number == number; });
    if (match == found.end()) {
        // What Explorer passes for a file dropped onto the program.
        if (options.command.size() == 1 && number.find_first_not_of("0123456789") != std::string::npos &&
            korvex::guard::files::Exists(number)) {
            return UsageError(number + " is a file, not a command number: brennvart runs in a console, as "
                              "brennvart 8112 <source file> <offset> <size> <new data file> <offset> <size> "
                              "(see brennvart --help)");
        }
        std::string names;
        for (const FoundCommand& command : found) names += (names.empty() ? "" : ", ") + command.number;
        return UsageError("no command " + number + " in " + where +
                          (names.empty() ? " (no commands found)" : " (commands found: " + names + ")"));
    }
    const KnownCommand* known = Known(number);
    if (known == nullptr) return UsageError("command " + number + " takes arguments this host does not know");
    const int given = static_cast<int>(options.command.size()) - 1;
    if (given != kKnownArgumentCount) {
        return UsageError("command " + number + " takes " + std::to_string(kKnownArgumentCount) + " arguments, got " +
                          std::to_string(given) + ": " + number + " " + known->arguments);
    }
    const bool guarded = options.guards.backup || !options.guards.undoLog.empty();
    if ((options.dryRun || guarded) && number != kGuardedCommand) {
        return UsageError(std::string("--dry-run, --backup and --undo-log work with command ") + kGuardedCommand +
                          " only");
    }

    std::vector<std::string> words = options.command;
    if (!korvex::host::CheckCommandNumbers(words, error)) return UsageError(error);
    const korvex::guard::OverwriteArguments arguments{words[1], words[2], words[3], words[4], words[5], words[6]};
    const bool utf8 = OutputIsUtf8(options.mode, AutomaticBy::Terminal);
    if (options.dryRun) return korvex::host::RunDryRun(arguments, options, utf8);
    return korvex::host::RunModule(*match, arguments, options, utf8);
}

}  // namespace

// Started from Explorer, the window stays until the user has read an error.
#ifdef _WIN32
// The UTF-16 command line, converted by the ANSI code page: the file names
// reach the module, the guards and undo as the same bytes, and a character
// the code page lacks stops the host before anything runs (the system's own
// conversion would pass a look-alike or '?').
int wmain(int argc, wchar_t** wideArgv) {
    // The module's texts carry their own CR LF; no translation on the way out.
    // The host's own messages then end the same on both streams and targets.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    try {
        std::vector<std::u16string_view> wide;
        for (int i = 1; i < argc; ++i) wide.emplace_back(reinterpret_cast<const char16_t*>(wideArgv[i]));
        std::vector<std::string> arguments;
        std::string error;
        if (!korvex::host::ArgumentsInCodePage(wide, GetACP(), arguments, error)) {
            return korvex::text::HoldConsoleAfterError(UsageError(error));
        }
        std::vector<char*> argv{const_cast<char*>("brennvart")};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        return korvex::text::HoldConsoleAfterError(Run(static_cast<int>(argv.size() - 1), argv.data()));
    } catch (const std::bad_alloc&) {
        std::fputs("brennvart: out of memory\n", stderr);
        return kExitUsage;
    }
}
#else
int main(int argc, char** argv) {
    return korvex::text::HoldConsoleAfterError(Run(argc, argv));
}
#endif
