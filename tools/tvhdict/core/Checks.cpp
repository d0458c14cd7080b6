/*
 * Finds the records that lookups miss or that repeat a key, and the texts that are not valid GBK
 * or hold a line the text format reserves. FirstOfEachKey maps each record to the earliest one
 * with its key, and both the summary and the full search build on it. The summary only counts, by
 * comparing bytes. The full search also asks the dictionary itself, through its own lookup and key
 * comparison, and gives each finding a source line when there is a text file to point into.
 */
#include "Checks.h"

#include <string_view>
#include <unordered_map>

#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/TVHStringDictResults.h>
#include "Display.h"
#include "Encoding.h"
#include "Keywords.h"
#include "SourceLines.h"

namespace korvex::tvhdict {

namespace {

using stringdict::kChiEnd;
using stringdict::kChiStart;
using stringdict::kEndBlock;
using stringdict::kEngEnd;
using stringdict::kEngStart;
using stringdict::kKeySortsBefore;
using stringdict::kRecordMarker;
using stringdict::kRemarkEnd;
using stringdict::kRemarkStart;

// The record number and end block lines are matched without their line
// breaks: what follows them varies.
constexpr std::string_view kKeywordLines[] = {kEngStart,    kEngEnd,    kChiStart,
                                              kChiEnd,      kRemarkStart, kRemarkEnd,
                                              KeywordName(kRecordMarker), KeywordName(kEndBlock)};

// What every keyword line begins with: a text without it holds none.
constexpr std::string_view CommonPrefix() {
    // Starts from the whole first line and cuts it down to what it shares with each line in turn.
    std::string_view prefix = kKeywordLines[0];
    for (std::string_view line : kKeywordLines) {
        size_t n = 0;
        while (n < prefix.size() && n < line.size() && prefix[n] == line[n]) ++n;
        prefix = prefix.substr(0, n);
    }
    return prefix;
}
constexpr std::string_view kKeywordPrefix = CommonPrefix();
// An empty prefix would be found at the start of any text, so the early return in CheckText would
// no longer skip anything.
static_assert(!kKeywordPrefix.empty(), "the keyword lines share a prefix");

std::string_view KeyOf(const StringDictEntry& entry) {
    return TextOf(entry.eng, entry.engLen);
}

bool HasBlanksAround(std::string_view key) {
    return !key.empty() && (key.front() == ' ' || key.back() == ' ');
}

// For each record, the first record with the same key. In a table in key
// order equal keys are neighbours; only a table out of order needs the
// (much slower) hash table.
std::vector<uint32_t> FirstOfEachKey(const TVHStringDict& dict) {
    std::vector<uint32_t> first(dict.count);
    bool ordered = true;
    for (uint32_t i = 0; i < dict.count; ++i) {
        // Copying first[i - 1] and not i - 1 carries the start of a run along: the keys a, a, a, b
        // give 0, 0, 0, 3.
        first[i] = i > 0 && KeyOf(dict.entries[i]) == KeyOf(dict.entries[i - 1]) ? first[i - 1] : i;
        // One step down is enough to distrust the neighbours: with the keys b, a, b the loop gives
        // 0, 1, 2 and misses that the last repeats the first.
        if (i > 0 && KeyOf(dict.entries[i]) < KeyOf(dict.entries[i - 1])) ordered = false;
    }
    if (ordered) return first;
    std::unordered_map<std::string_view, uint32_t> seen;
    seen.reserve(dict.count);
    // emplace leaves a key that is already there alone and returns its entry, so the earliest
    // index wins: b, a, b now give 0, 1, 0. The map's keys are views into the entries' texts,
    // which must stay in place meanwhile.
    for (uint32_t i = 0; i < dict.count; ++i) first[i] = seen.emplace(KeyOf(dict.entries[i]), i).first->second;
    return first;
}

// Serves one search: Run moves the findings out at its end. It keeps references to the dictionary
// and the source lines, which must outlive it.
class ProblemFinder {
public:
    ProblemFinder(TVHStringDict& dict, const SourceLines* lines, bool utf8) : dict_(dict), lines_(lines), utf8_(utf8) {}

