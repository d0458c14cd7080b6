// `lint`: the translations of dictionaries and PO files that would break
// the game or confuse its players (lint/Lint.h has the checks).
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>

#include <korvex/platform/FileSystem.h>

#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
#include "Lint.h"
#include "SourceLines.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// Lints the translations of one or more dictionaries and PO files in a single run and reports the
// findings as text or JSON. RunLint finds the project's settings, merges them with the command
// line in DecideChecks, then reads each file into a Source and appends to two parallel lists, the
// entries and their origins. The checks see the entries of all files together, and a finding's
// entry index leads through its origin back to file, line and key. Entries refer to memory held by
// their Source, so the sources must outlive the linting and stay where they are.
struct LintOptions {
    std::vector<std::string> files;
    bool json = false;
    std::vector<std::string> checks;
    std::vector<std::string> ignored;
    // Unset means no limit was given, which differs from a limit of 0.
    std::optional<uint64_t> maxBytes;
    std::optional<double> maxGrowth;
    std::vector<std::string> placeholders;
    std::vector<std::string> placeholderSets;
    std::string glossary;
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size is compared first, since the subtraction would wrap for a text shorter than the
    // suffix. Case counts: "a.PO" does not end with ".po".
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One file's entries and what places them: a dictionary's own records, or
// a PO's texts converted to GBK.
struct Source {
    std::string name;
    // Filled only for a dictionary; for a PO file it keeps its default state, so the PO vectors
    // below are tested first.
    LoadedDict dict;
    std::unique_ptr<SourceLines> lines;  // read once a finding needs a line
    std::vector<std::string> gbk;        // a PO's texts, three per entry, then plural forms
    // One per PO message, in the order of its records, as are ids and contexts. All three stay
    // empty for a dictionary, which is how RunLint tells the two kinds apart.
    std::vector<unsigned> poLines;
    std::vector<std::string> ids;       // a PO's msgids as written, for JSON
    std::vector<std::optional<std::string>> contexts;
    std::vector<bool> often;            // its plural forms (lint::OftenForms)
};

// Element i tells where element i of the entries came from: the index of its Source, and its
// record number within that file, counted from 0. Both lists must grow together.
struct Origin {
    uint32_t source;
    uint32_t record;
};

// UTF-8 to GBK, each character GBK lacks put as "〓" and listed in `lacking`.
std::string ToGbkMarking(const std::string& utf8, std::string& lacking) {
    // Most of the work is saved when the whole text converts; the walk by character is needed only
    // to find which ones GBK lacks.
    if (std::optional<std::string> whole = Utf8ToGbk(utf8)) return std::move(*whole);
    std::string gbk;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character cut short by the end of the text takes just the bytes that are left.
        length = std::min(length, utf8.size() - i);
        const std::string one = utf8.substr(i, length);
        if (std::optional<std::string> character = Utf8ToGbk(one)) {
            gbk += *character;
        } else {
            gbk += "\xA1\xFE";
            // The list is separated by spaces and names a character once, however often it occurs.
            // It is added to, not reset, so one list can gather the characters of several texts.
            if (lacking.find(one) == std::string::npos) lacking += (lacking.empty() ? "" : " ") + one;
        }
        i += length;
    }
    return gbk;
}

// Folds a message's format flags into one bit set, so a message may carry several kinds and a
// repeated flag changes nothing. A name not listed here still sets kOtherFormat, so it is not
// taken for a message without a format.
unsigned FormatFlags(const std::vector<std::string>& formats) {
    unsigned flags = 0;
    for (const std::string& format : formats) {
        if (format == "c-format") {
            flags |= lint::kCFormat;
        } else if (format == "python-format") {
            flags |= lint::kPythonFormat;
        } else if (format == "python-brace-format") {
            flags |= lint::kPythonBraceFormat;
        } else if (format == "qt-format" || format == "qt-plural-format") {
            flags |= lint::kQtFormat;
        } else {
            flags |= lint::kOtherFormat;
        }
    }
    return flags;
}

