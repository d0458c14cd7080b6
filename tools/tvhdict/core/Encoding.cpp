#include "Encoding.h"

#include <korvex/text/Encoding.h>
#include <korvex/text/Terminal.h>

namespace korvex::tvhdict {

TextModes DecideTextModes(ModeOption option) {
    if (option == ModeOption::Raw) return TextModes{false, false};
    if (option == ModeOption::Utf8) return TextModes{true, true};
#ifdef _WIN32
    // A console shows its output code page; a pipe or file takes the bytes.
    return TextModes{korvex::text::StdoutIsUtf8Terminal(), korvex::text::LocaleIsUtf8()};
#else
    // The locale names the encoding of what a program writes, wherever it
    // goes: a pipe to grep or a report file beside a UTF-8 PO file alike.
    const bool utf8 = korvex::text::LocaleIsUtf8();
    return TextModes{utf8, utf8};
#endif
}

std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
    if (!converted.ok) return std::nullopt;
    return std::move(converted.text);
}

std::string GbkToUtf8Lossy(std::string_view gbk) {
    return korvex::text::GbkToUtf8Lossy(gbk);
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    korvex::text::Conversion converted = korvex::text::Utf8ToGbk(utf8);
    if (!converted.ok) return std::nullopt;
    return std::move(converted.text);
}

bool IsValidGbk(std::string_view text) {
    return korvex::text::GbkToUtf8(text).ok;
}

}  // namespace korvex::tvhdict
