// Key order, trimming and the three lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/FailingAllocator.h"

namespace {

constexpr uint32_t kFailed = 0xFFFFFFFFu;

// A dictionary whose table holds `keys` in the given order.
void Fill(TVHStringDict& dict, const std::vector<std::string>& keys) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) {
        text += "\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\n" + keys[i] +
                "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\nchi" + std::to_string(i) +
                "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n";
    }
    ASSERT_EQ(dict.LoadFromTXTBufferA(text.c_str()), keys.size());
}

TEST(DictTrimSpaces, RemovesBlanksOnlyAroundTheText) {
    struct Case {
        std::string text;
        int mode;
        bool isNull;
        size_t resultOffset;      // where the result points, from the start
        uint32_t length;          // written unless the result is null
        std::string bufferAfter;  // the whole buffer, terminator included
    };
    const std::string z(1, '\0');
    const std::vector<Case> cases = {
        {"", 0, false, 0, 0, z},
        {"abc", 0, false, 0, 3, "abc" + z},
        {"  a b  ", 0, false, 2, 3, "  a b" + z + z + z},
        {"  a b  ", 1, false, 0, 3, "a b" + z + "b" + z + z + z},
        {"   ", 0, false, 0, 0, z + z + z + z},
        {"   ", 1, false, 0, 0, z + z + z + z},
        {"   ", 2, false, 0, 0, z + z + z + z},
        {"   ", -1, false, 0, 0, z + z + z + z},
        {" x ", 2, true, 0, 0, " x" + z + z},
        {"\tx\r\n", 0, false, 0, 4, "\tx\r\n" + z},  // tabs and line breaks are not blanks
        {"\xa1\xa1x\xa1\xa1", 0, false, 0, 5, "\xa1\xa1x\xa1\xa1" + z},  // nor is the full-width space
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\" mode " + std::to_string(c.mode));
        std::vector<char> buffer(c.text.begin(), c.text.end());
        buffer.push_back('\0');
        uint32_t length = 12345;
        char* const result = TrimSpaces(buffer.data(), c.mode, &length);
        if (c.isNull) {
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(length, 12345u);
        } else {
            EXPECT_EQ(result, buffer.data() + c.resultOffset);
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(std::strlen(result), c.length);
        }
        EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.bufferAfter);
    }

    uint32_t length = 7;
    EXPECT_EQ(TrimSpaces(nullptr, 0, &length), nullptr);
    EXPECT_EQ(length, 7u);
    char text[] = " k ";
    EXPECT_EQ(TrimSpaces(text, 0, nullptr), text + 1);
}

TEST(DictCompareKeys, OrdersBytesAsUnsignedValuesWithPrefixesFirst) {
    struct Case {
        const char* key;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"", "", 1},          {"abc", "abc", 1},    {"ab", "abc", 2},       {"abc", "ab", 3},
        {"", "a", 2},         {"a", "", 3},         {"B", "a", 2},          {"a", "B", 3},
        {"z", "\x80", 2},     {"\x80", "z", 3},     {"\xb0\xa1", "\xb0\xa2", 2}, {"\xff", "\xfe\xff", 3},
        {"a b", "a\tb", 3},   {"A", "a", 2},
    };
    TVHStringDict dict;
    for (const Case& c : cases) {
        EXPECT_EQ(dict.CompareKeys(c.key, c.text), c.result) << '"' << c.key << "\" vs \"" << c.text << '"';
    }
}

TEST(DictLookup, WithoutATableOrWithAnEmptyOne) {
    TVHStringDict fresh;
    EXPECT_EQ(fresh.FindEntryA("a"), nullptr);
    EXPECT_EQ(fresh.FindEntryA(""), nullptr);
    EXPECT_EQ(fresh.FindIndexA("a"), kFailed);
    EXPECT_EQ(fresh.FindEntryByCode(0x61), nullptr);

    // A load that failed on its first record keeps a table of no entries.
    TVHStringDict empty;
    EXPECT_EQ(empty.LoadFromTXTBufferA("\r\nzarvo_res_No.00000000\r\n"), 0u);
    ASSERT_NE(empty.entries, nullptr);
    ASSERT_EQ(empty.count, 0u);
    EXPECT_EQ(empty.FindEntryA("a"), nullptr);
    EXPECT_EQ(empty.FindIndexA("a"), 0u);
    EXPECT_EQ(empty.FindIndexA(""), 0u);
    EXPECT_EQ(empty.FindEntryByCode(0x61), nullptr);

    TVHStringDict dict;
    Fill(dict, {"a"});
    EXPECT_EQ(dict.FindEntryA(nullptr), nullptr);
    EXPECT_EQ(dict.FindIndexA(nullptr), kFailed);
}

