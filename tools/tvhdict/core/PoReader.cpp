// The PO reader: one pass over one buffer, line by line, as gettext's own
// reader accepts the format. Strings are unescaped straight into the
// message's fields, so no line is copied.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#include <utility>

#include <korvex/text/Charset.h>

#include "Exchange.h"
#include "PoDocument.h"

namespace korvex::tvhdict {

bool PoMessage::HasFlag(std::string_view flag) const {
    for (const std::string& f : flags)
        if (f == flag) return true;
    return false;
}

bool PoMessage::IsTranslated() const {
    // The empty test is needed: with no translations at all the loop below would find nothing
    // wrong and answer true.
    if (IsFuzzy() || translations.empty()) return false;
    for (const std::string& t : translations)
        if (t.empty()) return false;
    return true;
}

namespace {

// HeaderText returns a reference, so its "nothing found" answer needs a string that outlives the
// call.
const std::string kNoHeader;

// The carriage return is left out: Reader::Read takes the one before a line break off by itself.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string Quoted(std::string_view s) {
    return "\"" + std::string(s) + "\"";
}

// The value of the header's "charset=" in Content-Type, "" when none.
std::string CharsetOf(const std::string& header) {
    std::optional<std::string> type;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        const std::string_view line(header.data() + start, end - start);
        // 13 is the length of "Content-Type:". The match is exact in case and must stand at the
        // start of a line.
        if (line.size() >= 13 && line.compare(0, 13, "Content-Type:") == 0) {
            const std::size_t at = line.find("charset=");
            if (at == std::string_view::npos) return {};
            // The value runs from after "charset=" (8 characters) to a blank, a semicolon or the
            // end of the line: "Content-Type: text/plain; charset=GBK" gives "GBK".
            std::size_t stop = at + 8;
            while (stop < line.size() && !IsBlank(line[stop]) && line[stop] != ';') ++stop;
            return std::string(line.substr(at + 8, stop - at - 8));
        }
        start = end + 1;
    }
    return {};
}

// Changes ASCII letters only, so the result does not depend on the locale as toupper's would.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Charsets whose bytes are read as they are: UTF-8, its ASCII subset, and
// the template's placeholder that xgettext leaves for the translator.
bool IsUtf8Compatible(const std::string& charset) {
    // An empty name passes too, so a file that declares no charset is read as UTF-8.
    const std::string name = Upper(charset);
    return name.empty() || name == "UTF-8" || name == "UTF8" || name == "ASCII" || name == "US-ASCII" ||
           name == "ANSI_X3.4-1968" || name == "CHARSET";
}

// Counts from 1, and a line break belongs to the line it ends. It scans from the start each time,
// which is fine because it is called only when an error is about to be thrown.
unsigned LineAt(std::string_view bytes, std::size_t offset) {
    unsigned line = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i)
        if (bytes[i] == '\n') ++line;
    return line;
}

// Where the field being read ends up; a continuation line appends to it.
enum class Field { kNone, kContext, kId, kIdPlural, kString };

// A state machine over lines. Comments collect in next_; the first keyword of a message moves
// next_ into the current domain (Open); each keyword's Set records in field_ what was read last
// and in target_ where a continued string goes; Close checks that the message is complete and
// notes its key for CheckRepeats. Read moves the document out, so one Reader serves one Read.
class Reader {
public:
    // Nothing is copied: both the bytes and the path must outlive the Reader.
    Reader(std::string_view bytes, const std::string& path) : bytes_(bytes), path_(path) {}

