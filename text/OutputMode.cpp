/*
 * Chooses whether output is UTF-8, an explicit mode winning over detection, and readies GBK text
 * and line ends for it; text is recoded only on Windows.
 */
#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>
#include <korvex/text/Terminal.h>

namespace korvex::text {

bool OutputIsUtf8(OutputMode mode, AutomaticBy automatic) {
    if (mode != OutputMode::Automatic) return mode == OutputMode::Utf8;
#ifdef _WIN32
    (void)automatic;
    return StdoutIsUtf8Terminal();
#else
    return automatic == AutomaticBy::Locale ? LocaleIsUtf8() : StdoutIsUtf8Terminal();
#endif
}

std::string ProgramText(std::string_view text, bool utf8) {
#ifdef _WIN32
    // Lossy, so bad GBK gives replacement characters instead of a failure.
    if (utf8) return GbkToUtf8Lossy(text);
#else
    (void)utf8;
#endif
    return std::string(text);
}

std::string WithCrLf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // A '\n' already after '\r' is left alone: "a\r\nb\n" becomes "a\r\nb\r\n", and a second
        // pass changes nothing.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

void WriteProgramText(Stream stream, std::string_view text) {
    WriteText(stream, ProgramText(text, IsUtf8Terminal(stream)));
}

}  // namespace korvex::text
