// The key order shared by the lookups, the sorted insertion and the matcher.
#pragma once

#include <cstdint>

namespace stringdict {

// The results of a key comparison, as TVHStringDict::CompareKeys gives them.
constexpr int kKeysEqual = 1;
constexpr int kKeyBefore = 2;  // the key sorts before the text
constexpr int kKeyAfter = 3;

// Byte-wise on unsigned values, a proper prefix first.
inline int CompareKeyBytes(const char* key, const char* text) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(key);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? kKeyBefore : kKeyAfter;
        if (*a == 0) return kKeysEqual;
    }
}

}  // namespace stringdict