    // Reads up to the end, or only the first message when `firstOnly`, which
    // is enough to learn the charset before the rest is decoded.
    PoDocument Read(bool firstOnly) {
        // There is a domain from the start, so back() on the list is valid before any `domain`
        // line is met.
        document_.domains.emplace_back();
        // A guess of one message per 200 bytes, to save reallocations; the vector still grows when
        // the guess is low.
        document_.domains.back().messages.reserve(bytes_.size() / 200 + 1);
        std::size_t pos = 0;
        while (pos < bytes_.size()) {
            const char* data = bytes_.data() + pos;
            const void* newline = std::memchr(data, '\n', bytes_.size() - pos);
            const std::size_t length =
                newline != nullptr ? static_cast<std::size_t>(static_cast<const char*>(newline) - data) : bytes_.size() - pos;
            std::string_view line(data, length);
            // After a last line without a line break this is one past the end, so later tests
            // compare with < or >= and never with equality.
            pos += length + 1;
            ++lineNumber_;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            HandleLine(line);
            // A line that is neither blank nor a continued string after a
            // msgstr starts the second message.
            if (firstOnly && field_ == Field::kString && (pos >= bytes_.size() || StartsMessage(NextLine(pos)))) break;
        }
        // Runs after an early stop as well, so the first message is checked for completeness even
        // when only the charset is wanted.
        Finish();
        return std::move(document_);
    }

private:
    // Looks ahead only: neither the position nor lineNumber_ moves.
    std::string_view NextLine(std::size_t pos) const {
        std::size_t end = bytes_.find('\n', pos);
        if (end == std::string_view::npos) end = bytes_.size();
        return TrimBlanks(bytes_.substr(pos, end - pos));
    }

    // A msgstr[1] line counts as a start as well, which cuts a plural first message short; the
    // header, the one text wanted from such a read, has no plural.
    static bool StartsMessage(std::string_view line) {
        return !line.empty() && line.front() != '"';
    }

    [[noreturn]] void Fail(const std::string& reason, unsigned line = 0) const {
        throw ExchangeError(path_, line != 0 ? line : lineNumber_, reason);
    }

    // Only valid once the current domain has a message; the callers test open_ or have just called
    // Open.
    PoMessage& Current() { return document_.domains.back().messages.back(); }

    // A message is open from its first keyword until the next message's
    // comment or keyword; comments read meanwhile belong to the next one.
    PoMessage& Pending() {
        if (!pending_) {
            pending_ = true;
            next_ = PoMessage();
        }
        return next_;
    }

    void HandleLine(std::string_view line) {
        std::size_t i = 0;
        while (i < line.size() && IsBlank(line[i])) ++i;
        // A blank line changes no state, so a quoted string after it still continues the field
        // before it.
        if (i == line.size()) return;
        line.remove_prefix(i);
        if (line[0] != '#') {
            HandleKeywordLine(line, false);
            return;
        }
        if (line.size() >= 2 && line[1] == '~') {
            std::string_view rest = line.substr(2);
            // "#~|" holds the previous text of an obsolete message.
            if (!rest.empty() && rest[0] == '|') {
                HandlePrevious(rest.substr(1), true);
                return;
            }
            rest = TrimBlanks(rest);
            if (rest.empty()) return;
            // A comment inside an obsolete entry, such as "#~ #, fuzzy", is stored like an
            // ordinary one; the keyword line after it tells Open that the message is obsolete.
            if (rest[0] == '#') {
                HandleComment(rest);
                return;
            }
            HandleKeywordLine(rest, true);
            return;
        }
        HandleComment(line);
    }

    // Takes off a single blank, so deeper indentation survives: "#   x" is kept as "  x".
    static std::string_view AfterOneBlank(std::string_view s) {
        if (!s.empty() && s[0] == ' ') s.remove_prefix(1);
        return s;
    }

