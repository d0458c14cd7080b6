// The PO writer, in the layout of gettext's msgcat and msgmerge: their
// order of comments and flags, their escapes, and their folding of long
// strings at Unicode line break opportunities, so that a catalogue written
// here differs from theirs only where its content does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PoDocument.h"

namespace korvex::tvhdict {

namespace {

// Line breaking classes, of Unicode's line breaking algorithm, that the
// texts of catalogues use; the rest read as alphabetic.
enum class Lb : std::uint8_t { AL, ID, SP, BA, BB, HY, CL, CP, OP, QU, EX, IS, SY, NU, PR, PO, NS, GL, IN, B2, CM, ZW, H2 };

Lb AsciiClass(char32_t c) {
    switch (c) {
    case ' ': return Lb::SP;
    case '\t': return Lb::BA;
    case '!': case '?': return Lb::EX;
    case '"': case '\'': return Lb::QU;
    case '$': case '+': case '\\': return Lb::PR;
    case '%': return Lb::PO;
    case '(': case '[': case '{': return Lb::OP;
    case ')': case ']': return Lb::CP;
    case '}': return Lb::CL;
    case ',': case '.': case ':': case ';': return Lb::IS;
    case '-': return Lb::HY;
    case '/': return Lb::SY;
    case '|': return Lb::BA;
    default: break;
    }
    if (c >= '0' && c <= '9') return Lb::NU;
    if (c < 0x20 || c == 0x7F) return Lb::CM;
    return Lb::AL;
}

Lb ClassOf(char32_t c) {
    if (c < 0x80) return AsciiClass(c);
    switch (c) {
    case 0xA0: case 0x202F: case 0x2007: case 0x2011: case 0xFEFF: return Lb::GL;
    case 0x200B: return Lb::ZW;
    case 0x00AD: case 0x2010: case 0x2012: case 0x2013: return Lb::BA;
    case 0x2014: return Lb::B2;
    case 0x2024: case 0x2025: case 0x2026: return Lb::IN;
    case 0x00AB: case 0x00BB: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2039: case 0x203A: return Lb::QU;
    case 0x00B0: case 0x2030: case 0x2031: case 0x2032: case 0x2033: case 0xFF05: case 0xFFE0: return Lb::PO;
    case 0x00A3: case 0x00A5: case 0x20AC: case 0xFF04: case 0xFFE1: case 0xFFE5: return Lb::PR;
    case 0x00A1: case 0x00BF: return Lb::OP;
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFE50: case 0xFE52: return Lb::CL;
    case 0xFF01: case 0xFF1F: case 0xFE56: case 0xFE57: return Lb::EX;
    case 0xFF1A: case 0xFF1B: case 0x30FB: case 0xFF65: case 0x30FC: case 0xFF70: case 0x3005: case 0x303B:
    case 0x309D: case 0x309E: case 0x30FD: case 0x30FE: case 0x301C: case 0x30A0: case 0x203C: case 0x2047:
    case 0x2048: case 0x2049: case 0xFE54: case 0xFE55:
        return Lb::NS;
    case 0xFF09: case 0xFF3D: return Lb::CP;
    case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFF5F: case 0xFE59: case 0xFE5B: case 0xFE5D: return Lb::OP;
    case 0xFF5D: case 0xFF60: case 0xFE5A: case 0xFE5C: case 0xFE5E: return Lb::CL;
    default: break;
    }
    // CJK brackets: the opening ones at even code points, closing at odd.
    if ((c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301B)) return (c & 1) == 0 ? Lb::OP : Lb::CL;
    if (c == 0x301D) return Lb::OP;
    if (c == 0x301E || c == 0x301F) return Lb::CL;
    if (c >= 0x0300 && c <= 0x036F) return Lb::CM;
    if (c >= 0x2000 && c <= 0x200A && c != 0x2007) return Lb::BA;
    // Small kana do not start a line.
    if ((c >= 0x3041 && c <= 0x3096 && (c == 0x3041 || c == 0x3043 || c == 0x3045 || c == 0x3047 || c == 0x3049 ||
                                        c == 0x3063 || c == 0x3083 || c == 0x3085 || c == 0x3087 || c == 0x308E ||
                                        c == 0x3095 || c == 0x3096)) ||
        (c >= 0x30A1 && c <= 0x30F6 && (c == 0x30A1 || c == 0x30A3 || c == 0x30A5 || c == 0x30A7 || c == 0x30A9 ||
                                        c == 0x30C3 || c == 0x30E3 || c == 0x30E5 || c == 0x30E7 || c == 0x30EE ||
                                        c == 0x30F5 || c == 0x30F6))) {
        return Lb::NS;
    }
    if (c >= 0xAC00 && c <= 0xD7A3) return Lb::H2;
    if ((c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3003 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
        (c >= 0x3100 && c <= 0x31FF) || (c >= 0x3200 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF01 && c <= 0xFF5A) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return Lb::ID;
    }
    return Lb::AL;
}

// Columns on a terminal: East Asian wide and full-width characters take
// two, combining marks and controls none.
int WidthOf(char32_t c) {
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x300) return 1;
    if (c <= 0x36F) return 0;
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    if (c == 0x200B || (c >= 0x200C && c <= 0x200F) || c == 0xFEFF) return 0;
    return 1;
}

// Whether a line may break before a character of class `after`, the last
// character before it other than spaces being of class `before`.
bool MayBreak(Lb before, bool spaces, Lb after) {
    if (after == Lb::SP) return false;
    if (before == Lb::ZW) return true;
    if (after == Lb::CM) return false;
    if (!spaces && before == Lb::GL) return false;
    if (after == Lb::GL) return spaces || !(before == Lb::BA || before == Lb::HY);
    if (after == Lb::CL || after == Lb::CP || after == Lb::EX || after == Lb::IS || after == Lb::SY) return false;
    if (before == Lb::OP) return false;
    if (before == Lb::QU && after == Lb::OP) return false;
    if ((before == Lb::CL || before == Lb::CP) && after == Lb::NS) return false;
    if (before == Lb::B2 && after == Lb::B2) return false;
    if (spaces) return true;
    if (after == Lb::QU || before == Lb::QU) return false;
    if (after == Lb::BA || after == Lb::HY || after == Lb::NS || before == Lb::BB) return false;
    if (after == Lb::IN) return false;
    if ((before == Lb::AL && after == Lb::NU) || (before == Lb::NU && after == Lb::AL)) return false;
    if ((before == Lb::PR && (after == Lb::ID || after == Lb::H2)) || ((before == Lb::ID || before == Lb::H2) && after == Lb::PO)) return false;
    if ((before == Lb::PR || before == Lb::PO) && after == Lb::AL) return false;
    if (before == Lb::AL && (after == Lb::PR || after == Lb::PO)) return false;
    if ((before == Lb::CL || before == Lb::CP || before == Lb::NU) && (after == Lb::PO || after == Lb::PR)) return false;
    if ((before == Lb::PO || before == Lb::PR) && after == Lb::OP) return false;
    if ((before == Lb::PO || before == Lb::PR || before == Lb::HY || before == Lb::IS || before == Lb::NU ||
         before == Lb::SY) &&
        after == Lb::NU) {
        return false;
    }
    if (before == Lb::AL && after == Lb::AL) return false;
    if (before == Lb::IS && after == Lb::AL) return false;
    if ((before == Lb::AL || before == Lb::NU) && after == Lb::OP) return false;
    if (before == Lb::CP && (after == Lb::AL || after == Lb::NU)) return false;
    return true;
}

char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i + length > s.size()) length = 1;
    char32_t c = lead < 0x80 || length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

char EscapeLetter(char c) {
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '\\': return '\\';
    case '"': return '"';
    default: return '\0';
    }
}

