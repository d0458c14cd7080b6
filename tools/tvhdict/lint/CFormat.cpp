/*
 * Reads printf-style format strings and reports where a text would take different arguments from
 * its key. ReadDirective parses one directive from a '%', and TypeOf and InttypesType name the
 * argument type as a string, so that types can be compared by text. ParseCFormat runs it over a
 * whole string, stops at the first error and builds a table of types by argument number, which
 * CompareFormats matches slot by slot between key and text. ConversionsIn and MalformedIn use the
 * same reader but carry on past bad directives, so they also work on strings that are no valid
 * format.
 */
#include "CFormat.h"

#include <algorithm>
#include <cstring>

namespace korvex::tvhdict::lint {

namespace {

// A plain range test gives the same answer in every locale and accepts negative char values, which
// the <cctype> functions do not.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The order matters: TypeOf uses the value as an index into kIntegerSizes, so a new size needs an
// entry at the same position there. LongDouble shares the "long long " text because 'L' and 'q'
// before an integer conversion mean that, so "%Ld" and "%lld" both give "long long int".
enum class Size { None, Char, Short, Long, LongLong, IntMax, SizeT, PtrDiff, LongDouble };

// The argument type a conversion with a size takes, as gettext's c-format
// parser tells them apart; empty when the pair is not valid.
std::string TypeOf(char conversion, Size size) {
    static constexpr const char* kIntegerSizes[] = {"", "char-sized ", "short ", "long ", "long long ",
                                                    "intmax_t ", "size_t ", "ptrdiff_t ", "long long "};
    const char* sized = kIntegerSizes[static_cast<int>(size)];
    switch (conversion) {
    case 'd': case 'i':
        return std::string(sized) + "int";
    case 'o': case 'u': case 'x': case 'X':
        return std::string(sized) + "unsigned int";
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        // C99: "l" changes nothing for a double.
        if (size == Size::None || size == Size::Long) return "double";
        // "ll" before a floating conversion counts like 'L', so "%llf" and "%Lf" both compare as
        // "long double".
        if (size == Size::LongDouble || size == Size::LongLong) return "long double";
        return "";
    case 'c':
        if (size == Size::None) return "char";
        return size == Size::Long ? "wide char" : "";
    case 'C':
        return size == Size::None ? "wide char" : "";
    case 's':
        if (size == Size::None) return "string";
        return size == Size::Long ? "wide string" : "";
    case 'S':
        return size == Size::None ? "wide string" : "";
    case 'p':
        return size == Size::None ? "pointer" : "";
    case 'n':
        return std::string("pointer to ") + sized + "int";
    default:
        return "";
    }
}

struct Directive {
    enum Kind { Percent, Conversion, Invalid } kind = Invalid;
    size_t end = 0;  // one past the directive
    unsigned number = 0;  // "%N$", 0 when unnumbered
    // A '*' width or precision: present, and its "*N$" number.
    bool widthStar = false;
    unsigned widthNumber = 0;
    bool precisionStar = false;
    unsigned precisionNumber = 0;
    bool blankFlag = false;
    // Filled for a Conversion only; ReadDirective treats an empty type as a failed lookup, so no
    // valid conversion may have an empty type name.
    std::string type;
    std::string error;
};

// Digits then '$' at `at`: the number, and `at` moved past the '$'; 0 and
// `at` unchanged otherwise.
unsigned Numbered(std::string_view s, size_t& at) {
    // Scans with a copy of the position, because digits without a '$' are a width: in "%5d" the
    // caller must still find the 5 where it was.
    size_t j = at;
    unsigned value = 0;
    while (j < s.size() && IsDigit(s[j])) {
        // Stops adding digits once the value is above 100000, so it can reach 1000009 at most.
        // That prevents overflow and also bounds the table that ParseCFormat sizes by the argument
        // number.
        value = value > 100000 ? value : value * 10 + static_cast<unsigned>(s[j] - '0');
        ++j;
    }
    if (j == at || j >= s.size() || s[j] != '$') return 0;
    at = j + 1;
    return value;
}

// The directive as far as `end`, in quotes; a non-ASCII character there is
// named rather than cut, since the caller cannot know where it ends.
std::string Shown(std::string_view s, size_t begin, size_t end) {
    // Callers pass one past the offending character, which may lie beyond the end of the string.
    end = std::min(end, s.size());
    size_t ascii = begin;
    while (ascii < end && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
    const std::string shown = "'" + std::string(s.substr(begin, ascii - begin)) + "'";
    return ascii < end ? shown + " before a non-ASCII character" : shown;
}

// The type of a <inttypes.h> macro's conversion written as gettext writes
// it in a c-format string, "%<PRId64>": the macro's name between the angle
// brackets. Empty when the name is none of them.
std::string InttypesType(std::string_view name) {
    // Five characters is the shortest name that can match: "PRI", a conversion letter and a
    // one-digit width, as in "PRId8".
    if (name.size() < 5 || name.substr(0, 3) != "PRI") return "";
    const char conversion = name[3];
    // strchr also finds the terminating zero of its list, so a zero byte has to be ruled out
    // first.
    if (conversion == '\0' || std::strchr("diouxX", conversion) == nullptr) return "";
    std::string_view size = name.substr(4);
    std::string kind;  // as in int<kind>_t
    if (size == "MAX" || size == "PTR") {
        kind = size == "MAX" ? "max" : "ptr";
    } else {
        // Takes off the prefix and leaves the width to the check below: "PRIuLEAST16" gives
        // "_least", then "16", and ends as "uint_least16_t".
        for (const std::string_view prefix : {std::string_view("LEAST"), std::string_view("FAST")}) {
            if (size.substr(0, prefix.size()) == prefix) {
                kind = prefix == "LEAST" ? "_least" : "_fast";
                size.remove_prefix(prefix.size());
                break;
            }
        }
        if (size != "8" && size != "16" && size != "32" && size != "64") return "";
        kind += std::string(size);
    }
    const bool isSigned = conversion == 'd' || conversion == 'i';
    return std::string(isSigned ? "int" : "uint") + kind + "_t";
}

// The directive starting at s[begin] == '%'.
Directive ReadDirective(std::string_view s, size_t begin) {
    Directive d;
    size_t j = begin + 1;
    // Captures j by reference, so the end falls one past the character where reading stopped,
    // clipped to the string. Callers rely on an end being set for invalid directives too.
    const auto fail = [&](const std::string& why) {
        d.kind = Directive::Invalid;
        d.end = std::min(j + 1, s.size());
        d.error = why;
        return d;
    };
    if (j >= s.size()) return fail("'%' at the end");
    if (s[j] == '%') {
        d.kind = Directive::Percent;
        d.end = j + 1;
        return d;
    }
    const size_t numberAt = j;
    d.number = Numbered(s, j);
    // Numbered returns 0 both for "no number" and for "%0$"; only the moved position tells them
    // apart.
    if (j != numberAt && d.number == 0) return fail("argument number 0 in " + Shown(s, begin, j));
    // The zero byte is excluded because strchr would match it as the list's terminator and the
    // loop would run on over it.
    while (j < s.size() && s[j] != '\0' && std::strchr("'-+ #0I", s[j]) != nullptr) {
        if (s[j] == ' ') d.blankFlag = true;
        ++j;
    }
    if (j < s.size() && s[j] == '*') {
        ++j;
        d.widthStar = true;
        const size_t at = j;
        d.widthNumber = Numbered(s, j);
        if (j != at && d.widthNumber == 0) return fail("argument number 0 in " + Shown(s, begin, j));
    } else {
        while (j < s.size() && IsDigit(s[j])) ++j;
    }
    if (j < s.size() && s[j] == '.') {
        ++j;
        if (j < s.size() && s[j] == '*') {
            ++j;
            d.precisionStar = true;
            const size_t at = j;
            d.precisionNumber = Numbered(s, j);
            if (j != at && d.precisionNumber == 0) return fail("argument number 0 in " + Shown(s, begin, j));
        } else {
            while (j < s.size() && IsDigit(s[j])) ++j;
        }
    }
    if (j < s.size() && s[j] == '<') {
        // Without a closing '>' the type stays empty and the next check fails, so close is a real
        // position by the time the end is computed from it.
        const size_t close = s.find('>', j);
        if (close != std::string_view::npos) d.type = InttypesType(s.substr(j + 1, close - j - 1));
        if (d.type.empty()) return fail(Shown(s, begin, j + 1) + " is not a conversion");
        d.kind = Directive::Conversion;
        d.end = close + 1;
        return d;
    }
    Size size = Size::None;
    if (j < s.size()) {
        const char c = s[j];
        const char next = j + 1 < s.size() ? s[j + 1] : '\0';
        if (c == 'h') {
            size = next == 'h' ? Size::Char : Size::Short;
        } else if (c == 'l') {
            size = next == 'l' ? Size::LongLong : Size::Long;
        } else if (c == 'L' || c == 'q') {
            size = Size::LongDouble;
        } else if (c == 'j') {
            size = Size::IntMax;
        } else if (c == 'z' || c == 'Z') {
            size = Size::SizeT;
        } else if (c == 't') {
            size = Size::PtrDiff;
        }
        // The doubled forms "hh" and "ll" take two characters, the other sizes one. Just one size
        // is read: in "%hld" the 'l' is then looked up as the conversion and rejected.
        if (size != Size::None) j += (size == Size::Char || (size == Size::LongLong && c == 'l')) ? 2 : 1;
    }
    if (j >= s.size()) return fail(Shown(s, begin, j) + " at the end has no conversion");
    d.type = TypeOf(s[j], size);
    if (d.type.empty()) return fail(Shown(s, begin, j + 1) + " is not a conversion");
    d.kind = Directive::Conversion;
    d.end = j + 1;
    return d;
}

}  // namespace

bool ParsedFormat::AnyProseLike() const {
    return std::any_of(conversions.begin(), conversions.end(), [](const Conversion& c) { return c.proseLike; });
}

ParsedFormat ParseCFormat(std::string_view s) {
    ParsedFormat parsed;
    const auto fail = [&](const std::string& why) {
        parsed.valid = false;
        parsed.error = why;
        return parsed;
    };
    // 0 not yet known, 1 numbered, 2 unnumbered.
    int numbering = 0;
    // Unnumbered arguments count from 1 like numbered ones, so both kinds index the argument table
    // below in the same way.
    unsigned next = 1;
    for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i)) {
        parsed.hasPercent = true;
        ++parsed.directives;
        const Directive d = ReadDirective(s, i);
        if (d.kind == Directive::Invalid) return fail(d.error);
        const std::string_view text = s.substr(i, d.end - i);
        i = d.end;
        if (d.kind == Directive::Percent) continue;
        const bool numbered = d.number != 0;
        // A star has to follow the numbering of its own conversion: "%1$*2$d" passes, while
        // "%1$*d" and "%*1$d" fail.
        if ((d.widthStar && (d.widthNumber != 0) != numbered) ||
            (d.precisionStar && (d.precisionNumber != 0) != numbered)) {
            return fail("'" + std::string(text) + "' mixes numbered and unnumbered arguments");
        }
        const int mode = numbered ? 1 : 2;
        if (numbering != 0 && numbering != mode) {
            return fail("'" + std::string(text) + "' mixes numbered and unnumbered arguments");
        }
        numbering = mode;
        // A blank flag followed by a conversion with a letter right behind it is probably a
        // percent sign in prose: "50% discount" reads as "% d" followed by 'i'.
        const bool prose = d.blankFlag && d.end < s.size() && IsAsciiLetter(s[d.end]);
        // The order of these three pushes is the order in which printf takes its arguments:
        // "%*.*f" uses argument 1 for the width, 2 for the precision and 3 for the double. next
        // advances only for unnumbered directives.
        if (d.widthStar) parsed.conversions.push_back({text, numbered ? d.widthNumber : next++, "int", prose});
        if (d.precisionStar) parsed.conversions.push_back({text, numbered ? d.precisionNumber : next++, "int", prose});
        parsed.conversions.push_back({text, numbered ? d.number : next++, d.type, prose});
    }
    for (const Conversion& c : parsed.conversions) {
        // The argument is at least 1 here, since number 0 was rejected while reading, so the
        // subtraction below cannot wrap. Repeating an argument is fine while its type stays the
        // same, as in "%1$s %1$s".
        if (c.argument > parsed.arguments.size()) parsed.arguments.resize(c.argument);
        std::string& type = parsed.arguments[c.argument - 1];
        if (type.empty()) {
            type = c.type;
        } else if (type != c.type) {
            return fail("argument " + std::to_string(c.argument) + " is taken as both " + type + " and " + c.type);
        }
    }
    // A slot left empty is a gap, and printf cannot step over an argument whose type it does not
    // know. "%1$d %3$d" fails with argument 3 used but argument 2 not.
    for (size_t n = 0; n < parsed.arguments.size(); ++n) {
        if (parsed.arguments[n].empty()) {
            return fail("argument " + std::to_string(parsed.arguments.size()) + " is used but argument " +
                        std::to_string(n + 1) + " is not");
        }
    }
    return parsed;
}