    void HandleComment(std::string_view line) {
        // A lone "#" has no second character; the NUL sends it to the default case, where it is
        // kept as an empty translator comment.
        const char kind = line.size() >= 2 ? line[1] : '\0';
        switch (kind) {
        case '.':
            Pending().extractedComments.emplace_back(AfterOneBlank(line.substr(2)));
            break;
        case ':': {
            std::string_view rest = line.substr(2);
            std::vector<std::string>& references = Pending().references;
            while (true) {
                std::size_t start = 0;
                while (start < rest.size() && IsBlank(rest[start])) ++start;
                if (start == rest.size()) break;
                std::size_t end = start;
                while (end < rest.size() && !IsBlank(rest[end])) ++end;
                // A place named twice is one place, as gettext reads it.
                const std::string_view reference = rest.substr(start, end - start);
                // The list holds all the references gathered for the message so far, so a repeat
                // is dropped across lines too: "a.c:1 b.c:2" followed by "a.c:1" leaves two items.
                bool seen = false;
                for (const std::string& r : references) seen = seen || r == reference;
                if (!seen) references.emplace_back(reference);
                rest.remove_prefix(end);
            }
            break;
        }
        case ',': {
            std::string_view rest = line.substr(2);
            std::vector<std::string>& flags = Pending().flags;
            while (!rest.empty()) {
                std::size_t comma = rest.find(',');
                if (comma == std::string_view::npos) comma = rest.size();
                const std::string_view flag = TrimBlanks(rest.substr(0, comma));
                // Empty items are dropped, so ", fuzzy,, c-format" gives two flags.
                if (!flag.empty()) flags.emplace_back(flag);
                // The last item has no comma after it to skip.
                rest.remove_prefix(comma == rest.size() ? comma : comma + 1);
            }
            break;
        }
        case '|':
            HandlePrevious(line.substr(2), false);
            break;
        default:
            Pending().translatorComments.emplace_back(AfterOneBlank(line.substr(1)));
            break;
        }
    }

    void HandlePrevious(std::string_view line, bool obsolete) {
        line = TrimBlanks(line);
        if (line.empty()) return;
        PoMessage& message = Pending();
        // Must come after Pending(), which may start next_ afresh and would wipe the mark.
        if (obsolete) next_.obsolete = true;
        if (line[0] == '"') {
            if (previousField_ == nullptr) Fail("a continued string after '#|' without msgctxt, msgid or msgid_plural");
            ReadStrings(line, *previousField_);
            return;
        }
        const std::size_t end = KeywordEnd(line);
        const std::string_view keyword = line.substr(0, end);
        std::optional<std::string>* target = nullptr;
        if (keyword == "msgctxt") {
            target = &message.previousContext;
        } else if (keyword == "msgid") {
            target = &message.previousId;
        } else if (keyword == "msgid_plural") {
            target = &message.previousIdPlural;
        } else {
            Fail("'#|' line with \"" + std::string(keyword) + "\": expected msgctxt, msgid or msgid_plural");
        }
        // Makes the field present even when its string is empty, and drops an earlier value if the
        // keyword is repeated.
        target->emplace();
        previousField_ = &**target;
        ReadStrings(line.substr(end), *previousField_);
    }

    // A quote ends the keyword as a blank does, so `msgid"x"` is read like `msgid "x"`.
    static std::size_t KeywordEnd(std::string_view line) {
        std::size_t end = 0;
        while (end < line.size() && !IsBlank(line[end]) && line[end] != '"') ++end;
        return end;
    }

    // Starts the next message with the comments read since the last one.
    void Open(bool obsolete) {
        PoDomain& domain = document_.domains.back();
        // The previous message is closed before the new one is added, because Close works on the
        // last message of the domain.
        if (open_) Close();
        // With no comments read, next_ still holds what the last move left behind, so it is reset
        // here.
        if (!pending_) next_ = PoMessage();
        pending_ = false;
        // Adding may reallocate the vector and leave target_ pointing at freed memory. Each caller
        // therefore goes on to Set, which points it into the new message.
        domain.messages.push_back(std::move(next_));
        PoMessage& message = domain.messages.back();
        // A "#~|" line may already have marked the message. If its first keyword then lacks "#~",
        // CheckObsolete fails on the line that follows it.
        message.obsolete = obsolete || message.obsolete;
        message.line = lineNumber_;
        open_ = true;
        previousField_ = nullptr;
    }

