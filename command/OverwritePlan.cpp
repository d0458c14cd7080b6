/*
 * Turns the command's hexadecimal arguments into numbers, measures both files and gives the
 * verdict on which the overwrite depends.
 */
#include <korvex/command/OverwritePlan.h>

#include <korvex/fileio/FileRange.h>

namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseHexDword(const char* text) {
    uint32_t value = 0;
    // Eight digits fill 32 bits, so nothing overflows and a ninth is ignored. The terminating null
    // also ends the loop: "1G" gives 1, "0x10" and empty text give 0.
    for (int i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

namespace korvex::command {

OverwritePlan PlanOverwrite(const char* sourcePath, const char* sourceOffset, const char* sourceSize,
                            const char* newDataPath, const char* newOffset, const char* newSize) noexcept {
    OverwritePlan plan;
    plan.sourceOffset = ParseHexDword(sourceOffset);
    plan.sourceSize = ParseHexDword(sourceSize);
    plan.newOffset = ParseHexDword(newOffset);
    plan.newSize = ParseHexDword(newSize);

    // Every sum below is formed in 64 bits from 32-bit values: none wraps.
    plan.sourceFileSize = ReadFileRange(sourcePath, nullptr, 0, 0);
    plan.newFileSize = ReadFileRange(newDataPath, nullptr, 0, 0);
    // Size zero takes the rest of the file: 0x100 bytes with offset 0x40 give 0xC0, but offset
    // 0x120 gives -0x20.
    plan.count = plan.newSize != 0 ? static_cast<int64_t>(plan.newSize) : plan.newFileSize - plan.newOffset;

    if (plan.sourceOffset + plan.sourceSize > plan.sourceFileSize) {
        plan.verdict = OverwriteVerdict::kSourceRangeTooLong;
    } else if (plan.newOffset + plan.count > plan.newFileSize) {
        plan.verdict = OverwriteVerdict::kNewRangeTooLong;
    } else if (plan.count < 0 || static_cast<uint64_t>(plan.count) > plan.sourceSize) {
        // A negative count passes the check above, since offset plus count is then exactly the
        // file size; its sign is tested before the unsigned cast.
        plan.verdict = OverwriteVerdict::kNewDataTooLarge;
    }
    return plan;
}

}  // namespace korvex::command