std::vector<Conversion> ConversionsIn(std::string_view s) {
    std::vector<Conversion> found;
    for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i)) {
        const Directive d = ReadDirective(s, i);
        if (d.kind == Directive::Conversion) {
            const bool prose = d.blankFlag && d.end < s.size() && IsAsciiLetter(s[d.end]);
            // The argument is the written number, 0 when unnumbered, and star widths or precisions
            // get no entry of their own, unlike in ParseCFormat.
            found.push_back({s.substr(i, d.end - i), d.number, d.type, prose});
        }
        // After an invalid directive the search resumes just behind its '%', because the failed
        // part may contain the start of a good one: "% %d" fails at the second '%', which then
        // reads as "%d".
        i = d.kind == Directive::Invalid ? i + 1 : d.end;
    }
    return found;
}

// An escaped "%%" counts as a directive, so "100%%" is a format key although it takes no
// arguments.
bool IsFormatKey(const ParsedFormat& key) {
    return key.valid && key.directives != 0 && !key.AnyProseLike();
}

std::vector<Conversion> MalformedIn(std::string_view s) {
    std::vector<Conversion> found;
    for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i)) {
        const Directive d = ReadDirective(s, i);
        if (d.kind == Directive::Invalid) {
            // A digit or '$' makes it an attempt at a directive; "50%." and
            // "100%的" are prose.
            const std::string_view attempt = s.substr(i, d.end - i);
            const bool looksMeant = attempt.find_first_of("0123456789$") != std::string_view::npos;
            size_t ascii = i;
            while (ascii < d.end && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
            // The type field carries the error message here, and the argument is 0. The text is
            // cut at the first non-ASCII byte, since the directive's end may fall inside a
            // multibyte character.
            if (looksMeant) found.push_back({s.substr(i, ascii - i), 0, d.error, false});
        }
        i = d.kind == Directive::Invalid ? i + 1 : d.end;
    }
    return found;
}

