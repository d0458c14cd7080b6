/*
 * Maps the text layer's conversion results to optionals and its output mode to one flag for each
 * direction.
 */
#include "Encoding.h"

#include <korvex/text/Encoding.h>
#include <korvex/text/Terminal.h>

namespace korvex::tvhdict {

TextModes DecideTextModes(korvex::text::OutputMode mode) {
    using korvex::text::OutputMode;
    // A forced mode settles input without asking the locale: Utf8 means UTF-8, the other one GBK.
    const bool utf8In = mode == OutputMode::Automatic ? korvex::text::LocaleIsUtf8() : mode == OutputMode::Utf8;
    return TextModes{korvex::text::OutputIsUtf8(mode, korvex::text::AutomaticBy::Locale), utf8In};
}

std::optional<std::string> GbkToUtf8IfValid(std::string_view gbk) {
    korvex::text::Conversion converted = korvex::text::GbkToUtf8(gbk);
    if (!converted.ok) return std::nullopt;
    // Without the move the member would be copied into the optional.
    return std::move(converted.text);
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
