// Filling a dictionary through AddEntryA, the class's sorted insertion,
// with a report of what the insertion changed.
#pragma once

#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::tvhdict {

struct SourceEntry {
    const char* eng;  // GBK, NUL-terminated
    const char* chi;
    const char* remark;
    std::string place;  // where it came from, for the report: "line 12"
};

// Adds every entry to the empty `dict`. Entries go in in key order (of equal
// keys, one that needed no trimming first, then in their given order), so
// that each insertion appends and the first of a duplicate key is the one
// kept. Returns, in the given order, one line per entry whose key
// the insertion trimmed or that it dropped as a duplicate; keys are shown as
// UTF-8 when `utf8`. Throws std::bad_alloc when the dictionary cannot grow.
std::vector<std::string> BuildSorted(const std::vector<SourceEntry>& entries, TVHStringDict& dict, bool utf8);

// The entries 0 to count - 1 of a loaded dictionary, placed by line (a text
// file, with `lines`) or by record number.
class SourceLines;
std::vector<SourceEntry> EntriesOf(const TVHStringDict& dict, const SourceLines* lines);

}  // namespace korvex::tvhdict
