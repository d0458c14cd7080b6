// What the guard tests and their child program (tests/programs/GuardChild.cpp) share:
// command 8112 run in-process with the guards around it, as the host runs
// it, and the patches of the concurrency test.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "guard/GuardedOverwrite.h"

namespace korvex::guardtest {

std::string Hex(uint64_t value);

// The module's function, called here, with an undo log (and whatever else
// `guards` asks for) around it. The command's output goes to standard output.
korvex::guard::OverwriteResult GuardedPatch(const korvex::guard::OverwriteArguments& arguments, const korvex::guard::OverwriteGuards& guards,
                                    std::ostream& messages);

// One overwrite of a series: the source range at `offset` of `size` bytes,
// from the new data at `newOffset` (`newSize` 0: to its end).
struct SeriesPatch {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t newOffset = 0;
    uint64_t newSize = 0;
};

// `count` patches within [from, to) of the source, taking bytes from a new
// data file of `newDataSize` bytes; the same for the same seed everywhere.
std::vector<SeriesPatch> Series(uint32_t seed, uint64_t from, uint64_t to, size_t count, uint64_t newDataSize);

// `source` after the series, as command 8112 leaves it.
std::string Apply(std::string source, const std::string& newData, const std::vector<SeriesPatch>& series);

}  // namespace korvex::guardtest
