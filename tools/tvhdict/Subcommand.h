// What every subcommand file uses, and the registration each one defines.
// A subcommand adds itself to the command line with its options and a
// callback; CLI11 runs the callback once the whole command line has parsed.
// The callback returns the exit status (0 done, 1 ran and found a problem or
// a missing key) and throws InputError for input it cannot use (status 2).
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "DictFile.h"
#include "Encoding.h"

namespace korvex::tvhdict {

// How text crosses the tool's edges, decided once from the command line.
struct Context {
    TextModes modes;
    // On Windows the arguments come from the UTF-16 command line, already
    // converted to GBK by main(), whatever the modes say.
    bool argumentsInGbk = false;
    // A command-line text in the dictionary's encoding.
    std::string FromUser(const std::string& text, const std::string& what) const;
    // A standard-input text in the dictionary's encoding.
    std::string FromInput(const std::string& text, const std::string& what) const;
    // A stored text in the encoding standard output takes.
    std::string ToUser(std::string_view gbk) const;
};

// One run of the tool: the options every subcommand takes, and the status
// the subcommand that ran left.
struct Invocation {
    bool raw = false;
    bool utf8 = false;
    // Reports to a file or a pipe end lines in LF on Windows too.
    bool lf = false;
    int status = 0;
};

using Registration = void (*)(CLI::App& tool, Invocation& invocation);

// The subcommands, one file each (InfoCommand.cpp, ...).
void RegisterInfo(CLI::App& tool, Invocation& invocation);
void RegisterCheck(CLI::App& tool, Invocation& invocation);
void RegisterGet(CLI::App& tool, Invocation& invocation);
void RegisterAdd(CLI::App& tool, Invocation& invocation);
void RegisterSet(CLI::App& tool, Invocation& invocation);
void RegisterSort(CLI::App& tool, Invocation& invocation);
void RegisterConvert(CLI::App& tool, Invocation& invocation);
void RegisterExport(CLI::App& tool, Invocation& invocation);
void RegisterImport(CLI::App& tool, Invocation& invocation);
void RegisterMatch(CLI::App& tool, Invocation& invocation);
// The translator's workflow.
void RegisterMerge(CLI::App& tool, Invocation& invocation);
void RegisterDiff(CLI::App& tool, Invocation& invocation);
void RegisterStats(CLI::App& tool, Invocation& invocation);
void RegisterLint(CLI::App& tool, Invocation& invocation);

// The output options of the command line (--utf8, --lf), for every line
// written from here on; the callback OnParsed makes takes them itself.
void TakeOutputOptions(const Invocation& invocation);

// Makes `run` the subcommand's callback: it gets the context the global
// options ask for, and its result becomes the invocation's status.
void OnParsed(CLI::App& command, Invocation& invocation, std::function<int(const Context&)> run);

// --to text|image, the format of the dictionary a subcommand writes.
void AddFormatOption(CLI::App& command, std::optional<DictFormat>& to);

// "FORMAT:{a,b}", the names a --to takes, for the help: CLI11's own text
// for a transformer lists the enum's values beside them.
template <typename Value>
std::string FormatChoices(const std::map<std::string, Value>& choices) {
    std::string text = "FORMAT:{";
    for (const auto& choice : choices) text += (text.back() == '{' ? "" : ",") + choice.first;
    return text + "}";
}

// Standard output, written as it comes (whole lines to a console), in the
// form its stream takes (see Emit in Subcommand.cpp).
void Print(const std::string& text);
// As Print, for a text that is UTF-8 whatever the output's encoding (JSON).
void PrintUtf8(const std::string& text);
// A message on standard error, after "tvhdict: ", as one line.
void Complain(const std::string& message);

}  // namespace korvex::tvhdict
