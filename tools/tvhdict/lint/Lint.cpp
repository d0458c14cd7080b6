/*
 * Compares each catalogue key with its translation in a series of separate checks and returns the
 * findings in entry order. Lint builds a Linter, whose Run reads an entry's remark first, since
 * that decides which checks apply, and then has CheckEntry cut context prefixes and hand each
 * plural form to CheckForm. What needs all texts comes after that loop: findings on names that
 * other translations keep are dropped, then equal keys are compared for consistency. The scanners
 * before the class step through GBK by character where a trail byte could pass for ASCII.
 * OftenForms and ReadRemark turn a catalogue's plural rule and an entry's remark into the data the
 * checks consult.
 */
#include "Lint.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <unordered_map>

#include "CFormat.h"
#include "Display.h"
#include "Encoding.h"
#include "Formats.h"

namespace korvex::tvhdict::lint {

namespace {

// Indexed by the value of Check, in both directions (CheckName and CheckByName), so the order here
// must follow the enum's.
constexpr const char* kCheckNames[kCheckCount] = {
    "format",     "placeholders", "breaks",   "blanks",  "length",  "punctuation", "untranslated", "consistency",
    "glossary",   "characters",   "brackets", "numbers", "escapes", "accelerators"};

// GBK: a lead byte 0x81-0xFE and the byte after it are one character.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// A lead byte that ends the string counts as one byte, so a walk that adds CharLength lands
// exactly on size() and never reads past it.
size_t CharLength(std::string_view s, size_t i) {
    return IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// A character's code: the byte, or lead << 8 | trail.
unsigned CodeAt(std::string_view s, size_t i) {
    // Needs i < s.size(). A two-byte code is at least 0x8100, so it can never equal an ASCII
    // character in a comparison: the bytes A3 BA give 0xA3BA, the full-width colon, and not ':'.
    const auto lead = static_cast<unsigned char>(s[i]);
    if (CharLength(s, i) == 1) return lead;
    return static_cast<unsigned>(lead) << 8 | static_cast<unsigned char>(s[i + 1]);
}

// The code of the character that ends at `end` (exclusive), found by
// walking from the start: a trail byte can look like ASCII.
size_t LastCharStart(std::string_view s, size_t end) {
    // The result is an offset, which callers pass on to CodeAt; `end` must lie on a character
    // boundary. An empty range gives 0 as well, so callers make sure there is a character first.
    // Each call walks from the start again.
    size_t last = 0;
    for (size_t i = 0; i < end; i += CharLength(s, i)) last = i;
    return last;
}

constexpr unsigned kIdeographicSpace = 0xA1A1;

// The Chinese characters of GBK: GB2312's level 1 and 2, GBK/3 and GBK/4.
bool IsHanzi(unsigned code) {
    // Anything below is ASCII or a lone lead byte, which CodeAt returns as it is.
    if (code < 0x8140) return false;
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    // The trail byte matters as much as the lead: 0xD2BB passes by the first range, while 0xA3BA
    // passes by none, its lead being above 0xA0 and below 0xAA. That keeps full-width punctuation
    // from counting as a Chinese character in CheckPunctuation.
    return (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) || (lead >= 0x81 && lead <= 0xA0) ||
           (lead >= 0xAA && trail <= 0xA0);
}

// GBK's user-defined areas, which code page 936 maps to private use.
bool IsPrivateUse(unsigned code) {
    if (code < 0x8140) return false;
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    // These areas and those of IsHanzi do not overlap, though they share lead bytes: under lead
    // 0xAA a trail from 0xA1 up is private use, one up to 0xA0 a Chinese character.
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) || (lead >= 0xF8 && trail >= 0xA1) ||
           (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
}

// Tab, carriage return and line feed are ordinary in texts and are left to CheckBreaks, which
// counts them.
bool IsControl(unsigned code) { return (code < 0x20 && code != '\t' && code != '\r' && code != '\n') || code == 0x7F; }

bool IsAsciiLetter(unsigned code) { return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'); }
bool IsAsciiAlnum(unsigned code) { return IsAsciiLetter(code) || (code >= '0' && code <= '9'); }

bool IsBreakByte(char c) { return c == '\r' || c == '\n'; }

// ASCII letters lowered, GBK characters left whole.
std::string Lowered(std::string_view s) {
    // The length does not change, so offsets into the result fit the original too. Stepping by
    // character matters: a trail byte may lie in 'A' to 'Z', and lowering it would turn the
    // character into another one.
    std::string lowered(s);
    for (size_t i = 0; i < lowered.size(); i += CharLength(lowered, i)) {
        if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    }
    return lowered;
}

// Lets CheckConsistency keep a view of the key, without a copy, when there is no capital to lower.
bool NeedsLowering(std::string_view s) {
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (s[i] >= 'A' && s[i] <= 'Z') return true;
    }
    return false;
}

std::string_view TrimBlanks(std::string_view s) {
    // All four blanks lie below 0x40, where no GBK trail byte falls, so taking single bytes off
    // the end cannot split a character. The result is a view into the caller's bytes.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// ---- placeholders

// "{0}", "{name}", "{0:N2}": no blanks inside; "{{" is an escaped brace.
size_t BraceEnd(std::string_view s, size_t i) {
    // Like the other ...End functions, this returns the offset just past the match, or 0 for no
    // match; a real end is always greater than i, so 0 is free for that. "{0:N2}" at offset 0
    // gives 6.
    if (i + 1 < s.size() && s[i + 1] == '{') return 0;
    for (size_t j = i + 1; j < s.size(); ++j) {
        const char c = s[j];
        if (c == '}') return j + 1;
        // A blank, a quote or the first byte of a Chinese character ends the attempt, so braces
        // around prose are no placeholder.
        if (!(IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' || c == '#' ||
              c == ',' || c == '-')) {
            return 0;
        }
    }
    return 0;
}

// "<b>", "</b>", "<color=#ff0000>", "<br/>": a letter right after '<' or
// "</", and no '<' before the '>'.
size_t TagEnd(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j < s.size() && s[j] == '/') ++j;
    // Turns away "<3", "<-" and "a < b", where the sign is no bracket. A tag therefore has at
    // least three bytes, which lets callers read tag[1] and the byte before its '>'.
    if (j >= s.size() || !IsAsciiLetter(static_cast<unsigned char>(s[j]))) return 0;
    for (; j < s.size(); j += CharLength(s, j)) {
        if (s[j] == '>') return j + 1;
        // A second '<' or a line break means the first '<' was never closed; without this a stray
        // one could reach a '>' much further on.
        if (s[j] == '<' || IsBreakByte(s[j])) return 0;
    }
    return 0;
}

// A tag's name: "color" of "<color=red>", "b" of "</b>".
std::string_view TagName(std::string_view tag) {
    // Skips the '<' or "</". The name ends at the first byte that is no letter, digit, '-' or '_',
    // so the '=' of "<color=red>" and the '/' of "<br/>" stay out.
    size_t at = tag.size() > 1 && tag[1] == '/' ? 2 : 1;
    size_t end = at;
    while (end < tag.size() && (IsAsciiAlnum(static_cast<unsigned char>(tag[end])) || tag[end] == '-' || tag[end] == '_')) ++end;
    return tag.substr(at, end - at);
}

// Whether "<name>" in `s` is markup rather than a word in angle brackets
// ("<player-name>" in a usage line, which a translation translates):
// markup has attributes, closes itself or is closed, or is a known element.
bool IsMarkup(std::string_view s, std::string_view tag) {
    // A closing tag is markup by its form alone; no opening one is looked for.
    if (tag.size() > 1 && tag[1] == '/') return true;
    const std::string_view name = TagName(tag);
    // The two extra bytes are '<' and '>'. If the sizes differ, something follows the name, and
    // its first byte decides: "<br/>" has a name of 2 and a size of 5, so '/' is looked at.
    if (name.size() + 2 != tag.size()) {
        // "<color=red>", "<br/>", "<a href=...>"; not "<someone@example.org>".
        const char after = tag[1 + name.size()];
        if (after == '=' || after == '/') return true;
        // "<font size=2>", not "<no connections>".
        return after == ' ' && tag.find('=') != std::string_view::npos;
    }
    static constexpr std::string_view kElements[] = {
        "a", "b", "i", "u", "s", "p", "em", "strong", "span", "font", "color", "size", "br", "hr", "img", "div",
        "big", "small", "sub", "sup", "tt", "code", "pre", "center", "ul", "ol", "li", "table", "tr", "td", "th",
        "h1", "h2", "h3", "h4", "h5", "h6", "bold", "italic", "underline", "ref", "link", "header", "jump", "format"};
    for (const std::string_view element : kElements) {
        if (name == element) return true;
    }
    // Not a known element, but "<player>...</player>" is still markup: a closing tag of the same
    // name anywhere in the text is enough.
    const std::string closing = "</" + std::string(name) + ">";
    return s.find(closing) != std::string_view::npos;
}

// "[b]", "[/b]", "[color=red]", "[url=...]": BBCode's own tags only, so
// that "[Enter]" and "[Y/n]" stay words.
size_t BbcodeEnd(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j < s.size() && s[j] == '/') ++j;
    const size_t name = j;
    while (j < s.size() && IsAsciiLetter(static_cast<unsigned char>(s[j]))) ++j;
    static constexpr std::string_view kTags[] = {"b",    "i",    "u",     "s",    "url",  "img",  "color", "size",
                                                 "font", "quote", "code", "list", "li",  "center", "left",
                                                 "right", "sup", "sub", "spoiler", "hr", "table", "tr", "td"};
    // Compared as written, so only lower-case names match. "[]" gives an empty name, which is not
    // in the list either.
    const std::string_view tag = s.substr(name, j - name);
    if (std::find(std::begin(kTags), std::end(kTags), tag) == std::end(kTags)) return 0;
    if (j < s.size() && s[j] == '=') {
        // Stepping by character is needed here: both '[' and ']' are possible GBK trail bytes, and
        // a Chinese character in the value could otherwise end the tag early.
        for (; j < s.size(); j += CharLength(s, j)) {
            if (s[j] == ']') return j + 1;
            if (s[j] == '[' || IsBreakByte(s[j])) return 0;
        }
        return 0;
    }
    return j < s.size() && s[j] == ']' ? j + 1 : 0;
}

// "$name", "${name}"; "$5" is a price.
size_t DollarEnd(std::string_view s, size_t i) {
    if (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') return 0;  // "%2$s"
    size_t j = i + 1;
    if (j < s.size() && s[j] == '{') {
        const size_t close = s.find('}', j);
        // A brace never closed, or closed at once as in "${}", names nothing.
        if (close == std::string_view::npos || close == j + 1) return 0;
        for (size_t k = j + 1; k < close; ++k) {
            if (!(IsAsciiAlnum(static_cast<unsigned char>(s[k])) || s[k] == '_' || s[k] == '.')) return 0;
        }
        return close + 1;
    }
    if (j >= s.size() || !(IsAsciiLetter(static_cast<unsigned char>(s[j])) || s[j] == '_')) return 0;
    while (j < s.size() && (IsAsciiAlnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
    return j;
}

// "%1".."%9" and Qt's "%L1"; not C's positional "%1$s".
size_t NumberedEnd(std::string_view s, size_t i) {
    size_t j = i + 1;
    if (j < s.size() && s[j] == 'L') ++j;
    if (j >= s.size() || s[j] < '1' || s[j] > '9') return 0;
    ++j;
    // Positional "%1$s" belongs to the format check, and a number of two digits such as "%10" is
    // not taken at all, rather than read as "%1" and a "0".
    if (j < s.size() && (s[j] == '$' || (s[j] >= '0' && s[j] <= '9'))) return 0;
    // C's width: "%2d", "%5.1f", "%3s".
    if (j < s.size() && std::string_view("diouxXeEfFgGcspl.").find(s[j]) != std::string_view::npos) return 0;
    // By now the digit stands alone: "%1 of" at offset 0 gives 2, while "%2d" was turned away
    // above as a width.
    return j;
}

using Tokens = std::map<std::string, int>;

Tokens PlaceholdersIn(std::string_view s, const Options& options) {
    Tokens found;
    // The project's own patterns come first: what they match is theirs.
    std::vector<std::pair<size_t, size_t>> declared;
    // The patterns run over the raw GBK bytes, whatever options.placeholderKinds says, so they
    // still apply when the built-in kinds are all off.
    for (const std::regex& pattern : options.placeholders) {
        for (auto match = std::cregex_iterator(s.data(), s.data() + s.size(), pattern); match != std::cregex_iterator();
             ++match) {
            // A pattern that can match nothing, such as "x*", would otherwise add empty tokens and
            // empty ranges.
            if (match->length(0) == 0) continue;
            ++found[match->str(0)];
            declared.emplace_back(static_cast<size_t>(match->position(0)), static_cast<size_t>(match->position(0) + match->length(0)));
        }
    }
    // Each pattern adds its matches in text order, but the patterns follow one another. The scan
    // below moves through the ranges with a single index that never goes back, so they must be
    // ordered by start.
    std::sort(declared.begin(), declared.end());
    size_t nextDeclared = 0;
    const unsigned kinds = options.placeholderKinds;
    // A link is its tag and its target, which is compared on its own.
    const auto tagToken = [&](std::string_view tag) {
        // Reduces "<a href=x>" to "<a>", so a changed target does not also show up as one tag
        // missing and another added; CheckPlaceholders compares the targets through LinkTargets.
        return TagName(tag) == "a" && tag[1] != '/' ? std::string("<a>") : std::string(tag);
    };
    for (size_t i = 0; i < s.size();) {
        while (nextDeclared < declared.size() && declared[nextDeclared].second <= i) ++nextDeclared;
        // The position lies inside a declared match: jump to its end, so a brace or '%' that is
        // part of the match is not counted a second time as a built-in kind.
        if (nextDeclared < declared.size() && declared[nextDeclared].first <= i) {
            i = declared[nextDeclared].second;
            continue;
        }
        size_t end = 0;
        const char c = s[i];
        if (c == '{' && (kinds & kBraces) != 0) {
            // Both braces go at once. Stepping over one alone would leave the second to be tried
            // as the start of a placeholder, so "{{0}" would count "{0}".
            if (i + 1 < s.size() && s[i + 1] == '{') {
                i += 2;
                continue;
            }
            end = BraceEnd(s, i);
        } else if (c == '<' && (kinds & kTags) != 0) {
            end = TagEnd(s, i);
            if (end != 0) {
                const std::string_view tag = s.substr(i, end - i);
                // A word in angle brackets is not counted but is still stepped over whole, so a
                // '$' or '{' inside it is not taken for a placeholder of its own.
                if (IsMarkup(s, tag)) ++found[tagToken(tag)];
                i = end;
                continue;
            }
        } else if (c == '[' && (kinds & kBbcode) != 0) {
            end = BbcodeEnd(s, i);
        } else if (c == '$' && (kinds & kDollar) != 0) {
            end = DollarEnd(s, i);
        } else if (c == '%' && (kinds & kNumbered) != 0) {
            // "%%1" is an escaped percent sign and a digit; taking both signs at once keeps "%1"
            // from being read out of it.
            if (i + 1 < s.size() && s[i + 1] == '%') {
                i += 2;
                continue;
            }
            end = NumberedEnd(s, i);
        }
        if (end != 0) {
            ++found[std::string(s.substr(i, end - i))];
            i = end;
        } else {
            // By character, since '[' and '{' can be trail bytes, and landing on one would start a
            // false match.
            i += CharLength(s, i);
        }
    }
    return found;
}

// Each markup tag name whose openings and closings do not pair up: "b" of
// "<b>text</i>".
std::vector<std::string> UnpairedTags(std::string_view s) {
    // Openings count up and closings down, so a name with a sum of 0 is paired, in whatever order
    // its tags stand. "<b>text</i>" leaves b at 1 and i at -1, and both names are returned. The
    // map sorts the names, so CheckPlaceholders can compare two results directly.
    std::map<std::string, int> balance;
    for (size_t at = s.find('<'); at != std::string_view::npos; at = s.find('<', at + 1)) {
        const size_t end = TagEnd(s, at);
        if (end == 0) continue;
        const std::string_view tag = s.substr(at, end - at);
        if (tag[end - at - 2] == '/' || !IsMarkup(s, tag)) continue;  // "<br/>", a word
        balance[std::string(TagName(tag))] += tag[1] == '/' ? -1 : 1;
    }
    std::vector<std::string> unpaired;
    for (const auto& [name, count] : balance) {
        if (count != 0) unpaired.push_back(name);
    }
    return unpaired;
}

// Where a link points: href="...", dst='...' (a help page's own links).
std::vector<std::string> LinkTargets(std::string_view s) {
    // Sorted at the end, so a translation may reorder its links; a target that occurs twice is
    // kept twice.
    std::vector<std::string> targets;
    for (const std::string_view attribute : {std::string_view("href="), std::string_view("dst=")}) {
        for (size_t at = s.find(attribute); at != std::string_view::npos; at = s.find(attribute, at + 1)) {
            size_t j = at + attribute.size();
            if (j >= s.size()) break;
            // The closing quote must be the same as the opening one. Without quotes, marked by
            // '\0', the target runs to the next blank or '>'; a quote never closed makes it run to
            // the end of the text.
            const char quote = s[j] == '"' || s[j] == '\'' ? s[j] : '\0';
            if (quote != '\0') ++j;
            size_t end = j;
            while (end < s.size() && (quote != '\0' ? s[end] != quote : s[end] != ' ' && s[end] != '>')) ++end;
            targets.emplace_back(s.substr(j, end - j));
        }
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

// ---- punctuation

enum class Ending { None, Period, Colon, Question, Exclamation, Ellipsis, Comma, Semicolon };

// Phrases that complete "the key ends with ..." in CheckPunctuation. None leaves the switch for
// the shared last line.
const char* EndingName(Ending ending) {
    switch (ending) {
    case Ending::Period: return "a full stop";
    case Ending::Colon: return "a colon";
    case Ending::Question: return "a question mark";
    case Ending::Exclamation: return "an exclamation mark";
    case Ending::Ellipsis: return "an ellipsis";
    case Ending::Comma: return "a comma";
    case Ending::Semicolon: return "a semicolon";
    case Ending::None: break;
    }
    return "no punctuation";
}

// Half-width and full-width marks that may stand behind the real final punctuation. EndOf steps
// back over them, so a text ending in a full stop and a closing quote still ends with the full
// stop.
bool IsClosing(unsigned code) {
    switch (code) {
    case ')': case ']': case '"': case '\'':
    case 0xA3A9:  // ）
    case 0xA1B1:  // ”
    case 0xA1AF:  // ’
    case 0xA1B7:  // 》
    case 0xA1B9:  // 」
    case 0xA1BB:  // 』
    case 0xA1BF:  // 】
        return true;
    default:
        return false;
    }
}

// Maps both widths of a mark to one Ending, so "?" and "？" agree. The tilde counts as an
// exclamation mark and the enumeration comma "、" as a comma.
Ending EndingOf(unsigned code) {
    switch (code) {
    case '.': case 0xA1A3: case 0xA3AE: return Ending::Period;          // 。．
    case ':': case 0xA3BA: return Ending::Colon;                        // ：
    case '?': case 0xA3BF: return Ending::Question;                     // ？
    case '!': case 0xA3A1: case '~': case 0xA1AB: return Ending::Exclamation;  // ！～
    case 0xA1AD: return Ending::Ellipsis;                               // …
    case ',': case 0xA3AC: case 0xA1A2: return Ending::Comma;           // ，、
    case ';': case 0xA3BB: return Ending::Semicolon;                    // ；
    default: return Ending::None;
    }
}

// The punctuation a text ends with, behind blanks, line breaks, closing
// quotes and brackets, and markup tags.
Ending EndOf(std::string_view s) {
    // Walks backwards, one character at a time; `end` always stays on a character boundary, as
    // LastCharStart requires.
    size_t end = s.size();
    while (end > 0) {
        const size_t start = LastCharStart(s, end);
        const unsigned code = CodeAt(s, start);
        // A trailing backslash is a program's own line mark ("\\" in a PO).
        if (code == ' ' || code == '\t' || code == '\r' || code == '\n' || code == kIdeographicSpace || code == '\\' ||
            IsClosing(code)) {
            end = start;
            continue;
        }
        if (code == '>') {
            // The '>' is skipped only if the nearest '<' before it opens a tag that ends exactly
            // here. In "a -> b >" it does not, and the '>' itself is then judged, giving no
            // punctuation.
            const size_t open = s.rfind('<', start);
            if (open != std::string_view::npos && TagEnd(s, open) == start + 1) {
                end = open;
                continue;
            }
        }
        const Ending ending = EndingOf(code);
        // Three ASCII dots are one ellipsis, equal to the single character "…"; with one or two
        // dots the ending stays a full stop.
        if (ending == Ending::Period && code == '.' && end >= 3 && s.substr(end - 3, 3) == "...") return Ending::Ellipsis;
        return ending;
    }
    return Ending::None;
}

// "Mech. Inf.", "A. Smith's Trading Co.", "(sq. mi.)": the full stop
// belongs to an abbreviation, which a translation writes out.
bool EndsWithAbbreviation(std::string_view key) {
    // Looks at the key's last word only. The loop below first drops closing brackets, blanks and
    // line feeds, so "(sq. mi.)" is judged by "mi.".
    size_t end = key.size();
    while (end > 0 && (key[end - 1] == ')' || key[end - 1] == ' ' || key[end - 1] == '\n')) --end;
    if (end == 0 || key[end - 1] != '.') return false;
    size_t start = end - 1;
    while (start > 0 && IsAsciiLetter(static_cast<unsigned char>(key[start - 1]))) --start;
    const std::string_view word = key.substr(start, end - 1 - start);
    // No letters before the stop, as in "5.", is no abbreviation, and in "%s." the letter is part
    // of a conversion.
    if (word.empty() || (start > 0 && key[start - 1] == '%')) return false;
    static constexpr std::string_view kShort[] = {"Co", "Inc", "Ltd", "Corp", "Inf", "Tech", "Mech", "St", "Mt", "Dr",
                                                  "Jr", "Sr", "vs", "etc", "No", "Vol", "approx", "mi", "sq", "ft",
                                                  "lb", "oz", "min", "sec", "max", "Lt", "Gen", "Col", "Capt", "Adv"};
    // The case must match too: "Co" is listed, "co" is not.
    if (std::find(std::begin(kShort), std::end(kShort), word) != std::end(kShort)) return true;
    // "Mech. Inf.": another short word with a stop just before.
    size_t before = start;
    while (before > 0 && key[before - 1] == ' ') --before;
    if (before == 0 || key[before - 1] != '.') return false;
    size_t previous = before - 1;
    while (previous > 0 && IsAsciiLetter(static_cast<unsigned char>(key[previous - 1]))) --previous;
    // Both words must have one to four letters. In "Abc. Def." the last word is "Def", the stop
    // before it is at offset 3 and the word before that starts at 0, so both have three letters
    // and the stop counts as part of an abbreviation.
    return word.size() <= 4 && before - 1 - previous <= 4 && before - 1 > previous;
}

// Whether the text ends with both a question and an exclamation mark, "?!".
bool MixedEnd(std::string_view s) {
    // Goes back over question marks, exclamation marks, blanks and line feeds in any order and
    // stops at the first other character, so "What?!" and "What! ?" are both mixed.
    bool question = false;
    bool exclamation = false;
    size_t end = s.size();
    while (end > 0) {
        const size_t start = LastCharStart(s, end);
        const Ending ending = EndingOf(CodeAt(s, start));
        if (ending == Ending::Question) {
            question = true;
        } else if (ending == Ending::Exclamation) {
            exclamation = true;
        } else if (CodeAt(s, start) != ' ' && CodeAt(s, start) != '\n') {
            break;
        }
        end = start;
    }
    return question && exclamation;
}

// ---- untranslated

bool IsSingleWord(std::string_view key) {
    // ASCII letters and digits throughout: the byte test turns down blanks, hyphens and any GBK
    // character.
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return IsAsciiAlnum(static_cast<unsigned char>(c)); });
}

// A key that is a name rather than words: a path, a file, a list of
// keywords, an identifier, a code ("snd/go.ogg", "game;board;", "P1").
bool IsNameLike(std::string_view key) {
    // Without a blank, one digit, slash, dot, semicolon or underscore is enough to make the whole
    // key a name.
    if (key.find(' ') == std::string_view::npos && key.find_first_of("/;._0123456789") != std::string_view::npos) return true;
    // An identifier among words ("player_build_add called with BUILD_NONE")
    // makes it a developer's message, left in English on purpose.
    for (size_t at = key.find('_'); at != std::string_view::npos; at = key.find('_', at + 1)) {
        // The underscore must stand between letters or digits; one at a word's start, as in
        // "_File", is an accelerator and no sign of an identifier.
        if (at > 0 && at + 1 < key.size() && IsAsciiAlnum(static_cast<unsigned char>(key[at - 1])) &&
            IsAsciiAlnum(static_cast<unsigned char>(key[at + 1]))) {
            return true;
        }
    }
    // Only capitals and short words ("AI", "%6d.%02d ms"): a name or a unit.
    for (size_t at = 0; at < key.size();) {
        // Measures one run of letters at a time. A run of three or more with a lower-case letter
        // in it is a real word and settles the matter; in "%6d.%02d ms" the runs are "d", "d" and
        // "ms", so the key stays a name.
        size_t end = at;
        bool lower = false;
        for (; end < key.size() && IsAsciiLetter(static_cast<unsigned char>(key[end])); ++end) {
            lower = lower || (key[end] >= 'a' && key[end] <= 'z');
        }
        if (end - at >= 3 && lower) return false;
        at = end + 1;
    }
    return true;
}

// Whether the key holds ASCII letters outside its conversions, placeholders
// and tags ("%s", "{0}", "<b>" are no words).
bool HoldsWordsAlone(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '%') {
            // Sixteen bytes bound the work done for each '%'. ConversionsIn may find a directive
            // further on in that piece, so the address of its text is compared with the current
            // position: only one that starts right here is skipped.
            const std::vector<Conversion> one = ConversionsIn(s.substr(i, std::min<size_t>(s.size() - i, 16)));
            if (!one.empty() && one.front().text.data() == s.data() + i) {
                i += one.front().text.size();
                continue;
            }
        }
        if (s[i] == '{' || s[i] == '<') {
            const size_t end = s[i] == '{' ? BraceEnd(s, i) : TagEnd(s, i);
            if (end != 0) {
                i = end;
                continue;
            }
        }
        // Reached only for what is no conversion, placeholder or tag at this position, so a single
        // letter left over means there are words to translate.
        if (IsAsciiLetter(static_cast<unsigned char>(s[i]))) return true;
        i += CharLength(s, i);
    }
    return false;
}

// As HoldsWordsAlone, also leaving out every placeholder lint knows.
bool HoldsWords(std::string_view s, const Options& options) {
    // The test without the options is the cheaper one and settles many keys before a map of
    // placeholders is built.
    if (!HoldsWordsAlone(s)) return false;
    // With no patterns and no built-in kinds there is nothing more to take out.
    if (options.placeholders.empty() && options.placeholderKinds == 0) return true;
    std::string rest(s);
    for (const auto& [token, count] : PlaceholdersIn(s, options)) {
        for (size_t at = rest.find(token); at != std::string::npos; at = rest.find(token, at)) rest.replace(at, token.size(), " ");
    }
    return HoldsWordsAlone(rest);
}

bool ContainsWord(std::string_view lowered, std::string_view term) {
    // An empty term would be found at every position.
    if (term.empty()) return false;
    for (size_t at = lowered.find(term); at != std::string_view::npos; at = lowered.find(term, at + 1)) {
        // Whole words only: "unit" is found in "unit type" and "unit-type", not in "units". The
        // caller lowers both sides, since the search itself minds case.
        const bool before = at == 0 || !IsAsciiAlnum(static_cast<unsigned char>(lowered[at - 1]));
        const size_t after = at + term.size();
        const bool afterOk = after >= lowered.size() || !IsAsciiAlnum(static_cast<unsigned char>(lowered[after]));
        if (before && afterOk) return true;
    }
    return false;
}

std::string Hex(unsigned code) {
    char buffer[16];
    // Four digits for a two-byte GBK code, two for a single byte.
    std::snprintf(buffer, sizeof buffer, code > 0xFF ? "%04X" : "%02X", code);
    return buffer;
}

// "U+00E9 U+2603" for UTF-8 characters, where they cannot be shown as such.
std::string CodePoints(std::string_view utf8) {
    std::string shown;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead == ' ') {
            ++i;
            continue;
        }
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Clears the length bits of the lead byte, then each further byte adds six bits. For the
        // bytes E2 98 83 the length is 3 and the mask 0x0F, so the code goes from 0x2 to 0x98 to
        // 0x2603.
        unsigned code = length == 1 ? lead : lead & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < utf8.size(); ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", code);
        shown += (shown.empty() ? "" : " ") + std::string(buffer);
        i += length;
    }
    return shown;
}

std::string Plural(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A long text quoted in a finding: its start, cut between characters.
std::string Shortened(std::string_view s) {
    constexpr size_t kShown = 60;
    // Up to 70 bytes are shown whole, since cutting a text just over 60 would save next to nothing
    // once the dots are added.
    if (s.size() <= kShown + 10) return std::string(s);
    size_t end = 0;
    while (end < s.size() && end + CharLength(s, end) <= kShown) end += CharLength(s, end);
    return std::string(s.substr(0, end)) + "...";
}

// ---- what a key carries besides its words

// "verb^Build", "?verb:Build": a context written into the key, which the
// program cuts off before showing it. The prefix, or empty.
std::string_view ContextPrefix(std::string_view s) {
    const auto word = [](char c) { return IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == ' '; };
    // The form with '?' is tried first and alone: once a key starts with '?', a '^' later in it is
    // not looked for.
    if (s.size() > 2 && s[0] == '?') {
        size_t j = 1;
        while (j < s.size() && word(s[j])) ++j;
        // At least one character before the colon, and no blank right before it, so "?what : x"
        // has no context. Nothing need follow the colon: CheckEntry deals with a key that is all
        // prefix.
        if (j > 1 && j < s.size() && s[j] == ':' && s[j - 1] != ' ') return s.substr(0, j + 1);
        return {};
    }
    size_t j = 0;
    while (j < s.size() && word(s[j])) ++j;
    // Here something must follow the '^', and the key may not begin with a blank. The returned
    // prefix includes the '^', so cutting prefix.size() bytes leaves the bare key.
    if (j > 0 && j + 1 < s.size() && s[j] == '^' && s[0] != ' ') return s.substr(0, j + 1);
    return {};
}

// An entity such as "&amp;" or "&#39;" starts at s[i].
bool IsEntity(std::string_view s, size_t i) {
    // Needs at least one letter or digit and then the semicolon: "&amp;" and "&#39;" pass, while
    // "&File" and "&;" do not.
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') ++j;
    const size_t start = j;
    while (j < s.size() && IsAsciiAlnum(static_cast<unsigned char>(s[j]))) ++j;
    return j > start && j < s.size() && s[j] == ';';
}

// The accelerator a text marks: "&F" of "&File", "(&F)" or "_F" of
// "_File" (GTK's, at a word's start); 0 when none.
char AcceleratorOf(std::string_view s) {
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        const char c = s[i];
        if (c != '&' && c != '_') continue;
        if (i + 1 >= s.size() || !IsAsciiAlnum(static_cast<unsigned char>(s[i + 1]))) {
            // Steps over the second '&' of "&&" too, which is an escaped ampersand; otherwise
            // "&&F" would read as the accelerator F.
            if (c == '&' && i + 1 < s.size() && s[i + 1] == '&') ++i;
            continue;
        }
        if (c == '&' && IsEntity(s, i)) continue;
        // An underscore after a letter, a digit or another underscore is inside a name, not at a
        // word's start.
        if (c == '_' && i > 0 && (IsAsciiAlnum(static_cast<unsigned char>(s[i - 1])) || s[i - 1] == '_')) continue;
        if (c == '_' && i + 2 < s.size() && (s[i + 2] == '_' || IsAsciiAlnum(static_cast<unsigned char>(s[i + 2]))) &&
            s.find('_', i + 1) != std::string_view::npos && s.find(' ') == std::string_view::npos) {
            continue;  // an identifier ("_unit_name")
        }
        // The letter is returned in the case it is written in. CheckAccelerators asks only whether
        // there is one and shows it in its message.
        return s[i + 1];
    }
    return 0;
}

// The text without its accelerator: "(&F)" and "(_F)" (also in full-width
// brackets) go whole, "&" and "_" before the letter alone.
std::string WithoutAccelerator(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const size_t n = CharLength(s, i);
        // Either bracket, half- or full-width, even mixed ("（_t)").
        if ((n == 1 && s[i] == '(') || (n == 2 && CodeAt(s, i) == 0xA3A8)) {
            const size_t mark = i + n;
            // The opening bracket, the mark, one letter or digit and the closing bracket must
            // follow one another directly, so "(&File)" keeps its brackets and loses the '&' alone
            // further down.
            if (mark + 2 < s.size() && (s[mark] == '&' || s[mark] == '_') &&
                IsAsciiAlnum(static_cast<unsigned char>(s[mark + 1]))) {
                const size_t close = mark + 2;
                if (s[close] == ')') {
                    i = close + 1;
                    continue;
                }
                // The full-width closing bracket takes two bytes, hence the test for one more byte
                // and the step of two.
                if (close + 1 < s.size() && CodeAt(s, close) == 0xA3A9) {
                    i = close + 2;
                    continue;
                }
            }
        }
        if ((s[i] == '&' || s[i] == '_') && n == 1 && i + 1 < s.size() &&
            IsAsciiAlnum(static_cast<unsigned char>(s[i + 1])) && !(s[i] == '&' && IsEntity(s, i)) &&
            !(s[i] == '_' && i > 0 && IsAsciiAlnum(static_cast<unsigned char>(s[i - 1])))) {
            // Skips the mark alone; the letter is copied on the next turn, so "&File" gives
            // "File". Entities such as "&amp;" and underscores inside a name do not get here.
            ++i;
            continue;
        }
        out.append(s.substr(i, n));
        i += n;
    }
    return out;
}