    void Close() {
        PoMessage& message = Current();
        // A message may end only after a msgstr, so any other last field means it was cut off.
        if (field_ != Field::kString) {
            Fail(message.idPlural ? "msgid_plural without msgstr[0]" : "msgid without msgstr", message.line);
        }
        // Obsolete messages are left out of the repeat check: they may repeat each other or a live
        // message.
        if (!message.obsolete) {
            // Hashed now, compared once the domain is read: no key is copied.
            const std::size_t id = std::hash<std::string_view>()(message.id);
            // An absent context counts as 0 while an empty one gets the + 1, so the two differ
            // even if the hash of an empty text were 0.
            const std::size_t context =
                message.context ? std::hash<std::string_view>()(*message.context) * 31 + 1 : 0;
            // An index is stored rather than a pointer, since the vector may still move its
            // messages as it grows.
            keys_.push_back({id ^ (context + 0x9E3779B97F4A7C15ULL + (id << 6) + (id >> 2)),
                             document_.domains.back().messages.size() - 1});
        }
        open_ = false;
        field_ = Field::kNone;
    }

    // Every keyword and string line of a message must agree with its first one on "#~".
    void CheckObsolete(bool obsolete) {
        if (Current().obsolete != obsolete) Fail("inconsistent use of '#~': a message is obsolete in part");
    }

    // Enforces the order msgctxt (optional), msgid, then either msgstr or msgid_plural with
    // msgstr[0], msgstr[1] and so on. Each branch checks field_, the last field read, before it
    // touches the message, so a misplaced keyword is reported on its own line.
    void HandleKeywordLine(std::string_view line, bool obsolete) {
        if (line[0] == '"') {
            if (!open_ || field_ == Field::kNone) Fail("a string without msgctxt, msgid or msgstr before it");
            CheckObsolete(obsolete);
            ReadStrings(line, *target_);
            return;
        }
        const std::size_t end = KeywordEnd(line);
        const std::string_view keyword = line.substr(0, end);
        const std::string_view rest = line.substr(end);
        if (keyword == "msgctxt") {
            if (open_ && field_ != Field::kString) Fail("msgctxt inside a message: its msgstr is missing");
            Open(obsolete);
            Current().context.emplace();
            Set(Field::kContext, &*Current().context, rest);
        } else if (keyword == "msgid") {
            // After a msgstr the open message is complete, so msgid starts another. Straight after
            // msgctxt it belongs to the message that msgctxt opened.
            if (!open_ || field_ == Field::kString) {
                Open(obsolete);
            } else if (field_ != Field::kContext) {
                Fail("msgid inside a message: its msgstr is missing");
            } else {
                CheckObsolete(obsolete);
            }
            // Replaces the line of the msgctxt that Open stored, so that messages point at the
            // msgid.
            Current().line = lineNumber_;
            Set(Field::kId, &Current().id, rest);
        } else if (keyword == "msgid_plural") {
            if (!open_ || field_ != Field::kId) Fail("msgid_plural without a msgid before it");
            CheckObsolete(obsolete);
            Current().idPlural.emplace();
            Set(Field::kIdPlural, &*Current().idPlural, rest);
        } else if (keyword == "msgstr") {
            // A second msgstr is caught here as well, because field_ is kString by then.
            if (!open_ || (field_ != Field::kId && field_ != Field::kIdPlural)) Fail("msgstr without a msgid before it");
            CheckObsolete(obsolete);
            if (field_ == Field::kIdPlural) Fail("msgstr after msgid_plural: expected msgstr[0]");
            Current().translations.emplace_back();
            Set(Field::kString, &Current().translations.back(), rest);
        } else if (keyword.size() > 7 && keyword.compare(0, 7, "msgstr[") == 0 && keyword.back() == ']') {
            if (!open_ || field_ == Field::kNone || field_ == Field::kContext) Fail("msgstr[] without a msgid before it");
            CheckObsolete(obsolete);
            PoMessage& message = Current();
            // Also stops a message that mixes a plain msgstr with a numbered one.
            if (!message.idPlural) Fail(std::string(keyword) + " without msgid_plural: expected msgstr");
            // Drops the 7 characters of "msgstr[" and the closing bracket: "msgstr[12]" is 10
            // long, leaving the 2 characters "12".
            const std::string_view digits = keyword.substr(7, keyword.size() - 8);
            std::size_t index = 0;
            for (const char c : digits) {
                // Testing index before it is multiplied keeps it at 10009 or less, so a long row
                // of digits cannot overflow it.
                if (c < '0' || c > '9' || index > 1000) Fail("bad plural form index in " + std::string(keyword));
                index = index * 10 + static_cast<std::size_t>(c - '0');
            }
            // Forms must come without gaps from 0: after two translations only index 2 is
            // accepted. The empty test catches "msgstr[]", whose index would otherwise read as 0.
            if (digits.empty() || index != message.translations.size()) {
                Fail(std::string(keyword) + " out of order: expected msgstr[" +
                     std::to_string(message.translations.size()) + "]");
            }
            message.translations.emplace_back();
            Set(Field::kString, &message.translations.back(), rest);
        } else if (keyword == "domain" && !obsolete) {
            // Closing and checking both work on the last domain in the list, so they must be done
            // before a new one is added.
            if (open_) Close();
            CheckRepeats();
            // Comments before a domain line belong to no message.
            pending_ = false;
            std::string name;
            ReadStrings(rest, name);
            if (name.empty()) Fail("domain with an empty name");
            PoDomain* domain = &document_.domains.back();
            // The first `domain` line takes over the unnamed default domain while that is still
            // empty; otherwise a new one is added. A file that starts with a `domain` line thus
            // gets no empty "messages" domain in front.
            if (domain->named || !domain->messages.empty()) {
                document_.domains.emplace_back();
                domain = &document_.domains.back();
            }
            domain->name = std::move(name);
            domain->named = true;
        } else {
            Fail("unknown keyword \"" + std::string(keyword) +
                 "\": expected a comment, msgctxt, msgid, msgid_plural, msgstr or a quoted string");
        }
    }

