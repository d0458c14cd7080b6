// GBK, the dictionary's encoding, and UTF-8, that of terminals and exchange
// files: the tool's policies over the text layer (<korvex/text/...>).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>

namespace korvex::tvhdict {

// Whether text goes out to standard output, and comes in from arguments and
// standard input, as UTF-8 or as the stored GBK bytes.
struct TextModes {
    bool utf8Out = false;
    bool utf8In = false;
};

// Output by the text layer's rule, with Automatic asking the locale
// (korvex::text::AutomaticBy::Locale); input, when Automatic, is UTF-8 with
// a UTF-8 locale (Windows: a UTF-8 code page).
TextModes DecideTextModes(korvex::text::OutputMode mode);

// Null when `gbk` is not valid GBK (korvex::text::GbkToUtf8 tells where).
std::optional<std::string> GbkToUtf8IfValid(std::string_view gbk);
// Bytes that are not GBK become U+FFFD.
using korvex::text::GbkToUtf8Lossy;
// Null when `utf8` is not valid UTF-8 or holds a character GBK lacks.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

bool IsValidGbk(std::string_view text);

}  // namespace korvex::tvhdict