// The formats gettext knows, in the order it writes their flags.
constexpr std::string_view kFormats[] = {
    "c",          "objc",       "python",       "python-brace", "java",  "java-printf", "csharp",
    "javascript", "scheme",     "lisp",         "elisp",        "librep", "ruby",       "sh",
    "awk",        "lua",        "object-pascal", "smalltalk",   "qt",    "qt-plural",   "kde",
    "kde-kuit",   "boost",      "tcl",          "perl",         "perl-brace", "php",    "gcc-internal",
    "gfc-internal", "ycp",
};
constexpr std::size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// The format a flag names ("c-format", "no-c-format", "possible-c-format"),
// kFormatCount when none; `negative` for "no-".
std::size_t FormatOf(std::string_view flag, bool& negative) {
    constexpr std::string_view kSuffix = "-format";
    if (flag.size() <= kSuffix.size() || flag.substr(flag.size() - kSuffix.size()) != kSuffix) return kFormatCount;
    std::string_view name = flag.substr(0, flag.size() - kSuffix.size());
    negative = false;
    if (name.substr(0, 3) == "no-") {
        negative = true;
        name.remove_prefix(3);
    } else if (name.substr(0, 9) == "possible-") {
        name.remove_prefix(9);
    }
    for (std::size_t i = 0; i < kFormatCount; ++i)
        if (kFormats[i] == name) return i;
    return kFormatCount;
}

