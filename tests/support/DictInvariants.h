// The invariants of a TVHStringDict, checked from its fields alone. Shared by
// the tests and the fuzz targets; header-only so that both can use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>
#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::dictcheck {

struct Options {
    // Entries 0..count-1 strictly ascending by key. Loaders keep the file's
    // order and SetEngA/InsertBlankEntry may break it, so it is opt-in.
    bool keysInOrder = false;
    // The records right past `count` and the table's last record are all
    // zero. Not so after a text load that stopped inside a record.
    bool spareRecordsZero = false;
    // Each length is exactly its text's length. The image loader checks the
    // terminator at the stated length but does not scan a text for an earlier
    // NUL, so after an image load a text may be shorter than its length says;
    // it still lies inside the pool with its terminator, which is checked
    // either way.
    bool lengthsExact = true;
};

namespace detail {

inline bool IsConstantEmpty(const char* text) {
    return text == stringdict::kEmptyString;
}

// [begin, begin + bytes) lies inside the pool: its first poolCapacity + 4
// bytes, the least that every pool allocation holds.
inline bool InPool(const TVHStringDict& dict, const char* begin, uint64_t bytes) {
    if (dict.pool == nullptr || begin == nullptr) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(dict.pool);
    const uint64_t size = uint64_t{dict.poolCapacity} + 4;
    const uintptr_t at = reinterpret_cast<uintptr_t>(begin);
    if (at < start) return false;
    const uint64_t offset = at - start;
    return offset <= size && bytes <= size - offset;
}

// A NUL-terminated text inside the pool: a NUL lies before the pool's end.
inline bool TerminatedInPool(const TVHStringDict& dict, const char* text) {
    if (!InPool(dict, text, 1)) return false;
    const uint64_t room = uint64_t{dict.poolCapacity} + 4 - (reinterpret_cast<uintptr_t>(text) -
                                                              reinterpret_cast<uintptr_t>(dict.pool));
    return std::memchr(text, '\0', static_cast<size_t>(room)) != nullptr;
}

inline std::string CheckText(const TVHStringDict& dict, const Options& options, uint32_t index, const char* field,
                             const char* text, uint32_t length) {
    const std::string where = "entry " + std::to_string(index) + " " + field + ": ";
    if (text == nullptr || IsConstantEmpty(text)) {
        if (length != 0) return where + "empty text with length " + std::to_string(length);
        return {};
    }
    if (!InPool(dict, text, uint64_t{length} + 1)) return where + "text (with its terminator) not inside the pool";
    if (options.lengthsExact && std::memchr(text, '\0', length) != nullptr) {
        return where + "NUL before the stated length";
    }
    if (text[length] != '\0') return where + "no NUL at the stated length";
    return {};
}

inline int CompareKeyBytes(const char* a, const char* b) {
    if (a == nullptr) a = "";
    if (b == nullptr) b = "";
    return std::strcmp(a, b);  // strcmp compares as unsigned char
}

inline bool RecordIsZero(const StringDictEntry& entry) {
    return entry.eng == nullptr && entry.chi == nullptr && entry.remark == nullptr && entry.engLen == 0 &&
           entry.chiLen == 0 && entry.remarkLen == 0;
}

}  // namespace detail