// Works in two passes over the messages. The first puts three texts per message into source.gbk,
// so that message i has its key at 3i, its first form at 3i + 1 and its remark at 3i + 2. The
// second builds the entries from those places and appends contexts and plural texts behind them.
// Appending in the first pass would shift the triples and break that arithmetic.
void ReadPoSource(Source& source, uint32_t index, std::vector<lint::Entry>& entries, std::vector<Origin>& origins) {
    PoLintRead read;
    try {
        read = ReadPoForLint(source.name);
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
    source.often = lint::OftenForms(read.pluralForms);
    const size_t count = read.messages.size();
    size_t extraForms = 0;
    // Counts what the second pass may append. A message with three forms, a plural id and a
    // context adds 2 + 1 + 1 = 4 to its three fixed texts. Each message needs at least one form,
    // or the subtraction would wrap. Any new text stored in gbk must be counted here too.
    for (const PoLintMessage& m : read.messages) extraForms += m.forms.size() - 1 + (m.idPlural ? 1 : 0) + (m.context ? 1 : 0);
    // Views into gbk must stay valid: it never grows past its reserve.
    source.gbk.reserve(count * 3 + extraForms);
    std::vector<std::string> lackingText(count);
    std::vector<std::string> lackingKey(count);
    source.ids.reserve(count);
    source.contexts.reserve(count);
    source.poLines.reserve(count);
    entries.reserve(entries.size() + count);
    origins.reserve(origins.size() + count);
    for (size_t i = 0; i < count; ++i) {
        PoLintMessage& m = read.messages[i];
        source.gbk.push_back(ToGbkMarking(m.id, lackingKey[i]));
        source.gbk.push_back(ToGbkMarking(m.forms.front(), lackingText[i]));
        // A remark matters to lint only for what it says to lint; a
        // translator's "# lint-ok:" survives msgmerge, which replaces "#.".
        const auto directs = [](const std::string& comment) {
            return comment.find("lint-ok") != std::string::npos || comment.find("max-bytes") != std::string::npos;
        };
        // Takes the characters a remark loses in conversion; they are not reported, as only the
        // key and the translations are checked for them.
        std::string ignored;
        source.gbk.push_back(directs(m.extractedComments) || directs(m.translatorComments)
                                 ? ToGbkMarking(m.extractedComments + "\n" + m.translatorComments, ignored)
                                 : std::string());
        source.poLines.push_back(m.line);
        // The id can be moved out because it has been converted above and the second pass does not
        // read it. The context is copied, since that pass still needs it.
        source.ids.push_back(std::move(m.id));
        source.contexts.push_back(m.context);
    }
    for (size_t i = 0; i < count; ++i) {
        const PoLintMessage& m = read.messages[i];
        lint::Entry entry(source.gbk[3 * i], source.gbk[3 * i + 1], source.gbk[3 * i + 2], std::move(lackingText[i]));
        entry.unencodableKey = std::move(lackingKey[i]);
        entry.formats = FormatFlags(m.formats);
        if (m.context) {
            // Characters lost from a context are dropped here, and likewise those of a plural id
            // below.
            std::string ignored;
            entry.context = source.gbk.emplace_back(ToGbkMarking(*m.context, ignored));
        }
        if (m.idPlural) {
            std::string ignored;
            entry.keyPlural = source.gbk.emplace_back(ToGbkMarking(*m.idPlural, ignored));
            // Starts at 1 because form 0 is already the entry's main text. Characters that GBK
            // lacks in these forms join the list begun for form 0, so the entry has one list for
            // all its forms.
            for (size_t f = 1; f < m.forms.size(); ++f) {
                entry.otherForms.emplace_back(source.gbk.emplace_back(ToGbkMarking(m.forms[f], entry.unencodable)));
            }
            // A pointer into the Source, shared by the file's plural entries; it holds only while
            // the Source is not moved or destroyed.
            entry.often = &source.often;
        }
        entries.push_back(std::move(entry));
        origins.push_back(Origin{index, static_cast<uint32_t>(i)});
    }
}

// Lists a dictionary's records as they stand, with no conversion, since their texts are GBK
// already. The loaded dictionary stays in the Source because RunLint later asks it for the lines
// of findings.
void ReadDictSource(Source& source, uint32_t index, std::vector<lint::Entry>& entries, std::vector<Origin>& origins) {
    source.dict = LoadDict(source.name);
    const TVHStringDict& dict = *source.dict.dict;
    entries.reserve(entries.size() + dict.count);
    origins.reserve(origins.size() + dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        entries.push_back(lint::Entry{TextOf(entry.eng, entry.engLen), TextOf(entry.chi, entry.chiLen),
                                      TextOf(entry.remark, entry.remarkLen), {}});
        origins.push_back(Origin{index, i});
    }
}

// A CSV of "english,chinese" rows (RFC 4180 quoting; a header row
// "english,chinese" is skipped).
std::vector<lint::GlossaryTerm> ReadGlossary(const std::string& path) {
    const korvex::Result<std::string> read = korvex::platform::ReadWholeFile(path);
    if (!read) throw FileCallError(path, "cannot be read", read.failure());
    const std::string& csv = *read;
    std::vector<lint::GlossaryTerm> terms;
    // A row has at least one field, if an empty one, so row.back() is valid at any point of the
    // parse.
    std::vector<std::string> row(1);
    unsigned line = 1;
    // The line where the current row began. It lags behind `line` while a quoted field runs over
    // several lines, so errors name the start of the row.
    unsigned rowLine = 1;
    bool quoted = false;
    const auto finish = [&] {
        // A blank line leaves a single empty field and is skipped. The same test drops the empty
        // row left after a final line break.
        if (row.size() == 1 && row[0].empty()) return;
        // The header is recognized only on the first line; the same words further down are taken
        // as a term.
        const bool header = rowLine == 1 && row.size() == 2 && row[0] == "english" && row[1] == "chinese";
        if (!header) {
            if (row.size() != 2) throw InputError(Where(path, rowLine) + "a row of " + std::to_string(row.size()) + " fields, not 2 (english,chinese)");
            std::optional<std::string> english = Utf8ToGbk(row[0]);
            std::optional<std::string> chinese = Utf8ToGbk(row[1]);
            if (!english || !chinese) throw InputError(Where(path, rowLine) + "not UTF-8, or characters GBK cannot hold");
            if (english->empty() || chinese->empty()) throw InputError(Where(path, rowLine) + "a term or its translation is empty");
            terms.push_back(lint::GlossaryTerm{std::move(*english), std::move(*chinese)});
        }
    };
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (c == '\n') ++line;
        if (quoted) {
            // Inside quotes a doubled quote stands for one: the field "say ""hi""" is read as say
            // "hi". This must be tested before the closing quote, which would otherwise end the
            // field at the first of the pair.
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                row.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\n') {
            // Drops the carriage return of a CRLF line end, which would otherwise become part of
            // the translation.
            if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
            finish();
            row.assign(1, std::string());
            rowLine = line;
        } else {
            row.back() += c;
        }
    }
    // Without this, a missing quote would quietly swallow the rest of the file into one field.
    if (quoted) throw InputError(Where(path, rowLine) + "a quoted field does not end");
    // The last row may have no line break to finish it.
    finish();
    return terms;
}