class Writer {
public:
    explicit Writer(const PoWriteOptions& options) : width_(options.width) {}

    std::string Write(const PoDocument& document) {
        std::size_t estimate = 0;
        for (const PoDomain& domain : document.domains)
            for (const PoMessage& message : domain.messages)
                estimate += message.id.size() * 2 + 64 + (message.translations.empty() ? 0 : message.translations[0].size() * 2);
        out_.reserve(estimate);
        bool first = true;
        for (const PoDomain& domain : document.domains) {
            if (!domain.named && domain.messages.empty()) continue;
            if (domain.named) {
                if (!first) out_ += '\n';
                out_ += "domain \"";
                out_ += domain.name;
                out_ += "\"\n";
                first = false;
            }
            // Obsolete messages go last, as gettext's tools put them.
            for (int pass = 0; pass < 2; ++pass) {
                for (const PoMessage& message : domain.messages) {
                    if (message.obsolete != (pass == 1)) continue;
                    if (!first) out_ += '\n';
                    first = false;
                    WriteMessage(message);
                }
            }
        }
        return std::move(out_);
    }

private:
    void WriteMessage(const PoMessage& message) {
        for (const std::string& comment : message.translatorComments) WriteComment("#", comment);
        for (const std::string& comment : message.extractedComments) WriteComment("#.", comment);
        WriteReferences(message.references);
        const bool wrap = WriteFlags(message.flags);
        const unsigned width = wrap ? width_ : 0;
        const std::string_view previous = message.obsolete ? "#~| " : "#| ";
        if (message.previousContext) WriteString(previous, "msgctxt", *message.previousContext, width);
        if (message.previousId) WriteString(previous, "msgid", *message.previousId, width);
        if (message.previousIdPlural) WriteString(previous, "msgid_plural", *message.previousIdPlural, width);
        const std::string_view prefix = message.obsolete ? "#~ " : "";
        if (message.context) WriteString(prefix, "msgctxt", *message.context, width);
        WriteString(prefix, "msgid", message.id, width);
        if (message.idPlural) {
            WriteString(prefix, "msgid_plural", *message.idPlural, width);
            std::string keyword;
            for (std::size_t i = 0; i < message.translations.size(); ++i) {
                keyword = "msgstr[" + std::to_string(i) + "]";
                WriteString(prefix, keyword, message.translations[i], width);
            }
        } else {
            WriteString(prefix, "msgstr", message.translations.empty() ? std::string() : message.translations[0], width);
        }
    }

