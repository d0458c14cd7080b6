// GBK, the dictionary's encoding, and UTF-8, that of terminals and exchange
// files: the tool's policies over the text layer (<korvex/text/...>).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvex::tvhdict {

// Whether text goes out to standard output, and comes in from arguments and
// standard input, as UTF-8 or as the stored GBK bytes.
struct TextModes {
    bool utf8Out = false;
    bool utf8In = false;
};

enum class ModeOption { Automatic, Raw, Utf8 };

// Automatic: on POSIX, UTF-8 in and out when the locale is UTF-8, to a
// terminal, a pipe or a file alike (other locales get the stored bytes); on
// Windows, as the brennvart host decides, UTF-8 out to a UTF-8 console and
// in with a UTF-8 code page.
TextModes DecideTextModes(ModeOption option);

// Null when `gbk` is not valid GBK.
std::optional<std::string> GbkToUtf8(std::string_view gbk);
// Bytes that are not GBK become U+FFFD.
std::string GbkToUtf8Lossy(std::string_view gbk);
// Null when `utf8` is not valid UTF-8 or holds a character GBK lacks.
std::optional<std::string> Utf8ToGbk(std::string_view utf8);

bool IsValidGbk(std::string_view text);

}  // namespace korvex::tvhdict
