/*
 * Reads the directives of a key and of its translation into maps from argument name to type, and
 * reports where the two maps disagree. ParseKind picks one parser per language, all of which fill
 * the same Parsed, and CompareFlagged then walks the two maps against each other; C formats skip
 * this and go to CheckFlaggedFormat. A parse stops at its first invalid directive, and an invalid
 * key ends the comparison before the text is read. The maps are sorted by name as a string, so
 * problems come out in that order, "10" before "2", and not in the order of the text.
 */
#include "Formats.h"

#include <algorithm>
#include <map>

#include "CFormat.h"

namespace korvex::tvhdict::lint {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An argument by its name ("count", or "1" for the first unnamed one) and
// its type, with the directive that names it.
struct Argument {
    std::string type;
    std::string shown;
};

struct Parsed {
    bool valid = true;
    std::string error;
    bool named = false;
    std::map<std::string, Argument> arguments;
};

std::string Quote(std::string_view s) {
    // Stops before the first non-ASCII byte, so a quoted piece never ends in half a UTF-8 or GBK
    // character.
    size_t ascii = 0;
    while (ascii < s.size() && static_cast<unsigned char>(s[ascii]) < 0x80) ++ascii;
    return "'" + std::string(s.substr(0, ascii)) + "'";
}

// Python's "%(name)-5.2f" and "%d": named and unnamed ones never mix.
Parsed ParsePython(std::string_view s) {
    Parsed parsed;
    bool unnamed = false;
    unsigned next = 1;
    // The loop header does not advance i: each path that goes on must set it past the directive
    // just read.
    for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i)) {
        size_t j = i + 1;
        // Takes i and j by reference, so the quote runs from the '%' up to and including the byte
        // the parser stopped at. The min keeps it inside s when j is already at the end, as for
        // "%5".
        const auto fail = [&](const std::string& why) {
            parsed.valid = false;
            parsed.error = Quote(s.substr(i, std::min(j + 1, s.size()) - i)) + " " + why;
            return parsed;
        };
        if (j < s.size() && s[j] == '%') {
            i = j + 1;
            continue;
        }
        std::string name;
        if (j < s.size() && s[j] == '(') {
            const size_t close = s.find(')', j);
            if (close == std::string_view::npos) return fail("has no closing parenthesis");
            name = std::string(s.substr(j + 1, close - j - 1));
            j = close + 1;
        }
        while (j < s.size() && std::string_view("#0- +").find(s[j]) != std::string_view::npos) ++j;
        bool star = false;
        // The first pass reads the width, the second the precision, and that one only after a '.'.
        // For "%-5.2f" the passes take "5" and ".2" and leave j on the 'f'.
        for (int part = 0; part < 2; ++part) {
            if (part == 1) {
                if (j >= s.size() || s[j] != '.') break;
                ++j;
            }
            if (j < s.size() && s[j] == '*') {
                star = true;
                ++j;
            } else {
                while (j < s.size() && IsDigit(s[j])) ++j;
            }
        }
        while (j < s.size() && (s[j] == 'h' || s[j] == 'l' || s[j] == 'L')) ++j;
        if (j >= s.size()) return fail("has no conversion");
        const char c = s[j];
        std::string type;
        if (std::string_view("diouxX").find(c) != std::string_view::npos) {
            type = "integer";
        } else if (std::string_view("eEfFgG").find(c) != std::string_view::npos) {
            type = "float";
        } else if (c == 'c') {
            type = "character";
        } else if (c == 's' || c == 'r' || c == 'a') {
            type = "string";
        } else {
            return fail("is not a conversion");
        }
        const std::string shown(s.substr(i, j + 1 - i));
        if (!name.empty()) {
            if (star) return fail("takes a '*' width with a name");
            parsed.named = true;
        } else {
            unnamed = true;
            // The width takes its number before the value does: "%s %*d" gives 1 a string, 2 an
            // integer for the '*' and 3 the integer printed.
            if (star) parsed.arguments[std::to_string(next++)] = {"integer", shown};
            name = std::to_string(next++);
        }
        if (parsed.named && unnamed) return fail("mixes named and unnamed arguments");
        // emplace keeps the first entry, so a name used again must have the type it had there.
        // Unnamed arguments cannot collide, since next only grows.
        const auto [found, added] = parsed.arguments.emplace(name, Argument{type, shown});
        if (!added && found->second.type != type) return fail("takes '" + name + "' as another type");
        i = j + 1;
    }
    return parsed;
}