// ---- numbers

bool IsDigitCode(unsigned code) { return (code >= '0' && code <= '9') || (code >= 0xA3B0 && code <= 0xA3B9); }

// The numbers written in digits (full-width ones too), leading zeros off,
// outside conversions and placeholders.
std::vector<std::string> NumbersIn(std::string_view s, std::vector<std::string>* words = nullptr) {
    // A caller that passes no `words` does not want the digit runs that belong to words; they are
    // collected here and dropped.
    std::vector<std::string> ignored;
    if (words == nullptr) words = &ignored;
    std::vector<std::string> numbers;
    std::string current;
    bool skip = false;  // inside a directive or placeholder
    unsigned before = 0;
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        const unsigned code = CodeAt(s, i);
        if (IsDigitCode(code) && !skip) {
            // A full-width digit becomes its ASCII match, 0xA3B5 giving '5', so the key's "5" and
            // a text's "５" compare equal.
            const char digit = static_cast<char>(code < 0x80 ? code : '0' + (code - 0xA3B0));
            // Drops a zero while no digit has been kept yet and another digit follows: "007" gives
            // "7", "0" stays "0", and "100" keeps its zeros.
            if (!(current.empty() && digit == '0' && i + CharLength(s, i) < s.size() && IsDigitCode(CodeAt(s, i + CharLength(s, i))))) {
                current += digit;
            }
            before = code;
            continue;
        }
        // "1st", "2nd", "3D", "x86": a digit run a letter follows is a word,
        // kept apart (an ordinal may be written as it is, or not at all).
        if (!current.empty()) (IsAsciiLetter(code) ? *words : numbers).push_back(std::move(current));
        // The string may just have been moved from, which leaves its contents unspecified, so it
        // is cleared before the next number.
        current.clear();
        // A letter starts a skipped stretch unless a digit stands right before it. In "x86" the
        // 'x' starts one and the 86 is never collected, while in "3D" the 3 has already been put
        // with the words when the 'D' is reached.
        if (code == '%' || code == '{' || code == '$' || code == '<' || code == '[' || (IsAsciiLetter(code) && !IsDigitCode(before))) skip = true;
        // The stretch goes on through letters, digits and the signs that occur inside a directive
        // or tag, and ends at anything else: in "Lv. 5" the blank ends it, and the 5 counts as a
        // number.
        if (skip && !(IsAsciiAlnum(code) || code == '%' || code == '{' || code == '$' || code == '<' || code == '[' || code == '.' || code == '-' || code == '_' || code == '=')) skip = false;
        if (code == '}' || code == '>' || code == ']') skip = false;
        before = code;
    }
    if (!current.empty()) numbers.push_back(std::move(current));
    // CheckNumbers runs std::set_difference over these lists, which needs sorted input.
    std::sort(numbers.begin(), numbers.end());
    // The whole vector is sorted, including what an earlier call left in it: CheckNumbers passes
    // the same one for the key and for the text.
    std::sort(words->begin(), words->end());
    return numbers;
}

