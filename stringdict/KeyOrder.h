// The key order shared by the lookups, the sorted insertion and the matcher.
#pragma once

#include <cstdint>

// The results of a key comparison are the public ones of CompareKeys.
#include <korvex/stringdict/TVHStringDictResults.h>

namespace korvex::stringdict {

// Byte-wise on unsigned values, a proper prefix first.
inline int CompareKeyBytes(const char* key, const char* text) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(key);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? kKeySortsBefore : kKeySortsAfter;
        if (*a == 0) return kKeysEqual;
    }
}

}  // namespace korvex::stringdict