    void WriteComment(std::string_view mark, const std::string& text) {
        out_ += mark;
        if (!text.empty()) {
            out_ += ' ';
            out_ += text;
        }
        out_ += '\n';
    }

    // References fill lines up to the width; never folding strings still
    // leaves them at gettext's default width.
    void WriteReferences(const std::vector<std::string>& references) {
        if (references.empty()) return;
        const std::size_t width = width_ != 0 ? width_ : 79;
        out_ += "#:";
        std::size_t column = 2;
        for (const std::string& reference : references) {
            if (column > 2 && column + 1 + reference.size() > width) {
                out_ += "\n#:";
                column = 2;
            }
            out_ += ' ';
            out_ += reference;
            column += 1 + reference.size();
        }
        out_ += '\n';
    }

    // gettext's order: fuzzy, the formats, the range, no-wrap; then the
    // flags it does not know, which it would drop, as they came. Returns
    // whether the message's strings may be folded.
    bool WriteFlags(const std::vector<std::string>& flags) {
        if (flags.empty()) return true;
        bool fuzzy = false;
        bool noWrap = false;
        const std::string* range = nullptr;
        // Per format: 0 unset, 1 set, 2 negated.
        std::uint8_t formats[kFormatCount] = {};
        bool anyFormat = false;
        for (const std::string& flag : flags) {
            bool negative = false;
            const std::size_t format = FormatOf(flag, negative);
            if (format < kFormatCount) {
                formats[format] = negative ? 2 : 1;
                anyFormat = true;
            } else if (flag == "fuzzy") {
                fuzzy = true;
            } else if (flag == "no-wrap") {
                noWrap = true;
            } else if (flag.compare(0, 6, "range:") == 0) {
                range = &flag;
            }
        }
        std::string line = "#,";
        if (fuzzy) line += " fuzzy,";
        if (anyFormat) {
            for (std::size_t i = 0; i < kFormatCount; ++i) {
                if (formats[i] == 0) continue;
                line += formats[i] == 2 ? " no-" : " ";
                line += kFormats[i];
                line += "-format,";
            }
        }
        if (range != nullptr) {
            line += " range: ";
            line += TrimmedRange(*range);
            line += ',';
        }
        if (noWrap) line += " no-wrap,";
        for (const std::string& flag : flags) {
            bool negative = false;
            if (FormatOf(flag, negative) < kFormatCount || flag == "fuzzy" || flag == "no-wrap" || flag == "wrap" ||
                flag.compare(0, 6, "range:") == 0) {
                continue;
            }
            line += ' ';
            line += flag;
            line += ',';
        }
        if (line.size() > 2) {
            line.back() = '\n';
            out_ += line;
        }
        return !noWrap;
    }

    static std::string_view TrimmedRange(std::string_view flag) {
        flag.remove_prefix(6);
        while (!flag.empty() && flag.front() == ' ') flag.remove_prefix(1);
        return flag;
    }

    struct Unit {
        std::size_t end;  // in escaped_, one past the unit
        int width;
        bool breakBefore;
    };

    // Escapes `portion` into escaped_ and finds its break opportunities.
    void Prepare(std::string_view portion) {
        escaped_.clear();
        units_.clear();
        Lb before = Lb::SP;
        bool spaces = false;
        bool start = true;
        const auto add = [&](Lb cls, int width, bool allowed) {
            bool breakBefore = false;
            if (!start && allowed) breakBefore = MayBreak(before, spaces, cls);
            if (cls == Lb::SP) {
                spaces = true;
            } else if (cls != Lb::CM || start) {
                before = cls == Lb::CM ? Lb::AL : cls;
                spaces = false;
            }
            start = false;
            units_.push_back({escaped_.size(), width, breakBefore});
        };
        std::size_t i = 0;
        while (i < portion.size()) {
            const char letter = EscapeLetter(portion[i]);
            if (letter != '\0') {
                escaped_ += '\\';
                add(Lb::PR, 1, true);
                escaped_ += letter;
                add(letter == '"' ? Lb::QU : letter == '\\' ? Lb::PR : Lb::AL, 1, false);
                ++i;
                continue;
            }
            const std::size_t from = i;
            const char32_t c = DecodeUtf8(portion, i);
            escaped_.append(portion.data() + from, i - from);
            add(ClassOf(c), WidthOf(c), true);
        }
    }

