// What makes a dictionary fail to load or its lookups miss, found on the
// loaded entries (the loader reports only the first kind).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::tvhdict {

class SourceLines;

struct Finding {
    uint32_t record;    // table index, counted from 0 as the loader counts
    unsigned line;      // in the text file; 0 for an image
    std::string message;
};

struct KeyOrderSummary {
    uint32_t outOfOrder = 0;  // records whose key sorts before the one above
    uint32_t duplicates = 0;  // records whose key an earlier record has
};

KeyOrderSummary SummarizeKeys(const TVHStringDict& dict);

// Every record's problems, in table order. `lines` is null for an image;
// keys in messages are shown as UTF-8 when `utf8`.
std::vector<Finding> FindProblems(TVHStringDict& dict, const SourceLines* lines, bool utf8);

}  // namespace korvex::tvhdict
