// Pieces of the dictionary text writer that its tests reach directly: the
// header's clock arithmetic and the record numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/Win32.h"

namespace korvex::stringdict {

// `utc` eight hours later, the date moving on past midnight.
SYSTEMTIME ShiftToUtc8(const SYSTEMTIME& utc);

// Formats the header for the UTC time `utc` into `out` and returns its
// length: 75 bytes while the year has four digits.
size_t FormatSaveHeader(const SYSTEMTIME& utc, char* out, size_t outSize);

// The bytes that record numbers past 99,999,999 take beyond the padded
// eight digits, over the numbers 0 to records - 1.
uint64_t LongRecordNumberBytes(uint64_t records);

// The zero-padded decimal record number, counted up in place: formatting
// every number afresh costs more than copying a record's fixed bytes.
class RecordNumber {
public:
    static constexpr size_t kWidth = 8;

    explicit RecordNumber(uint32_t first = 0) {
        char reversed[10];
        size_t digits = 0;
        do {
            reversed[digits++] = static_cast<char>('0' + first % 10);
            first /= 10;
        } while (first != 0);
        width_ = digits > kWidth ? digits : kWidth;
        std::memset(digits_, '0', width_);
        for (size_t i = 0; i < digits; ++i) digits_[width_ - 1 - i] = reversed[i];
    }

    // Writes the number and returns the end of what it wrote.
    char* PutTo(char* out) const {
        if (width_ == kWidth) {
            std::memcpy(out, digits_, kWidth);
            return out + kWidth;
        }
        std::memcpy(out, digits_, width_);
        return out + width_;
    }

    void Next() {
        for (size_t i = width_; i > 0; --i) {
            if (digits_[i - 1] != '9') {
                ++digits_[i - 1];
                return;
            }
            digits_[i - 1] = '0';
        }
        std::memmove(digits_ + 1, digits_, width_);
        digits_[0] = '1';
        ++width_;
    }

private:
    char digits_[11];  // a 32-bit number has at most 10 digits
    size_t width_;
};

}  // namespace korvex::stringdict