// Expects a key that parsed as valid, which is not checked here. An invalid text gives a single
// problem and no comparison by argument.
std::vector<std::string> CompareFormats(const ParsedFormat& key, std::string_view textBytes, bool strict) {
    const ParsedFormat text = ParseCFormat(textBytes);
    if (!text.valid) return {"the text is not a valid format as the key is: " + text.error};
    // Finds the first conversion that uses the argument; for a star width or precision that is the
    // whole directive, such as "%*d".
    const auto shown = [](const ParsedFormat& format, size_t argument) {
        for (const Conversion& c : format.conversions) {
            if (c.argument == argument) return "'" + std::string(c.text) + "'";
        }
        return std::string();
    };
    std::vector<std::string> problems;
    const size_t count = std::max(key.arguments.size(), text.arguments.size());
    for (size_t n = 1; n <= count; ++n) {
        const std::string none;
        const std::string& inKey = n <= key.arguments.size() ? key.arguments[n - 1] : none;
        const std::string& inText = n <= text.arguments.size() ? text.arguments[n - 1] : none;
        const std::string number = " (argument " + std::to_string(n) + ")";
        // ParseCFormat rejects gaps, so an empty type means the text has fewer arguments than n.
        // Without strict only trailing arguments may therefore be left out: for the key "%1$s
        // %2$d" the text "%1$s" passes, but "%2$d" has already failed as invalid.
        if (inText.empty()) {
            // A plural form for few numbers may leave the number out.
            if (!strict) continue;
            problems.push_back("the key's " + shown(key, n) + number + " is missing from the text");
        } else if (inKey.empty()) {
            problems.push_back("the text's " + shown(text, n) + number + " is not in the key");
        } else if (inKey != inText) {
            std::string problem = "argument " + std::to_string(n) + " is " + inKey;
            problem += " in the key (" + shown(key, n) + ") but " + inText;
            problem += " in the text (" + shown(text, n) + ")";
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

// Unlike IsFormatKey, this does not ask whether the key looks like prose: a key that parses is
// compared as a format.
std::vector<std::string> CheckFlaggedFormat(std::string_view key, std::string_view text, bool strict) {
    const ParsedFormat parsed = ParseCFormat(key);
    if (!parsed.valid) return {"the key is not a valid C format: " + parsed.error};
    return CompareFormats(parsed, text, strict);
}

}  // namespace korvex::tvhdict::lint