// Valid UTF-8 whatever it was given: a byte that starts no character, or
// a character cut short, becomes U+FFFD.
std::string ValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // Length 0 marks a byte that cannot start a character: a continuation byte, 0xC0 and 0xC1,
        // which could only begin overlong forms, and 0xF5 upwards, which lie beyond Unicode.
        size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        bool whole = length != 0 && i + length <= s.size();
        for (size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (whole && length == 3) {
            const auto second = static_cast<unsigned char>(s[i + 1]);
            // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one from
            // 0xA0 up would encode a surrogate, which UTF-8 does not allow.
            whole = !(lead == 0xE0 && second < 0xA0) && !(lead == 0xED && second >= 0xA0);
        }
        if (whole && length == 4) {
            const auto second = static_cast<unsigned char>(s[i + 1]);
            // The same for four bytes: 0xF0 with a second byte below 0x90 is overlong, and 0xF4
            // with one from 0x90 up lies above U+10FFFF.
            whole = !(lead == 0xF0 && second < 0x90) && !(lead == 0xF4 && second >= 0x90);
        }
        if (!whole) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so that a good character right after a broken one is kept. E4
            // B8 41 gives two U+FFFD, one for each of the first two bytes, and then "A".
            ++i;
            continue;
        }
        out.append(s.substr(i, length));
        i += length;
    }
    return out;
}

