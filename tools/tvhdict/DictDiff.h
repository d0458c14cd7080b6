// `diff`: two dictionaries' entries compared by key.
#pragma once

#include <string>

#include "Subcommand.h"

namespace korvex::tvhdict {

struct DiffOptions {
    std::string old;
    std::string now;
    bool stat = false;  // the counts only
};

// A key only in NEW is added, one only in OLD removed, one whose Chinese
// text or remark differs changed (an edited key is thus a removal and an
// addition). Keys are compared as stored; of a key a file holds twice, the
// first entry counts. Prints a line per difference in key order, then
// "A added, R removed, C changed". Returns 0 when the two hold the same
// entries, else 1.
int RunDiff(const Context& context, const DiffOptions& options);

}  // namespace korvex::tvhdict