    void Set(Field field, std::string* target, std::string_view rest) {
        // Set before the strings are read, so that a quoted string on a later line finds where to
        // go on.
        field_ = field;
        target_ = target;
        ReadStrings(rest, *target);
    }

    // One or more quoted strings and nothing else, appended to `out`.
    void ReadStrings(std::string_view s, std::string& out) {
        // Neighbouring strings are joined, so `"ab" "cd"` appends abcd. At least one is required:
        // a bare `msgid` with its text starting on the next line is an error.
        std::size_t i = 0;
        bool any = false;
        while (true) {
            while (i < s.size() && IsBlank(s[i])) ++i;
            if (i == s.size()) break;
            if (s[i] != '"') {
                Fail(any ? "unexpected text after the closing quote" : "expected a quoted string");
            }
            i = ReadString(s, i + 1, out);
            any = true;
        }
        if (!any) Fail("expected a quoted string");
    }

    // Starts just after the opening quote and returns the position just after the closing one.
    // Stretches without escapes are appended in one piece, and bytes above ASCII pass through
    // untouched.
    std::size_t ReadString(std::string_view s, std::size_t i, std::string& out) {
        while (true) {
            std::size_t run = i;
            while (run < s.size() && s[run] != '"' && s[run] != '\\') ++run;
            out.append(s.data() + i, run - i);
            if (run == s.size()) Fail("end of line inside a string: the closing quote is missing");
            if (s[run] == '"') return run + 1;
            i = run + 1;
            // A backslash as the last character of the line has nothing to escape.
            if (i == s.size()) Fail("end of line inside a string: the closing quote is missing");
            const char c = s[i++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'b': out += '\b'; break;
            case 'r': out += '\r'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'a': out += '\a'; break;
            case '\\': out += '\\'; break;
            case '"': out += '"'; break;
            case 'x': {
                // Takes as many hexadecimal digits as follow, as C does, and keeps the low byte:
                // \x0141 gives 0x41.
                unsigned value = 0;
                const std::size_t start = i;
                while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i])) != 0) {
                    const char d = s[i++];
                    // d | 0x20 turns an upper-case letter into its lower-case one; the loop has
                    // already made sure that d is a hexadecimal digit.
                    value = value * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                    // Keeps a long run of digits from overflowing; the low byte, all that is used
                    // in the end, is not affected.
                    value &= 0xFFFF;
                }
                if (i == start) Fail("\\x without hexadecimal digits in a string");
                out += static_cast<char>(value & 0xFF);
                break;
            }
            default:
                if (c >= '0' && c <= '7') {
                    // Up to three octal digits, the first already in c: \101 goes 1, 8, 65 and
                    // gives 'A'. Above \377 only the low byte is kept.
                    unsigned value = static_cast<unsigned>(c - '0');
                    for (int n = 0; n < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++n)
                        value = value * 8 + static_cast<unsigned>(s[i++] - '0');
                    out += static_cast<char>(value & 0xFF);
                    break;
                }
                Fail(std::string("invalid escape sequence \\") + c +
                     " in a string; a PO string takes \\n \\t \\b \\r \\f \\v \\a \\\\ \\\" \\ooo and \\xhh");
            }
        }
    }

    // A message defined twice in a domain (gettext checks within one only):
    // the first repeat in the file is named.
    void CheckRepeats() {
        // Brings equal hashes together and, among them, orders by place in the file, so the entry
        // at j is always the later message of a pair.
        std::sort(keys_.begin(), keys_.end());
        const std::vector<PoMessage>& messages = document_.domains.back().messages;
        std::size_t repeat = SIZE_MAX;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            for (std::size_t j = i + 1; j < keys_.size() && keys_[j].first == keys_[i].first; ++j) {
                const PoMessage& a = messages[keys_[i].second];
                const PoMessage& b = messages[keys_[j].second];
                // Equal hashes may be chance, so the texts decide. If messages 2, 5 and 9 share a
                // key, the pairs offer 5, 9 and 9, and the smallest, 5, is reported.
                if (a.id == b.id && a.context == b.context) repeat = std::min(repeat, keys_[j].second);
            }
        }
        // The indexes count within this domain only and would mean other messages in the next one.
        keys_.clear();
        if (repeat == SIZE_MAX) return;
        const PoMessage& message = messages[repeat];
        Fail("duplicate message: msgid " + Quoted(message.id) +
                 (message.context ? " in msgctxt " + Quoted(*message.context) : std::string()) +
                 " is defined a second time",
             message.line);
    }

    void Finish() {
        // No keyword follows the last message to close it, so the end of the file does.
        if (open_) Close();
        CheckRepeats();
        // A text ends at its first NUL, as in the C strings gettext keeps.
        for (PoDomain& domain : document_.domains) {
            for (PoMessage& message : domain.messages) {
                // A NUL can come from an escape such as \0 or from a raw byte in the file:
                // "ab\0cd" is cut to "ab".
                const auto cut = [](std::string& s) {
                    const std::size_t nul = s.find('\0');
                    if (nul != std::string::npos) s.resize(nul);
                };
                cut(message.id);
                for (std::string& t : message.translations) cut(t);
            }
        }
    }

    std::string_view bytes_;
    const std::string& path_;
    PoDocument document_;
    unsigned lineNumber_ = 0;
    PoMessage next_;
    bool pending_ = false;  // next_ holds comments for the next message
    bool open_ = false;     // the domain's last message is being read
    Field field_ = Field::kNone;
    // Points into the last message of the last domain; it is set again for each field, because
    // adding messages or translations may move the strings.
    std::string* target_ = nullptr;
    std::string* previousField_ = nullptr;
    // Each live message's key's hash and its index in the domain.
    std::vector<std::pair<std::size_t, std::size_t>> keys_;
};