// Returns a description of the first broken invariant, or an empty text.
inline std::string CheckInvariants(const TVHStringDict& dict, const Options& options = Options()) {
    using namespace detail;

    // Table shape.
    if (dict.entries != nullptr && dict.entries != dict.entryBlock) return "entries differs from entryBlock";
    if (dict.entries == nullptr && (dict.count != 0 || dict.entryCapacity != 0)) {
        return "no table but count " + std::to_string(dict.count) + ", entryCapacity " +
               std::to_string(dict.entryCapacity);
    }
    if (dict.count > dict.entryCapacity) {
        return "count " + std::to_string(dict.count) + " above entryCapacity " + std::to_string(dict.entryCapacity);
    }
    if (dict.entryCapacity > 0) {
        if (dict.entryBlock == nullptr) return "entryCapacity without an entryBlock";
        // Touches the last byte the capacity claims: a sanitizer or valgrind
        // reports a table smaller than entryCapacity records.
        volatile unsigned char last =
            reinterpret_cast<const unsigned char*>(dict.entryBlock + dict.entryCapacity)[-1];
        (void)last;
    }

    // Pool shape.
    if (dict.pool == nullptr && (dict.poolCapacity != 0 || dict.poolUsed != 0)) {
        return "no pool but poolCapacity " + std::to_string(dict.poolCapacity) + ", poolUsed " +
               std::to_string(dict.poolUsed);
    }
    if (dict.poolUsed > dict.poolCapacity) {
        return "poolUsed " + std::to_string(dict.poolUsed) + " above poolCapacity " +
               std::to_string(dict.poolCapacity);
    }
    if (dict.pool != nullptr) {
        volatile char last = dict.pool[uint64_t{dict.poolCapacity} + 3];
        (void)last;
    }

    // Entries.
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        std::string problem = CheckText(dict, options, i, "eng", entry.eng, entry.engLen);
        if (problem.empty()) problem = CheckText(dict, options, i, "chi", entry.chi, entry.chiLen);
        if (problem.empty()) problem = CheckText(dict, options, i, "remark", entry.remark, entry.remarkLen);
        if (!problem.empty()) return problem;
        if (options.keysInOrder && i > 0 && CompareKeyBytes(dict.entries[i - 1].eng, entry.eng) >= 0) {
            return "entry " + std::to_string(i) + " not after entry " + std::to_string(i - 1) + " in key order";
        }
    }
    if (options.spareRecordsZero && dict.entries != nullptr) {
        if (dict.count < dict.entryCapacity && !RecordIsZero(dict.entries[dict.count])) {
            return "record " + std::to_string(dict.count) + " past count is not zero";
        }
        if (dict.entryCapacity > 0 && !RecordIsZero(dict.entries[dict.entryCapacity - 1])) {
            return "the table's last record (past count) is not zero";
        }
    }

    // Match cursors.
    const char* cursors[2] = {dict.matchKey, dict.matchText};
    const char* names[2] = {"matchKey", "matchText"};
    for (int i = 0; i < 2; ++i) {
        if (cursors[i] == nullptr) return std::string(names[i]) + " is null";
        if (!IsConstantEmpty(cursors[i]) && !TerminatedInPool(dict, cursors[i])) {
            return std::string(names[i]) + " leads neither to the constant empty string nor into the pool";
        }
    }
    return {};
}

// An entry's texts as bytes, for comparing dictionaries.
struct EntryTexts {
    std::string eng, chi, remark;
    bool operator==(const EntryTexts& other) const {
        return eng == other.eng && chi == other.chi && remark == other.remark;
    }
    bool operator!=(const EntryTexts& other) const { return !(*this == other); }
};

inline std::string TextOf(const char* text, uint32_t length) {
    return text == nullptr ? std::string() : std::string(text, length);
}

// Entries 0..count-1; call only on a dictionary that passes CheckInvariants.
inline std::vector<EntryTexts> Entries(const TVHStringDict& dict) {
    std::vector<EntryTexts> result;
    result.reserve(dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        result.push_back({TextOf(entry.eng, entry.engLen), TextOf(entry.chi, entry.chiLen),
                          TextOf(entry.remark, entry.remarkLen)});
    }
    return result;
}

// Every field of the object and, unless left out for a dictionary whose
// fields were set beyond its table, every entry's texts: to tell that an
// operation left the object unchanged.
struct Snapshot {
    std::string path;
    const char* pool;
    uint32_t poolDataSize, poolCapacity, poolUsed, entryCapacity, count;
    const StringDictEntry* entryBlock;
    const StringDictEntry* entries;
    const char* matchKey;
    const char* matchText;
    bool withTexts;
    std::vector<EntryTexts> texts;

    explicit Snapshot(const TVHStringDict& d, bool withTexts = true)
        : path(d.path), pool(d.pool), poolDataSize(d.poolDataSize), poolCapacity(d.poolCapacity),
          poolUsed(d.poolUsed), entryCapacity(d.entryCapacity), count(d.count), entryBlock(d.entryBlock),
          entries(d.entries), matchKey(d.matchKey), matchText(d.matchText), withTexts(withTexts),
          texts(withTexts ? Entries(d) : std::vector<EntryTexts>()) {}

    // The names of the fields that differ in `d` now; empty if none.
    std::string Changes(const TVHStringDict& d) const {
        std::string changes;
        const auto check = [&changes](bool same, const char* name) {
            if (!same) changes += changes.empty() ? name : std::string(", ") + name;
        };
        check(path == d.path, "path");
        check(pool == d.pool, "pool");
        check(poolDataSize == d.poolDataSize, "poolDataSize");
        check(poolCapacity == d.poolCapacity, "poolCapacity");
        check(poolUsed == d.poolUsed, "poolUsed");
        check(entryCapacity == d.entryCapacity, "entryCapacity");
        check(count == d.count, "count");
        check(entryBlock == d.entryBlock, "entryBlock");
        check(entries == d.entries, "entries");
        check(matchKey == d.matchKey, "matchKey");
        check(matchText == d.matchText, "matchText");
        if (withTexts) check(texts == Entries(d), "texts");
        return changes;
    }
};

}  // namespace korvex::dictcheck