    // Picks the breaks of escaped_ for lines that start at `column`, the
    // first one at `firstColumn`, with text up to `limit` columns.
    void Fold(std::size_t firstColumn, std::size_t column, std::size_t limit) {
        breaks_.clear();
        std::size_t pieceStart = 0;  // unit index where the current piece starts
        bool canBreak = false;       // at pieceStart
        std::size_t lineColumn = firstColumn;
        std::size_t pieceWidth = 0;
        for (std::size_t k = 0; k <= units_.size(); ++k) {
            if (k == units_.size() || units_[k].breakBefore) {
                if (canBreak && lineColumn + pieceWidth > limit) {
                    breaks_.push_back(pieceStart);
                    lineColumn = column;
                }
                if (k == units_.size()) break;
                lineColumn += pieceWidth;
                pieceWidth = 0;
                pieceStart = k;
                canBreak = true;
            }
            pieceWidth += static_cast<std::size_t>(units_[k].width);
        }
    }

    void WriteLines(std::string_view prefix) {
        std::size_t from = 0;
        for (std::size_t b = 0; b <= breaks_.size(); ++b) {
            const std::size_t to = b < breaks_.size() ? (breaks_[b] == 0 ? 0 : units_[breaks_[b] - 1].end) : escaped_.size();
            out_ += prefix;
            out_ += '"';
            out_.append(escaped_, from, to - from);
            out_ += "\"\n";
            from = to;
        }
    }

    static std::size_t Columns(std::string_view s) { return s.size(); }

    void WriteString(std::string_view prefix, std::string_view keyword, std::string_view value, unsigned width) {
        const std::size_t prefixColumns = Columns(prefix);
        const std::size_t firstColumn = prefixColumns + keyword.size() + 2;
        // Text columns end before the closing quote.
        const std::size_t limit = width == 0 ? SIZE_MAX : width - 1;
        const std::size_t newline = value.find('\n');
        const bool several = newline != std::string_view::npos && newline + 1 < value.size();
        std::size_t start = 0;
        bool first = true;
        if (value.empty()) {
            out_ += prefix;
            out_ += keyword;
            out_ += " \"\"\n";
            return;
        }
        while (start < value.size()) {
            std::size_t end = value.find('\n', start);
            end = end == std::string_view::npos ? value.size() : end + 1;
            Prepare(value.substr(start, end - start));
            if (first) {
                first = false;
                if (!several && width != 0) Fold(firstColumn, prefixColumns + 1, limit);
                if (several || (width != 0 && (!breaks_.empty() || firstColumn > limit))) {
                    out_ += prefix;
                    out_ += keyword;
                    out_ += " \"\"\n";
                } else {
                    out_ += prefix;
                    out_ += keyword;
                    out_ += " \"";
                    out_ += escaped_;
                    out_ += "\"\n";
                    return;
                }
            }
            if (width != 0) {
                Fold(prefixColumns + 1, prefixColumns + 1, limit);
            } else {
                breaks_.clear();
            }
            WriteLines(prefix);
            start = end;
        }
    }

    unsigned width_;
    std::string out_;
    std::string escaped_;
    std::vector<Unit> units_;
    std::vector<std::size_t> breaks_;
};

}  // namespace

std::string FormatPoDocument(const PoDocument& document, const PoWriteOptions& options) {
    return Writer(options).Write(document);
}

}  // namespace korvex::tvhdict