    std::vector<Finding> Run() {
        const std::vector<uint32_t> firstOfKey = FirstOfEachKey(dict_);
        for (uint32_t i = 0; i < dict_.count; ++i) {
            const StringDictEntry& entry = dict_.entries[i];
            const std::string_view key = KeyOf(entry);
            const std::string shown = Quoted(key, utf8_);
            const bool blanks = HasBlanksAround(key);
            if (blanks) {
                Add(i, entry.eng, "key " + shown + " has blanks around it; lookups trim the key they are given and never find it");
            }
            const bool first = firstOfKey[i] == i;
            if (!first) {
                Add(i, entry.eng, "duplicate key " + shown + " (first at " + Place(firstOfKey[i]) +
                                      "); lookups find only one of them");
            }
            // Compared by address, since the lookup has to come back with this very record. Keys
            // with blanks and repeated keys are left out, as they have had their own finding
            // above.
            const bool missed = !blanks && first && dict_.FindEntryA(entry.eng) != &entry;
            // The dictionary's own comparison decides here, not the byte order FirstOfEachKey
            // uses, because the finding is about the order lookups rely on.
            const bool descends =
                i > 0 && dict_.CompareKeys(entry.eng, dict_.entries[i - 1].eng) == kKeySortsBefore;
            if (descends) {
                Add(i, entry.eng, "key " + shown + " is out of key order: it sorts before the key at " + Place(i - 1) +
                                      (missed ? "; lookups miss it" : "; lookups find it, but may miss others"));
            } else if (missed) {
                // This record sorts properly after the one above, so the disorder that hides it
                // lies elsewhere in the table.
                Add(i, entry.eng, "lookups miss key " + shown + ": records around it are out of key order");
            }
            CheckText(i, entry.eng, entry.engLen, "English text");
            CheckText(i, entry.chi, entry.chiLen, "Chinese text");
            CheckText(i, entry.remark, entry.remarkLen, "remark");
        }
        return std::move(findings_);
    }

private:
    unsigned LineOf(const char* text) const { return lines_ != nullptr ? lines_->LineOf(dict_, text) : 0; }

    std::string Place(uint32_t record) const {
        const unsigned line = LineOf(dict_.entries[record].eng);
        return line != 0 ? "line " + std::to_string(line) : "record " + std::to_string(record);
    }

    void Add(uint32_t record, const char* at, std::string message) {
        findings_.push_back(Finding{record, LineOf(at), std::move(message)});
    }

    void CheckText(uint32_t record, const char* text, uint32_t length, const std::string& what) {
        if (text == nullptr) return;
        const std::string_view view(text, length);
        if (!IsValidGbk(view)) Add(record, text, what + " is not valid GBK");
        // Spares most work for a text that cannot hold a keyword line: no copy is made and no
        // keyword is searched for.
        if (view.find(kKeywordPrefix) == std::string_view::npos) return;
        // A text is saved followed by a line break, which completes a
        // keyword at its end.
        // The first one shows where a keyword line went missing.
        const std::string saved = std::string(view) + "\r\n";
        size_t first = std::string::npos;
        std::string_view found;
        for (std::string_view keyword : kKeywordLines) {
            const size_t at = saved.find(keyword);
            // A keyword that is absent gives npos, which is never less than first, so only a real
            // and earlier match replaces the one found so far.
            if (at < first) {
                first = at;
                found = keyword;
            }
        }
        // The shared prefix alone, without a complete keyword line, is no problem.
        if (found.empty()) return;
        // The line break was added only at the end, so an offset in the saved copy is also valid
        // in the text, and the finding gets the line of the keyword and not that of the text's
        // start.
        Add(record, text + first,
            what + " holds the keyword line '" + std::string(KeywordName(found)) +
                "': a keyword line is missing above it, or the text loader would cut the text there");
    }

    TVHStringDict& dict_;
    const SourceLines* lines_;
    bool utf8_;
    std::vector<Finding> findings_;
};

}  // namespace

KeyOrderSummary SummarizeKeys(const TVHStringDict& dict) {
    KeyOrderSummary summary;
    const std::vector<uint32_t> first = FirstOfEachKey(dict);
    for (uint32_t i = 0; i < dict.count; ++i) {
        // Counts the repeats and not the first record: three records with one key add two.
        if (first[i] != i) ++summary.duplicates;
        // Counts steps down between neighbours, not misplaced records: the keys d, a, b, c count
        // one, at a.
        if (i > 0 && KeyOf(dict.entries[i]) < KeyOf(dict.entries[i - 1])) ++summary.outOfOrder;
    }
    return summary;
}

std::vector<Finding> FindProblems(TVHStringDict& dict, const SourceLines* lines, bool utf8) {
    return ProblemFinder(dict, lines, utf8).Run();
}

}  // namespace korvex::tvhdict
