#include "UsageErrors.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "Display.h"

namespace korvex::tvhdict {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Optimal string alignment distance: insertions, deletions, substitutions
// and swaps of neighbours, one edit each.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The names nearest to `name` by edit distance (a swap counts as one edit,
// letter case as none), when they are near enough to be what a typing slip
// made of it; in the order given.
std::vector<std::string> NearestNames(const std::string& name, const std::vector<std::string>& names) {
    const std::string lower = Lower(name);
    std::vector<std::string> nearest;
    size_t best = 0;
    for (const std::string& candidate : names) {
        const size_t distance = EditDistance(lower, Lower(candidate));
        // One slip in a short name already makes another word of it.
        if (distance > (candidate.size() <= 3 ? 1u : 2u)) continue;
        if (nearest.empty() || distance < best) {
            nearest.clear();
            best = distance;
        }
        if (distance == best) nearest.push_back(candidate);
    }
    return nearest;
}

std::string Alternatives(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += QuotedAsIs(names[i]);
    }
    return text;
}

std::string UnknownSubcommand(const CLI::App& tool, const std::string& name) {
    std::vector<std::string> names;
    for (const CLI::App* command : tool.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(command->get_name());
    }
    const std::vector<std::string> nearest = NearestNames(name, names);
    std::string message = "unknown subcommand " + QuotedAsIs(name);
    if (nearest.empty()) return message + "; 'tvhdict --help' lists the subcommands";
    return message + "; did you mean " + Alternatives(nearest) + "?";
}

// The first word left over that looks like an option ("--keep-fuzz" of
// "--keep-fuzz=1"), or an empty text.
std::string UnknownOption(const std::vector<std::string>& unused) {
    for (const std::string& word : unused) {
        if (word.size() > 1 && word[0] == '-' && word != "--") return word.substr(0, word.find('='));
    }
    return std::string();
}

// The long options of the subcommand and of the tool, which the subcommand
// takes too.
std::vector<std::string> OptionNames(const CLI::App& tool, const CLI::App* command) {
    std::vector<std::string> names;
    for (const CLI::App* app : {command, &tool}) {
        if (app == nullptr) continue;
        for (const CLI::Option* option : app->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        }
    }
    return names;
}

// Errors in what a subcommand was given, as opposed to the global options'
// conflicts. Positionals and options a subcommand does not know fall
// through to the top level, where they are extras.
bool IsArgumentError(const CLI::ParseError& error) {
    return dynamic_cast<const CLI::RequiredError*>(&error) != nullptr ||
           dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr ||
           dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr ||
           dynamic_cast<const CLI::ConversionError*>(&error) != nullptr ||
           dynamic_cast<const CLI::ValidationError*>(&error) != nullptr;
}

}  // namespace

std::string UsageError(const CLI::App& tool, const CLI::ParseError& error) {
    const std::vector<CLI::App*> chosen = tool.get_subcommands();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const CLI::App* command = chosen.empty() ? nullptr : chosen.front();
        // Words a subcommand does not take fall through to the tool.
        std::string option = UnknownOption(tool.remaining());
        if (option.empty() && command != nullptr) option = UnknownOption(command->remaining());
        if (!option.empty()) {
            const std::string name = command != nullptr ? command->get_name() : std::string();
            const std::string help = command != nullptr ? "'tvhdict " + name + " --help'" : "'tvhdict --help'";
            const std::vector<std::string> nearest = NearestNames(option, OptionNames(tool, command));
            std::string message = (name.empty() ? "" : name + ": ") + "unknown option " + QuotedAsIs(option);
            if (nearest.empty()) return message + "; " + help + " lists the options";
            return message + "; did you mean " + Alternatives(nearest) + "? (see " + help + ")";
        }
    }
    if (chosen.empty()) {
        // Only the global options, all flags, may come before the subcommand:
        // a first word left over that is no option was meant as one.
        const std::vector<std::string> unused = tool.remaining();
        if (!unused.empty() && (unused.front().empty() || unused.front()[0] != '-')) {
            return UnknownSubcommand(tool, unused.front());
        }
    } else if (IsArgumentError(error)) {
        const std::string name = chosen.front()->get_name();
        return name + ": " + error.what() + "; see 'tvhdict " + name + " --help'";
    }
    return std::string(error.what()) + " (tvhdict --help shows the usage)";
}

}  // namespace korvex::tvhdict
