/*
 * Turns argv into HostOptions in one pass from left to right: leading options first, then `undo`
 * with its own small grammar, or a command whose words are passed on unread. `i` is shared by the
 * steps, and a helper that takes a value moves it. Rules between options are checked once the
 * options are all read. An unknown option is compared with the known ones to suggest a spelling.
 */
#include "host/HostOptions.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace korvex::host {

namespace {

// "--name=value" or "--name value"; advances `i` past what it used.
bool OptionValue(const std::string& name, int argc, char** argv, int& i, std::string& value, std::string& error) {
    // `i` must stand on the option itself, bare or with "=". In the two-word form it ends on the
    // value, and a calling loop's own step then moves past it.
    const std::string word = argv[i];
    if (word.size() > name.size() && word.compare(0, name.size() + 1, name + "=") == 0) {
        value = word.substr(name.size() + 1);
    } else if (i + 1 < argc) {
        value = argv[++i];
    } else {
        error = name + " needs a value";
        return false;
    }
    if (value.empty()) error = name + " needs a value";
    return !value.empty();
}

const char* const kOptions[] = {"--raw",          "--utf8",     "--dry-run", "--backup",
                                 "--force-backup", "--undo-log", "--help",    "--version"};

// The name without dashes, underscores and case: "--dryrun", "--Dry_Run"
// and "--dry-run" are one.
std::string Folded(const std::string& option) {
    // Serves the suggestions only: the parser compares options exactly, so "--Dry_Run" is refused,
    // with "--dry-run" suggested.
    std::string folded;
    for (const char c : option.substr(0, option.find('='))) {
        if (c == '-' || c == '_') continue;
        folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return folded;
}

// Levenshtein distance kept in one row: until it is overwritten, row[j] belongs to the previous
// letter of `a`, while row[j - 1] is already the present one's and `diagonal` holds its old value.
// "bakup" to "backup" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known option a mistyped one most likely meant, or "".
std::string DidYouMean(const std::string& option) {
    const std::string typed = Folded(option);
    std::string best;
    // Short names allow one edit and longer ones two, as two edits would change most of a short
    // name. "--utf16" is two edits from "utf8", so --utf8 is offered; on a tie the earlier entry
    // of kOptions stays.
    size_t bestDistance = typed.size() < 4 ? 1 : 2;
    for (const char* known : kOptions) {
        const size_t distance = EditDistance(typed, Folded(known));
        if (distance <= bestDistance && (best.empty() || distance < bestDistance)) {
            best = known;
            bestDistance = distance;
        }
    }
    return best;
}

bool ParseCount(const std::string& text, uint64_t& count) {
    // Eighteen digits stay below 2^64, so the sum cannot overflow. Zero is refused at the end,
    // because undoLast uses it for "every record".
    if (text.empty() || text.size() > 18) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<uint64_t>(c - '0');
    }
    return count > 0;
}

bool ParseUndo(int argc, char** argv, int i, HostOptions& options, std::string& error) {
    options.undo = true;
    if (i >= argc) {
        error = "undo needs the undo log: brennvart undo <log> [--last K]";
        return false;
    }
    options.undoLog = argv[i++];
    if (i == argc) return true;
    std::string count;
    const std::string option = argv[i];
    // OptionValue runs only for --last, and its own message is kept. The general message needs
    // `error` to be empty, so the caller must pass it in empty.
    if ((option != "--last" && option.compare(0, 7, "--last=") != 0) || !OptionValue("--last", argc, argv, i, count, error)) {
        if (error.empty()) error = std::string("undo takes only --last K after the log, not ") + argv[i];
        return false;
    }
    if (!ParseCount(count, options.undoLast)) {
        error = "--last takes a count of records from 1 on, not " + count;
        return false;
    }
    // `i` is now on the count or on "--last=K", so a word at i + 1 is left over.
    if (i + 1 < argc) {
        error = std::string("undo takes only --last K after the log, not ") + argv[i + 1];
        return false;
    }
    return true;
}

}  // namespace

bool ParseHostOptions(int argc, char** argv, HostOptions& options, std::string& error) {
    int i = 1;
    // Stops at the first word without a dash, so dashes after the command number reach the command
    // untouched.
    for (; i < argc && (argv[i][0] == '-' || std::strcmp(argv[i], "/?") == 0); ++i) {
        const std::string option = argv[i];
        // "/?" as Windows programs take it.
        if (option == "--help" || option == "-h" || option == "/?") {
            options.help = true;
        } else if (option == "--version") {
            options.version = true;
            return true;
        } else if (option == "--raw") {
            options.mode = korvex::text::OutputMode::Raw;
        } else if (option == "--utf8") {
            options.mode = korvex::text::OutputMode::Utf8;
        } else if (option == "--dry-run") {
            options.dryRun = true;
        } else if (option == "--backup") {
            // The suffix is optional, so the bare form takes no following word: in "--backup 8112"
            // the number stays the command.
            options.guards.backup = true;
        } else if (option.compare(0, 9, "--backup=") == 0) {
            options.guards.backup = true;
            options.guards.backupSuffix = option.substr(9);
            if (options.guards.backupSuffix.empty()) {
                error = "--backup= needs a suffix";
                return false;
            }
        } else if (option == "--force-backup") {
            options.guards.forceBackup = true;
        } else if (option == "--undo-log" || option.compare(0, 11, "--undo-log=") == 0) {
            if (!OptionValue("--undo-log", argc, argv, i, options.guards.undoLog, error)) return false;
        } else {
            const std::string meant = DidYouMean(option);
            error = "unknown option " + option +
                    (meant.empty() ? " (see brennvart --help)" : " (did you mean " + meant + "? see brennvart --help)");
            return false;
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (options.guards.forceBackup && !options.guards.backup) {
        error = "--force-backup goes with --backup";
        return false;
    }
    const bool guarded = options.dryRun || options.guards.backup || !options.guards.undoLog.empty();
    if (i < argc && std::strcmp(argv[i], "undo") == 0) {
        if (guarded) {
            error = "undo takes no --dry-run, --backup or --undo-log";
            return false;
        }
        return ParseUndo(argc, argv, i + 1, options, error);
    }
    // "help" alone, as many tools take it; a command's own word "help" is
    // never its number.
    if (i + 1 == argc && std::strcmp(argv[i], "help") == 0) {
        options.help = true;
        return true;
    }
    for (; i < argc; ++i) options.command.push_back(argv[i]);
    return true;
}

}  // namespace korvex::host
