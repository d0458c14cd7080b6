// C printf format strings, judged as msgfmt --check-format judges a
// c-format entry: each directive's argument number and type, and whether a
// translation's directives agree with its key's. The bytes may be UTF-8 or
// GBK: every byte of a directive is ASCII, and neither encoding puts '%'
// inside another character.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::tvhdict::lint {

// One conversion (not "%%"), with the arguments it takes: a '*' width or
// precision takes an int argument of its own before it.
struct Conversion {
    std::string_view text;  // the directive as written, "%-5.2lf"
    unsigned argument = 0;  // 1-based, as numbered or as counted
    std::string type;       // "int", "unsigned long", "double", "string", ...
    // A blank flag with a letter right after the conversion, as in "50% off"
    // ("% o" then "ff"): prose far more often than a format.
    bool proseLike = false;
};

struct ParsedFormat {
    bool valid = true;
    std::string error;         // why it is not valid
    bool hasPercent = false;   // any '%' at all
    unsigned directives = 0;   // "%%" included
    std::vector<Conversion> conversions;
    // Each argument's type, index 0 for argument 1 (empty type: a gap, which
    // only an invalid format leaves).
    std::vector<std::string> arguments;
    bool AnyProseLike() const;
};

ParsedFormat ParseCFormat(std::string_view text);

// Each directive of `text` that reads as a conversion on its own, whatever
// the rest of the text is: what a text adds to a key without any '%'.
std::vector<Conversion> ConversionsIn(std::string_view text);

// Whether a key is taken for a printf format: all of it parses, it has a
// directive, and none of its conversions is prose-like.
bool IsFormatKey(const ParsedFormat& key);

// Why the text's conversions disagree with the key's, as msgfmt judges them
// (the same arguments, of the same types; positional "%2$s" may reorder
// them), or nothing when they agree. `key` must be a format key.
// `strict` false: the text may leave arguments out, as msgfmt allows a
// plural form that stands for few numbers ("One city" for "%d cities").
std::vector<std::string> CompareFormats(const ParsedFormat& key, std::string_view text, bool strict = true);

// The directives of `text` that printf would act on though they are none
// ("%1", "%0$d", "%.4.2g"): a '%' with a digit or '$' after it that makes
// no valid conversion. `type` holds why each is invalid.
std::vector<Conversion> MalformedIn(std::string_view text);

// msgfmt --check-format on an entry flagged c-format: the key must be a
// valid format (any, even one without '%'), and the text agree with it.
std::vector<std::string> CheckFlaggedFormat(std::string_view key, std::string_view text, bool strict = true);

}  // namespace korvex::tvhdict::lint