// Repairs the text first, so the result is a valid JSON string even for bytes that are not UTF-8.
// Characters beyond ASCII go out as they are; only quotes, backslashes and control characters are
// escaped.
std::string JsonString(std::string_view utf8) {
    const std::string valid = ValidUtf8(utf8);
    const std::string_view text = valid;
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                json += "\\u00";
                json += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                json += kHex[c & 0xF];
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

// A project's own settings, in the file kConfigName of the catalogue's
// folder or the nearest one above it: "NAME = VALUE" lines, '#' comments.
constexpr const char* kConfigName = ".tvhdict-lint";

struct ProjectConfig {
    std::string path;  // "" when there is none
    std::vector<std::string> placeholderSets;
    // The line is kept because a pattern is compiled only in DecideChecks, whose error then still
    // points to its place in the file.
    std::vector<std::pair<std::string, unsigned>> placeholders;  // pattern, line
    std::vector<std::pair<std::string, std::string>> equivalentTags;
    // Tells an empty "equivalent-tags =", which clears the default pairs, from a file that does
    // not mention them and so keeps the defaults.
    bool tagsSet = false;
    std::vector<std::string> ignored;
};

std::string Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return std::string(s);
}

// Splits and trims, dropping empty items: "a, ,b," gives "a" and "b", and an empty value gives no
// items at all.
std::vector<std::string> SplitList(const std::string& value, char separator = ',') {
    std::vector<std::string> items;
    for (size_t at = 0; at <= value.size();) {
        size_t end = value.find(separator, at);
        if (end == std::string::npos) end = value.size();
        std::string item = Trimmed(std::string_view(value).substr(at, end - at));
        if (!item.empty()) items.push_back(std::move(item));
        at = end + 1;
    }
    return items;
}

// Walks from the catalogue's folder up to the root and takes the first settings file it can read.
// That file counts alone; those in folders above it are not merged in. A file that cannot be read
// is passed over as if absent, but one with a bad line stops the run with that line's number.
ProjectConfig FindProjectConfig(const std::string& catalogue) {
    ProjectConfig config;
    // Standard input has no folder to start from, so it gets no project settings.
    if (catalogue == "-") return config;
    const korvex::Result<std::string> absolute = korvex::platform::Files().Absolute(catalogue);
    if (!absolute) return config;
    std::string folder = korvex::platform::FolderOf(*absolute);
    for (;;) {
        const std::string candidate = folder + "/" + kConfigName;
        if (korvex::Result<std::string> read = korvex::platform::ReadWholeFile(candidate)) {
            config.path = candidate;
            unsigned line = 0;
            std::string_view text = *read;
            while (!text.empty()) {
                ++line;
                size_t end = text.find('\n');
                if (end == std::string_view::npos) end = text.size();
                const std::string row = Trimmed(text.substr(0, end));
                // The last line may lack its line break, where end + 1 would be one past the text;
                // removing more than there is would be undefined.
                text.remove_prefix(std::min(end + 1, text.size()));
                if (row.empty() || row[0] == '#') continue;
                // Only the first '=' divides the row, so a value such as a pattern may contain
                // more of them.
                const size_t equals = row.find('=');
                if (equals == std::string::npos) throw InputError(Where(candidate, line) + "not NAME = VALUE");
                const std::string name = Trimmed(std::string_view(row).substr(0, equals));
                const std::string value = Trimmed(std::string_view(row).substr(equals + 1));
                if (name == "placeholders") {
                    for (std::string& set : SplitList(value)) config.placeholderSets.push_back(std::move(set));
                } else if (name == "placeholder") {
                    // Taken whole, not split at commas, since a regular expression may hold one,
                    // as in \d{1,2}. Several patterns need several lines.
                    config.placeholders.emplace_back(value, line);
                } else if (name == "equivalent-tags") {
                    config.tagsSet = true;
                    for (const std::string& pair : SplitList(value)) {
                        const size_t colon = pair.find(':');
                        if (colon == std::string::npos) throw InputError(Where(candidate, line) + "a tag pair is KEY:TEXT, not '" + pair + "'");
                        config.equivalentTags.emplace_back(Trimmed(std::string_view(pair).substr(0, colon)),
                                                           Trimmed(std::string_view(pair).substr(colon + 1)));
                    }
                } else if (name == "ignore") {
                    for (std::string& check : SplitList(value)) config.ignored.push_back(std::move(check));
                } else {
                    throw InputError(Where(candidate, line) + "unknown setting '" + name +
                                     "'; the settings are placeholders, placeholder, equivalent-tags, ignore");
                }
            }
            return config;
        }
        const std::string parent = korvex::platform::FolderOf(folder);
        // At the top a folder has no parent other than itself or nothing, which ends the walk.
        if (parent == folder || parent.empty()) return config;
        folder = parent;
    }
}

