// `match`: running English text through MatchNextA piece by piece, showing
// what each piece gives.
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>

#include "Display.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// An unset outputSize is kept apart from a given 0: the first is sized from the dictionary, the
// second is refused by RunMatch.
struct MatchOptions {
    std::string file;
    bool words = false;
    std::optional<uint32_t> outputSize;
};

// Without --words the whole line is one piece, even when it is empty. With it the line is cut at
// whitespace, so a blank line gives no pieces and " Open  file" gives "Open" and "file".
std::vector<std::string> Pieces(const std::string& line, bool words) {
    if (!words) return {line};
    std::vector<std::string> pieces;
    std::istringstream in(line);
    for (std::string word; in >> word;) pieces.push_back(word);
    return pieces;
}

// An empty dictionary gives 0. Callers add 1 for the terminating NUL.
uint32_t LongestText(const TVHStringDict& dict) {
    uint32_t longest = 0;
    for (uint32_t i = 0; i < dict.count; ++i) longest = std::max(longest, dict.entries[i].chiLen);
    return longest;
}

// The match in progress lives in the dictionary's own cursors, so what Feed gives depends on the
// pieces fed before it.
class Matcher {
public:
    Matcher(const Context& context, TVHStringDict& dict, uint32_t outputSize)
        : context_(context), dict_(dict), outputSize_(outputSize), roomy_(LongestText(dict) + 1) {}

    std::string Feed(const std::string& piece) {
        const std::string shown = Quoted(piece, context_.modes.utf8Out);
        // Both cursors are saved before the call moves them; a retry has to begin from the same
        // point.
        const char* const key = dict_.matchKey;
        const char* const text = dict_.matchText;
        // The extra zero byte is not counted in the size passed on, so the buffer ends in a NUL
        // even if all outputSize_ bytes are filled.
        std::vector<char> output(outputSize_ + 1, '\0');
        const int result = dict_.MatchNextA(piece.c_str(), output.data(), outputSize_);
        if (result == stringdict::kMatchPiece) return shown + " -> " + Quoted(output.data(), context_.modes.utf8Out) + "  [1: piece]\n";
        if (result == stringdict::kMatchCompleted) return shown + " -> " + Quoted(output.data(), context_.modes.utf8Out) + "  [2: key complete]\n";

        // A 0 is also what a piece gets whose text does not fit: the match
        // cursors are public, so the call is made again from where it was,
        // with room for any text, to tell the two apart.
        const char* const idleKey = dict_.matchKey;
        // The state the real call left is put back after the retry, so the next piece goes on as
        // if the retry had not happened.
        const char* const idleText = dict_.matchText;
        dict_.matchKey = key;
        dict_.matchText = text;
        std::vector<char> room(roomy_ + 1, '\0');
        // With a longest text of 9 bytes roomy_ is 10: an output of 4 is retried with 10, while an
        // output of 10 or more is not, as lack of room cannot be the cause.
        const bool wouldFit = roomy_ > outputSize_ && dict_.MatchNextA(piece.c_str(), room.data(), roomy_) != stringdict::kMatchNone;
        dict_.matchKey = idleKey;
        dict_.matchText = idleText;
        if (!wouldFit) return shown + " -> nothing  [0: no match; the match ended]\n";
        return shown + " -> nothing  [0: its text " + Quoted(room.data(), context_.modes.utf8Out) + " needs " +
               std::to_string(std::string(room.data()).size() + 1) + " bytes, the output holds " +
               std::to_string(outputSize_) + "; the match ended]\n";
    }

private:
    const Context& context_;
    TVHStringDict& dict_;
    uint32_t outputSize_;
    uint32_t roomy_;
};

int RunMatch(const Context& context, const MatchOptions& options) {
    LoadedDict loaded = LoadDict(options.file);
    TVHStringDict& dict = *loaded.dict;
    // The default equals the Matcher's roomy_, so the retry in Feed runs only when a smaller
    // --output-size is given.
    const uint32_t outputSize = options.outputSize ? *options.outputSize : LongestText(dict) + 1;
    if (outputSize == 0) throw InputError("match: --output-size must be at least 1");
    Matcher matcher(context, dict, outputSize);
    unsigned lineNumber = 0;
    for (std::string line; std::getline(std::cin, line);) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string piecesOf = context.FromInput(line, "standard input line " + std::to_string(lineNumber));
        for (const std::string& piece : Pieces(piecesOf, options.words)) {
            Print(matcher.Feed(piece));
        }
    }
    return 0;
}

}  // namespace

void RegisterMatch(CLI::App& tool, Invocation& invocation) {
    // Parsing fills the options after this function has returned, so they are shared with the
    // callback instead of living on the stack.
    auto options = std::make_shared<MatchOptions>();
    CLI::App* command = tool.add_subcommand(
        "match", "Feed English text from standard input, a piece a line, to MatchNextA and show what each gives");
    command->add_option("FILE", options->file, "Dictionary file")->required();
    command->add_flag("--words", options->words, "Cut each line into words, a piece each");
    command->add_option("--output-size", options->outputSize,
                        "Output buffer bytes (default: room for the longest text)");
    OnParsed(*command, invocation, [options](const Context& context) { return RunMatch(context, *options); });
}

}  // namespace korvex::tvhdict
