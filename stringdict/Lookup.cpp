#include <cstring>
#include <memory>

#include "stringdict/KeyOrder.h"
#include <korvex/stringdict/TVHStringDict.h>

namespace {

constexpr char kBlank = ' ';
constexpr uint32_t kNotFound = 0xFFFFFFFFu;

// The sought key, trimmed, on a private copy of its key length plus 8 bytes.
class ScratchKey {
public:
    explicit ScratchKey(const char* key) {
        const size_t length = std::strlen(key);
        copy_.reset(new char[length + 8]);
        std::memcpy(copy_.get(), key, length + 1);
        trimmed_ = TrimSpaces(copy_.get(), 0, nullptr);
    }
    const char* get() const { return trimmed_; }

private:
    std::unique_ptr<char[]> copy_;
    const char* trimmed_ = nullptr;
};

}  // namespace

char* TrimSpaces(char* text, int mode, uint32_t* length) {
    if (text == nullptr) return nullptr;
    size_t n = std::strlen(text);
    while (n >= 1 && text[n - 1] == kBlank) text[--n] = '\0';
    if (n == 0) {
        if (length != nullptr) *length = 0;
        return text;
    }
    if (mode != 0 && mode != 1) return nullptr;
    size_t lead = 0;
    while (text[lead] == kBlank) ++lead;
    n -= lead;
    char* result = text + lead;
    if (mode == 1) {
        std::memmove(text, result, n + 1);
        result = text;
    }
    if (length != nullptr) *length = static_cast<uint32_t>(n);
    return result;
}

int TVHStringDict::CompareKeys(const char* key, const char* text) {
    return korvex::stringdict::CompareKeyBytes(key, text);
}

bool TVHStringDict::SearchKey(const char* key, uint32_t* position) const {
    // Signed 64-bit bounds give the probe sequence of unsigned 32-bit bounds
    // whose upper one may run below zero.
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        // Both entries that the next probe may read start on their way now,
        // while this probe waits for its own key.
        __builtin_prefetch(&entries[(lo + mid - 1) / 2]);
        __builtin_prefetch(&entries[(mid + 1 + hi) / 2]);
        const int order = korvex::stringdict::CompareKeyBytes(key, entries[mid].eng);
        if (order == korvex::stringdict::kKeysEqual) {
            *position = static_cast<uint32_t>(mid);
            return true;
        }
        if (order == korvex::stringdict::kKeySortsBefore) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    *position = static_cast<uint32_t>(lo);
    return false;
}

StringDictEntry* TVHStringDict::FindEntryA(const char* key) {
    if (key == nullptr || entries == nullptr) return nullptr;
    try {
        ScratchKey sought(key);
        uint32_t position;
        return SearchKey(sought.get(), &position) ? &entries[position] : nullptr;
    } catch (...) {
        return nullptr;
    }
}

uint32_t TVHStringDict::FindIndexA(const char* key) {
    if (key == nullptr || entries == nullptr) return kNotFound;
    try {
        ScratchKey sought(key);
        uint32_t position;
        SearchKey(sought.get(), &position);
        return position;
    } catch (...) {
        return kNotFound;
    }
}

StringDictEntry* TVHStringDict::FindEntryByCode(uint32_t code) {
    if (entries == nullptr) return nullptr;
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(count) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const char* key = entries[mid].eng;
        if (key == nullptr) return nullptr;
        // A key shorter than four bytes counts every byte after its terminator
        // as 0, so nothing past the key's own storage is read.
        uint32_t value = 0;
        for (int i = 0; i < 4 && key[i] != '\0'; ++i) {
            value |= static_cast<uint32_t>(static_cast<unsigned char>(key[i])) << (8 * i);
        }
        if (code == value) return &entries[mid];
        if (code > value) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return nullptr;
}