TEST(DictLookup, FindsKeysAndInsertionPositions) {
    TVHStringDict dict;
    // Ascending byte order: the empty key first, capitals before small
    // letters, bytes 0x80 and above after every ASCII byte.
    const std::vector<std::string> keys = {"", "Apple", "Apple pie", "Banana", "apple", "\x80\x81", "\xb0\xa1"};
    Fill(dict, keys);
    for (uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(dict.FindEntryA(keys[i].c_str()), &dict.entries[i]) << i;
        EXPECT_EQ(dict.FindIndexA(keys[i].c_str()), i);
    }
    struct Case {
        const char* key;
        bool found;
        uint32_t index;
    };
    const Case cases[] = {
        {"   ", true, 0},          // blanks only: the empty key
        {"  Apple pie ", true, 2}, // blanks around a key
        {"Apple  ", true, 1},
        {"\tBanana", false, 1},    // a tab is no blank; it sorts after "" only
        {"Apple p", false, 2},
        {"Apricot", false, 3},
        {"apple pie", false, 5},
        {"zzz", false, 5},
        {"\x80", false, 5},
        {"\xb0", false, 6},
        {"\xff", false, 7},        // after every key: count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.key + "\"");
        StringDictEntry* const entry = dict.FindEntryA(c.key);
        EXPECT_EQ(entry, c.found ? &dict.entries[c.index] : nullptr);
        EXPECT_EQ(dict.FindIndexA(c.key), c.index);
    }

    // Before every key; and a stored key with blanks around it is never
    // found, since the sought key is trimmed.
    TVHStringDict other;
    Fill(other, {" lead", "b", "d", "trail "});
    EXPECT_EQ(other.FindIndexA(""), 0u);
    EXPECT_EQ(other.FindIndexA("\x01"), 0u);
    EXPECT_EQ(other.FindIndexA("c"), 2u);
    EXPECT_EQ(other.FindEntryA(" lead"), nullptr);
    EXPECT_EQ(other.FindEntryA("trail "), nullptr);
    EXPECT_EQ(other.FindIndexA("zz"), 4u);
}

TEST(DictLookup, LeavesTheSoughtKeyAlone) {
    TVHStringDict dict;
    Fill(dict, {"key"});
    const char key[] = "  key  ";
    char copy[sizeof(key)];
    std::memcpy(copy, key, sizeof(key));
    EXPECT_EQ(dict.FindEntryA(copy), &dict.entries[0]);
    EXPECT_EQ(dict.FindIndexA(copy), 0u);
    EXPECT_EQ(std::memcmp(copy, key, sizeof(key)), 0);
}

TEST(DictLookup, EqualKeysGiveTheFirstProbedEntry) {
    TVHStringDict dict;
    Fill(dict, {"a", "a", "a"});
    EXPECT_EQ(dict.FindIndexA("a"), 1u);
    EXPECT_EQ(dict.FindEntryA("a"), &dict.entries[1]);
}

// Agreement with std::lower_bound and strcmp over many keys, present and
// absent, including ones that are prefixes of each other.
TEST(DictLookup, AgreesWithLowerBound) {
    std::mt19937 random(3);
    std::vector<std::string> keys;
    for (int i = 0; i < 2000; ++i) {
        std::string key;
        for (int n = static_cast<int>(random() % 6); n > 0; --n) key += "ab\x7f\x80\xfez"[random() % 6];
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    std::vector<std::string> stored;
    for (size_t i = 0; i < keys.size(); i += 2) stored.push_back(keys[i]);
    TVHStringDict dict;
    Fill(dict, stored);

    for (const std::string& key : keys) {
        SCOPED_TRACE(key);
        const auto at = std::lower_bound(stored.begin(), stored.end(), key);
        const uint32_t expected = static_cast<uint32_t>(at - stored.begin());
        const bool present = at != stored.end() && *at == key;
        EXPECT_EQ(dict.FindIndexA(key.c_str()), expected);
        EXPECT_EQ(dict.FindEntryA(key.c_str()), present ? &dict.entries[expected] : nullptr);
    }
}

TEST(DictLookup, AllocationFailureIsAFailedLookup) {
    TVHStringDict dict;
    Fill(dict, {"a", "b"});
    {
        korvex::testsupport::AllocationFault fault(1);
        EXPECT_EQ(dict.FindEntryA("a"), nullptr);
        EXPECT_TRUE(fault.Fired());
    }
    {
        korvex::testsupport::AllocationFault fault(1);
        EXPECT_EQ(dict.FindIndexA("b"), kFailed);
        EXPECT_TRUE(fault.Fired());
    }
    EXPECT_EQ(dict.FindIndexA("b"), 1u);
}

uint32_t Code(const char (&bytes)[5]) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24;
}

// Codes are the key's first four bytes, little-endian; a shorter key counts
// the bytes after its terminator as 0.
TEST(DictLookupByCode, FindsEveryEntryOfATableSortedByCode) {
    // Ascending by code, not by key.
    const std::vector<std::string> keys = {"a", "b", "ba", "ab", "abc", "abcd", "zbcd", "\xb0\xa1\xb0\xa1"};
    TVHStringDict dict;
    Fill(dict, keys);
    const uint32_t codes[] = {0x61,       0x62,       0x6162,     0x6261,
                              0x636261,   0x64636261, 0x6463627A, Code("\xb0\xa1\xb0\xa1")};
    for (uint32_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(dict.FindEntryByCode(codes[i]), &dict.entries[i]) << keys[i];
    }
    for (uint32_t absent : {0u, 0x60u, 0x63u, 0x6161u, 0x64636262u, 0xFFFFFFFFu}) {
        EXPECT_EQ(dict.FindEntryByCode(absent), nullptr) << std::hex << absent;
    }
    // A key of five bytes or more: only its first four count.
    TVHStringDict longer;
    Fill(longer, {"abcdef"});
    EXPECT_EQ(longer.FindEntryByCode(Code("abcd")), &longer.entries[0]);
}

TEST(DictLookupByCode, IsABinarySearchThatStopsAtANullKey) {
    // Sorted by key, "b" (0x62) lies after "ab" (0x6261), which the search
    // by code does not expect: present, yet not found.
    TVHStringDict dict;
    Fill(dict, {"ab", "b"});
    EXPECT_EQ(dict.FindEntryByCode(0x62), nullptr);
    EXPECT_EQ(dict.FindEntryByCode(0x6261), &dict.entries[0]);

    TVHStringDict holes;
    Fill(holes, {"a", "b", "c"});
    holes.entries[1].eng = nullptr;  // the first probe
    EXPECT_EQ(holes.FindEntryByCode(0x63), nullptr);
}

}  // namespace
