#include "Subcommand.h"

#include <cstdio>
#include <map>

#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>

#include "Display.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// With OUT "-", standard output carries the file, and reports go to
// standard error.
bool gOutputOnStandardOutput = false;

// --utf8 and --lf as given.
bool gUtf8Asked = false;
bool gLfAsked = false;

#ifdef _WIN32
// Whether the last byte written to each stream was a CR, so that a CR LF cut
// between two writes does not become CR CR LF.
bool gEndedInCr[2] = {false, false};
#endif

using korvex::text::Charset;
using korvex::text::Stream;

// Texts are made in the encoding of standard output (Display.h); each
// stream gets them in its own form. A Windows console shows them as
// characters, whatever its code page and whatever the other stream is. A
// file or a pipe takes UTF-8 with --utf8 and the stored GBK otherwise,
// with CR LF line ends on Windows unless --lf. On POSIX both streams follow
// the locale, and the text goes out as it is. `anyOutput`: a text that is
// UTF-8 for every target (JSON).
void Emit(Stream stream, const std::string& made, bool madeInUtf8, bool anyOutput = false) {
    if (made.empty()) return;
    if (korvex::text::IsConsole(stream)) {
        korvex::text::WriteText(stream, made, madeInUtf8 ? Charset::Utf8 : Charset::Gbk);
        return;
    }
#ifdef _WIN32
    std::string text = made;
    if (!anyOutput && madeInUtf8 != gUtf8Asked) {
        text = gUtf8Asked ? korvex::text::GbkToUtf8Lossy(text) : korvex::text::Utf8ToGbkLossy(text);
    }
    if (!gLfAsked) {
        bool& endedInCr = gEndedInCr[stream == Stream::Out ? 0 : 1];
        const bool continuesCrLf = endedInCr && text.front() == '\n';
        endedInCr = text.back() == '\r';
        text = continuesCrLf ? "\n" + korvex::text::WithCrLf(std::string_view(text).substr(1))
                             : korvex::text::WithCrLf(text);
    }
    korvex::text::WriteText(stream, text);
#else
    (void)anyOutput;
    korvex::text::WriteText(stream, made);
#endif
}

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

void TakeOutputOptions(const Invocation& invocation) {
    gUtf8Asked = invocation.utf8;
    gLfAsked = invocation.lf;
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
        TakeOutputOptions(invocation);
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
    Emit(gOutputOnStandardOutput ? Stream::Err : Stream::Out, text, OutputUtf8());
}

void PrintUtf8(const std::string& text) {
    Emit(gOutputOnStandardOutput ? Stream::Err : Stream::Out, text, true, true);
}

void Complain(const std::string& message) {
    Emit(Stream::Err, "tvhdict: " + message + "\n", OutputUtf8());
}

}  // namespace korvex::tvhdict