// An unknown name is an error rather than skipped, so that a typing mistake cannot silently change
// which checks run. `where` is put before the message and is empty for names from the command
// line.
lint::Check CheckNamed(const std::string& name, const std::string& where) {
    if (const std::optional<lint::Check> check = lint::CheckByName(name)) return *check;
    const std::string message = where + "no check is named '" + name + "'";
    if (const std::optional<lint::Check> near = lint::NearestCheck(name)) {
        throw InputError(message + "; did you mean '" + lint::CheckName(*near) + "'? (the checks are " + lint::CheckNames() + ")");
    }
    throw InputError(message + "; the checks are " + lint::CheckNames());
}

// Merges defaults, project settings and command line, in an order that decides who wins. The
// project's ignored checks go off first, then --check replaces the whole selection, then --ignore
// takes away from what is left. If the project ignores check A, --check A still runs it, and
// adding --ignore A turns it off again.
lint::Options DecideChecks(const Context& context, const LintOptions& options, const ProjectConfig& config) {
    lint::Options chosen;
    const auto names = [](const std::vector<std::string>& values, const std::string& where) {
        std::vector<lint::Check> checks;
        for (const std::string& value : values) {
            for (const std::string& name : SplitList(value)) checks.push_back(CheckNamed(name, where));
        }
        return checks;
    };
    const std::string configWhere = config.path.empty() ? std::string() : config.path + ": ";
    for (const lint::Check check : names(config.ignored, configWhere)) chosen.enabled[static_cast<size_t>(check)] = false;
    if (!options.checks.empty()) {
        for (bool& on : chosen.enabled) on = false;
        for (const lint::Check check : names(options.checks, "")) chosen.enabled[static_cast<size_t>(check)] = true;
    }
    for (const lint::Check check : names(options.ignored, "")) chosen.enabled[static_cast<size_t>(check)] = false;
    chosen.maxBytes = options.maxBytes;
    chosen.maxGrowth = options.maxGrowth;
    // The command line's sets win over the project's.
    const std::vector<std::string>& sets = options.placeholderSets.empty() ? config.placeholderSets : options.placeholderSets;
    if (!sets.empty()) {
        // Naming any set replaces the default kinds, so the bits start from none and each named
        // set adds its own. With no set named, the defaults stay.
        chosen.placeholderKinds = 0;
        for (const std::string& value : sets) {
            for (const std::string& name : SplitList(value)) {
                const std::optional<unsigned> kinds = lint::PlaceholderSet(name);
                if (!kinds) {
                    throw InputError((options.placeholderSets.empty() ? configWhere : std::string("--placeholders: ")) +
                                     "no placeholder set is named '" + name + "'; the sets are " + lint::PlaceholderSetNames());
                }
                chosen.placeholderKinds |= *kinds;
            }
        }
    }
    if (config.tagsSet) {
        chosen.equivalentTags.clear();
        for (const auto& [from, to] : config.equivalentTags) {
            // The entries are GBK, so the tags must be too for the two to match. Text that does
            // not convert is kept as it was given.
            chosen.equivalentTags.emplace_back(Utf8ToGbk(from).value_or(from), Utf8ToGbk(to).value_or(to));
        }
    }
    const auto addPattern = [&](const std::string& pattern, const std::string& where) {
        if (pattern.empty()) throw InputError(where + "an empty pattern would match everywhere");
        // The regular expression is compiled on construction and throws when malformed; it is
        // turned into an input error that quotes the pattern.
        try {
            chosen.placeholders.emplace_back(pattern);
        } catch (const std::regex_error& error) {
            throw InputError(where + QuotedAsIs(pattern) + " is not a regular expression: " + error.what());
        }
    };
    // Unlike the placeholder sets, patterns add up: the project's and the command line's are both
    // used.
    for (const auto& [pattern, line] : config.placeholders) addPattern(Utf8ToGbk(pattern).value_or(pattern), Where(config.path, line) + "placeholder ");
    for (const std::string& pattern : options.placeholders) addPattern(context.FromUser(pattern, "--placeholder"), "--placeholder ");
    if (!options.glossary.empty()) chosen.glossary = ReadGlossary(options.glossary);
    return chosen;
}

