/*
 * Runs command 8112 in-process inside RunGuardedOverwrite, and builds repeatable random patch
 * series together with the bytes they should leave. The command reports its outcome through
 * RecordCompletion into gCompleted, which GuardedPatch clears before the call and reads after it,
 * so calls of GuardedPatch in one process must not overlap.
 */
#include "tests/support/GuardSupport.h"

#include <cstdio>
#include <random>

#include <korvex/command/Command8112.h>
#include "platform/Win32.h"
#include "host/GuardMessages.h"

namespace korvex::guardtest {

namespace {

bool gCompleted = false;

int WINAPI RecordCompletion(int first, int second) {
    // Only the pair (1, 1) marks completion; other arguments leave the flag as it was.
    if (first == 1 && second == 1) gCompleted = true;
    return 0;
}

}  // namespace

std::string Hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(value));
    return text;
}

korvex::guard::OverwriteResult GuardedPatch(const korvex::guard::OverwriteArguments& arguments, const korvex::guard::OverwriteGuards& guards,
                                    std::ostream& messages) {
    return korvex::host::RunGuardedOverwrite(
        arguments, guards,
        [&]() {
            gCompleted = false;
            korvex_function_8112_win32_A(arguments.sourcePath.c_str(), arguments.sourceOffset.c_str(),
                                         arguments.sourceSize.c_str(), arguments.newDataPath.c_str(),
                                         arguments.newOffset.c_str(), arguments.newSize.c_str(), RecordCompletion);
            std::fflush(stdout);
            return gCompleted;
        },
        messages);
}

std::vector<SeriesPatch> Series(uint32_t seed, uint64_t from, uint64_t to, size_t count, uint64_t newDataSize) {
    std::mt19937 random(seed);
    std::vector<SeriesPatch> series;
    const uint64_t span = to - from;
    for (size_t i = 0; i < count; ++i) {
        SeriesPatch patch;
        // Needs from < to and newDataSize > 0, or a modulo divides by zero. The size is drawn
        // first, so both offsets can be limited to leave room for it: with range [100, 200) and 50
        // new bytes, a size of 30 allows offsets 100 to 170 and new offsets 0 to 20.
        patch.size = 1 + random() % std::min<uint64_t>(span, newDataSize);
        patch.offset = from + random() % (span - patch.size + 1);
        patch.newOffset = random() % (newDataSize - patch.size + 1);
        // Now and then the rest of the new data, when it fits the range.
        patch.newSize = random() % 4 == 0 && newDataSize - patch.newOffset <= patch.size ? 0 : 1 + random() % patch.size;
        series.push_back(patch);
    }
    return series;
}

std::string Apply(std::string source, const std::string& newData, const std::vector<SeriesPatch>& series) {
    for (const SeriesPatch& patch : series) {
        // As many bytes go out as come in, so the length stays the same and the rest of the
        // patch's source range keeps its old bytes.
        const uint64_t count = patch.newSize == 0 ? newData.size() - patch.newOffset : patch.newSize;
        source.replace(static_cast<size_t>(patch.offset), static_cast<size_t>(count),
                       newData.substr(static_cast<size_t>(patch.newOffset), static_cast<size_t>(count)));
    }
    return source;
}

}  // namespace korvex::guardtest
