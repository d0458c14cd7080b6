// Named values of what TVHStringDict's methods return and leave behind.
#pragma once

#include <cstdint>

namespace korvex::stringdict {

// FindIndexA: no table, a null key, or a failed allocation.
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// CompareKeys(key, text).
constexpr int kKeysEqual = 1;
constexpr int kKeySortsBefore = 2;
constexpr int kKeySortsAfter = 3;

// MatchNextA.
constexpr int kMatchNone = 0;
constexpr int kMatchPiece = 1;      // output holds the next piece; the match goes on
constexpr int kMatchCompleted = 2;  // the piece completed the key; the match is over

// The one empty text that idle match cursors (matchKey, matchText) and blank
// texts point at.
extern const char kEmptyString[1];

}  // namespace korvex::stringdict