// A compiled catalogue starts with gettext's magic number, in either byte order.
bool IsMoFile(const std::string& path) {
    const korvex::Result<std::unique_ptr<korvex::platform::File>> file =
        korvex::platform::Files().Open(path, korvex::platform::OpenMode::kRead);
    // A file that cannot be opened, or is shorter than the number, is simply not a compiled
    // catalogue; the reader that gets it next deals with it.
    if (!file) return false;
    unsigned char magic[4] = {};
    const korvex::Result<size_t> got = (*file)->ReadAt(0, magic, sizeof magic);
    if (!got || *got != sizeof magic) return false;
    return (magic[0] == 0xDE && magic[1] == 0x12 && magic[2] == 0x04 && magic[3] == 0x95) ||
           (magic[0] == 0x95 && magic[1] == 0x04 && magic[2] == 0x12 && magic[3] == 0xDE);
}

int RunLint(const Context& context, const LintOptions& options) {
    // The first file alone decides which project settings apply, and they then hold for all the
    // files of the run.
    const ProjectConfig config = FindProjectConfig(options.files.front());
    lint::Options checks = DecideChecks(context, options, config);
    // JSON must be UTF-8 whatever the output mode, so it forces the messages to that too.
    checks.utf8 = options.json || context.modes.utf8Out;

    std::vector<std::unique_ptr<Source>> sources;
    std::vector<lint::Entry> entries;
    std::vector<Origin> origins;
    std::vector<std::string> emptyPo;
    for (const std::string& file : options.files) {
        // Held by pointer so that a Source keeps its address when the vector grows; plural entries
        // point to its `often` list.
        auto source = std::make_unique<Source>();
        source->name = file;
        const auto index = static_cast<uint32_t>(sources.size());
        if (file != "-" && IsMoFile(file)) {
            throw InputError(ShownName(file) + ": a compiled .mo catalogue, not a PO file or dictionary (msgunfmt turns it back into PO)");
        }
        // The name alone decides: whatever does not end in .po or .pot, standard input included,
        // is read as a dictionary.
        if (EndsWith(file, ".po") || EndsWith(file, ".pot")) {
            const size_t before = entries.size();
            ReadPoSource(*source, index, entries, origins);
            // No new entries means the PO had nothing to check. It is remembered here and told to
            // the user after the linting, so that a clean result is not mistaken for a checked
            // file.
            if (entries.size() == before) emptyPo.push_back(file);
        } else {
            ReadDictSource(*source, index, entries, origins);
        }
        sources.push_back(std::move(source));
    }

    // Returns 0 when there is no line to give, as for a dictionary image. A PO knows its lines
    // already, while a text dictionary is read again for them, once, at its first finding.
    const auto lineOf = [&](size_t i) -> unsigned {
        Source& source = *sources[origins[i].source];
        if (!source.poLines.empty()) return source.poLines[origins[i].record];
        if (source.dict.format != DictFormat::Text) return 0;
        if (!source.lines) source.lines = std::make_unique<SourceLines>(source.name);
        return source.lines->LineOf(*source.dict.dict, source.dict.dict->entries[origins[i].record].eng);
    };
    // In the findings' messages, as their texts are: UTF-8 in JSON.
    const std::function<std::string(size_t)> place = [&](size_t i) {
        const std::string& given = sources[origins[i].source]->name;
        const std::string name = options.json ? NameAsUtf8(given) : ShownName(given);
        const unsigned line = lineOf(i);
        return line != 0 ? name + ":" + std::to_string(line) : name + " record " + std::to_string(origins[i].record);
    };
    // One call for all files, so that texts can be compared across them. The result's entry
    // numbers index both `entries` and `origins`.
    const std::vector<lint::Finding> findings = lint::Lint(entries, checks, place);

    // JSON's key is the msgid as written, so that a finding leads back to
    // its entry; a dictionary's key is its GBK text read.
    const auto KeyOf = [&](size_t i) {
        const Source& source = *sources[origins[i].source];
        if (!source.ids.empty()) return source.ids[origins[i].record];
        return GbkToUtf8Lossy(entries[i].key);
    };
    const auto ContextOf = [&](size_t i) {
        const Source& source = *sources[origins[i].source];
        // Returns either nothing or a complete field with its leading comma, so the caller can
        // insert it without a test.
        if (source.contexts.empty() || !source.contexts[origins[i].record]) return std::string();
        return ",\"msgctxt\":" + JsonString(*source.contexts[origins[i].record]);
    };
    std::string report;
    for (const std::string& file : emptyPo) {
        Complain(ShownName(file) + ": no entries to check (the PO holds only its header, or only fuzzy or obsolete entries)");
    }
    if (options.json) {
        report = "[";
        for (const lint::Finding& finding : findings) {
            const Origin& origin = origins[finding.entry];
            // Only the opening bracket has been written when the size is 1, so the first object
            // gets no comma before it.
            report += std::string(report.size() == 1 ? "\n" : ",\n") + "{\"file\":" + JsonString(NameAsUtf8(sources[origin.source]->name)) +
                      ",\"line\":" + std::to_string(lineOf(finding.entry)) + ",\"record\":" + std::to_string(origin.record) +
                      ",\"key\":" + JsonString(KeyOf(finding.entry)) + ContextOf(finding.entry) +
                      ",\"check\":" + JsonString(lint::CheckName(finding.check)) +
                      ",\"message\":" + JsonString(finding.message) + "}";
        }
        report += findings.empty() ? "]\n" : "\n]\n";
        Print(report);
        return findings.empty() ? 0 : 1;
    }
    // Tallied by check, so the summary lists them in the order of the enumeration, not by
    // frequency, and leaves out those at zero. With two findings of A and one of B it ends in "A
    // 2, B 1".
    size_t counts[lint::kCheckCount] = {};
    for (const lint::Finding& finding : findings) {
        const Origin& origin = origins[finding.entry];
        report += Where(sources[origin.source]->name, lineOf(finding.entry)) + "record " + std::to_string(origin.record) +
                  ": " + lint::CheckName(finding.check) + ": " + (checks.utf8 ? ValidUtf8(finding.message) : finding.message) + "\n";
        ++counts[static_cast<size_t>(finding.check)];
    }
    const std::string checked = std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries");
    if (findings.empty()) {
        report += "lint: no findings in " + checked + "\n";
    } else {
        report += "lint: " + std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") +
                  " in " + checked + ":";
        bool first = true;
        for (size_t c = 0; c < lint::kCheckCount; ++c) {
            if (counts[c] == 0) continue;
            report += std::string(first ? " " : ", ") + lint::CheckName(static_cast<lint::Check>(c)) + " " +
                      std::to_string(counts[c]);
            first = false;
        }
        report += "\n";
    }
    Print(report);
    // As in the JSON branch, findings give exit status 1 so that a build script can stop on them.
    return findings.empty() ? 0 : 1;
}

}  // namespace