// Returns the offset of the lead byte of the first malformed sequence, or npos when there is none,
// so that LineAt can name the line.
std::size_t FirstBadUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Runs of ASCII, the bulk of a catalogue, eight bytes at a time.
        while (i + 8 <= bytes.size()) {
            std::uint64_t word;
            // Copied because the position need not be aligned for a 64-bit read. The mask tests
            // the top bit of all eight bytes at once, whatever the byte order.
            std::memcpy(&word, bytes.data() + i, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        // The loop above can stop exactly at the end, and the next line would then read past it.
        if (i == bytes.size()) break;
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        // Reached when a non-ASCII byte lies further on in the word or fewer than eight bytes are
        // left.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t more;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            more = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            more = 2;
            // These four leads narrow the range of the next byte, which shuts out overlong forms,
            // surrogates and values above U+10FFFF.
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            more = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return i;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            // A sequence cut off by the end of the text is reported at its lead byte.
            if (i + k >= bytes.size()) return i;
            const unsigned char byte = static_cast<unsigned char>(bytes[i + k]);
            if (byte < low || byte > high) return i;
            // Later trail bytes have the full range again.
            low = 0x80;
            high = 0xBF;
        }
        i += more + 1;
    }
    return std::string_view::npos;
}

// Puts "UTF-8" where the header named its charset.
void DeclareUtf8(PoDocument& document) {
    // Each domain may have a header of its own, so all of them are searched.
    for (PoDomain& domain : document.domains) {
        for (PoMessage& message : domain.messages) {
            if (!message.IsHeader() || message.translations.empty()) continue;
            std::string& header = message.translations[0];
            const std::size_t type = header.find("Content-Type:");
            if (type == std::string::npos) continue;
            const std::size_t at = header.find("charset=", type);
            if (at == std::string::npos) continue;
            // The line break must end the name here, since this searches the whole header and not
            // a single line as CharsetOf does.
            std::size_t stop = at + 8;
            while (stop < header.size() && !IsBlank(header[stop]) && header[stop] != ';' && header[stop] != '\n') ++stop;
            header.replace(at + 8, stop - at - 8, "UTF-8");
        }
    }
}

}  // namespace