bool HasNumberWord(std::string_view key) {
    static constexpr std::string_view kWords[] = {"zero",   "one",     "two",    "three",  "four",   "five",
                                                  "six",    "seven",   "eight",  "nine",   "ten",    "eleven",
                                                  "twelve", "twenty",  "hundred", "thousand", "first", "second",
                                                  "third",  "once",    "twice",  "double", "single", "half", "dozen",
                                                  "triple", "tripled", "thrice", "quadruple", "doubled", "halved", "millennium"};
    // Lowered once, then taken apart into runs of letters, so "twenty-first" is tested as "twenty"
    // and "first".
    const std::string lowered = Lowered(key);
    for (size_t at = 0; at < lowered.size();) {
        while (at < lowered.size() && !IsAsciiLetter(static_cast<unsigned char>(lowered[at]))) ++at;
        size_t end = at;
        while (end < lowered.size() && IsAsciiLetter(static_cast<unsigned char>(lowered[end]))) ++end;
        std::string_view word = std::string_view(lowered).substr(at, end - at);
        // Takes off one plural "s", so "thousands" is found as "thousand".
        if (word.size() > 1 && word.back() == 's') word.remove_suffix(1);
        if (std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords)) return true;
        // Ordinals: "fifth", "seventeenth", "twentieth".
        for (const std::string_view ending : {std::string_view("teenth"), std::string_view("tieth"), std::string_view("fifth"),
                                              std::string_view("sixth"), std::string_view("seventh"), std::string_view("eighth"),
                                              std::string_view("ninth"), std::string_view("tenth"), std::string_view("fourth"),
                                              std::string_view("eleventh"), std::string_view("twelfth"), std::string_view("hundredth")}) {
            // An ending is enough, so the listed "teenth" covers "seventeenth" and its like. The
            // size test comes first because the subtraction would wrap for a word shorter than the
            // ending.
            if (word.size() >= ending.size() && word.substr(word.size() - ending.size()) == ending) return true;
        }
        at = end;
    }
    return false;
}

