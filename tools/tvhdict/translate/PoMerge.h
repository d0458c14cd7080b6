// A translator's PO file brought to a new template, as `msgmerge --previous`
// brings it: nothing of the translator's work is lost on the way.
//
// For each template message, in the template's order:
//   - kept: OLD has its msgctxt and msgid (a live or an obsolete entry; an
//     obsolete one is revived), or else a compendium does; its translation,
//     translator comments, fuzzy mark and previous msgid are carried over;
//   - proposed: else, the most similar translated msgid of OLD or of a
//     compendium (FuzzyMatch.h, favouring the same msgctxt), marked fuzzy
//     with the old msgctxt and msgid as the previous ones;
//   - new: else, the template's message untranslated.
// References, extracted comments and format flags always come from the
// template. A kept translation is marked fuzzy when its plural forms no
// longer fit the template's, or when the template adds c-format and it no
// longer agrees with its msgid. OLD's translated entries that nothing used
// follow as obsolete ("#~") entries, in OLD's order; untranslated ones go.
//
// Messages merge domain by domain, each template domain with OLD's of the
// same name; OLD's other domains follow with their entries obsolete. The
// header is OLD's, its POT-Creation-Date and Report-Msgid-Bugs-To the
// template's, its standard fields in gettext's order; a catalogue without
// one gets none.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "PoDocument.h"

namespace korvex::tvhdict {

struct PoMergeOptions {
    bool propose = true;  // false: no fuzzy proposals (msgmerge -N)
    // Called now and then with the template messages merged so far and
    // their number.
    std::function<void(size_t done, size_t total)> progress;
};

struct PoMergeCounts {
    size_t kept = 0;       // translations carried over to the same msgid
    size_t proposed = 0;   // fuzzy proposals from another msgid
    size_t untranslated = 0;
    size_t obsolete = 0;   // written as "#~" entries
    size_t revived = 0;    // of the kept, from OLD's obsolete entries
    size_t compendium = 0;  // of the kept and proposed, from a compendium
    size_t madeFuzzy = 0;  // of the kept, marked fuzzy here (plural forms, formats)
};

// What changed a kept translation into a fuzzy one, for the report.
struct PoMergeNote {
    std::string domain;
    size_t message = 0;  // index into that domain's messages in the result
    std::string reason;
};

struct PoMergeResult {
    PoDocument document;
    PoMergeCounts counts;
    std::vector<PoMergeNote> notes;
};

PoMergeResult MergePo(const PoDocument& old, const PoDocument& pot, const std::vector<const PoDocument*>& compendia,
                      const PoMergeOptions& options = {});

// The number of plural forms a header's Plural-Forms gives ("nplurals=2;"),
// 0 when it gives none.
size_t PluralCount(const std::string& header);

// The header `old` gets from the template's `pot` (both msgstr texts).
std::string MergedHeader(const std::string& old, const std::string& pot);

}  // namespace korvex::tvhdict