const std::string& PoDocument::HeaderText() const {
    if (domains.empty()) return kNoHeader;
    for (const PoMessage& message : domains.front().messages) {
        // The reference points into the document and holds only while the document is neither
        // changed nor destroyed.
        if (message.IsHeader()) return message.translations.empty() ? kNoHeader : message.translations[0];
        // Obsolete entries may stand before the header; the first live message that is not the
        // header ends the search.
        if (!message.obsolete) break;
    }
    return kNoHeader;
}

std::optional<std::string> PoDocument::HeaderField(std::string_view name) const {
    const std::string& header = HeaderText();
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        const std::string_view line(header.data() + start, end - start);
        // The strict > leaves room for the colon. Names are compared with case: asked for
        // "Plural-Forms", the line "Plural-Forms: nplurals=1; plural=0;" gives "nplurals=1;
        // plural=0;".
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == ':') {
            return std::string(TrimBlanks(line.substr(name.size() + 1)));
        }
        start = end + 1;
    }
    return std::nullopt;
}

namespace {

// The charset the header declares. The header comes first, and its own
// text is ASCII.
std::string DeclaredCharset(std::string_view bytes, const std::string& path) {
    try {
        // The bytes are not decoded yet, so everything but the declaration may be garbled. The
        // temporary document lives until CharsetOf has copied the name out of it.
        return CharsetOf(Reader(bytes, path).Read(true).HeaderText());
    } catch (const ExchangeError&) {
        // A multi-byte charset's trail byte can be a backslash or a quote
        // to a byte-wise reader: look for the declaration as plain text.
        const std::size_t type = bytes.find("Content-Type:");
        // In the raw file the header line ends with a written-out \n, so its backslash marks the
        // end: `charset=GBK\n"` still gives GBK. With no backslash after it, or no Content-Type at
        // all, the charset counts as undeclared.
        const std::size_t end = type == std::string_view::npos ? type : bytes.find('\\', type);
        return end == std::string_view::npos ? std::string() : CharsetOf(std::string(bytes.substr(type, end - type)));
    }
}

std::string ToUtf8(std::string_view bytes, const std::string& charset, const std::string& path) {
    text::Conversion converted;
    try {
        converted = text::CharsetToUtf8(bytes, charset);
    } catch (const std::invalid_argument&) {
        throw ExchangeError(path, 0,
                            "unknown charset \"" + charset + "\" in the header's Content-Type; convert the file to UTF-8");
    }
    if (!converted.ok) {
        // badOffset counts in the bytes before conversion, so the line is looked up in those.
        throw ExchangeError(path, LineAt(bytes, converted.badOffset),
                            "a byte sequence that is not " + charset + " (the charset the header declares)");
    }
    return std::move(converted.text);
}

}  // namespace