bool HasChineseNumeral(std::string_view s) {
    // 零一二三四五六七八九十百千万两 and 〇
    static constexpr unsigned kNumerals[] = {0xC1E3, 0xD2BB, 0xB6FE, 0xC8FD, 0xCBC4, 0xCEE5, 0xC1F9, 0xC6DF,
                                             0xB0CB, 0xBEC5, 0xCAAE, 0xB0D9, 0xC7A7, 0xCDF2, 0xC1BD, 0xA996};
    // Looks at whole characters: the second byte of one and the first of the next could together
    // look like a numeral's code.
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (std::find(std::begin(kNumerals), std::end(kNumerals), CodeAt(s, i)) != std::end(kNumerals)) return true;
    }
    return false;
}

// Whether the key's backslashes are all roff escapes ("\\fB", "\\-",
// "\\(em", "\\e"): a man page's text, not a program's own marks.
bool IsRoff(std::string_view key) {
    // Stays false for a key without a backslash, so such a key is not roff.
    bool any = false;
    // The step of two passes the escaped character as well, so the second backslash of an escaped
    // pair is not judged as the start of an escape.
    for (size_t at = key.find('\\'); at != std::string_view::npos; at = key.find('\\', at + 2)) {
        // One backslash at the very end, or before a character outside the set, and the whole key
        // is taken for something other than roff.
        if (at + 1 >= key.size() || std::string_view("f-(e*&s|^0 %c\\").find(key[at + 1]) == std::string_view::npos) return false;
        any = true;
    }
    return any;
}

// One run over one catalogue. CheckEntry looks at entries one by one and appends to findings_,
// while DropKeptNames and CheckConsistency need all of them and follow afterwards. Run moves the
// findings out, so a Linter is good for one call. Entries are known by their index throughout, and
// remarks_ runs parallel to entries_.
class Linter {
public:
    Linter(const std::vector<Entry>& entries, const Options& options, const std::function<std::string(size_t)>& place)
        : entries_(entries), options_(options), place_(place) {
        // Lowered once here rather than for each entry. The index is shared with options.glossary,
        // which CheckGlossary relies on.
        for (const GlossaryTerm& term : options.glossary) loweredTerms_.push_back(Lowered(term.english));
    }

    std::vector<Finding> Run() {
        // Sized before the loop because Wanted looks up remarks_[i] for every entry, also for
        // those whose remark holds no directive and which keep the default.
        remarks_.resize(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            const std::string_view remark = entries_[i].remark;
            // A plain search first, so the parser is left for remarks that can hold a directive.
            if (remark.find("lint-ok") != std::string_view::npos || remark.find("max-bytes") != std::string_view::npos) {
                remarks_[i] = ReadRemark(remark);
            }
            // Must come after the remark is read, since the checks ask Wanted, which consults it.
            CheckEntry(i);
        }
        // Has to run before anything reorders findings_: maybeNames_ refers to findings by
        // position, and the sort below would make those positions wrong.
        if (!maybeNames_.empty()) DropKeptNames();
        if (options_.On(Check::Consistency)) CheckConsistency();
        // A stable sort keeps an entry's findings in the order of the checks, with the consistency
        // finding, added last, behind them.
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.entry < b.entry; });
        return std::move(findings_);
    }

