// The header line that stamps a saved dictionary text file with the time of
// saving in UTC+8.
#pragma once

#include <cstddef>

#include "platform/Win32.h"

namespace stringdict {

// `utc` eight hours later, the date moving on past midnight.
SYSTEMTIME ShiftToUtc8(const SYSTEMTIME& utc);

// Formats the header for the UTC time `utc` into `out` and returns its
// length: 75 bytes while the year has four digits.
size_t FormatSaveHeader(const SYSTEMTIME& utc, char* out, size_t outSize);

}  // namespace stringdict
