// lint: the translations that would break a game or confuse its players,
// found on entries' GBK texts, whatever file they came from. The checks and
// what each finds are described in docs/tvhdict.md ("lint").
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::tvhdict::lint {

enum class Check {
    Format,
    Placeholders,
    Breaks,
    Blanks,
    Length,
    Punctuation,
    Untranslated,
    Consistency,
    Glossary,
    Characters,
    Brackets,
    Numbers,
    Escapes,
    Accelerators,
};
constexpr size_t kCheckCount = 14;  // Options::enabled lists one value for each

const char* CheckName(Check check);
std::optional<Check> CheckByName(std::string_view name);
// "format, placeholders, ...", for messages and help.
std::string CheckNames();
// The check a mistyped name was likely meant for, or nothing.
std::optional<Check> NearestCheck(std::string_view name);

// The placeholder kinds known without a --placeholder pattern; a set of
// them has a name (PlaceholderSet).
enum Placeholder : unsigned {
    kBraces = 1,    // {0} {name}
    kTags = 2,      // <b> </b> <color=red> <br/>
    kDollar = 4,    // $name ${name}
    kNumbered = 8,  // %1..%9, Qt's and games' own
    kBbcode = 16,   // [b] [/b] [color=red] [url=...]
};
constexpr unsigned kAllPlaceholders = kBraces | kTags | kDollar | kNumbered | kBbcode;
// A named set ("games", "braces", "tags", "dollar", "numbered", "bbcode",
// "none"), or nothing when there is none of that name.
std::optional<unsigned> PlaceholderSet(std::string_view name);
std::string PlaceholderSetNames();

// The format flags of a PO entry (bits of Entry::formats).
enum FormatFlag : unsigned {
    kCFormat = 1,
    kPythonFormat = 2,
    kPythonBraceFormat = 4,
    kQtFormat = 8,
    kOtherFormat = 16,  // a format lint does not judge: C is not guessed
};

// One entry to check, its texts in GBK.
struct Entry {
    Entry() = default;
    Entry(std::string_view key_, std::string_view text_, std::string_view remark_ = {}, std::string unencodable_ = {})
        : key(key_), text(text_), remark(remark_), unencodable(std::move(unencodable_)) {}

    std::string_view key;
    std::string_view text;  // msgstr, or msgstr[0]
    std::string_view remark;
    // Characters of a UTF-8 source GBK lacks, each as UTF-8 ("é ☃"), in the
    // text and in the key; the texts hold "〓" in their place.
    std::string unencodable;
    std::string unencodableKey;
    // A plural entry: msgid_plural, msgstr[1], msgstr[2], ..., and for each
    // form whether it stands for many numbers (the header's plural rule).
    std::string_view keyPlural;
    std::vector<std::string_view> otherForms;
    const std::vector<bool>* often = nullptr;
    unsigned formats = 0;
    // A PO's msgctxt (GBK): entries under different ones may differ.
    std::string_view context;
};

// Which of forms 0..nplurals-1 stand for many numbers under a Plural-Forms
// header ("nplurals=2; plural=(n != 1);"), as msgfmt decides which forms
// must show the number; empty when the header cannot be read.
std::vector<bool> OftenForms(std::string_view pluralForms);

struct Finding {
    size_t entry;  // index into the entries checked
    Check check;
    std::string message;
};

struct GlossaryTerm {
    std::string english;  // GBK, as written
    std::string chinese;  // GBK
};

struct Options {
    bool enabled[kCheckCount] = {true, true, true, true, true, true, true, true, true, true, true, true, true, true};
    std::optional<uint64_t> maxBytes;
    std::optional<double> maxGrowth;
    std::vector<std::regex> placeholders;  // matched on the GBK bytes
    unsigned placeholderKinds = kAllPlaceholders;
    // Tags a translation may use for the key's (GBK names): CJK type has no
    // italics, so Chinese teams write bold for them.
    std::vector<std::pair<std::string, std::string>> equivalentTags = {{"i", "b"}, {"italic", "bold"}, {"em", "strong"}};
    std::vector<GlossaryTerm> glossary;
    bool utf8 = false;  // texts in messages as UTF-8, or as stored
    bool On(Check check) const { return enabled[static_cast<size_t>(check)]; }
};

// What a remark says to lint: "lint-ok: CHECK[, CHECK...]" accepts those
// checks' findings for the entry, "max-bytes=N" is its own length limit.
struct RemarkDirectives {
    bool accepted[kCheckCount] = {};
    std::optional<uint64_t> maxBytes;
};
RemarkDirectives ReadRemark(std::string_view remark);

// Every finding, sorted by entry (each entry's in the order of the checks).
// `place(i)` names entry i for the consistency findings ("a.txt:12").
std::vector<Finding> Lint(const std::vector<Entry>& entries, const Options& options,
                          const std::function<std::string(size_t)>& place);

}  // namespace korvex::tvhdict::lint