private:
    std::string Q(std::string_view gbk) const { return Quoted(gbk, options_.utf8); }

    bool Wanted(size_t i, Check check) const {
        // A check runs only if it is switched on for the whole run and the entry's own remark does
        // not accept it.
        return options_.On(check) && !remarks_[i].accepted[static_cast<size_t>(check)];
    }

    void Add(size_t i, Check check, std::string message) {
        // form_ names the plural form under check and is empty otherwise, so the checks need not
        // know which form they were given.
        findings_.push_back(Finding{i, check, form_.empty() ? std::move(message) : form_ + message});
    }

    // A message built from the texts' own bytes (a format's directive), in
    // the encoding of the rest.
    std::string Raw(const std::string& gbk) const { return options_.utf8 ? Shown(gbk, true) : gbk; }

    void CheckEntry(size_t i) {
        const Entry& e = entries_[i];
        form_.clear();
        // gettext's convention: the translators' names, not a translation.
        if (e.key == "translator-credits" || e.key == "translator_credits") return;
        // Judges the key as it stands in the catalogue, with its context prefix, and runs before
        // the return for an empty text, so a bad key without a translation is still reported.
        if (Wanted(i, Check::Characters)) CheckCharacters(i, e);
        const std::string_view prefix = ContextPrefix(e.key);
        std::string_view key = e.key.substr(prefix.size());
        // "?techhelp:" alone: the program shows nothing of it.
        if (!prefix.empty() && key.empty()) return;
        if (Wanted(i, Check::Untranslated)) {
            bool empty = e.text.empty();
            // One empty plural form is enough. The message tells this case from a wholly missing
            // translation by looking at e.text, the first form.
            for (const std::string_view form : e.otherForms) empty = empty || form.empty();
            if (empty) {
                Add(i, Check::Untranslated, e.otherForms.empty() || e.text.empty() ? "no translation" : "a plural form has no translation");
            } else if (e.text == key && HoldsWords(key, options_) && !IsNameLike(key)) {
                if (IsSingleWord(key)) {
                    // Decided once every text is known: a name the other
                    // translations keep ("关于Pioneers") is no fault.
                    maybeNames_.emplace_back(i, findings_.size());
                }
                // maybeNames_ took findings_.size() just above, which is the position this finding
                // is about to get; nothing may be added between the two.
                Add(i, Check::Untranslated, "the text is the key itself");
            } else if (e.text != key && e.text.find_first_of("&_") != std::string_view::npos && key.find_first_of("&_") != std::string_view::npos &&
                       HoldsWords(key, options_) && WithoutAccelerator(e.text) == WithoutAccelerator(key)) {
                // Catches a text such as "F&ile" for the key "&File": they differ as written but
                // are equal once WithoutAccelerator has been at both.
                Add(i, Check::Untranslated, "the text is the key itself, but for its accelerator");
            }
            // freeciv's "?noun:" is cut from a translation too; "verb^" is not.
            if (!prefix.empty() && prefix.back() == '^' && e.text.substr(0, prefix.size()) == prefix) {
                Add(i, Check::Untranslated, "the text keeps the key's context prefix " + Q(prefix));
            } else if (prefix.empty() && !ContextPrefix(e.text).empty() && ContextPrefix(e.text).back() == '^') {
                Add(i, Check::Untranslated, "the text begins with a context prefix " + Q(ContextPrefix(e.text)));
            }
        }
        // What follows compares two texts, and an empty one has been reported above if that check
        // is on.
        if (e.text.empty()) return;
        const size_t forms = 1 + e.otherForms.size();
        for (size_t f = 0; f < forms; ++f) {
            std::string_view text = f == 0 ? e.text : e.otherForms[f - 1];
            // A prefix kept by the text is cut here too. Without that, the checks below would
            // report its extra characters again in their own ways.
            if (!prefix.empty() && text.substr(0, prefix.size()) == prefix) text.remove_prefix(prefix.size());
            // CheckForm may therefore count on a text with at least one byte, which CheckBreaks
            // and CheckBlanks need.
            if (text.empty()) continue;
            // msgfmt compares every form with msgid_plural, strictly where the
            // form stands for many numbers; the other checks compare the
            // singular form with msgid.
            const bool plural = !e.keyPlural.empty();
            // Says whether form f stands for many numbers. The catalogue's own table decides where
            // it covers f; otherwise it is every form but the first, or the first if it is the
            // only one. So with two forms and no table, form 0 is lenient and form 1 strict.
            const bool often = !plural || (e.often != nullptr && f < e.often->size() ? (*e.often)[f] : f != 0 || forms == 1);
            const std::string_view reference = plural && often ? e.keyPlural : key;
            form_ = plural ? "msgstr[" + std::to_string(f) + "]: " : std::string();
            // The format is compared with the plural key for every form, while the other checks
            // get `reference`, which is the singular key for a form that stands for few numbers.
            CheckForm(i, e, plural ? e.keyPlural : key, reference, text, often);
        }
        // Cleared so that the glossary finding below, and the consistency findings after the loop,
        // do not carry the last form's label.
        form_.clear();
        // Done once for each entry, against its first text, and not for each form.
        if (Wanted(i, Check::Glossary) && !loweredTerms_.empty()) CheckGlossary(i, e);
    }

    void CheckForm(size_t i, const Entry& e, std::string_view formatKey, std::string_view key, std::string_view text, bool strict) {
        if (Wanted(i, Check::Format)) CheckFormat(i, e, formatKey, text, strict);
        if (Wanted(i, Check::Placeholders)) CheckPlaceholders(i, key, text);
        if (Wanted(i, Check::Breaks)) CheckBreaks(i, key, text);
        if (Wanted(i, Check::Blanks)) CheckBlanks(i, key, text);
        if (Wanted(i, Check::Length)) CheckLength(i, key, text);
        // A copy is made only where there may be a mark to take off. An empty string here means
        // the original is used, and the views below point into these two strings, which live until
        // the call ends.
        const std::string keyBare = key.find_first_of("&_") != std::string_view::npos ? WithoutAccelerator(key) : std::string();
        const std::string textBare = text.find_first_of("&_(") != std::string_view::npos ? WithoutAccelerator(text) : std::string();
        const std::string_view k = keyBare.empty() ? key : keyBare;
        const std::string_view t = textBare.empty() ? text : textBare;
        // Gets the texts without accelerators: in "打开：(&O)" the bracketed letter would hide the
        // colon the text really ends with. The other checks get the texts as written.
        if (Wanted(i, Check::Punctuation)) CheckPunctuation(i, k, t);
        if (Wanted(i, Check::Brackets)) CheckBrackets(i, key, text);
        if (Wanted(i, Check::Numbers)) CheckNumbers(i, key, text);
        if (Wanted(i, Check::Escapes)) CheckEscapes(i, key, text);
        if (Wanted(i, Check::Accelerators)) CheckAccelerators(i, key, text);
    }

    void CheckFormat(size_t i, const Entry& e, std::string_view key, std::string_view text, bool strict) {
        static constexpr std::pair<unsigned, FormatKind> kFlagged[] = {{kCFormat, FormatKind::C},
                                                                      {kPythonFormat, FormatKind::Python},
                                                                      {kPythonBraceFormat, FormatKind::PythonBrace},
                                                                      {kQtFormat, FormatKind::Qt}};
        bool flagged = false;
        for (const auto& [flag, kind] : kFlagged) {
            // The flags are bits, so an entry may carry several, and it is then checked against
            // each language.
            if ((e.formats & flag) == 0) continue;
            flagged = true;
            for (const std::string& problem : CompareFlagged(kind, key, text, strict)) Add(i, Check::Format, Raw(problem));
        }
        // A flagged entry has been judged by its own rules, and one in a language not handled here
        // is left alone; what follows is for unflagged entries, where the key has to show what it
        // is.
        if (flagged || (e.formats & kOtherFormat) != 0) return;
        if (key.find('%') == std::string_view::npos) {
            if (text.find('%') == std::string_view::npos) return;
            for (const Conversion& c : ConversionsIn(text)) {
                // Passes over what reads as prose: in "50% off" the "% o" would make a conversion,
                // but a letter follows it directly.
                if (!c.proseLike) Add(i, Check::Format, Raw("the text's '" + std::string(c.text) + "' is not in the key, which has no conversion"));
            }
            for (const Conversion& c : MalformedIn(text)) {
                Add(i, Check::Format, Raw("the text's '" + std::string(c.text) + "' is no valid conversion, and printf acts on it: " + c.type));
            }
            if (text.find("%%") != std::string_view::npos) {
                Add(i, Check::Format, "the text has '%%', the key none: shown as it is unless printf reads it");
            }
            return;
        }
        const ParsedFormat parsed = ParseCFormat(key);
        // An unflagged key with a '%' may be plain prose. If it does not read as a format from end
        // to end, there is nothing to hold the text to.
        if (!IsFormatKey(parsed)) return;
        for (std::string& problem : CompareFormats(parsed, text, strict)) Add(i, Check::Format, Raw(problem));
    }

    void CheckPlaceholders(size_t i, std::string_view key, std::string_view text) {
        const bool maybe = key.find_first_of("{<[$%") != std::string_view::npos ||
                           text.find_first_of("{<[$%") != std::string_view::npos || !options_.placeholders.empty();
        // None of the characters that can open a built-in placeholder, and no pattern of the
        // project's own: both token maps would be empty, so building them is skipped.
        if (!maybe) return;
        const Tokens inKey = PlaceholdersIn(key, options_);
        // Not const, because an equivalent tag found in the text is renamed to the key's below.
        Tokens inText = PlaceholdersIn(text, options_);
        // The text's equivalent of a key's tag counts as that tag.
        for (const auto& [token, count] : inKey) {
            // Needs at least a "<b>", and skips a tag that the text has as it is.
            if (token.size() < 3 || token.front() != '<' || inText.count(token) != 0) continue;
            const std::string_view name = TagName(token);
            for (const auto& [from, to] : options_.equivalentTags) {
                if (name != from) continue;
                const size_t at = token[1] == '/' ? 2 : 1;
                // Replaces the name and keeps the rest. With the pair "b" and "strong", the token
                // "</b>" has its name at offset 2 and becomes "</strong>".
                const std::string equivalent = token.substr(0, at) + to + token.substr(at + name.size());
                const auto found = inText.find(equivalent);
                // If the key itself uses the equivalent tag, the text's copies belong to that one
                // and are not moved.
                if (found == inText.end() || inKey.count(equivalent) != 0) continue;
                // The count moves over along with the name, so the comparison below still notices
                // a tag used too often or too seldom.
                inText[token] = found->second;
                inText.erase(found);
            }
        }
        std::vector<std::string> problems;
        for (const auto& [token, count] : inKey) {
            const auto found = inText.find(token);
            const int there = found == inText.end() ? 0 : found->second;
            if (there == 0) {
                problems.push_back("the key's " + Q(token) + " is missing from the text");
            } else if (there != count) {
                problems.push_back("the key has " + Q(token) + " " + Plural(count, "time", "times") + ", the text " +
                                   std::to_string(there));
            }
        }
        for (const auto& [token, count] : inText) {
            if (inKey.count(token) == 0) problems.push_back("the text's " + Q(token) + " is not in the key");
        }
        // Looked at only when the tokens agree, so that a missing tag is not reported a second
        // time as an unpaired one.
        if (problems.empty() && key.find("</") != std::string_view::npos && UnpairedTags(text) != UnpairedTags(key)) {
            problems.push_back("the text's tags do not pair up as the key's do");
        }
        for (std::string& problem : problems) Add(i, Check::Placeholders, std::move(problem));
        // A link attribute holds a '=', so a key without one has no target to compare.
        if (key.find('=') != std::string_view::npos && LinkTargets(key) != LinkTargets(text)) {
            Add(i, Check::Placeholders, "a link's target differs from the key's");
        }
    }

    void CheckBreaks(size_t i, std::string_view key, std::string_view text) {
        const auto count = [](std::string_view s, char c) { return std::count(s.begin(), s.end(), c); };
        // Counts line feeds and carriage returns and takes off one for each pair, so "\r\n", "\n"
        // and "\r" are one break each: "a\r\nb\n" gives 2 + 1 - 1 = 2. A text may thus use another
        // line ending than its key.
        const auto lines = [&](std::string_view s) { return count(s, '\n') + count(s, '\r') - static_cast<long>(Crlf(s)); };
        const long keyBreaks = lines(key);
        const long textBreaks = lines(text);
        if (keyBreaks != textBreaks) {
            Add(i, Check::Breaks, "the key has " + Plural(keyBreaks, "line break", "line breaks") + ", the text " +
                                      std::to_string(textBreaks));
        }
        const long keyTabs = count(key, '\t');
        const long textTabs = count(text, '\t');
        if (keyTabs != textTabs) {
            Add(i, Check::Breaks, "the key has " + Plural(keyTabs, "tab", "tabs") + ", the text " + std::to_string(textTabs));
        }
        // front() and back() need a character. A key can be empty here; the text cannot, as
        // CheckEntry passes over empty forms.
        if (key.empty()) return;
        const bool keyStarts = IsBreakByte(key.front());
        if (keyStarts != IsBreakByte(text.front())) {
            Add(i, Check::Breaks, keyStarts ? "the key begins with a line break, the text does not"
                                            : "the text begins with a line break, the key does not");
        }
        const bool keyEnds = IsBreakByte(key.back());
        // Looking at the last byte alone is enough: '\r' and '\n' lie below the range of GBK trail
        // bytes.
        if (keyEnds != IsBreakByte(text.back())) {
            Add(i, Check::Breaks, keyEnds ? "the key ends with a line break, the text does not"
                                          : "the text ends with a line break, the key does not");
        }
    }

    static size_t Crlf(std::string_view s) {
        size_t n = 0;
        for (size_t at = s.find("\r\n"); at != std::string_view::npos; at = s.find("\r\n", at + 2)) ++n;
        return n;
    }

    void CheckBlanks(size_t i, std::string_view key, std::string_view text) {
        if (key.empty()) return;
        const auto blankAt = [](std::string_view s, size_t at) {
            // By character, so the two-byte ideographic space is a blank as well and can stand for
            // an ASCII one.
            const unsigned code = CodeAt(s, at);
            return code == ' ' || code == kIdeographicSpace;
        };
        // A full-width mark carries its own space: "Name: " is "名字：".
        const auto wideMark = [](unsigned code) {
            return code == 0xA3BA || code == 0xA3AC || code == 0xA1A3 || code == 0xA3A1 || code == 0xA3BF ||
                   code == 0xA3BB || code == 0xA1A2 || code == 0xA3A9 || code == 0xA1B1 || code == 0xA1B7;
        };
        const bool keyLeads = blankAt(key, 0);
        // An opening full-width bracket or quote likewise.
        const auto wideOpening = [](unsigned code) { return code == 0xA3A8 || code == 0xA1B0 || code == 0xA1B6 || code == 0xA1B8; };
        // The exception works one way: a full-width opening mark makes up for a blank the key has,
        // but a blank the text adds is reported whatever comes next.
        if (keyLeads != blankAt(text, 0) && !(keyLeads && wideOpening(CodeAt(text, 0)))) {
            Add(i, Check::Blanks, keyLeads ? "the key begins with a blank, the text does not"
                                           : "the text begins with a blank, the key does not");
        }
        const size_t textLast = LastCharStart(text, text.size());
        const bool keyTrails = blankAt(key, LastCharStart(key, key.size()));
        if (keyTrails != blankAt(text, textLast) && !(keyTrails && wideMark(CodeAt(text, textLast)))) {
            Add(i, Check::Blanks, keyTrails ? "the key ends with a blank, the text does not"
                                            : "the text ends with a blank, the key does not");
        }
        // "开  始": a short menu word spaced out on purpose.
        const bool spacedOut = text.size() <= 12 && std::none_of(text.begin(), text.end(), [](char c) {
                                   return IsAsciiAlnum(static_cast<unsigned char>(c)) || c == '%';
                               });
        // "到达年代：     %8s": a column lined up after a label.
        const size_t doubled = text.find("  ");
        // With `doubled` at 2 or more there is room for a full-width colon before the blanks, and
        // LastCharStart finds the character that ends there.
        const bool aligned = doubled >= 2 && doubled != std::string_view::npos && CodeAt(text, LastCharStart(text, doubled)) == 0xA3BA;
        // spacedOut covers texts of at most 12 bytes without ASCII letters, digits or '%': "开  始"
        // has 2 + 2 + 2 = 6 bytes. A key with a doubled blank of its own allows them anywhere in
        // the text.
        if (!spacedOut && !aligned && doubled != std::string_view::npos && key.find("  ") == std::string_view::npos) {
            Add(i, Check::Blanks, "the text has a doubled blank, the key none");
        }
    }

    void CheckLength(size_t i, std::string_view key, std::string_view text) {
        const std::optional<uint64_t> fromRemark = remarks_[i].maxBytes;
        // The remark's limit replaces the general one, also where it is the larger.
        const std::optional<uint64_t> limit = fromRemark ? fromRemark : options_.maxBytes;
        if (limit && text.size() > *limit) {
            Add(i, Check::Length, "the text is " + std::to_string(text.size()) + " GBK bytes, over the limit of " +
                                      std::to_string(*limit) + (fromRemark ? " in its remark" : ""));
        }
        // An empty key would make any text too long. With a growth of 1.5 and a key of 10 bytes, a
        // text of 15 passes and one of 16 is reported.
        if (options_.maxGrowth && !key.empty() &&
            static_cast<double>(text.size()) > *options_.maxGrowth * static_cast<double>(key.size())) {
            char growth[32];
            std::snprintf(growth, sizeof growth, "%g", *options_.maxGrowth);
            Add(i, Check::Length, "the text is " + std::to_string(text.size()) + " GBK bytes, over " + growth +
                                      " times the key's " + std::to_string(key.size()));
        }
    }

    void CheckPunctuation(size_t i, std::string_view key, std::string_view t) {
        const Ending keyEnd = EndOf(key);
        const Ending textEnd = EndOf(t);
        // "！" for a full stop is the Chinese register, and "?!" may end
        // either way: no faults.
        const auto emphatic = [](Ending e) { return e == Ending::Question || e == Ending::Exclamation; };
        // Takes effect when both sides end in a question or an exclamation mark and one of them
        // has both. The key "What?!" ends as an exclamation, and a text that ends in "？" alone is
        // accepted.
        const bool mixed = emphatic(keyEnd) && emphatic(textEnd) && (MixedEnd(key) || MixedEnd(t));
        const bool register_ = (keyEnd == Ending::Period && textEnd == Ending::Exclamation) ||
                               (keyEnd == Ending::Exclamation && textEnd == Ending::Period);
        // The abbreviation is looked at last, and only for a key that ends in a full stop.
        if (keyEnd != textEnd && !register_ && !mixed && !(keyEnd == Ending::Period && EndsWithAbbreviation(key))) {
            Add(i, Check::Punctuation, std::string("the key ends with ") + EndingName(keyEnd) + ", the text with " +
                                           EndingName(textEnd));
        }
        // Half-width , ; : ? ! between two Chinese characters, blanks after
        // it allowed; a comma the key has as often is the program's list
        // separator.
        const long keyCommas = std::count(key.begin(), key.end(), ',');
        const long textCommas = std::count(t.begin(), t.end(), ',');
        // "a,b,c" in the key: the program splits on the comma.
        bool keyList = keyCommas != 0;
        // One comma followed by a blank, or at the very end, shows the key to be prose and ends
        // the loop, so "a,b,c" is a list and "a, b" is not.
        for (size_t at = key.find(','); keyList && at != std::string_view::npos; at = key.find(',', at + 1)) {
            keyList = at + 1 < key.size() && key[at + 1] != ' ';
        }
        // The code of the character before; 0 at the start is no Chinese character, so a mark that
        // opens the text is never reported.
        unsigned before = 0;
        for (size_t at = 0; at < t.size(); at += CharLength(t, at)) {
            const unsigned code = CodeAt(t, at);
            if (IsHanzi(before) && (code == ',' || code == ';' || code == ':' || code == '?' || code == '!' || code == '.')) {
                size_t next = at + 1;
                if (code == '.' && next < t.size() && t[next] == '.') {
                    // Remembering the dot makes the dots after it follow a '.', not a Chinese
                    // character, so the rest of the ellipsis passes too.
                    before = code;
                    continue;  // an ellipsis
                }
                // The comma is let through only if the text has as many as the key; with another
                // count it was not simply copied from the list.
                const bool separator = code == ',' && keyList && keyCommas == textCommas;
                while (next < t.size() && t[next] == ' ') ++next;
                // The blanks after the mark are already behind `next`, so "好, 我" is caught like
                // "好,我". One such finding is enough for a text, hence the return.
                if (!separator && next < t.size() && IsHanzi(CodeAt(t, next))) {
                    Add(i, Check::Punctuation, "half-width '" + std::string(1, static_cast<char>(code)) +
                                                   "' between Chinese characters");
                    return;
                }
                // Only the full stop is judged at the end of the text as well; other half-width
                // marks need a Chinese character on both sides.
                if (code == '.' && next >= t.size()) {
                    Add(i, Check::Punctuation, "a half-width '.' ends the Chinese text");
                    return;
                }
            }
            before = code;
        }
    }

    void CheckBrackets(size_t i, std::string_view key, std::string_view text) {
        // Pairs in GBK codes: “” ‘’ 「」 『』 （） 《》 【】, then ASCII ( ) and < >.
        static constexpr std::pair<unsigned, unsigned> kPairs[] = {
            {0xA1B0, 0xA1B1}, {0xA1AE, 0xA1AF}, {0xA1B8, 0xA1B9}, {0xA1BA, 0xA1BB}, {0xA3A8, 0xA3A9},
            {0xA1B6, 0xA1B7}, {0xA1BE, 0xA1BF}, {'(', ')'},       {'<', '>'},       {'[', ']'}};
        // One sum for each row of kPairs, openings less closings. Whether a bracket opens before
        // it closes is not looked at.
        long balance[std::size(kPairs)] = {};
        for (size_t at = 0; at < text.size(); at += CharLength(text, at)) {
            const unsigned code = CodeAt(text, at);
            for (size_t p = 0; p < std::size(kPairs); ++p) {
                if (code == kPairs[p].first) ++balance[p];
                if (code == kPairs[p].second) --balance[p];
            }
        }
        for (size_t p = 0; p < std::size(kPairs); ++p) {
            if (balance[p] == 0) continue;
            // The key's own imbalance ("1) First", "a -> b") is the text's to keep.
            const auto ascii = [&](unsigned code) { return std::string(1, static_cast<char>(code)); };
            const bool wide = kPairs[p].first > 0xFF;
            if (!wide) {
                const long keyBalance = std::count(key.begin(), key.end(), static_cast<char>(kPairs[p].first)) -
                                        std::count(key.begin(), key.end(), static_cast<char>(kPairs[p].second));
                // "1) First" has a sum of -1 for '(' and ')', and a text that keeps the "1)" has
                // the same.
                if (keyBalance == balance[p]) continue;
                // Half of a pair may stand for the other in a translation: "(" for "（".
                long wideBalance = 0;
                for (const auto& [open, close] : kPairs) {
                    if (open == 0xA3A8 && kPairs[p].first == '(') {
                        for (size_t at = 0; at < text.size(); at += CharLength(text, at)) {
                            const unsigned code = CodeAt(text, at);
                            wideBalance += code == open ? 1 : code == close ? -1 : 0;
                        }
                    }
                }
                // In "(注）" the ASCII sum is 1 and the full-width one -1; together they give 0, as
                // in a key whose brackets pair up. For the other ASCII pairs wideBalance stays 0
                // and this changes nothing.
                if (wideBalance + balance[p] == keyBalance) continue;
                Add(i, Check::Brackets, "the text's '" + ascii(kPairs[p].first) + "' and '" + ascii(kPairs[p].second) +
                                            "' do not pair up as the key's do");
            } else {
                // Writes both codes out as four GBK bytes, high byte first, for Q to show.
                std::string pair = std::string{static_cast<char>(kPairs[p].first >> 8), static_cast<char>(kPairs[p].first & 0xFF),
                                               static_cast<char>(kPairs[p].second >> 8), static_cast<char>(kPairs[p].second & 0xFF)};
                // The 4 is the row of （） in kPairs and has to follow if rows are added or moved.
                if (p == 4) {  // （） may close an ASCII '(' of a mixed text
                    const long asciiBalance = std::count(text.begin(), text.end(), '(') - std::count(text.begin(), text.end(), ')');
                    if (asciiBalance + balance[p] == 0) continue;
                }
                Add(i, Check::Brackets, "the text's " + Q(pair) + " do not pair up");
            }
        }
    }

    void CheckNumbers(size_t i, std::string_view key, std::string_view text) {
        const auto anyDigit = [](std::string_view s) {
            // The byte 0xA3 begins the full-width digits but other full-width signs too, so it
            // only keeps the check going and proves nothing by itself.
            return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
                   s.find('\xA3') != std::string_view::npos;
        };
        if (!anyDigit(key) && !anyDigit(text)) return;
        // Most texts keep the key's digits in its order: no finding, and
        // no need to read the numbers (a digit is never a GBK trail byte).
        const auto digits = [](std::string_view s) {
            std::string runs;
            for (const char c : s) {
                if (c >= '0' && c <= '9') {
                    // Digits are kept, and each stretch of other bytes between them becomes one
                    // blank: "3 of 10" and "3/10" both give "3 10". A text after the last digit
                    // leaves a blank at the end, which can make equal numbers look different; the
                    // full reading below then settles it.
                    runs += c;
                } else if (!runs.empty() && runs.back() != ' ') {
                    runs += ' ';
                }
            }
            return runs;
        };
        // Full-width digits are not seen by this scan, so a text that may hold some always goes on
        // to the full reading.
        if (text.find('\xA3') == std::string_view::npos && digits(key) == digits(text)) return;
        // "three balls" is rightly "3个球".
        if (HasNumberWord(key)) return;
        // Collects the digit runs that belong to words from both sides, the key's and the text's.
        std::vector<std::string> ordinals;
        const std::vector<std::string> inKey = NumbersIn(key, &ordinals);
        std::vector<std::string> inText = NumbersIn(text, &ordinals);
        if (inKey == inText) return;
        std::vector<std::string> added;
        std::vector<std::string> notOrdinal;
        std::set_difference(inText.begin(), inText.end(), inKey.begin(), inKey.end(), std::back_inserter(notOrdinal));
        // Lets a number pass that one side writes as part of a word. For the key "1st" and the
        // text "第1" the key has no number, the text has "1", and ordinals holds "1" from the key,
        // so nothing is left over.
        std::set_difference(notOrdinal.begin(), notOrdinal.end(), ordinals.begin(), ordinals.end(), std::back_inserter(added));
        std::vector<std::string> lost;
        std::set_difference(inKey.begin(), inKey.end(), inText.begin(), inText.end(), std::back_inserter(lost));
        // Numbers added are reported first, and lost ones only if there are none, so a changed
        // number gives one finding and not two.
        if (!added.empty()) {
            std::string list;
            for (const std::string& n : added) list += (list.empty() ? "" : ", ") + n;
            // Repeats count: a text with "2" twice against a key with it once has one "2" too
            // many.
            Add(i, Check::Numbers, "the text has " + list + ", which the key does not");
        } else if (!lost.empty() && !HasChineseNumeral(text)) {
            std::string list;
            for (const std::string& n : lost) list += (list.empty() ? "" : ", ") + n;
            Add(i, Check::Numbers, "the key's " + list + " is missing from the text");
        }
    }

    void CheckEscapes(size_t i, std::string_view key, std::string_view text) {
        if (text.find('\\') == std::string_view::npos || !IsRoff(key)) return;
        // A roff escape takes an ASCII character after the backslash;
        // "\我" is none, and troff prints it wrong.
        for (size_t at = 0; at < text.size(); at += CharLength(text, at)) {
            if (text[at] != '\\' || at + 1 >= text.size()) continue;
            // A lead byte after the backslash means a Chinese character has taken the place of the
            // escape's letter.
            if (IsLead(static_cast<unsigned char>(text[at + 1]))) {
                if (key.find('\\') != std::string_view::npos) {
                    Add(i, Check::Escapes, "a backslash before " + Q(text.substr(at + 1, CharLength(text, at + 1))) +
                                               ": an escape broken by the translation");
                    return;
                }
            }
            // Without this the second backslash of an escaped pair would be taken as the start of
            // another escape.
            ++at;  // the escaped character, whatever it is
        }
    }

    void CheckAccelerators(size_t i, std::string_view key, std::string_view text) {
        if (key.find_first_of("&_") == std::string_view::npos) return;
        const char inKey = AcceleratorOf(key);
        // Only a missing accelerator is reported. The text may use another letter, since a
        // translation often has to.
        if (inKey == 0 || AcceleratorOf(text) != 0) return;
        Add(i, Check::Accelerators, std::string("the key has the accelerator '") + (key.find('&') != std::string_view::npos ? '&' : '_') +
                                        inKey + "', the text none");
    }

    void CheckGlossary(size_t i, const Entry& e) {
        const std::string key = Lowered(e.key);
        for (size_t t = 0; t < loweredTerms_.size(); ++t) {
            const GlossaryTerm& term = options_.glossary[t];
            // The key is searched for whole words, the text for the bare Chinese term, as Chinese
            // puts no blanks between words. One finding is added for each term that is lacking.
            if (ContainsWord(key, loweredTerms_[t]) && e.text.find(term.chinese) == std::string_view::npos) {
                Add(i, Check::Glossary, "the key has " + Q(term.english) + ", the text lacks the glossary's " + Q(term.chinese));
            }
        }
    }

    void CheckCharacters(size_t i, const Entry& e) {
        // In UTF-8 output the characters can be shown as they are; GBK output cannot hold them by
        // definition, so their code points are given instead.
        const auto lacking = [&](const std::string& utf8) { return options_.utf8 ? utf8 : CodePoints(utf8); };
        if (!e.unencodable.empty()) Add(i, Check::Characters, "the text holds characters GBK lacks: " + lacking(e.unencodable));
        if (!e.unencodableKey.empty() && !e.text.empty()) {
            Add(i, Check::Characters, "the key (not the text) holds characters GBK lacks: " + lacking(e.unencodableKey));
        }
        for (const auto& [what, s] : {std::pair{"key", e.key}, std::pair{"text", e.text}}) {
            // Has to come before the walk, since the codes read from broken GBK would mean
            // nothing; the other string is still looked at.
            if (!IsValidGbk(s)) {
                Add(i, Check::Characters, std::string("the ") + what + " is not valid GBK");
                continue;
            }
            // The two flags limit the findings to the first control character and the first
            // private-use one in each string, so a damaged text does not fill the list.
            bool control = false;
            bool privateUse = false;
            for (size_t at = 0; at < s.size(); at += CharLength(s, at)) {
                const unsigned code = CodeAt(s, at);
                if (!control && IsControl(code)) {
                    control = true;
                    Add(i, Check::Characters, std::string("the ") + what + " holds the control character U+00" + Hex(code));
                } else if (!privateUse && IsPrivateUse(code)) {
                    privateUse = true;
                    Add(i, Check::Characters,
                        std::string("the ") + what + " holds a private-use character (GBK " + Hex(code) + ")");
                }
            }
        }
    }

    // ---- across entries

    static constexpr size_t kNone = static_cast<size_t>(-1);

    // The members of each group of equal views that has more than one, by
    // its first member, in entry order. Views of kNone-marked entries
    // (`wanted` false) take no part. An open-addressing table of entry
    // numbers: a node-based map of 750,000 keys costs more than the rest of
    // lint together.
    static std::vector<std::pair<size_t, std::vector<size_t>>> Groups(const std::vector<std::string_view>& views,
                                                                      const std::vector<bool>& wanted) {
        // A power of two, so masking with capacity - 1 does for the remainder, and at least twice
        // the number of views, so there is always a free slot for the search below to stop at.
        size_t capacity = 16;
        while (capacity < views.size() * 2) capacity *= 2;
        std::vector<size_t> slots(capacity, kNone);
        // For each view the number of the first equal one: its own if it came first, kNone if it
        // takes no part.
        std::vector<size_t> first(views.size(), kNone);
        const std::hash<std::string_view> hash;
        for (size_t i = 0; i < views.size(); ++i) {
            if (!wanted[i]) continue;
            // Starts at the hash's slot and moves on by one, wrapping at the end, until it meets a
            // free slot or an equal view. Slots hold entry numbers, so the views themselves are
            // compared and a clash of hashes does no harm.
            for (size_t at = hash(views[i]) & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
                if (slots[at] == kNone) {
                    slots[at] = i;
                    first[i] = i;
                    break;
                }
                if (views[slots[at]] == views[i]) {
                    first[i] = slots[at];
                    break;
                }
            }
        }
        std::unordered_map<size_t, size_t> groupOf;
        std::vector<std::pair<size_t, std::vector<size_t>>> groups;
        for (size_t i = 0; i < views.size(); ++i) {
            // A view that is its own first is passed over, so a group comes into being with its
            // second member. For "a", "b", "a" the firsts are 0, 1, 0, and the one group is 0 with
            // members 0 and 2.
            if (first[i] == i || first[i] == kNone) continue;
            const auto [found, added] = groupOf.emplace(first[i], groups.size());
            // The head goes in as the first member, and the rest follow in rising order, so
            // members.front() is the earliest entry.
            if (added) groups.push_back({first[i], {first[i]}});
            groups[found->second].second.push_back(i);
        }
        return groups;
    }

    // A finding stays one readable line: a few places, and how many more.
    static constexpr size_t kPlacesShown = 3;
    // How many different texts a finding quotes; the rest are summed up as a number.
    static constexpr size_t kValuesShown = 4;

    std::string Places(const std::vector<size_t>& members) const {
        std::string text;
        // place_ turns an entry's number into the words that tell a reader where it is.
        for (size_t k = 0; k < members.size() && k < kPlacesShown; ++k) text += (text.empty() ? "" : ", ") + place_(members[k]);
        if (members.size() > kPlacesShown) text += " and " + Plural(members.size() - kPlacesShown, "more place", "more places");
        return text;
    }

    void CheckConsistency() {
        const size_t n = entries_.size();
        std::vector<std::string_view> keys(n);
        std::vector<bool> wanted(n);
        // Holds the changed keys that `keys` points into. A deque does not move its elements when
        // it grows at the end; a vector would, and short strings moved with it would leave the
        // views dangling.
        std::deque<std::string> owned;
        for (size_t i = 0; i < n; ++i) {
            const Entry& e = entries_[i];
            // An entry left out keeps `wanted` false and an empty view, which Groups never looks
            // at.
            if (e.text.empty() || !Wanted(i, Check::Consistency)) continue;
            wanted[i] = true;
            // A context, in msgctxt or written into the key ("?noun:", "menu^"),
            // tells meanings apart; an accelerator does not.
            std::string_view key = TrimBlanks(e.key);
            // Each step reads the view the step before left, possibly into `owned`, and stores a
            // new string beside it; nothing stored is changed afterwards.
            if (key.find_first_of("&_") != std::string_view::npos) key = owned.emplace_back(WithoutAccelerator(key));
            if (NeedsLowering(key)) key = owned.emplace_back(Lowered(key));
            // The byte 4 separates context and key, as in gettext's compiled catalogues. Without a
            // separator, context "a" with key "bc" would meet context "ab" with key "c".
            if (!e.context.empty()) key = owned.emplace_back(std::string(e.context) + '\x04' + std::string(key));
            keys[i] = key;
        }
        // One text for several keys is no fault: Chinese has one word for
        // many English ones ("Unit" and "Units", "Close" and "Shut").
        for (const auto& [head, members] : Groups(keys, wanted)) {
            // Distinct keeps views of these strings until it has written its message, so they are
            // held in a deque of this scope, one for each group.
            std::deque<std::string> compared;
            Distinct(members, [&](size_t m) -> std::string_view { return compared.emplace_back(Compared(entries_[m].text)); },
                     "key", entries_[head].key, "texts");
        }
    }

    // A text as consistency compares it: its accelerator, outer blanks and
    // line breaks off, full-width punctuation as its half-width match.
    static std::string Compared(std::string_view text) {
        // `bare` owns the bytes that `trimmed` looks into, so it must live as long as the loop
        // below.
        std::string bare = text.find_first_of("&_(") != std::string_view::npos ? WithoutAccelerator(text) : std::string(text);
        std::string out;
        const std::string_view trimmed = TrimBlanks(bare);
        for (size_t at = 0; at < trimmed.size(); at += CharLength(trimmed, at)) {
            switch (CodeAt(trimmed, at)) {
            case 0xA3A8: out += '('; break;
            case 0xA3A9: out += ')'; break;
            case 0xA3BA: out += ':'; break;
            case 0xA3AC: out += ','; break;
            case 0xA3A1: out += '!'; break;
            case 0xA3BF: out += '?'; break;
            case 0xA3BB: out += ';'; break;
            // Blanks are left out everywhere, not just at the ends, so "开 始" and "开始" count as the
            // same text.
            case kIdeographicSpace: case ' ': break;
            case '&':
                // WithoutAccelerator takes an '&' off before ASCII letters and digits alone; one
                // before a Chinese character is dropped here.
                if (at + 1 < trimmed.size() && static_cast<unsigned char>(trimmed[at + 1]) >= 0x80) break;
                out += '&';
                break;
            default: out.append(trimmed.substr(at, CharLength(trimmed, at)));
            }
        }
        // A label's colon or a sentence's stop is the punctuation check's.
        while (!out.empty() && (out.back() == ':' || out.back() == '.')) out.pop_back();
        // Takes a final "。" off, and any colon or dot that stood before it. It goes by character
        // because "。" has two bytes. "名称：" has become "名称:" above and ends as "名称", equal to a
        // text without the colon.
        while (!out.empty()) {
            const size_t last = LastCharStart(out, out.size());
            const unsigned code = CodeAt(out, last);
            if (code != 0xA1A3 && code != ':' && code != '.') break;  // 。
            out.resize(last);
        }
        return out;
    }

    // A finding when the members of one group differ in what `of` gives.
    template <typename Of>
    void Distinct(const std::vector<size_t>& members, Of of, const char* what, std::string_view shared, const char* others) {
        // The distinct values in order of first appearance, each with its entries. A linear search
        // will do, as it covers one group of equal keys at a time.
        std::vector<std::pair<std::string_view, std::vector<size_t>>> values;
        for (const size_t m : members) {
            // The view must stay valid until the end of the call, so whatever `of` returns has to
            // live outside it.
            const std::string_view value = of(m);
            auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == value; });
            if (found == values.end()) {
                values.push_back({value, {m}});
            } else {
                found->second.push_back(m);
            }
        }
        if (values.size() < 2) return;
        std::string message = std::string(what) + " " + Q(Shortened(shared)) + " has " + std::to_string(values.size()) + " " + others + ":";
        size_t left = 0;
        for (size_t v = 0; v < values.size(); ++v) {
            if (v >= kValuesShown) {
                // Past the fourth value only the number of places is added up, for the closing
                // words of the message.
                left += values[v].second.size();
                continue;
            }
            // Shows the text as it is in the catalogue, not the reduced form it was compared in,
            // so it can be found there.
            const std::string_view shown = entries_[values[v].second.front()].text;
            message += (v == 0 ? " " : "; ") + Q(Shortened(shown)) + " at " + Places(values[v].second);
        }
        if (left != 0) {
            message += "; and " + Plural(values.size() - kValuesShown, "other", "others") + " at " +
                       Plural(left, "more place", "more places");
        }
        // The finding belongs to the group's first entry, and that is where the final sort puts
        // it.
        Add(members.front(), Check::Consistency, std::move(message));
    }

    // The three references are not copies: entries, options and place must outlive the Linter,
    // which holds in Lint, where it is a temporary.
    const std::vector<Entry>& entries_;
    const Options& options_;
    const std::function<std::string(size_t)>& place_;
    std::vector<std::string> loweredTerms_;
    std::vector<RemarkDirectives> remarks_;
    // Only appended to until DropKeptNames has run, because maybeNames_ keeps positions in it.
    std::vector<Finding> findings_;
    std::string form_;  // "msgstr[1]: " while a plural form is checked
    std::vector<std::pair<size_t, size_t>> maybeNames_;  // entry, its finding

    void DropKeptNames() {
        // The keys are views into entries_, which does not change while the map is in use.
        std::unordered_map<std::string_view, size_t> names;  // the word, its finding
        for (const auto& [entry, finding] : maybeNames_) names.emplace(entries_[entry].key, finding);
        std::vector<bool> drop(findings_.size());
        for (size_t i = 0; i < entries_.size() && !names.empty(); ++i) {
            const std::string_view text = entries_[i].text;
            // A text equal to its own key is what raised the suspicion, so it cannot clear it.
            if (text == entries_[i].key) continue;
            for (size_t at = 0; at < text.size();) {
                if (!IsAsciiLetter(static_cast<unsigned char>(text[at]))) {
                    // By character, so a trail byte that looks like a letter does not start a
                    // word.
                    at += CharLength(text, at);
                    continue;
                }
                size_t end = at;
                while (end < text.size() && IsAsciiAlnum(static_cast<unsigned char>(text[end]))) ++end;
                // Looks up whole runs of letters and digits in the case they are written:
                // "关于Pioneers" holds the run "Pioneers" and clears the entry whose key is that
                // word.
                const auto found = names.find(text.substr(at, end - at));
                if (found != names.end()) {
                    drop[found->second] = true;
                    // One translation that keeps the name is enough. Taking it out also lets the
                    // outer loop stop as soon as no name is left in doubt.
                    names.erase(found);
                }
                at = end;
            }
        }
        size_t kept = 0;
        for (size_t f = 0; f < findings_.size(); ++f) {
            if (drop[f]) continue;
            // Moves the findings that stay towards the front in their order; the test avoids
            // moving one onto itself. The positions in maybeNames_ mean nothing after this.
            if (kept != f) findings_[kept] = std::move(findings_[f]);
            ++kept;
        }
        findings_.resize(kept);
    }
};

}  // namespace

