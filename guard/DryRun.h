// What `brennvart --dry-run 8112 ...` shows: the command's outcome, its
// ranges and a look at the bytes before and after, with nothing written.
#pragma once

#include <string>

#include "guard/GuardedOverwrite.h"

namespace korvex::guard {

struct DryRunReport {
    bool wouldComplete = false;
    std::string outcome;  // the command's own outcome text (GBK), as it would print it
    std::string details;  // ranges, guards and bytes, in ASCII
};

// Opens files only to read them; creates and changes none.
DryRunReport DescribeDryRun(const OverwriteArguments& arguments, const OverwriteGuards& guards);

}  // namespace korvex::guard