// str.format's "{0}", "{name}", "{name.attr[0]!r:>10}"; "{{" and "}}" are
// braces.
Parsed ParseBrace(std::string_view s) {
    Parsed parsed;
    unsigned next = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '}') {
            if (i + 1 < s.size() && s[i + 1] == '}') ++i;
            continue;
        }
        if (s[i] != '{') continue;
        if (i + 1 < s.size() && s[i + 1] == '{') {
            ++i;
            continue;
        }
        const size_t close = s.find('}', i);
        if (close == std::string_view::npos) {
            parsed.valid = false;
            parsed.error = Quote(s.substr(i)) + " has no closing brace";
            return parsed;
        }
        std::string_view field = s.substr(i + 1, close - i - 1);
        const size_t end = field.find_first_of(".[!:");
        std::string name(field.substr(0, end));
        // Automatic fields count from 0 and share the names of written numbers, so a text "{1}
        // {0}" agrees with the key "{} {}".
        if (name.empty()) name = std::to_string(next++);
        parsed.arguments.emplace(name, Argument{"", std::string(s.substr(i, close + 1 - i))});
        i = close;
    }
    return parsed;
}

// Qt's "%1".."%99" and "%L1".
Parsed ParseQt(std::string_view s) {
    Parsed parsed;
    for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 1)) {
        size_t j = i + 1;
        if (j < s.size() && s[j] == 'L') ++j;
        // At most two digits belong to the number, so "%123" is argument 12 followed by a plain
        // "3".
        const size_t digits = j;
        while (j < s.size() && IsDigit(s[j]) && j - digits < 2) ++j;
        if (j == digits) continue;
        const std::string number(s.substr(digits, j - digits));
        if (number == "0" || number == "00") continue;
        // The round trip through stoi drops a leading zero, so "%01" and "%1" are one argument.
        // Two digits at most cannot overflow it.
        parsed.arguments.emplace(std::to_string(std::stoi(number)), Argument{"", std::string(s.substr(i, j - i))});
    }
    return parsed;
}

Parsed ParseKind(FormatKind kind, std::string_view s) {
    switch (kind) {
    case FormatKind::Python: return ParsePython(s);
    case FormatKind::PythonBrace: return ParseBrace(s);
    case FormatKind::Qt: return ParseQt(s);
    case FormatKind::C: break;
    }
    return {};
}

}  // namespace

std::vector<std::string> CompareFlagged(FormatKind kind, std::string_view key, std::string_view text, bool strict) {
    if (kind == FormatKind::C) return CheckFlaggedFormat(key, text, strict);
    const char* language = kind == FormatKind::Python ? "Python" : kind == FormatKind::Qt ? "Qt" : "Python brace";
    const Parsed inKey = ParseKind(kind, key);
    if (!inKey.valid) return {std::string("the key is not a valid ") + language + " format: " + inKey.error};
    const Parsed inText = ParseKind(kind, text);
    if (!inText.valid) return {std::string("the text is not a valid ") + language + " format: " + inText.error};
    std::vector<std::string> problems;
    // Without this early answer each argument would be reported twice, once as missing and once as
    // added. A side with no arguments at all is left to the loops below.
    if (kind == FormatKind::Python && !inKey.arguments.empty() && !inText.arguments.empty() &&
        inKey.named != inText.named) {
        return {inKey.named ? "the key names its arguments, the text does not"
                            : "the text names its arguments, the key does not"};
    }
    // The maps hold each name once, so how often an argument is repeated does not matter here.
    for (const auto& [name, argument] : inKey.arguments) {
        const auto found = inText.arguments.find(name);
        if (found == inText.arguments.end()) {
            if (strict) problems.push_back("the key's '" + argument.shown + "' is missing from the text");
        } else if (found->second.type != argument.type) {
            problems.push_back("'" + name + "' is " + argument.type + " in the key ('" + argument.shown + "') but " +
                               found->second.type + " in the text ('" + found->second.shown + "')");
        }
    }
    // An added argument is a problem whatever strict says: leniency covers leaving arguments out,
    // not inventing them.
    for (const auto& [name, argument] : inText.arguments) {
        if (inKey.arguments.count(name) == 0) problems.push_back("the text's '" + argument.shown + "' is not in the key");
    }
    return problems;
}

}  // namespace korvex::tvhdict::lint
