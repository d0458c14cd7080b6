#include "Subcommand.h"

#include <cstdio>
#include <map>

#include <korvex/text/Output.h>

#include "Display.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// With OUT "-", standard output carries the file, and reports go to
// standard error.
bool gOutputOnStandardOutput = false;

}  // namespace

std::string Context::FromUser(const std::string& text, const std::string& what) const {
    return argumentsInGbk ? text : FromInput(text, what);
}

std::string Context::FromInput(const std::string& text, const std::string& what) const {
    if (!modes.utf8In) return text;
    std::optional<std::string> gbk = Utf8ToGbk(text);
    if (!gbk) throw InputError(what + " is not UTF-8, or holds characters GBK cannot hold (--raw passes bytes as they are)");
    return *gbk;
}

std::string Context::ToUser(std::string_view gbk) const {
    return Shown(gbk, modes.utf8Out);
}

void OnParsed(CLI::App& command, Invocation& invocation, std::function<int(const Context&)> run) {
    command.callback([&command, &invocation, run = std::move(run)] {
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_name() == "OUT" && option->count() > 0 && option->as<std::string>() == "-") {
                gOutputOnStandardOutput = true;
            }
        }
        using korvex::text::OutputMode;
        const OutputMode mode =
            invocation.raw ? OutputMode::Raw : invocation.utf8 ? OutputMode::Utf8 : OutputMode::Automatic;
        const TextModes modes = DecideTextModes(mode);
        SetOutputUtf8(modes.utf8Out);
#ifdef _WIN32
        invocation.status = run(Context{modes, true});
#else
        invocation.status = run(Context{modes, false});
#endif
    });
}

void AddFormatOption(CLI::App& command, std::optional<DictFormat>& to) {
    static const std::map<std::string, DictFormat> kFormats = {{"text", DictFormat::Text}, {"image", DictFormat::Image}};
    command.add_option("--to", to, "Format of OUT: text or image")
        ->transform(CLI::CheckedTransformer(kFormats))
        ->option_text(FormatChoices(kFormats));
}

void Print(const std::string& text) {
    korvex::text::WriteText(gOutputOnStandardOutput ? korvex::text::Stream::Err : korvex::text::Stream::Out, text);
}

void Complain(const std::string& message) {
    korvex::text::WriteText(korvex::text::Stream::Err, "tvhdict: " + message + "\n");
}

}  // namespace korvex::tvhdict