const char* CheckName(Check check) { return kCheckNames[static_cast<size_t>(check)]; }

std::optional<Check> CheckByName(std::string_view name) {
    for (size_t c = 0; c < kCheckCount; ++c) {
        // The name must match exactly, case included; for a near miss there is NearestCheck.
        if (name == kCheckNames[c]) return static_cast<Check>(c);
    }
    return std::nullopt;
}

std::string CheckNames() {
    std::string names;
    for (const char* name : kCheckNames) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

// Suggests a check for a mistyped name by edit distance, computed one row at a time for each known
// name. Nothing is returned if no name is close enough.
std::optional<Check> NearestCheck(std::string_view name) {
    // The fewest edits (insert, delete, replace) from a check's name, when
    // they are few next to its length.
    std::optional<Check> best;
    // One more than the largest distance accepted, since a name has to be below it: "fromat" is
    // two replacements from "format" and is taken. On a tie the earlier check stays.
    size_t bestDistance = 3;
    for (size_t c = 0; c < kCheckCount; ++c) {
        const std::string_view to = kCheckNames[c];
        // row[j] is the number of edits from the part of `name` read so far to the first j letters
        // of `to`; before any letter is read, that is j insertions.
        std::vector<size_t> row(to.size() + 1);
        for (size_t j = 0; j <= to.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= name.size(); ++i) {
            // The value up and to the left, which row no longer holds once its cell is
            // overwritten; `above` saves the next one in time.
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= to.size(); ++j) {
                const size_t above = row[j];
                // The least of dropping a letter of `name`, adding one of `to`, and replacing,
                // which costs nothing if the two letters are equal.
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (name[i - 1] == to[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        if (row[to.size()] < bestDistance) {
            bestDistance = row[to.size()];
            best = static_cast<Check>(c);
        }
    }
    return best;
}

namespace {

// The names an option may give for the built-in kinds. "none" turns these off, while patterns in
// options.placeholders still apply.
constexpr std::pair<const char*, unsigned> kPlaceholderSets[] = {
    {"games", kAllPlaceholders}, {"braces", kBraces}, {"tags", kTags},   {"dollar", kDollar},
    {"numbered", kNumbered},     {"bbcode", kBbcode}, {"none", 0u},
};

// A Plural-Forms expression, C's syntax on one unsigned long n, as gettext
// evaluates it; a malformed one fails. Its grammar nests, so the parser
// recurses, no deeper than kDeepest: a header cannot exhaust the stack.
// NOLINTBEGIN(misc-no-recursion)
class PluralExpression {
public:
    explicit PluralExpression(std::string_view text) : text_(text) {}

    std::optional<unsigned long> Evaluate(unsigned long n) {
        // Everything a parse changes is set anew, so one object can evaluate the same text for
        // many values of n, as OftenForms does.
        n_ = n;
        at_ = 0;
        ok_ = true;
        depth_ = 0;
        const unsigned long value = Conditional();
        Skip();
        // Text left over after a complete expression is an error too, so "n 1" fails, although "n"
        // alone would do.
        if (!ok_ || at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    void Skip() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n')) ++at_;
    }
    bool Take(std::string_view token) {
        Skip();
        // Near the end substr gives a shorter piece, which then differs from the token, so no
        // bounds test is needed; at_ never passes the size.
        if (text_.substr(at_, token.size()) != token) return false;
        // "<" is not "<=", "!" is not "!=".
        if (token.size() == 1 && at_ + 1 < text_.size() && text_[at_ + 1] == '=' && std::string_view("<>!=").find(token[0]) != std::string_view::npos) {
            return false;
        }
        at_ += token.size();
        return true;
    }
    static constexpr unsigned kDeepest = 64;

    unsigned long Conditional() {
        // Brackets and nested conditions come through here, so counting here bounds them. The
        // count is not taken back on failure: ok_ stays false and Evaluate resets both.
        if (++depth_ > kDeepest) {
            ok_ = false;
            return 0;
        }
        const unsigned long condition = Or();
        if (!Take("?")) {
            --depth_;
            return condition;
        }
        // Both branches are parsed whatever the condition says, since parsing is what moves at_
        // along.
        const unsigned long yes = Conditional();
        if (!Take(":")) ok_ = false;
        // Recursing for the last branch makes the operator group to the right: "n==0 ? 0 : n==1 ?
        // 1 : 2" gives 1 for n = 1, from the inner condition.
        const unsigned long no = Conditional();
        --depth_;
        return condition != 0 ? yes : no;
    }
    unsigned long Or() {
        // The right side is called first inside the loop below. Written the other way round, C++
        // would skip the call once value is true, and at_ would stay in front of the unread
        // operand.
        unsigned long value = And();
        while (Take("||")) value = (And() != 0) || value != 0 ? 1 : 0;
        return value;
    }
    unsigned long And() {
        // The same order as in Or, and for the same reason: the operand has to be read even when
        // value is already 0.
        unsigned long value = Equality();
        while (Take("&&")) value = (Equality() != 0) && value != 0 ? 1 : 0;
        return value;
    }
    unsigned long Equality() {
        // One function for each level of precedence, each calling the next tighter one for its
        // operands. For "n%10==1 && n%100!=11" with n = 11 the left comparison gives 1, the right
        // one 0, and And makes 0 of them.
        unsigned long value = Relation();
        for (;;) {
            if (Take("==")) {
                value = value == Relation() ? 1 : 0;
            } else if (Take("!=")) {
                value = value != Relation() ? 1 : 0;
            } else {
                return value;
            }
        }
    }
    unsigned long Relation() {
        unsigned long value = Additive();
        for (;;) {
            if (Take("<=")) {
                value = value <= Additive() ? 1 : 0;
            } else if (Take(">=")) {
                value = value >= Additive() ? 1 : 0;
            } else if (Take("<")) {
                value = value < Additive() ? 1 : 0;
            } else if (Take(">")) {
                value = value > Additive() ? 1 : 0;
            } else {
                return value;
            }
        }
    }
    unsigned long Additive() {
        unsigned long value = Multiplicative();
        for (;;) {
            if (Take("+")) {
                value += Multiplicative();
            } else if (Take("-")) {
                // Unsigned arithmetic as in C: "n-1" for n = 0 wraps round to the largest value
                // and is not an error.
                value -= Multiplicative();
            } else {
                return value;
            }
        }
    }
    unsigned long Multiplicative() {
        unsigned long value = Unary();
        for (;;) {
            if (Take("*")) {
                value *= Unary();
            } else if (Take("/") || Take("%")) {
                // Take has just moved past the operator, so the byte before at_ tells which of the
                // two it was.
                const bool modulo = text_[at_ - 1] == '%';
                const unsigned long by = Unary();
                // Dividing by zero would be undefined in C++, so the whole evaluation fails here
                // instead.
                if (by == 0) {
                    ok_ = false;
                    return 0;
                }
                value = modulo ? value % by : value / by;
            } else {
                return value;
            }
        }
    }
    unsigned long Unary() {
        if (Take("!")) {
            // A row of "!" recurses without passing through Conditional, so it has to count
            // against the same limit itself.
            if (++depth_ > kDeepest) {
                ok_ = false;
                return 0;
            }
            const unsigned long value = Unary() == 0 ? 1 : 0;
            --depth_;
            return value;
        }
        Skip();
        // Brackets go back to the loosest level; the depth is counted there.
        if (at_ < text_.size() && text_[at_] == '(') {
            ++at_;
            const unsigned long value = Conditional();
            if (!Take(")")) ok_ = false;
            return value;
        }
        if (at_ < text_.size() && text_[at_] == 'n') {
            ++at_;
            return n_;
        }
        if (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
            unsigned long value = 0;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') value = value * 10 + static_cast<unsigned long>(text_[at_++] - '0');
            return value;
        }
        // No operand where one is needed, be it another sign or the end of the text.
        ok_ = false;
        return 0;
    }

    std::string_view text_;
    size_t at_ = 0;
    unsigned long n_ = 0;
    bool ok_ = true;
    unsigned depth_ = 0;
};
// NOLINTEND(misc-no-recursion)

}  // namespace

// An unknown name gives nullopt, which must be told apart from the 0 of "none".
std::optional<unsigned> PlaceholderSet(std::string_view name) {
    for (const auto& [setName, kinds] : kPlaceholderSets) {
        if (name == setName) return kinds;
    }
    return std::nullopt;
}

std::string PlaceholderSetNames() {
    std::string names;
    for (const auto& [setName, kinds] : kPlaceholderSets) names += (names.empty() ? "" : ", ") + std::string(setName);
    return names;
}

// Works out, for each plural form, whether it stands for many numbers, by trying the header's rule
// on 0 to 999. The result is empty if the header gives no count or no rule, or if the rule fails
// for one of the numbers.
std::vector<bool> OftenForms(std::string_view header) {
    const size_t count = header.find("nplurals=");
    // Looked for after "nplurals=", whose 9 bytes are skipped; the two fields are expected in that
    // order.
    const size_t rule = header.find("plural=", count == std::string_view::npos ? 0 : count + 9);
    if (count == std::string_view::npos || rule == std::string_view::npos) return {};
    unsigned long forms = 0;
    // Stops once the number has reached 100, so forms stays below 1000 and the vectors made from
    // it stay small, whatever the header says.
    for (size_t j = count + 9; j < header.size() && header[j] >= '0' && header[j] <= '9' && forms < 100; ++j) {
        forms = forms * 10 + static_cast<unsigned long>(header[j] - '0');
    }
    std::string_view expression = header.substr(rule + 7);
    // Without a semicolon find gives npos, and the rest of the header is the expression.
    expression = expression.substr(0, expression.find(';'));
    if (forms == 0) return {};
    // A form that several of the numbers 0..999 take stands for many, and
    // its translation must show the number; one for 1 alone need not.
    PluralExpression plural(expression);
    std::vector<unsigned> hits(forms);
    for (unsigned long n = 0; n < 1000; ++n) {
        const std::optional<unsigned long> form = plural.Evaluate(n);
        if (!form) return {};
        // A rule may name a form beyond the declared count; that hit is dropped, as there is no
        // slot for it.
        if (*form < forms) ++hits[*form];
    }
    std::vector<bool> often(forms);
    // For "nplurals=2; plural=n != 1;" form 0 is hit once, by 1, and form 1 by the other 999,
    // giving false and true. A rule whose first form takes 1, 21, 31 and so on hits it far more
    // than five times, so that form must show its number.
    for (size_t f = 0; f < forms; ++f) often[f] = hits[f] >= 5;
    return often;
}

RemarkDirectives ReadRemark(std::string_view remark) {
    RemarkDirectives directives;
    // A remark may hold the directive several times, and what they accept adds up.
    for (size_t at = remark.find("lint-ok:"); at != std::string_view::npos; at = remark.find("lint-ok:", at + 1)) {
        // The list ends with its line, so text on the next line of the remark is not read as names
        // of checks.
        size_t end = remark.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = remark.size();
        const std::string_view list = remark.substr(at + 8, end - at - 8);
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && (list[i] == ' ' || list[i] == ',' || list[i] == '\t')) ++i;
            size_t j = i;
            while (j < list.size() && list[j] != ' ' && list[j] != ',' && list[j] != '\t') ++j;
            // Words that name no check are passed over, so a reason may follow: "lint-ok: length,
            // agreed" accepts length alone.
            if (const std::optional<Check> check = CheckByName(list.substr(i, j - i))) {
                directives.accepted[static_cast<size_t>(*check)] = true;
            }
            i = j;
        }
    }
    const std::string_view kMaxBytes = "max-bytes=";
    // Only the first limit in a remark is read.
    const size_t at = remark.find(kMaxBytes);
    if (at != std::string_view::npos) {
        uint64_t value = 0;
        size_t j = at + kMaxBytes.size();
        const size_t digits = j;
        // Stops taking digits once the value reaches 2 to the power of 40. It was below that
        // before the last step, so ten times it and a digit still fits 64 bits with room to spare.
        while (j < remark.size() && remark[j] >= '0' && remark[j] <= '9' && value < (uint64_t{1} << 40)) {
            value = value * 10 + static_cast<uint64_t>(remark[j] - '0');
            ++j;
        }
        // Without a digit after the '=' there is no limit, rather than one of 0 that each text
        // would exceed.
        if (j != digits) directives.maxBytes = value;
    }
    return directives;
}

// `place` is asked for an entry's location only when a consistency finding is written. The
// findings come back ordered by entry number.
std::vector<Finding> Lint(const std::vector<Entry>& entries, const Options& options,
                          const std::function<std::string(size_t)>& place) {
    return Linter(entries, options, place).Run();
}

}  // namespace korvex::tvhdict::lint
