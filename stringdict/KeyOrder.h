// The key order shared by the lookups, the sorted insertion and the matcher.
#pragma once

#include <cstdint>

namespace stringdict {

// Byte-wise on unsigned values, a proper prefix first: 1 equal, 2 the key
// sorts before the text, 3 after it.
inline int CompareKeyBytes(const char* key, const char* text) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(key);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? 2 : 3;
        if (*a == 0) return 1;
    }
}

}  // namespace stringdict
