// `merge`: a dictionary's translations carried over to the keys of a
// program's new version, as msgmerge does for a PO file.
#pragma once

#include <string>

#include "Subcommand.h"

namespace korvex::tvhdict {

struct MergeOptions {
    std::string old;   // dictionary, text or image
    std::string keys;  // dictionary, PO/POT or list of keys (KeyList.h)
    std::string out;   // .po, .txt or .img
    bool noFuzzy = false;
    bool keepObsolete = false;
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
int RunMerge(const Context& context, const MergeOptions& options);

}  // namespace korvex::tvhdict