void RegisterLint(CLI::App& tool, Invocation& invocation) {
    // The parser writes into this object after this function has returned, and the callback reads
    // it later still; the captured pointer keeps it alive.
    auto options = std::make_shared<LintOptions>();
    CLI::App* command = tool.add_subcommand(
        "lint", "Find translations that would break the game or confuse players: formats, placeholders, line\n"
                "breaks, blanks, length, punctuation, untranslated and inconsistent texts, glossary terms,\n"
                "characters; exit 1 when there is any");
    command->add_option("FILE", options->files, "Dictionary (text or image) or .po file; several are checked together")
        ->required();
    command->add_flag("--json", options->json, "The findings as a JSON list of objects");
    // Each use takes a single value. Otherwise an option backed by a list would also swallow the
    // file names that follow it.
    command->add_option("--check", options->checks, "Run only these checks (repeatable, or NAME,NAME)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    command->add_option("--ignore", options->ignored, "Leave these checks out (repeatable, or NAME,NAME)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    command->add_option("--max-bytes", options->maxBytes, "length: a text's limit in GBK bytes")
        ->check(CLI::NonNegativeNumber)
        ->option_text("N");
    // Must be above 0, while --max-bytes accepts 0 as well.
    command->add_option("--max-growth", options->maxGrowth, "length: a text's limit as R times its key's bytes")
        ->check(CLI::PositiveNumber)
        ->option_text("R");
    command->add_option("--placeholder", options->placeholders,
                        "placeholders: also match this regular expression (ECMAScript; repeatable)")
        ->allow_extra_args(false)
        ->option_text("REGEX");
    command->add_option("--placeholders", options->placeholderSets,
                        "placeholders: know only these sets (" + lint::PlaceholderSetNames() + "; repeatable, or NAME,NAME)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    command->add_option("--glossary", options->glossary, "glossary: a CSV of terms, english,chinese")
        ->option_text("FILE");
    OnParsed(*command, invocation, [options](const Context& context) { return RunLint(context, *options); });
}

}  // namespace korvex::tvhdict
