// `stats`: how far the translation of dictionaries has got.
#pragma once

#include <string>
#include <vector>

#include "Subcommand.h"

namespace korvex::tvhdict {

struct StatsOptions {
    std::vector<std::string> files;
    bool json = false;
};

// For each dictionary: entries, translated ones (a non-empty Chinese text),
// untranslated ones, the words of all English texts and of the translated
// ones, and the shares translated; then the totals, for more than one file.
// With json, a list of one object per file instead. Returns 0.
int RunStats(const Context& context, const StatsOptions& options);

}  // namespace korvex::tvhdict
