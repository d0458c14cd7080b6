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
};
constexpr size_t kCheckCount = 10;

const char* CheckName(Check check);
std::optional<Check> CheckByName(std::string_view name);
// "format, placeholders, ...", for messages and help.
std::string CheckNames();

// One entry to check, its texts in GBK.
struct Entry {
    std::string_view key;
    std::string_view text;
    std::string_view remark;
    // Characters of a UTF-8 source GBK lacks, each as UTF-8 ("é ☃"); the
    // texts above hold "〓" in their place.
    std::string unencodable;
};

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
    bool enabled[kCheckCount] = {true, true, true, true, true, true, true, true, true, true};
    std::optional<uint64_t> maxBytes;
    std::optional<double> maxGrowth;
    std::vector<std::regex> placeholders;  // matched on the GBK bytes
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
