/*
 * Turns the loaded record table into dictionary text and writes it out as a header stamped in
 * UTC+8, the records and an end block. The save makes two passes over the table: the first adds up
 * the exact body size, the second fills one buffer of that size. The passes must agree to the
 * byte, so both take text lengths from WrittenLength, and LongRecordNumberBytes has to match the
 * digits RecordNumber puts out. Writing starts only once the body is complete, and the
 * dictionary's own fields are only read.
 */
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include <korvex/fileio/FileRange.h>
#include "platform/Memory.h"
#include "platform/Win32.h"
#include <korvex/stringdict/TVHStringDict.h>
#include <korvex/stringdict/DictFormat.h>
#include "stringdict/TextWriter.h"

using korvex::platform::LargeBuffer;

namespace {

using namespace korvex::stringdict;

// Goes into the header only; the text loader starts at the first record marker and never checks
// it.
constexpr char kFormatVersion[] = "Ver.0.19";
constexpr size_t kHeaderBufferSize = 1024;

// Drops the array's last byte, so `piece` must be a NUL-terminated literal or constant.
template <size_t Size>
char* Put(char* out, const char (&piece)[Size]) {
    std::memcpy(out, piece, Size - 1);
    return out + (Size - 1);
}

// Also closes each text before its end line. The loader cuts exactly these two bytes off again;
// without them a text would lose its own last two.
constexpr char kLineBreak[] = "\r\n";

// Bytes of a record besides its number and texts.
constexpr uint64_t kRecordFixedBytes = sizeof(kRecordMarker) - 1 + sizeof(kLineBreak) - 1 + sizeof(kEngStart) - 1 +
                                       sizeof(kLineBreak) - 1 + sizeof(kEngEnd) - 1 + sizeof(kChiStart) - 1 +
                                       sizeof(kLineBreak) - 1 + sizeof(kChiEnd) - 1 + sizeof(kRemarkStart) - 1 +
                                       sizeof(kLineBreak) - 1 + sizeof(kRemarkEnd) - 1;
constexpr uint32_t kNumberWidth = RecordNumber::kWidth;
// 153 fixed bytes and 8 digits; a changed keyword line fails here.
static_assert(kRecordFixedBytes + kNumberWidth == 161, "record layout");

// A text adds its bytes only when it has both a pointer and a length.
inline uint32_t WrittenLength(const char* text, uint32_t length) {
    // The fill pass relies on this too: a null text arrives in PutText with length 0 and is never
    // read.
    return text != nullptr ? length : 0;
}

// Copies a text of `length` bytes, reading none beyond it. Texts are mostly
// short, and a library call for each costs a third of the save's building.
inline char* PutText(char* out, const char* text, size_t length) {
    if (length <= 16) {
        // Two 8-byte copies that may overlap cover every length from 8 to 16: for 11, bytes 0-7
        // and 3-10. The branches for 4-7 and 17-32 work alike.
        if (length >= 8) {
            uint64_t head;
            uint64_t tail;
            std::memcpy(&head, text, 8);
            std::memcpy(&tail, text + length - 8, 8);
            std::memcpy(out, &head, 8);
            std::memcpy(out + length - 8, &tail, 8);
        } else if (length >= 4) {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, text, 4);
            std::memcpy(&tail, text + length - 4, 4);
            std::memcpy(out, &head, 4);
            std::memcpy(out + length - 4, &tail, 4);
        } else if (length != 0) {
            // First, middle and last byte cover lengths 1 to 3; for 1 all three are byte 0.
            out[0] = text[0];
            out[length / 2] = text[length / 2];
            out[length - 1] = text[length - 1];
        }
    } else if (length <= 32) {
        char head[16];
        char tail[16];
        std::memcpy(head, text, 16);
        std::memcpy(tail, text + length - 16, 16);
        std::memcpy(out, head, 16);
        std::memcpy(out + length - 16, tail, 16);
    } else {
        std::memcpy(out, text, length);
    }
    return out + length;
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Keeps a month outside 1-12 from indexing past the table.
    if (month < 1 || month > 12) return 31;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

namespace korvex::stringdict {

SYSTEMTIME ShiftToUtc8(const SYSTEMTIME& utc) {
    SYSTEMTIME shifted = utc;
    unsigned hour = utc.wHour + 8u;
    // 20:00 on 31 December 2023 gives hour 28, so 04:00 on 1 January 2024.
    if (hour >= 24) {
        hour -= 24;
        shifted.wDayOfWeek = static_cast<WORD>((utc.wDayOfWeek + 1u) % 7u);
        if (utc.wDay >= DaysInMonth(utc.wYear, utc.wMonth)) {
            shifted.wDay = 1;
            if (utc.wMonth >= 12) {
                shifted.wMonth = 1;
                shifted.wYear = static_cast<WORD>(utc.wYear + 1u);
            } else {
                shifted.wMonth = static_cast<WORD>(utc.wMonth + 1u);
            }
        } else {
            shifted.wDay = static_cast<WORD>(utc.wDay + 1u);
        }
    }
    shifted.wHour = static_cast<WORD>(hour);
    return shifted;
}

uint64_t LongRecordNumberBytes(uint64_t records) {
    uint64_t extra = 0;
    // Each power of ten adds one byte for every number at or above it: 100,000,005 records give 5
    // extra bytes, for numbers 100,000,000 to 100,000,004.
    for (uint64_t start = 100000000; start < records; start *= 10) extra += records - start;
    return extra;
}

size_t FormatSaveHeader(const SYSTEMTIME& utc, char* out, size_t outSize) {
    const SYSTEMTIME local = ShiftToUtc8(utc);
    const int length =
        std::snprintf(out, outSize, "Tarvenholt TVHStringDict::SaveToTXTFileA %s %04d-%02d-%02d %02d:%02d:%02d\r\n\r\n\r\n",
                      kFormatVersion, local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond);
    if (length < 0) return 0;
    // snprintf returns the untruncated length; a 75-byte header in a 50-byte buffer yields 49.
    return static_cast<size_t>(length) < outSize ? static_cast<size_t>(length) : outSize - 1;
}

}  // namespace korvex::stringdict

int32_t TVHStringDict::SaveToTXTFileA(const char* fileName) {
    if (fileName == nullptr) return 0;
    const StringDictEntry* const table = entries;
    const uint32_t records = table != nullptr ? count : 0;

    // Sized from what is written, not from poolDataSize: a load that failed
    // its size checks leaves that at 0, 0xFFFFFFFF or above the limit while
    // the previous entries stay.
    uint64_t bodySize = (kRecordFixedBytes + kNumberWidth) * records + LongRecordNumberBytes(records);
    for (uint32_t i = 0; i < records; ++i) {
        const StringDictEntry& entry = table[i];
        // The first operand is widened so that the three lengths add up in 64 bits.
        bodySize += uint64_t{WrittenLength(entry.eng, entry.engLen)} + WrittenLength(entry.chi, entry.chiLen) +
                    WrittenLength(entry.remark, entry.remarkLen);
    }
    // The body goes to the file in one write of at most 2^32 - 1 bytes.
    if (bodySize > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    const LargeBuffer body(static_cast<size_t>(bodySize));
    // Both throws come before the first write, so neither leaves a partly written file.
    if (bodySize != 0 && body.data() == nullptr) throw std::bad_alloc();

    char* out = body.data();
    RecordNumber number;
    for (uint32_t i = 0; i < records; ++i, number.Next()) {
        const StringDictEntry& entry = table[i];
        out = Put(out, kRecordMarker);
        out = number.PutTo(out);
        out = Put(out, kLineBreak);
        out = Put(out, kEngStart);
        out = PutText(out, entry.eng, WrittenLength(entry.eng, entry.engLen));
        out = Put(out, kLineBreak);
        out = Put(out, kEngEnd);
        out = Put(out, kChiStart);
        out = PutText(out, entry.chi, WrittenLength(entry.chi, entry.chiLen));
        out = Put(out, kLineBreak);
        out = Put(out, kChiEnd);
        out = Put(out, kRemarkStart);
        out = PutText(out, entry.remark, WrittenLength(entry.remark, entry.remarkLen));
        out = Put(out, kLineBreak);
        out = Put(out, kRemarkEnd);
    }

    SYSTEMTIME now;
    GetSystemTime(&now);
    char header[kHeaderBufferSize];
    FormatSaveHeader(now, header, sizeof(header));

    // Each failed write counts -1 and the others are still made.
    uint32_t total = WriteFileRange(fileName, header, -1, 0, OPEN_ALWAYS);
    // With no records the buffer pointer may be null, so the body write is skipped.
    if (bodySize != 0) total += WriteFileRange(fileName, body.data(), -1, bodySize, OPEN_ALWAYS);
    total += WriteFileRange(fileName, kEndBlock, -1, 0, OPEN_ALWAYS);
    return static_cast<int32_t>(total);
}
