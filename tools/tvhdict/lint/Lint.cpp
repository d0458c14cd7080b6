#include "Lint.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <unordered_map>

#include "CFormat.h"
#include "Display.h"
#include "Encoding.h"

namespace korvex::tvhdict::lint {

namespace {

constexpr const char* kCheckNames[kCheckCount] = {"format",      "placeholders", "breaks",      "blanks",
                                                  "length",      "punctuation",  "untranslated", "consistency",
                                                  "glossary",    "characters"};

// GBK: a lead byte 0x81-0xFE and the byte after it are one character.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

size_t CharLength(std::string_view s, size_t i) {
    return IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}

// A character's code: the byte, or lead << 8 | trail.
unsigned CodeAt(std::string_view s, size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    if (CharLength(s, i) == 1) return lead;
    return static_cast<unsigned>(lead) << 8 | static_cast<unsigned char>(s[i + 1]);
}

// The code of the character that ends at `end` (exclusive), found by
// walking from the start: a trail byte can look like ASCII.
size_t LastCharStart(std::string_view s, size_t end) {
    size_t last = 0;
    for (size_t i = 0; i < end; i += CharLength(s, i)) last = i;
    return last;
}

constexpr unsigned kIdeographicSpace = 0xA1A1;

// The Chinese characters of GBK: GB2312's level 1 and 2, GBK/3 and GBK/4.
bool IsHanzi(unsigned code) {
    if (code < 0x8140) return false;
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    return (lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1) || (lead >= 0x81 && lead <= 0xA0) ||
           (lead >= 0xAA && trail <= 0xA0);
}

// GBK's user-defined areas, which code page 936 maps to private use.
bool IsPrivateUse(unsigned code) {
    if (code < 0x8140) return false;
    const unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) || (lead >= 0xF8 && trail >= 0xA1) ||
           (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
}

bool IsControl(unsigned code) { return (code < 0x20 && code != '\t' && code != '\r' && code != '\n') || code == 0x7F; }

bool IsAsciiLetter(unsigned code) { return (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'); }
bool IsAsciiAlnum(unsigned code) { return IsAsciiLetter(code) || (code >= '0' && code <= '9'); }

bool IsBreakByte(char c) { return c == '\r' || c == '\n'; }

// ASCII letters lowered, GBK characters left whole.
std::string Lowered(std::string_view s) {
    std::string lowered(s);
    for (size_t i = 0; i < lowered.size(); i += CharLength(lowered, i)) {
        if (lowered[i] >= 'A' && lowered[i] <= 'Z') lowered[i] = static_cast<char>(lowered[i] - 'A' + 'a');
    }
    return lowered;
}

bool NeedsLowering(std::string_view s) {
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) {
        if (s[i] >= 'A' && s[i] <= 'Z') return true;
    }
    return false;
}

std::string_view TrimBlanks(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// ---- placeholders

// "{0}", "{name}", "{0:N2}": no blanks inside; "{{" is an escaped brace.
size_t BraceEnd(std::string_view s, size_t i) {
    if (i + 1 < s.size() && s[i + 1] == '{') return 0;
    for (size_t j = i + 1; j < s.size(); ++j) {
        const char c = s[j];
        if (c == '}') return j + 1;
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
    if (j >= s.size() || !IsAsciiLetter(static_cast<unsigned char>(s[j]))) return 0;
    for (; j < s.size(); j += CharLength(s, j)) {
        if (s[j] == '>') return j + 1;
        if (s[j] == '<' || IsBreakByte(s[j])) return 0;
    }
    return 0;
}

std::map<std::string, int> PlaceholdersIn(std::string_view s, const std::vector<std::regex>& patterns) {
    std::map<std::string, int> found;
    for (size_t i = 0; i < s.size();) {
        size_t end = 0;
        if (s[i] == '{') {
            if (i + 1 < s.size() && s[i + 1] == '{') {
                i += 2;
                continue;
            }
            end = BraceEnd(s, i);
        } else if (s[i] == '<') {
            end = TagEnd(s, i);
        }
        if (end != 0) {
            ++found[std::string(s.substr(i, end - i))];
            i = end;
        } else {
            i += CharLength(s, i);
        }
    }
    for (const std::regex& pattern : patterns) {
        for (auto match = std::cregex_iterator(s.data(), s.data() + s.size(), pattern); match != std::cregex_iterator();
             ++match) {
            if (match->length(0) != 0) ++found[match->str(0)];
        }
    }
    return found;
}

// ---- punctuation

enum class Ending { None, Period, Colon, Question, Exclamation, Ellipsis, Comma, Semicolon };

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

Ending EndingOf(unsigned code) {
    switch (code) {
    case '.': case 0xA1A3: case 0xA3AE: return Ending::Period;          // 。．
    case ':': case 0xA3BA: return Ending::Colon;                        // ：
    case '?': case 0xA3BF: return Ending::Question;                     // ？
    case '!': case 0xA3A1: return Ending::Exclamation;                  // ！
    case 0xA1AD: return Ending::Ellipsis;                               // …
    case ',': case 0xA3AC: case 0xA1A2: return Ending::Comma;           // ，、
    case ';': case 0xA3BB: return Ending::Semicolon;                    // ；
    default: return Ending::None;
    }
}

// The punctuation a text ends with, behind blanks, line breaks, closing
// quotes and brackets, and markup tags.
Ending EndOf(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        const size_t start = LastCharStart(s, end);
        const unsigned code = CodeAt(s, start);
        if (code == ' ' || code == '\t' || code == '\r' || code == '\n' || code == kIdeographicSpace || IsClosing(code)) {
            end = start;
            continue;
        }
        if (code == '>') {
            const size_t open = s.rfind('<', start);
            if (open != std::string_view::npos && TagEnd(s, open) == start + 1) {
                end = open;
                continue;
            }
        }
        const Ending ending = EndingOf(code);
        if (ending == Ending::Period && code == '.' && end >= 3 && s.substr(end - 3, 3) == "...") return Ending::Ellipsis;
        return ending;
    }
    return Ending::None;
}

// ---- untranslated

// Whether the key holds ASCII letters outside its conversions, placeholders
// and tags ("%s", "{0}", "<b>" are no words).
bool HoldsWords(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '%') {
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
        if (IsAsciiLetter(static_cast<unsigned char>(s[i]))) return true;
        i += CharLength(s, i);
    }
    return false;
}

bool ContainsWord(std::string_view lowered, std::string_view term) {
    if (term.empty()) return false;
    for (size_t at = lowered.find(term); at != std::string_view::npos; at = lowered.find(term, at + 1)) {
        const bool before = at == 0 || !IsAsciiAlnum(static_cast<unsigned char>(lowered[at - 1]));
        const size_t after = at + term.size();
        const bool afterOk = after >= lowered.size() || !IsAsciiAlnum(static_cast<unsigned char>(lowered[after]));
        if (before && afterOk) return true;
    }
    return false;
}

std::string Hex(unsigned code) {
    char buffer[16];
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

class Linter {
public:
    Linter(const std::vector<Entry>& entries, const Options& options, const std::function<std::string(size_t)>& place)
        : entries_(entries), options_(options), place_(place) {
        for (const GlossaryTerm& term : options.glossary) loweredTerms_.push_back(Lowered(term.english));
    }

    std::vector<Finding> Run() {
        remarks_.resize(entries_.size());
        for (size_t i = 0; i < entries_.size(); ++i) {
            const std::string_view remark = entries_[i].remark;
            if (remark.find("lint-ok") != std::string_view::npos || remark.find("max-bytes") != std::string_view::npos) {
                remarks_[i] = ReadRemark(remark);
            }
            CheckEntry(i);
        }
        if (options_.On(Check::Consistency)) CheckConsistency();
        std::stable_sort(findings_.begin(), findings_.end(),
                         [](const Finding& a, const Finding& b) { return a.entry < b.entry; });
        return std::move(findings_);
    }

private:
    std::string Q(std::string_view gbk) const { return Quoted(gbk, options_.utf8); }

    bool Wanted(size_t i, Check check) const {
        return options_.On(check) && !remarks_[i].accepted[static_cast<size_t>(check)];
    }

    void Add(size_t i, Check check, std::string message) { findings_.push_back(Finding{i, check, std::move(message)}); }

    void CheckEntry(size_t i) {
        const Entry& e = entries_[i];
        if (Wanted(i, Check::Characters)) CheckCharacters(i, e);
        if (Wanted(i, Check::Untranslated)) {
            if (e.text.empty()) {
                Add(i, Check::Untranslated, "no translation");
            } else if (e.text == e.key && HoldsWords(e.key)) {
                Add(i, Check::Untranslated, "the text is the key itself");
            }
        }
        if (e.text.empty()) return;
        if (Wanted(i, Check::Format)) CheckFormat(i, e);
        if (Wanted(i, Check::Placeholders)) CheckPlaceholders(i, e);
        if (Wanted(i, Check::Breaks)) CheckBreaks(i, e);
        if (Wanted(i, Check::Blanks)) CheckBlanks(i, e);
        if (Wanted(i, Check::Length)) CheckLength(i, e);
        if (Wanted(i, Check::Punctuation)) CheckPunctuation(i, e);
        if (Wanted(i, Check::Glossary) && !loweredTerms_.empty()) CheckGlossary(i, e);
    }

    void CheckFormat(size_t i, const Entry& e) {
        if (e.key.find('%') == std::string_view::npos) {
            if (e.text.find('%') == std::string_view::npos) return;
            for (const Conversion& c : ConversionsIn(e.text)) {
                if (!c.proseLike) Add(i, Check::Format, "the text's '" + std::string(c.text) + "' is not in the key, which has no conversion");
            }
            return;
        }
        const ParsedFormat key = ParseCFormat(e.key);
        if (!IsFormatKey(key)) return;
        for (std::string& problem : CompareFormats(key, e.text)) Add(i, Check::Format, std::move(problem));
    }

    void CheckPlaceholders(size_t i, const Entry& e) {
        const bool maybe = e.key.find_first_of("{<") != std::string_view::npos ||
                           e.text.find_first_of("{<") != std::string_view::npos || !options_.placeholders.empty();
        if (!maybe) return;
        const std::map<std::string, int> inKey = PlaceholdersIn(e.key, options_.placeholders);
        const std::map<std::string, int> inText = PlaceholdersIn(e.text, options_.placeholders);
        for (const auto& [token, count] : inKey) {
            const auto found = inText.find(token);
            const int there = found == inText.end() ? 0 : found->second;
            if (there == 0) {
                Add(i, Check::Placeholders, "the key's " + Q(token) + " is missing from the text");
            } else if (there != count) {
                Add(i, Check::Placeholders, "the key has " + Q(token) + " " + Plural(count, "time", "times") +
                                                ", the text " + std::to_string(there));
            }
        }
        for (const auto& [token, count] : inText) {
            if (inKey.count(token) == 0) Add(i, Check::Placeholders, "the text's " + Q(token) + " is not in the key");
        }
    }

    void CheckBreaks(size_t i, const Entry& e) {
        const auto count = [](std::string_view s, char c) { return std::count(s.begin(), s.end(), c); };
        const auto lines = [&](std::string_view s) { return count(s, '\n') + count(s, '\r') - static_cast<long>(Crlf(s)); };
        const long keyBreaks = lines(e.key);
        const long textBreaks = lines(e.text);
        if (keyBreaks != textBreaks) {
            Add(i, Check::Breaks, "the key has " + Plural(keyBreaks, "line break", "line breaks") + ", the text " +
                                      std::to_string(textBreaks));
        }
        const long keyTabs = count(e.key, '\t');
        const long textTabs = count(e.text, '\t');
        if (keyTabs != textTabs) {
            Add(i, Check::Breaks, "the key has " + Plural(keyTabs, "tab", "tabs") + ", the text " + std::to_string(textTabs));
        }
        const bool keyStarts = IsBreakByte(e.key.front());
        if (keyStarts != IsBreakByte(e.text.front())) {
            Add(i, Check::Breaks, keyStarts ? "the key begins with a line break, the text does not"
                                            : "the text begins with a line break, the key does not");
        }
        const bool keyEnds = IsBreakByte(e.key.back());
        if (keyEnds != IsBreakByte(e.text.back())) {
            Add(i, Check::Breaks, keyEnds ? "the key ends with a line break, the text does not"
                                          : "the text ends with a line break, the key does not");
        }
    }

    static size_t Crlf(std::string_view s) {
        size_t n = 0;
        for (size_t at = s.find("\r\n"); at != std::string_view::npos; at = s.find("\r\n", at + 2)) ++n;
        return n;
    }

    void CheckBlanks(size_t i, const Entry& e) {
        const auto blankAt = [](std::string_view s, size_t at) {
            const unsigned code = CodeAt(s, at);
            return code == ' ' || code == kIdeographicSpace;
        };
        const bool keyLeads = blankAt(e.key, 0);
        if (keyLeads != blankAt(e.text, 0)) {
            Add(i, Check::Blanks, keyLeads ? "the key begins with a blank, the text does not"
                                           : "the text begins with a blank, the key does not");
        }
        const bool keyTrails = blankAt(e.key, LastCharStart(e.key, e.key.size()));
        if (keyTrails != blankAt(e.text, LastCharStart(e.text, e.text.size()))) {
            Add(i, Check::Blanks, keyTrails ? "the key ends with a blank, the text does not"
                                            : "the text ends with a blank, the key does not");
        }
        if (e.text.find("  ") != std::string_view::npos && e.key.find("  ") == std::string_view::npos) {
            Add(i, Check::Blanks, "the text has a doubled blank, the key none");
        }
    }

    void CheckLength(size_t i, const Entry& e) {
        const std::optional<uint64_t> fromRemark = remarks_[i].maxBytes;
        const std::optional<uint64_t> limit = fromRemark ? fromRemark : options_.maxBytes;
        if (limit && e.text.size() > *limit) {
            Add(i, Check::Length, "the text is " + std::to_string(e.text.size()) + " GBK bytes, over the limit of " +
                                      std::to_string(*limit) + (fromRemark ? " in its remark" : ""));
        }
        if (options_.maxGrowth && !e.key.empty() &&
            static_cast<double>(e.text.size()) > *options_.maxGrowth * static_cast<double>(e.key.size())) {
            char growth[32];
            std::snprintf(growth, sizeof growth, "%g", *options_.maxGrowth);
            Add(i, Check::Length, "the text is " + std::to_string(e.text.size()) + " GBK bytes, over " + growth +
                                      " times the key's " + std::to_string(e.key.size()));
        }
    }

    void CheckPunctuation(size_t i, const Entry& e) {
        const Ending keyEnd = EndOf(e.key);
        const Ending textEnd = EndOf(e.text);
        if (keyEnd != textEnd) {
            Add(i, Check::Punctuation, std::string("the key ends with ") + EndingName(keyEnd) + ", the text with " +
                                           EndingName(textEnd));
        }
        // Half-width , ; : ? ! between two Chinese characters, blanks after it allowed.
        const std::string_view t = e.text;
        unsigned before = 0;
        for (size_t at = 0; at < t.size(); at += CharLength(t, at)) {
            const unsigned code = CodeAt(t, at);
            if (IsHanzi(before) && (code == ',' || code == ';' || code == ':' || code == '?' || code == '!')) {
                size_t next = at + 1;
                while (next < t.size() && t[next] == ' ') ++next;
                if (next < t.size() && IsHanzi(CodeAt(t, next))) {
                    Add(i, Check::Punctuation, "half-width '" + std::string(1, static_cast<char>(code)) +
                                                   "' between Chinese characters");
                    return;
                }
            }
            before = code;
        }
    }

    void CheckGlossary(size_t i, const Entry& e) {
        const std::string key = Lowered(e.key);
        for (size_t t = 0; t < loweredTerms_.size(); ++t) {
            const GlossaryTerm& term = options_.glossary[t];
            if (ContainsWord(key, loweredTerms_[t]) && e.text.find(term.chinese) == std::string_view::npos) {
                Add(i, Check::Glossary, "the key has " + Q(term.english) + ", the text lacks the glossary's " + Q(term.chinese));
            }
        }
    }

    void CheckCharacters(size_t i, const Entry& e) {
        if (!e.unencodable.empty()) {
            Add(i, Check::Characters, "holds characters GBK lacks: " + (options_.utf8 ? e.unencodable : CodePoints(e.unencodable)));
        }
        for (const auto& [what, s] : {std::pair{"key", e.key}, std::pair{"text", e.text}}) {
            if (!IsValidGbk(s)) {
                Add(i, Check::Characters, std::string("the ") + what + " is not valid GBK");
                continue;
            }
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
        size_t capacity = 16;
        while (capacity < views.size() * 2) capacity *= 2;
        std::vector<size_t> slots(capacity, kNone);
        std::vector<size_t> first(views.size(), kNone);
        const std::hash<std::string_view> hash;
        for (size_t i = 0; i < views.size(); ++i) {
            if (!wanted[i]) continue;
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
            if (first[i] == i || first[i] == kNone) continue;
            const auto [found, added] = groupOf.emplace(first[i], groups.size());
            if (added) groups.push_back({first[i], {first[i]}});
            groups[found->second].second.push_back(i);
        }
        return groups;
    }

    std::string Places(const std::vector<size_t>& members) const {
        std::string text;
        for (size_t m : members) text += (text.empty() ? "" : ", ") + place_(m);
        return text;
    }

    void CheckConsistency() {
        const size_t n = entries_.size();
        std::vector<std::string_view> keys(n);
        std::vector<std::string_view> texts(n);
        std::vector<bool> wanted(n);
        std::deque<std::string> owned;
        for (size_t i = 0; i < n; ++i) {
            const Entry& e = entries_[i];
            if (e.text.empty() || !Wanted(i, Check::Consistency)) continue;
            wanted[i] = true;
            std::string_view key = TrimBlanks(e.key);
            if (NeedsLowering(key)) key = owned.emplace_back(Lowered(key));
            keys[i] = key;
            texts[i] = e.text;
        }
        for (const auto& [head, members] : Groups(keys, wanted)) {
            Distinct(members, [&](size_t m) { return entries_[m].text; }, "key", entries_[head].key, "texts");
        }
        for (const auto& [head, members] : Groups(texts, wanted)) {
            Distinct(members, [&](size_t m) { return keys[m]; }, "text", entries_[head].text, "keys");
        }
    }

    // A finding when the members of one group differ in what `of` gives.
    template <typename Of>
    void Distinct(const std::vector<size_t>& members, Of of, const char* what, std::string_view shared, const char* others) {
        std::vector<std::pair<std::string_view, std::vector<size_t>>> values;
        for (const size_t m : members) {
            const std::string_view value = of(m);
            auto found = std::find_if(values.begin(), values.end(), [&](const auto& v) { return v.first == value; });
            if (found == values.end()) {
                values.push_back({value, {m}});
            } else {
                found->second.push_back(m);
            }
        }
        if (values.size() < 2) return;
        std::string message = std::string(what) + " " + Q(shared) + " has " + std::to_string(values.size()) + " " + others + ":";
        for (size_t v = 0; v < values.size(); ++v) {
            // A key's own spelling, as the first entry has it.
            const std::string_view shown = what == std::string_view("text") ? entries_[values[v].second.front()].key : values[v].first;
            message += (v == 0 ? " " : "; ") + Q(shown) + " at " + Places(values[v].second);
        }
        Add(members.front(), Check::Consistency, std::move(message));
    }

    const std::vector<Entry>& entries_;
    const Options& options_;
    const std::function<std::string(size_t)>& place_;
    std::vector<std::string> loweredTerms_;
    std::vector<RemarkDirectives> remarks_;
    std::vector<Finding> findings_;
};

}  // namespace

const char* CheckName(Check check) { return kCheckNames[static_cast<size_t>(check)]; }

std::optional<Check> CheckByName(std::string_view name) {
    for (size_t c = 0; c < kCheckCount; ++c) {
        if (name == kCheckNames[c]) return static_cast<Check>(c);
    }
    return std::nullopt;
}

std::string CheckNames() {
    std::string names;
    for (const char* name : kCheckNames) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

RemarkDirectives ReadRemark(std::string_view remark) {
    RemarkDirectives directives;
    for (size_t at = remark.find("lint-ok:"); at != std::string_view::npos; at = remark.find("lint-ok:", at + 1)) {
        size_t end = remark.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = remark.size();
        const std::string_view list = remark.substr(at + 8, end - at - 8);
        size_t i = 0;
        while (i < list.size()) {
            while (i < list.size() && (list[i] == ' ' || list[i] == ',' || list[i] == '\t')) ++i;
            size_t j = i;
            while (j < list.size() && list[j] != ' ' && list[j] != ',' && list[j] != '\t') ++j;
            if (const std::optional<Check> check = CheckByName(list.substr(i, j - i))) {
                directives.accepted[static_cast<size_t>(*check)] = true;
            }
            i = j;
        }
    }
    const std::string_view kMaxBytes = "max-bytes=";
    const size_t at = remark.find(kMaxBytes);
    if (at != std::string_view::npos) {
        uint64_t value = 0;
        size_t j = at + kMaxBytes.size();
        const size_t digits = j;
        while (j < remark.size() && remark[j] >= '0' && remark[j] <= '9' && value < (uint64_t{1} << 40)) {
            value = value * 10 + static_cast<uint64_t>(remark[j] - '0');
            ++j;
        }
        if (j != digits) directives.maxBytes = value;
    }
    return directives;
}

std::vector<Finding> Lint(const std::vector<Entry>& entries, const Options& options,
                          const std::function<std::string(size_t)>& place) {
    return Linter(entries, options, place).Run();
}

}  // namespace korvex::tvhdict::lint
