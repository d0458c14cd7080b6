// The rules of command 8112 before anything is read or written: the four
// numbers, the two file sizes, the count N and the three range checks, in
// the command's order. The command and the host's previews, backups and
// undo log all work from this one plan.
#pragma once

#include <cstdint>

// Up to eight hexadecimal digits; anything else ends the number. Never fails.
uint32_t ParseHexDword(const char* text);

namespace korvex::command {

enum class OverwriteVerdict {
    kRangesFit,
    kSourceRangeTooLong,  // check 1: offset + size beyond the source file
    kNewRangeTooLong,     // check 2: offset + N beyond the new data file
    kNewDataTooLarge,     // check 3: N negative or larger than the source range
};

struct OverwritePlan {
    uint64_t sourceOffset = 0;  // A
    uint64_t sourceSize = 0;    // B: the most bytes that may be replaced
    int64_t newOffset = 0;      // C
    uint32_t newSize = 0;       // D: 0 means from C to the end of the new data file
    // F. Unsigned so that the failure value of a missing source (0xFFFFFFFF)
    // compares as a size: every range below it passes check 1, and the
    // write then creates the file.
    uint64_t sourceFileSize = 0;
    int64_t newFileSize = 0;  // G, 0xFFFFFFFF when the file cannot be opened
    int64_t count = 0;        // N: negative only when D is 0 and C is past G
    OverwriteVerdict verdict = OverwriteVerdict::kRangesFit;
};

// Parses the four numbers, asks the file layer for the source's size, then
// the new data file's, and applies the checks in order; the first that fails
// is the verdict. Reads no data and changes nothing. Never throws.
OverwritePlan PlanOverwrite(const char* sourcePath, const char* sourceOffset, const char* sourceSize,
                            const char* newDataPath, const char* newOffset, const char* newSize) noexcept;

}  // namespace korvex::command
