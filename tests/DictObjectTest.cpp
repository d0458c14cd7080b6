// The dictionary object: construction, its fields, destruction.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include <korvex/stringdict/TVHStringDictResults.h>
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"

namespace {

// Checks the dictionary object itself rather than its searches or file formats: what a new object
// holds, the order of its public fields, and what it owns before and after loads. Most cases load
// kOneRecord, whose single entry has the texts "key" and "chi" and an empty remark, and read the
// public fields directly. CheckInvariants, which gives an empty string when it finds no problem,
// is run on the state each step leaves. The last case relies on destructors running at the end of
// each inner block.
const char kOneRecord[] =
    "\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\nkey\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\nchi\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n";

TEST(DictObject, NewDictionaryIsEmptyWithTwoPlaceholders) {
    // The counter is read immediately before construction, so the difference of 2 is the
    // constructor's own: one placeholder for pool and one for entryBlock.
    const uint64_t before = korvex::testsupport::AllocationsSoFar();
    TVHStringDict dict;
    EXPECT_EQ(korvex::testsupport::AllocationsSoFar() - before, 2u);

    EXPECT_EQ(std::string(dict.path, sizeof(dict.path)), std::string(260, '\0'));
    EXPECT_NE(dict.pool, nullptr);
    EXPECT_NE(dict.entryBlock, nullptr);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.count, 0u);
    EXPECT_EQ(dict.entryCapacity, 0u);
    EXPECT_EQ(dict.poolCapacity, 0u);
    EXPECT_EQ(dict.poolUsed, 0u);
    EXPECT_EQ(dict.poolDataSize, 0u);
    EXPECT_EQ(dict.GetPoolDataSize(), 0u);
    // This compares addresses, not characters: an idle dictionary points at the shared empty
    // string instead of holding null.
    EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
    EXPECT_EQ(dict.matchText, korvex::stringdict::kEmptyString);
    EXPECT_STREQ(dict.GetLoadErrorA(), "");
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");

    // With no table, even the empty key and code 0 find nothing. The index search reports this as
    // 0xFFFFFFFF, because 0 would be a valid index.
    EXPECT_EQ(dict.FindEntryA(""), nullptr);
    EXPECT_EQ(dict.FindIndexA(""), 0xFFFFFFFFu);
    EXPECT_EQ(dict.FindEntryByCode(0), nullptr);
}

TEST(DictObject, FieldsAreInTheirPublishedOrder) {
    static_assert(offsetof(StringDictEntry, eng) < offsetof(StringDictEntry, chi), "");
    static_assert(offsetof(StringDictEntry, chi) < offsetof(StringDictEntry, remark), "");
    static_assert(offsetof(StringDictEntry, remark) < offsetof(StringDictEntry, engLen), "");
    static_assert(offsetof(StringDictEntry, engLen) < offsetof(StringDictEntry, chiLen), "");
    static_assert(offsetof(StringDictEntry, chiLen) < offsetof(StringDictEntry, remarkLen), "");

    TVHStringDict dict;
    // The addresses are listed in the expected order. The loop below needs each one to be greater
    // than its predecessor, so moving a field fails at that field's position in this list, while
    // padding between fields is allowed.
    const char* const at[] = {
        reinterpret_cast<const char*>(&dict.path),          reinterpret_cast<const char*>(&dict.pool),
        reinterpret_cast<const char*>(&dict.poolDataSize),  reinterpret_cast<const char*>(&dict.entryBlock),
        reinterpret_cast<const char*>(&dict.poolCapacity),  reinterpret_cast<const char*>(&dict.poolUsed),
        reinterpret_cast<const char*>(&dict.entryCapacity), reinterpret_cast<const char*>(&dict.matchKey),
        reinterpret_cast<const char*>(&dict.matchText),     reinterpret_cast<const char*>(&dict.count),
        reinterpret_cast<const char*>(&dict.entries),
    };
    EXPECT_EQ(at[0], reinterpret_cast<const char*>(&dict));
    for (size_t i = 1; i < sizeof(at) / sizeof(at[0]); ++i) EXPECT_LT(at[i - 1], at[i]) << "field " << i;
}

// A placeholder that cannot be allocated is left null; the dictionary works
// and is destroyed all the same.
TEST(DictObject, FailedPlaceholderLeavesThatPointerNull) {
    // Allocation 1 is the pool placeholder and allocation 2 the entryBlock placeholder, so each
    // round leaves exactly one of the two pointers null.
    for (uint64_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        korvex::testsupport::AllocationFault fault(k);
        TVHStringDict dict;
        // The fault is disarmed before the checks and the later load, which need working
        // allocations.
        fault.Disarm();
        EXPECT_TRUE(fault.Fired());
        EXPECT_EQ(dict.pool == nullptr, k == 1);
        EXPECT_EQ(dict.entryBlock == nullptr, k == 2);
        EXPECT_EQ(dict.count, 0u);
        EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
        EXPECT_EQ(dict.LoadFromTXTBufferA(kOneRecord), 1u);
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
    }
}

TEST(DictObject, LoadedTableAndPoolAgree) {
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(kOneRecord), 1u);
    EXPECT_EQ(dict.entries, dict.entryBlock);
    EXPECT_LE(dict.count, dict.entryCapacity);
    EXPECT_LE(dict.poolUsed, dict.poolCapacity);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
    EXPECT_STREQ(dict.entries[0].eng, "key");
    EXPECT_STREQ(dict.entries[0].chi, "chi");
    EXPECT_STREQ(dict.entries[0].remark, "");
}

// Released pools and tables are not touched again: a dictionary reloaded,
// left without a pool and a table, and destroyed (the sanitizer stage sees
// any double release or leak here).
TEST(DictObject, DestroyedInEveryState) {
    {
        TVHStringDict fresh;
    }
    {
        TVHStringDict loadedTwice;
        ASSERT_EQ(loadedTwice.LoadFromTXTBufferA(kOneRecord), 1u);
        ASSERT_EQ(loadedTwice.LoadFromTXTBufferA(kOneRecord), 1u);
    }
    {
        TVHStringDict empty;
        ASSERT_EQ(empty.LoadFromTXTBufferA(kOneRecord), 1u);
        // The record came from memory, so no path is remembered. Reload has nothing to read back,
        // but has already released the pool and the table.
        EXPECT_EQ(empty.Reload(), 0u);
        EXPECT_EQ(empty.pool, nullptr);
        EXPECT_EQ(empty.entryBlock, nullptr);
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(empty), "");
    }
    {
        TVHStringDict withoutTable;
        // A text without a record marker still gets a pool, but the old table block is gone and no
        // new one is made.
        EXPECT_EQ(withoutTable.LoadFromTXTBufferA("no records"), 0u);
        EXPECT_NE(withoutTable.pool, nullptr);
        EXPECT_EQ(withoutTable.entryBlock, nullptr);
    }
}

}  // namespace
