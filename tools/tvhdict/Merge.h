// `merge`: a dictionary's translations carried over to the keys of a
// program's new version, as msgmerge does for a PO file.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Subcommand.h"

namespace korvex::tvhdict {

struct MergeOptions {
    std::string old;   // PO file, or dictionary (text or image)
    std::string keys;  // dictionary, PO/POT or list of keys (KeyList.h)
    std::string out;   // .po, .txt or .img
    bool noFuzzy = false;
    bool keepObsolete = false;
    // PO files or dictionaries whose translations are offered too (with a
    // PO as OLD).
    std::vector<std::string> compendia;
    // --update: keeps OLD as OLD~ before OLD is rewritten.
    std::function<void()> backUp;
};

// OUT gets exactly KEYS' keys, trimmed, each once, in key order:
//   - kept: a key OLD has (after trimming) keeps OLD's Chinese text and remark;
//   - proposed: for another key, OLD's most similar translated key
//     (FuzzyMatch.h), when close enough: in a PO, a fuzzy entry with OLD's
//     text and the old key as previous msgid; in a dictionary, an empty
//     Chinese text (a proposal is no translation) and a line in the report;
//   - new: neither; an empty Chinese text;
// a new key takes KEYS' remark. OLD's keys that KEYS lacks are obsolete:
// left out, or with keepObsolete kept ("#~" entries in a PO). A PO or POT
// as KEYS to a PO OUT is merged whole instead, as msgmerge merges it: its
// header, order and messages (msgctxt, plural forms, comments, flags) kept,
// each message looked up by its trimmed msgid; an OLD key a proposal uses
// is then not obsolete. Prints the counts, then a line per proposal and
// per obsolete key, and, to a PO, per kept entry that msgfmt --check will
// refuse or that is a plural one. Returns 0.
//
// With a PO file as OLD, RunPoMerge runs instead.
int RunMerge(const Context& context, const MergeOptions& options);

// OLD a PO file (its bytes given): merged whole with KEYS as msgmerge
// --previous merges (PoMerge.h), with the compendia; OUT is a PO file.
// Obsolete entries are always kept, as msgmerge keeps them. With --update,
// OLD is left as it is (and no OLD~ made) when only its POT-Creation-Date
// would change, as msgmerge -U leaves it. Prints the
// counts, then a line per kept translation made fuzzy. Returns 0.
int RunPoMerge(const Context& context, const MergeOptions& options, std::string_view oldBytes);

}  // namespace korvex::tvhdict
