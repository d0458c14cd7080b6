// `stats`: how far the translation of dictionaries has got.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/tvhdict/Commands.h"

namespace tvhdict {

struct StatsOptions {
    std::vector<std::string> files;
    bool json = false;
};

// Words as translate-toolkit's pocount counts them: runs of text between
// blanks and line breaks, leaving out markup tags ("<b>", "</a>"; a "<br>"
// separates two words) and runs of punctuation alone ("...", "-").
size_t CountWords(std::string_view text);

// For each dictionary: entries, translated ones (a non-empty Chinese text),
// untranslated ones, the words of all English texts and of the translated
// ones, and the shares translated; then the totals, for more than one file.
// With json, a list of one object per file instead. Returns 0.
int RunStats(const Context& context, const StatsOptions& options);

}  // namespace tvhdict
