#include "WordCount.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace korvex::tvhdict {

namespace {

constexpr char32_t kNotUtf8 = 0xFFFD;

std::u32string Decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        bool valid = length != 0 && at + length <= text.size();
        for (size_t i = 1; valid && i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            valid = (byte & 0xC0) == 0x80;
            code = code << 6 | (byte & 0x3F);
        }
        out += valid ? code : kNotUtf8;
        at += valid ? length : 1;
    }
    return out;
}

// As Python's str.isspace() and the regular expression \s.
bool IsSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decimal digits (\d): ASCII, Arabic-Indic, Devanagari, full width.
bool IsDigit(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9) ||
           (c >= 0x966 && c <= 0x96F) || (c >= 0xFF10 && c <= 0xFF19);
}

// \w: letters, digits and '_'. Beyond ASCII, everything but blanks and the
// blocks of punctuation and symbols, which is all a tag name meets.
bool IsWordCharacter(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (IsSpace(c) || c < 0xC0 || c == 0xD7 || c == 0xF7) return false;
    return !((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE30 && c <= 0xFE6F) ||
             (c >= 0xFF00 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) || (c >= 0xFF3B && c <= 0xFF40) ||
             (c >= 0xFF5B && c <= 0xFF65));
}

bool IsNameCharacter(char32_t c) { return IsWordCharacter(c) || c == '.' || c == ':'; }

// What pocount strips from a word's ends: common ASCII punctuation (not
// '&', '+', '=', '|', '~'), typographic quotes and primes, and the
// punctuation of Spanish, Arabic, CJK, Indic and Ethiopic texts, and a few
// signs.
bool IsPunctuation(char32_t c) {
    static const std::u32string kMarks =
        U".,;:!?-@#$%^*_()[]{}/\\'`\"<>"
        U"\u2018\u2019\u201B\u201C\u201D\u201E\u201F\u2032\u2033\u2034\u2035\u2036\u2037\u2039\u203A\u00AB\u00BB"
        U"\u00BF\u00A1\u060C\u061F\u061B\u00F7"
        U"\u3002\u3001\uFF0C\uFF1B\uFF01\uFF1F\u300C\u300D\u300E\u300F\u3010\u3011"
        U"\u0964\u0965\u0970\u1362\u1364\u1363"
        U"\u2026\u00B1\u00B0\u00B9\u00B2\u00B3\u00B7\u00A9\u00AE\u00D7\u00A3\u00A5\u20AC";
    return kMarks.find(c) != std::u32string::npos;
}

// The end of a <br> tag at text[at] (`<br\s*?/?>`), or 0.
size_t LineBreakTagEnd(const std::u32string& text, size_t at) {
    if (text.compare(at, 3, U"<br") != 0) return 0;
    size_t end = at + 3;
    while (end < text.size() && IsSpace(text[end])) ++end;
    if (end < text.size() && text[end] == '/') ++end;
    return end < text.size() && text[end] == '>' ? end + 1 : 0;
}

// The rest of an opening tag after its name, as a backtracking matcher
// takes `(\s([\w.:]+=(".*?"|'.*?'))?)*/?>` (more attributes first, the
// shortest quoted value first): its end, or 0. Depth first over the places
// the pattern may go on from, in the matcher's order; a place tried once
// has failed, since places only grow.
size_t AttributesEnd(const std::u32string& text, size_t start) {
    struct Step {
        size_t at;
        bool close;  // the tag's end tried at `at`, its continuations having failed
    };
    std::vector<Step> steps{{start, false}};
    std::vector<bool> tried(text.size() + 1, false);
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const size_t at = step.at;
        if (step.close) {
            if (at + 1 < text.size() && text[at] == '/' && text[at + 1] == '>') return at + 2;
            if (at < text.size() && text[at] == '>') return at + 1;
            continue;
        }
        if (tried[at]) continue;
        tried[at] = true;
        steps.push_back({at, true});
        if (at >= text.size() || !IsSpace(text[at])) continue;
        const size_t afterSpace = at + 1;
        steps.push_back({afterSpace, false});
        size_t name = afterSpace;
        while (name < text.size() && IsNameCharacter(text[name])) ++name;
        if (name == afterSpace || name + 1 >= text.size() || text[name] != '=' ||
            (text[name + 1] != '"' && text[name + 1] != '\'')) {
            continue;
        }
        const char32_t quote = text[name + 1];
        std::vector<size_t> closes;
        for (size_t close = name + 2; close < text.size() && text[close] != '\n'; ++close) {
            if (text[close] == quote) closes.push_back(close);
        }
        // The shortest value is tried first, so pushed last.
        for (auto close = closes.rbegin(); close != closes.rend(); ++close) steps.push_back({*close + 1, false});
    }
    return 0;
}

// The end of a markup tag at text[at], or 0.
size_t TagEnd(const std::u32string& text, size_t at) {
    if (text[at] != '<' || at + 1 >= text.size()) return 0;
    size_t name = at + 1;
    if (IsNameCharacter(text[name])) {
        while (name < text.size() && IsNameCharacter(text[name])) ++name;
        return AttributesEnd(text, name);
    }
    if (text[name] != '/') return 0;
    const size_t start = ++name;
    while (name < text.size() && (IsWordCharacter(text[name]) || text[name] == '.')) ++name;
    return name > start && name < text.size() && text[name] == '>' ? name + 1 : 0;
}

// Every match of a pattern, leftmost first and not overlapping, replaced.
template <typename Match>
std::u32string Replaced(const std::u32string& text, Match endOfMatch, std::u32string_view by) {
    std::u32string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (const size_t end = endOfMatch(text, at)) {
            out += by;
            at = end;
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace

size_t CountWords(std::string_view utf8) {
    std::u32string text = Decode(utf8);
    if (text.find('<') != std::u32string::npos) {
        text = Replaced(text, LineBreakTagEnd, U"\n");
        text = Replaced(text, TagEnd, U"");
    }
    text = Replaced(
        text,
        [](const std::u32string& t, size_t at) -> size_t {
            return at + 2 < t.size() && t[at + 1] == '.' && !IsDigit(t[at]) && !IsDigit(t[at + 2]) ? at + 3 : 0;
        },
        U" ");
    size_t words = 0;
    for (size_t at = 0; at < text.size();) {
        while (at < text.size() && IsSpace(text[at])) ++at;
        size_t end = at;
        while (end < text.size() && !IsSpace(text[end])) ++end;
        if (std::any_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.begin() + static_cast<std::ptrdiff_t>(end),
                        [](char32_t c) { return !IsPunctuation(c); })) {
            ++words;
        }
        at = end;
    }
    return words;
}

}  // namespace korvex::tvhdict