std::optional<std::string> PoTextInUtf8(std::string_view bytes, const std::string& path) {
    const std::string charset = DeclaredCharset(bytes, path);
    // Nothing to convert, so the caller goes on with its own bytes and no copy is made.
    if (IsUtf8Compatible(charset)) return std::nullopt;
    std::string text = ToUtf8(bytes, charset, path);
    // The declaration is ASCII in every charset read here, so it is where
    // it was, on its line.
    const std::size_t type = text.find("Content-Type:");
    const std::size_t at = type == std::string::npos ? type : text.find("charset=", type);
    // Only the name after "charset=" is exchanged, which adds or removes no line break, so line
    // numbers still fit the file.
    if (at != std::string::npos) text.replace(at + 8, charset.size(), "UTF-8");
    return text;
}

// Reads twice: first just far enough to learn the charset, then the whole text once it is known to
// be UTF-8 or has been converted.
PoDocument ParsePoDocument(std::string_view bytes, const std::string& path) {
    bool byteOrderMark = false;
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Left in place, the mark would be read as the start of the first keyword and make it
        // unknown.
        bytes.remove_prefix(3);
        byteOrderMark = true;
    }
    std::string charset = DeclaredCharset(bytes, path);
    PoDocument document;
    // A byte order mark outweighs the header: the bytes are then checked as UTF-8 whatever charset
    // is declared.
    if (IsUtf8Compatible(charset) || byteOrderMark) {
        // Checked up front because the Reader copies bytes above ASCII without looking at them.
        const std::size_t bad = FirstBadUtf8(bytes);
        if (bad != std::string_view::npos) {
            throw ExchangeError(path, LineAt(bytes, bad),
                                "invalid UTF-8" + (charset.empty() ? std::string() : " (the header says charset=" + charset + ")") +
                                    "; declare the file's charset in its header's Content-Type");
        }
        document = Reader(bytes, path).Read(false);
    } else {
        // Must live until Read returns, as the Reader only views it; the document then holds its
        // own copies.
        const std::string text = ToUtf8(bytes, charset, path);
        document = Reader(text, path).Read(false);
        DeclareUtf8(document);
    }
    // Stored last and from the first pass, so it keeps the name the file gave even after
    // DeclareUtf8 has changed the header.
    document.charset = std::move(charset);
    document.byteOrderMark = byteOrderMark;
    return document;
}

}  // namespace korvex::tvhdict
