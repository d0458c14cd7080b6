// Editing: sorted insertion, blank entries, text replacement, and the growth
// of the pool and the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>
#include "stringdict/GbkPiece.h"
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

// Spare room, 1 MiB, that AddEntryA adds beyond the block it is storing when the pool has to grow.
constexpr uint32_t kAddStep = 0x100000;
// The same 1 MiB plus the 4 bytes that follow each stored text. It applies to SetChiA and
// SetRemarkA; SetEngA doubles the capacity instead.
constexpr uint32_t kSetStep = 0x100004;
// Number of records by which the entry table grows, both for its first allocation and for later
// ones.
constexpr uint32_t kTableStep = 10000;

// Blank entries and an idle match point at this one constant. The tests compare the pointer
// itself, which tells it apart from an empty text stored in the pool.
const char* const kEmpty = korvex::stringdict::kEmptyString;

// Valid only for a text inside the current pool. Offsets stay comparable across a growth, where
// pointers do not.
uint64_t OffsetOf(const TVHStringDict& dict, const char* text) {
    return static_cast<uint64_t>(text - dict.pool);
}

// Built from a pointer range, so NUL bytes within it are kept.
std::string PoolBytes(const TVHStringDict& dict, uint64_t from, uint64_t to) {
    return std::string(dict.pool + from, dict.pool + to);
}

using korvex::dictcheck::Snapshot;

// A block is the English text, the Chinese text and the remark in a row, each followed by a
// terminator and 3 spare bytes. That makes 12 extra bytes for each block.
TEST(DictEdit, AddEntryLaysDownItsBlockInThePool) {
    TVHStringDict dict;
    // Two leading and two trailing blanks; the key is "ab".
    StringDictEntry* entry = dict.AddEntryA("  ab  ", "XY", "r");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry, &dict.entries[0]);
    EXPECT_EQ(dict.count, 1u);
    EXPECT_EQ(dict.entryCapacity, kTableStep);
    // Room is computed from the English text as passed, blanks included: 6 + 2 + 1 + 12 = 21
    // bytes, plus the growth step on a capacity of 0.
    EXPECT_EQ(dict.poolCapacity, 6u + 2 + 1 + 12 + kAddStep);

    // The key starts behind its 2 leading blanks. Its 2 bytes and 4 more lead to 8 for the Chinese
    // text, and the same step leads to 14 for the remark.
    EXPECT_EQ(OffsetOf(dict, entry->eng), 2u);
    EXPECT_EQ(OffsetOf(dict, entry->chi), 8u);
    EXPECT_EQ(OffsetOf(dict, entry->remark), 14u);
    EXPECT_EQ(entry->engLen, 2u);
    EXPECT_EQ(entry->chiLen, 2u);
    EXPECT_EQ(entry->remarkLen, 1u);
    // The trailing blanks became NUL bytes; 3 spare bytes after each terminator.
    EXPECT_EQ(PoolBytes(dict, 0, 24), std::string("  ab\0\0\0\0XY\0\0\0\0r\0\0\0\0\0\0\0\0\0", 24));
    // The leading blanks stay part of the used space and the trailing ones do not, so 19 bytes are
    // used although room for 21 was required.
    EXPECT_EQ(dict.poolUsed, 2u + 2 + 2 + 1 + 12);
    EXPECT_EQ(dict.poolDataSize, dict.poolUsed);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

TEST(DictEdit, AddEntryWithoutTextsTakesTheEnglishTextAsPassed) {
    TVHStringDict dict;
    StringDictEntry* entry = dict.AddEntryA(" key ", nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->eng, "key");
    EXPECT_STREQ(entry->chi, " key ");
    EXPECT_STREQ(entry->remark, " key ");
    EXPECT_EQ(entry->chiLen, 5u);
    EXPECT_EQ(entry->remarkLen, 5u);
    // The key's trailing blank (now NUL) lies under nothing; the Chinese text
    // starts 4 bytes after the key's terminator.
    EXPECT_EQ(entry->chi, entry->eng + 3 + 4);
    // The leading blank, the 3-byte key, two copies of the 5-byte text as passed and the 12 extra
    // bytes: 26 in all.
    EXPECT_EQ(dict.poolUsed, 1u + 3 + 5 + 5 + 12);

    // A non-null empty text is stored as its terminator alone.
    StringDictEntry* other = dict.AddEntryA("other", "", "");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->chiLen, 0u);
    EXPECT_EQ(other->chi, other->eng + 5 + 4);
    EXPECT_EQ(other->chi[0], '\0');
    EXPECT_EQ(other->remark, other->chi + 4);
    // A null English text is refused: no entry comes back, and the count below is still 2.
    EXPECT_EQ(dict.AddEntryA(nullptr, "x", "y"), nullptr);
    EXPECT_EQ(dict.count, 2u);
}

// Keys are ordered by unsigned bytes, so the one starting with 0x81 comes after "x". A proper
// prefix comes first, so "m" precedes "ma".
TEST(DictEdit, AddEntryKeepsKeyOrderAndReturnsAnExistingKey) {
    TVHStringDict dict;
    for (const char* key : {"m", "c", "x", "a", "ma", "\x81\x40", "b c"}) ASSERT_NE(dict.AddEntryA(key, "t", "r"), nullptr);
    const char* expected[] = {"a", "b c", "c", "m", "ma", "x", "\x81\x40"};
    ASSERT_EQ(dict.count, 7u);
    for (uint32_t i = 0; i < 7; ++i) EXPECT_STREQ(dict.entries[i].eng, expected[i]) << i;

    const Snapshot before(dict);
    // Blanks around the key are ignored in the search, so this finds "ma" at index 4. The new
    // texts are dropped and, as no growth is due, the dictionary stays byte for byte the same.
    StringDictEntry* again = dict.AddEntryA("   ma ", "other", "other");
    EXPECT_EQ(again, &dict.entries[4]);
    EXPECT_STREQ(again->chi, "t");
    EXPECT_EQ(before.Changes(dict), "");
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

TEST(DictEdit, LeadingBlanksBelongToTheBlock) {
    // Had the next block started after the key alone, it would overwrite the
    // first entry's remark.
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("      abc", "c", "remark"), nullptr);
    ASSERT_NE(dict.AddEntryA("x", "y", "z"), nullptr);
    EXPECT_STREQ(dict.entries[0].remark, "remark");
    // The first block takes 6 + 3 + 4 + 1 + 4 + 6 + 4 = 28 bytes, so the second begins at offset
    // 28. Without the 6 blanks it would begin at 22, inside the remark stored at 18 to 23.
    EXPECT_EQ(dict.entries[1].eng, dict.entries[0].remark + 6 + 4);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

TEST(DictEdit, TableGrowsWhenCountPlusTwoReachesCapacity) {
    TVHStringDict dict;
    char key[16];
    // The last of these additions sees a count of 9997, and 9997 + 2 is still below 10000, so the
    // table keeps its first size.
    for (uint32_t i = 0; i < 9998; ++i) {
        std::snprintf(key, sizeof(key), "k%07u", i);
        ASSERT_NE(dict.AddEntryA(key, "", ""), nullptr);
    }
    EXPECT_EQ(dict.entryCapacity, kTableStep);
    const StringDictEntry* oldTable = dict.entries;

    // Now 9998 + 2 reaches 10000, and the table moves to a larger block before the entry goes in.
    ASSERT_NE(dict.AddEntryA("k9999999", "", ""), nullptr);
    EXPECT_EQ(dict.count, 9999u);
    EXPECT_EQ(dict.entryCapacity, 2 * kTableStep);
    EXPECT_NE(dict.entries, oldTable);
    EXPECT_EQ(dict.entries, dict.entryBlock);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
    // The keys were added in ascending order, so key number 5000 must still be found at index 5000
    // after the move.
    EXPECT_EQ(dict.FindIndexA("k0005000"), 5000u);

    // InsertBlankEntry follows the same rule.
    TVHStringDict blanks;
    for (uint32_t i = 0; i < 9998; ++i) ASSERT_EQ(blanks.InsertBlankEntry(i), i + 1);
    EXPECT_EQ(blanks.entryCapacity, kTableStep);
    // Inserting at the front moves the entries up by one; the returned value is the new count. The
    // keys are all blank here, so the check below does not ask for key order.
    EXPECT_EQ(blanks.InsertBlankEntry(0), 9999u);
    EXPECT_EQ(blanks.entryCapacity, 2 * kTableStep);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(blanks, {false, true}), "");
}

TEST(DictEdit, PoolGrowsWhenTheBlockReachesCapacity) {
    // One byte short of the capacity fits; reaching it grows the pool.
    for (uint32_t shortBy : {1u, 0u}) {
        SCOPED_TRACE(shortBy);
        TVHStringDict dict;
        ASSERT_NE(dict.AddEntryA("k", "", ""), nullptr);
        const uint32_t capacity = dict.poolCapacity;
        const uint32_t used = dict.poolUsed;
        // English 1 byte, remark 1 byte, the Chinese text fills the rest.
        const std::string chi(capacity - used - shortBy - 1 - 1 - 12, 'c');
        ASSERT_NE(dict.AddEntryA("m", chi.c_str(), "r"), nullptr);
        // The block is exactly capacity - used - shortBy bytes long. With shortBy 1 the used space
        // ends at capacity - 1; with 0 it would equal the capacity, and that already counts as
        // full.
        if (shortBy == 1) {
            EXPECT_EQ(dict.poolCapacity, capacity);
            EXPECT_EQ(dict.poolUsed, capacity - 1);
        } else {
            // A growth begins the new block at the old capacity, not at the old used size, so both
            // expected values are counted from there.
            EXPECT_EQ(dict.poolCapacity, capacity + 1 + chi.size() + 1 + 12 + kAddStep);
            EXPECT_EQ(dict.poolUsed, capacity + 1 + chi.size() + 1 + 12);
        }
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");

        TVHStringDict setter;
        ASSERT_NE(setter.AddEntryA("k", "", ""), nullptr);
        // A setter needs the text plus 4 bytes, so this length brings the used space to capacity -
        // shortBy, the same limit as above.
        const std::string text(capacity - used - shortBy - 4, 't');
        ASSERT_EQ(setter.SetRemarkA(0, text.c_str()), 1);
        EXPECT_EQ(setter.poolCapacity, shortBy == 1 ? capacity : capacity + text.size() + kSetStep);
    }
}

TEST(DictEdit, PoolGrowthMovesPoolTextsAndEndsAMatch) {
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("alpha beta", "\xB0\xA1\xB0\xA2", "r"), nullptr);
    ASSERT_EQ(dict.InsertBlankEntry(0), 2u);
    char out[16];
    // The result 1 means the match has begun but the key is not finished. The dictionary now holds
    // pointers to the rest of the key and of its Chinese text.
    ASSERT_EQ(dict.MatchNextA("alpha", out, sizeof(out)), 1);
    const char* matchKey = dict.matchKey;

    // An edit that does not grow the pool leaves the match alone.
    ASSERT_EQ(dict.SetRemarkA(1, "remark"), 1);
    // The new remark is longer than the old one and was appended, yet the pool stayed where it
    // was, so the match pointers are still good.
    EXPECT_EQ(dict.matchKey, matchKey);

    const char* oldPool = dict.pool;
    const uint32_t oldCapacity = dict.poolCapacity;
    const uint32_t oldUsed = dict.poolUsed;
    const uint64_t engAt = OffsetOf(dict, dict.entries[1].eng);
    // The text alone is as large as the spare room of the first allocation, so together with the
    // bytes already used it forces a growth.
    const std::string big(kAddStep, 'x');
    ASSERT_NE(dict.AddEntryA(big.c_str(), "", ""), nullptr);

    EXPECT_NE(dict.pool, oldPool);
    EXPECT_EQ(dict.poolCapacity, oldCapacity + big.size() + 0 + 0 + 12 + kAddStep);
    // The new block starts where the old pool ended, not at its poolUsed.
    EXPECT_EQ(OffsetOf(dict, dict.entries[2].eng), oldCapacity);
    // The skipped tail of the old pool must read as zero bytes in the new one.
    EXPECT_EQ(PoolBytes(dict, oldUsed, oldCapacity), std::string(oldCapacity - oldUsed, '\0'));
    // Texts keep their offsets when the pool moves; only the base address changes.
    EXPECT_EQ(OffsetOf(dict, dict.entries[1].eng), engAt);
    EXPECT_STREQ(dict.entries[1].remark, "remark");
    // The blank entry's texts are the constant empty string, not pool bytes.
    EXPECT_EQ(dict.entries[0].eng, kEmpty);
    EXPECT_EQ(dict.entries[0].chi, kEmpty);
    // Pointers into the released pool would dangle, so a growth ends the match by setting both to
    // the constant empty string.
    EXPECT_EQ(dict.matchKey, kEmpty);
    EXPECT_EQ(dict.matchText, kEmpty);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

TEST(DictEdit, InsertBlankEntryPlacesOrAppends) {
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("b", "B", "rb"), nullptr);
    ASSERT_NE(dict.AddEntryA("c", "C", "rc"), nullptr);
    const uint32_t used = dict.poolUsed;

    // The return value is the count after the insertion, not the index of the new entry.
    EXPECT_EQ(dict.InsertBlankEntry(0), 3u);
    EXPECT_EQ(dict.InsertBlankEntry(3), 4u);
    // An index at or beyond the count appends, even the largest 32-bit value.
    EXPECT_EQ(dict.InsertBlankEntry(0xFFFFFFFFu), 5u);
    EXPECT_EQ(dict.poolUsed, used);

    const char* expected[] = {"", "b", "c", "", ""};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(dict.entries[i].eng, expected[i]) << i;
    EXPECT_STREQ(dict.entries[1].remark, "rb");
    // Blank entries share the constant empty string for their texts, which is why the pool's used
    // size did not change above.
    for (uint32_t i : {0u, 3u, 4u}) {
        const StringDictEntry& e = dict.entries[i];
        EXPECT_TRUE(e.eng == kEmpty && e.chi == kEmpty && e.remark == kEmpty) << i;
        EXPECT_EQ(e.engLen + e.chiLen + e.remarkLen, 0u) << i;
    }
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {false, true}), "");
}

TEST(DictEdit, SettersReplaceInPlaceOrAppend) {
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("a", "chinese", "remark"), nullptr);
    ASSERT_NE(dict.AddEntryA("b", "zz", ""), nullptr);
    // The reference stays valid through the test, since setters may move the pool but not the
    // entry table.
    StringDictEntry& first = dict.entries[0];

    // Shorter: in place, the old bytes after the new terminator stay.
    char* chi = first.chi;
    uint32_t used = dict.poolUsed;
    // A text is replaced in place only if the new one is strictly shorter. Here 2 bytes go over 7,
    // and the rest of "chinese" remains behind the new terminator.
    EXPECT_EQ(dict.SetChiA(0, "CH"), 1);
    EXPECT_EQ(first.chi, chi);
    EXPECT_EQ(std::string(chi, 8), std::string("CH\0nese\0", 8));
    EXPECT_EQ(dict.poolUsed, used);

    // Equal length: appended, 4 bytes past the terminator.
    EXPECT_EQ(dict.SetChiA(0, "XY"), 1);
    EXPECT_EQ(first.chi, dict.pool + used);
    EXPECT_EQ(dict.poolUsed, used + 2 + 4);
    EXPECT_EQ(dict.poolDataSize, dict.poolUsed);

    // Null on a non-empty text: empty in place. On an empty text: 4 bytes.
    used = dict.poolUsed;
    char* remark = first.remark;
    EXPECT_EQ(dict.SetRemarkA(0, nullptr), 1);
    EXPECT_EQ(first.remark, remark);
    EXPECT_EQ(first.remarkLen, 0u);
    EXPECT_EQ(dict.poolUsed, used);
    // The remark is empty by now, and length 0 is not shorter than 0. The empty text is therefore
    // appended, which costs a terminator and 3 spare bytes.
    EXPECT_EQ(dict.SetRemarkA(0, nullptr), 1);
    EXPECT_EQ(first.remark, dict.pool + used);
    EXPECT_EQ(dict.poolUsed, used + 4);

    // An index past the end changes the last entry.
    EXPECT_EQ(dict.SetChiA(7, "last"), 1);
    EXPECT_STREQ(dict.entries[1].chi, "last");
    EXPECT_EQ(dict.SetEngA(2, "bb"), 1);
    EXPECT_STREQ(dict.entries[1].eng, "bb");
    EXPECT_EQ(dict.entries[1].engLen, 2u);

    // Stored unchanged: no trimming.
    EXPECT_EQ(dict.SetEngA(1, " b b "), 1);
    EXPECT_STREQ(dict.entries[1].eng, " b b ");
    // The key " b b " now sorts before "a", so key order cannot be asked for. Setters do not move
    // entries; keeping the order is the caller's task.
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {false, true}), "");
}

TEST(DictEdit, SetterGrowthRules) {
    struct Case {
        const char* name;
        // A pointer to the member function lets one body check the three setters, which differ in
        // how they grow the pool.
        int (TVHStringDict::*setter)(uint32_t, const char*);
        bool doubles;
    };
    const Case cases[] = {{"SetEngA", &TVHStringDict::SetEngA, true},
                          {"SetChiA", &TVHStringDict::SetChiA, false},
                          {"SetRemarkA", &TVHStringDict::SetRemarkA, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dictionary's pool has capacity 0: the first append grows it.
        TVHStringDict fresh;
        ASSERT_EQ(fresh.InsertBlankEntry(0), 1u);
        ASSERT_EQ((fresh.*c.setter)(0, "text"), 1);
        // From capacity 0, doubling gives nothing, so SetEngA ends with just the 4 text bytes and
        // 4 more. The used size then equals the capacity, which is allowed right after a growth.
        EXPECT_EQ(fresh.poolCapacity, c.doubles ? 4u + 4 : 4u + kSetStep);
        EXPECT_EQ(fresh.poolUsed, 8u);
        EXPECT_EQ(fresh.poolDataSize, 8u);
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(fresh, {false, true}), "");

        // Fill the pool to just below the growth point, then cross it.
        TVHStringDict dict;
        ASSERT_NE(dict.AddEntryA("k", "", ""), nullptr);
        const uint32_t capacity = dict.poolCapacity;
        // The filler and its 4 bytes leave exactly one byte free, the last state that needs no
        // growth.
        const std::string filler(capacity - dict.poolUsed - 4 - 1, 'f');
        ASSERT_EQ((dict.*c.setter)(0, filler.c_str()), 1);
        ASSERT_EQ(dict.poolUsed, capacity - 1);
        ASSERT_EQ(dict.poolCapacity, capacity);

        // One byte longer than the filler, so it cannot be stored in place and has to be appended.
        const std::string longer(filler.size() + 1, 'g');
        ASSERT_EQ((dict.*c.setter)(0, longer.c_str()), 1);
        const uint64_t n = longer.size();
        EXPECT_EQ(dict.poolCapacity, c.doubles ? 2 * capacity + n + 4 : capacity + n + kSetStep);
        // The append starts at the old capacity, so the one free byte before it is skipped but
        // still counted as used.
        EXPECT_EQ(dict.poolUsed, capacity + n + 4);
        EXPECT_EQ(dict.poolDataSize, dict.poolUsed);
        EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
    }
}

TEST(DictEdit, SettersOnADictionaryWithoutEntriesChangeNothing) {
    TVHStringDict fresh;
    TVHStringDict emptied;
    ASSERT_EQ(emptied.InsertBlankEntry(0), 1u);
    emptied.count = 0;  // a table with no entries in use
    // One dictionary has no table at all, the other has a table with a count of 0. Neither has a
    // last entry for an index to fall back on, so the setters return 0.
    for (TVHStringDict* dict : {&fresh, &emptied}) {
        const Snapshot before(*dict);
        EXPECT_EQ(dict->SetEngA(0, "a"), 0);
        EXPECT_EQ(dict->SetChiA(5, "b"), 0);
        EXPECT_EQ(dict->SetRemarkA(0, nullptr), 0);
        EXPECT_EQ(before.Changes(*dict), "");
    }
}

TEST(DictEdit, TextsFromTheDictionaryOwnPoolSurviveGrowth) {
    TVHStringDict dict;
    const std::string longChi(600000, 'c');
    ASSERT_NE(dict.AddEntryA("one", longChi.c_str(), "remark one"), nullptr);
    ASSERT_NE(dict.AddEntryA("two", "chi two", "remark two"), nullptr);

    // Each of these grows the pool while reading a text of the old one.
    const char* oldPool = dict.pool;
    // The arguments point into the pool that this call replaces. It needs two texts of 600000
    // bytes, more than the spare room left, so they must be read before the old pool is released.
    ASSERT_NE(dict.AddEntryA(dict.entries[0].chi, dict.entries[0].chi, dict.entries[1].remark), nullptr);
    ASSERT_NE(dict.pool, oldPool);
    const StringDictEntry* copied = dict.FindEntryA(longChi.c_str());
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(copied->chi), longChi);
    EXPECT_STREQ(copied->remark, "remark two");

    const uint32_t two = dict.FindIndexA("two");
    for (int (TVHStringDict::*setter)(uint32_t, const char*) :
         {&TVHStringDict::SetEngA, &TVHStringDict::SetChiA, &TVHStringDict::SetRemarkA}) {
        // Emptying the text first makes sure the filler is appended. In a later round the previous
        // filler could be longer than the new one, which would then be written in place.
        ASSERT_EQ(dict.SetChiA(two, ""), 1);  // in place
        const std::string filler(dict.poolCapacity - dict.poolUsed - 5, 'f');
        oldPool = dict.pool;
        ASSERT_EQ(dict.SetChiA(two, filler.c_str()), 1);
        ASSERT_EQ(dict.pool, oldPool);  // appended right up to the end
        ASSERT_EQ(dict.poolUsed, dict.poolCapacity - 1);
        // The index is looked up by key, since the setter below works on the entry whose key is
        // longChi.
        const uint32_t longest = dict.FindIndexA(longChi.c_str());
        // The text passed in lies at the very end of the full pool, so this call must grow the
        // pool and copy from the old one.
        ASSERT_EQ((dict.*setter)(longest, dict.entries[two].chi), 1);
        ASSERT_NE(dict.pool, oldPool);
        const StringDictEntry& e = dict.entries[longest];
        const char* text = setter == &TVHStringDict::SetEngA ? e.eng
                           : setter == &TVHStringDict::SetChiA ? e.chi : e.remark;
        EXPECT_EQ(std::string(text), filler);
        // SetEngA replaced the key that the next round searches for, so it is put back. The
        // shorter key fits in place.
        if (setter == &TVHStringDict::SetEngA) {
            ASSERT_EQ(dict.SetEngA(longest, longChi.c_str()), 1);
        }
    }
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

TEST(DictEdit, AllocationFailureLeavesTheObjectUnchanged) {
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("a", "A", "ra"), nullptr);
    ASSERT_NE(dict.AddEntryA("b", "B", "rb"), nullptr);
    char out[8];
    ASSERT_EQ(dict.MatchNextA(" ", out, sizeof(out)), 1);  // a match under way on entry 0

    const std::string big(dict.poolCapacity, 'x');
    {
        // The pool grows and the table does not: one allocation beyond the
        // key search's none. Fail each allocation AddEntryA makes in turn.
        for (uint64_t k = 1;; ++k) {
            // The snapshot is taken before the fault is armed, so that its own allocations are
            // neither counted nor made to fail.
            const Snapshot before(dict);
            korvex::testsupport::AllocationFault fault(k);
            // AddEntryA reports a failed allocation with a null pointer, whereas the setters and
            // InsertBlankEntry throw std::bad_alloc.
            StringDictEntry* added = dict.AddEntryA(big.c_str(), "", "");
            const bool fired = fault.Fired();
            // The fault must be off before the comparison and the assertions, which may allocate
            // themselves.
            fault.Disarm();
            // The call made fewer than k allocations, so each of them has been tried and the entry
            // must now exist.
            if (!fired) {
                ASSERT_NE(added, nullptr);
                break;
            }
            EXPECT_EQ(added, nullptr) << k;
            EXPECT_EQ(before.Changes(dict), "");
        }
    }

    // Pool and table both due: failing the table's allocation must not leave
    // the new pool behind.
    TVHStringDict both;
    // The dictionary is still empty, with pool and table both at capacity 0. One addition
    // therefore needs two allocations, and k goes through both.
    const std::string huge(kAddStep, 'y');
    {
        const Snapshot before(both);
        for (uint64_t k = 1; k <= 2; ++k) {
            korvex::testsupport::AllocationFault fault(k);
            EXPECT_EQ(both.AddEntryA(huge.c_str(), "", ""), nullptr) << k;
            EXPECT_TRUE(fault.Fired());
            fault.Disarm();
            EXPECT_EQ(before.Changes(both), "");
        }
    }

    for (int (TVHStringDict::*setter)(uint32_t, const char*) :
         {&TVHStringDict::SetEngA, &TVHStringDict::SetChiA, &TVHStringDict::SetRemarkA}) {
        // As long as the whole pool, so the text cannot fit and each setter has to allocate.
        const std::string text(dict.poolCapacity, 's');
        const Snapshot before(dict);
        korvex::testsupport::AllocationFault fault(1);
        EXPECT_THROW((dict.*setter)(0, text.c_str()), std::bad_alloc);
        fault.Disarm();
        EXPECT_EQ(before.Changes(dict), "");
    }

    while (dict.count + 2 < dict.entryCapacity) dict.InsertBlankEntry(dict.count);
    // The table now stands just before its growth point, so the next insertion must allocate.
    const Snapshot before(dict);
    {
        korvex::testsupport::AllocationFault fault(1);
        EXPECT_THROW(dict.InsertBlankEntry(0), std::bad_alloc);
    }
    EXPECT_EQ(before.Changes(dict), "");
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
}

TEST(DictEdit, CapacitiesBeyond32BitsAreAllocationFailures) {
    // The pool and table sizes below cannot be reached in a test; the fields
    // are set to where they would stand. No growth may wrap around 32 bits:
    // each is refused before anything is allocated or copied.
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("a", "A", "ra"), nullptr);
    const uint32_t realCapacity = dict.poolCapacity;
    const uint32_t realUsed = dict.poolUsed;
    const uint32_t realCount = dict.count;
    const uint32_t realEntryCapacity = dict.entryCapacity;

    // Adding 16 bytes and the 1 MiB step gives 0x100000010, which 32 bits would cut down to 0x10.
    // With only 10 bytes free the growth is due.
    dict.poolCapacity = 0xFFF00000u;
    dict.poolUsed = 0xFFF00000u - 10;
    {
        const Snapshot before(dict);
        EXPECT_EQ(dict.AddEntryA("b", "B", "rb"), nullptr);  // needs + 1 MiB
        EXPECT_EQ(before.Changes(dict), "");
    }
    // Twice this value is 0x100000000, so a 32-bit doubling would come out as 0.
    dict.poolCapacity = 0x80000000u;
    dict.poolUsed = 0x80000000u;
    {
        const Snapshot before(dict);
        EXPECT_THROW(dict.SetEngA(0, "longer"), std::bad_alloc);  // doubles
        EXPECT_EQ(before.Changes(dict), "");
    }
    // Too close to the limit for the 1 MiB step of the other two setters.
    dict.poolCapacity = 0xFFFFFFF0u;
    dict.poolUsed = 0xFFFFFFF0u;
    {
        const Snapshot before(dict);
        EXPECT_THROW(dict.SetChiA(0, "longer"), std::bad_alloc);
        EXPECT_THROW(dict.SetRemarkA(0, "longer"), std::bad_alloc);
        EXPECT_EQ(before.Changes(dict), "");
    }
    // The real values have to be back before anything walks the pool by them; the made-up sizes
    // describe memory that does not exist.
    dict.poolCapacity = realCapacity;
    dict.poolUsed = realUsed;

    // 178,956,971 records of 24 bytes do not fit in 32 bits.
    dict.entryCapacity = 178956971u - kTableStep;
    // This count makes the table's growth due. The grown table would take 178,956,971 * 24 =
    // 4,294,967,304 bytes, 8 more than 32 bits can count.
    dict.count = dict.entryCapacity - 2;
    {
        const Snapshot before(dict, false);
        EXPECT_THROW(dict.InsertBlankEntry(0), std::bad_alloc);
        EXPECT_EQ(before.Changes(dict), "");
    }
    {
        dict.poolUsed = dict.poolCapacity;  // and the pool due as well
        const Snapshot before(dict, false);
        EXPECT_EQ(dict.AddEntryA("b", "B", "rb"), nullptr);
        EXPECT_EQ(before.Changes(dict), "");
    }
    // Restored before the invariants are checked, since that check relies on the counts describing
    // real memory.
    dict.poolUsed = realUsed;
    dict.count = realCount;
    dict.entryCapacity = realEntryCapacity;
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

// ---------------------------------------------------------------------------
// Model check: random edits against a sorted map and the pool arithmetic.

struct ModelTexts {
    std::string chi, remark;
};

// The reference: keys in CompareKeys order (std::string compares bytes as
// unsigned, a proper prefix first), each with its two texts.
class SortedTable {
public:
    using Row = std::pair<std::string, ModelTexts>;

    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    std::vector<Row>::const_iterator begin() const { return rows_.begin(); }
    std::vector<Row>::const_iterator end() const { return rows_.end(); }
    // The row can be changed through this reference, but only its texts should be. A new key has
    // to go through Erase and Put, or the rows lose their order.
    Row& operator[](size_t index) { return rows_[index]; }

    // Index of the first row whose key is not below the given one, which is also where a new key
    // belongs. With rows "b" and "d", the rank of "c" is 1 and that of "e" is 2, the size.
    uint32_t Rank(const std::string& key) const {
        return static_cast<uint32_t>(
            std::lower_bound(rows_.begin(), rows_.end(), key, [](const Row& row, const std::string& k) {
                return row.first < k;
            }) - rows_.begin());
    }
    bool Has(const std::string& key) const {
        const uint32_t rank = Rank(key);
        return rank < rows_.size() && rows_[rank].first == key;
    }
    // A key occurs once: an existing row gets new texts, and otherwise the row is inserted at its
    // rank, which keeps the order without sorting.
    void Put(const std::string& key, const ModelTexts& texts) {
        const uint32_t rank = Rank(key);
        if (rank < rows_.size() && rows_[rank].first == key) {
            rows_[rank].second = texts;
        } else {
            rows_.insert(rows_.begin() + rank, Row(key, texts));
        }
    }
    void Erase(size_t index) { rows_.erase(rows_.begin() + static_cast<ptrdiff_t>(index)); }

private:
    std::vector<Row> rows_;
};

// Keeps a real dictionary beside a simple model of it. Each operation works out the sizes, growths
// and positions it expects, makes the real call and updates the model; CheckState then compares
// the two. Operations have to follow each dictionary change in the model, or the next comparison
// fails.
class EditModel {
public:
    explicit EditModel(uint32_t seed) : random_(seed) {}

    TVHStringDict dict;
    SortedTable table;
    // The sizes the dictionary should report. They start at 0, as in a new dictionary.
    uint32_t poolCapacity = 0, poolUsed = 0, poolDataSize = 0, entryCapacity = 0;
    // The exact pointers expected in the dictionary; kEmpty stands for no match under way.
    const char* matchKey = kEmpty;
    const char* matchText = kEmpty;
    // Counted so that the tests can insist that growth took place during a run.
    int poolGrowths = 0, tableGrowths = 0;
    // How often a new entry's text, and a replacing text, is a long one. Long
    // texts make the pool grow; replaced ones do so without adding live text
    // for the checks to walk.
    uint32_t longAddPercent = 2;
    uint32_t longReplacePercent = 30;

    // Gives 0 to bound - 1. The bound must not be 0, because the subtraction would wrap round to
    // the largest value.
    uint32_t Random(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }

    // A key without blanks at either end (inner blanks and high bytes allowed).
    std::string FreshKey() {
        static const char kAlphabet[] = "abcdefgh \x81\xA1\xFE";
        for (;;) {
            std::string key;
            const uint32_t length = 1 + Random(9);
            // The size of the array minus 1 leaves out the terminator, so no key contains a NUL.
            // The small alphabet makes common prefixes frequent.
            for (uint32_t i = 0; i < length; ++i) key += kAlphabet[Random(sizeof(kAlphabet) - 1)];
            if (key.front() == ' ' || key.back() == ' ') continue;
            // A key already present would make AddEntryA return the old entry instead of adding
            // one.
            if (!table.Has(key)) return key;
        }
    }

    std::string Text(uint32_t longPercent) {
        // Long texts have 30000 to 89999 bytes, short ones 0 to 23.
        const uint32_t length = Random(100) < longPercent ? 30000 + Random(60000) : Random(24);
        std::string text;
        // Bytes run from 1 to 255. A zero byte would end the text early, as it is passed on as a C
        // string.
        for (uint32_t i = 0; i < length; ++i) text += static_cast<char>(1 + Random(255));
        return text;
    }

    uint32_t Rank(const std::string& key) const {
        return table.Rank(key);
    }

    // A text of the dictionary itself, to pass back in: the edits must copy it
    // before any growth releases the pool that holds it.
    const char* OwnText(std::string* value) {
        // Needs at least one entry. The caller gets the pool pointer to pass on and a copy of the
        // text for the model.
        const StringDictEntry& e = dict.entries[Random(dict.count)];
        const char* text = Random(2) == 0 ? e.chi : e.remark;
        *value = text;
        return text;
    }

    void ExpectPoolGrowth(uint64_t newCapacity) {
        // The old capacity becomes the used size, because the next text starts there. This has to
        // happen before the capacity is overwritten below.
        poolUsed = poolCapacity;
        ASSERT_LE(newCapacity, 0xFFFFFFFFu);
        poolCapacity = static_cast<uint32_t>(newCapacity);
        matchKey = kEmpty;
        matchText = kEmpty;
        ++poolGrowths;
    }

    void AddNew() {
        const std::string key = FreshKey();
        const std::string lead(Random(3), ' ');
        const std::string trail(Random(3), ' ');
        const std::string eng = lead + key + trail;
        std::string chi = Text(longAddPercent), remark = Text(longAddPercent);
        const char* chiArg = chi.c_str();
        const char* remarkArg = remark.c_str();
        // A null argument stands for the English text as passed, so the model records eng, blanks
        // included. In the third case the Chinese text comes from the dictionary's own pool.
        switch (Random(6)) {
            case 0: chiArg = nullptr; chi = eng; break;
            case 1: remarkArg = nullptr; remark = eng; break;
            case 2: if (dict.count > 0) chiArg = OwnText(&chi); break;
            default: break;
        }
        // The room asked for counts the blanks on both sides, though the trailing ones are not
        // kept as used space.
        const uint64_t block = eng.size() + chi.size() + remark.size() + 12;
        if (poolUsed + block >= poolCapacity) ExpectPoolGrowth(poolCapacity + block + kAddStep);
        // Widened to 64 bits so that adding 2 cannot wrap.
        if (uint64_t(dict.count) + 2 >= entryCapacity) {
            entryCapacity += kTableStep;
            ++tableGrowths;
        }
        // Computed after the growth above, which may have moved the used size to the old capacity.
        const uint32_t keyAt = poolUsed + static_cast<uint32_t>(lead.size());
        const uint32_t rank = Rank(key);

        StringDictEntry* entry = dict.AddEntryA(eng.c_str(), chiArg, remarkArg);
        ASSERT_EQ(entry, &dict.entries[rank]);
        table.Put(key, {chi, remark});
        EXPECT_EQ(OffsetOf(dict, entry->eng), keyAt);
        EXPECT_EQ(entry->chi, entry->eng + key.size() + 4);
        EXPECT_EQ(entry->remark, entry->chi + chi.size() + 4);
        // Counted from the key, so trailing blanks drop out. With 1 leading blank, a 3-byte key, 2
        // trailing blanks, a 2-byte Chinese text and no remark, 20 bytes were asked for but 18 are
        // used.
        poolUsed = keyAt + static_cast<uint32_t>(key.size() + chi.size() + remark.size() + 12);
        poolDataSize = poolUsed;
    }

    void AddExisting() {
        if (table.empty()) return;
        const std::string key = table[Random(static_cast<uint32_t>(table.size()))].first;
        const std::string eng = std::string(Random(3), ' ') + key + std::string(Random(3), ' ');
        const std::string chi = Text(longAddPercent);
        const uint64_t block = eng.size() * 2 + chi.size() + 12;  // remark null: the English text
        // Room is made before the key is found to exist, so even this call can grow the pool or
        // the table. The used size then moves to the old capacity, while poolDataSize stays, as no
        // text is stored.
        if (poolUsed + block >= poolCapacity) ExpectPoolGrowth(poolCapacity + block + kAddStep);
        if (uint64_t(dict.count) + 2 >= entryCapacity) {
            entryCapacity += kTableStep;
            ++tableGrowths;
        }
        EXPECT_EQ(dict.AddEntryA(eng.c_str(), chi.c_str(), nullptr), &dict.entries[Rank(key)]);
    }

    // A blank entry at the key's place, then its three texts set one by one;
    // the order holds again once the key is in.
    void InsertAndFill() {
        const std::string key = FreshKey();
        const uint32_t rank = Rank(key);
        // If the key belongs at the end, half of the calls pass an index at or beyond the count,
        // which must append just the same.
        const uint32_t position = rank == dict.count && Random(2) == 0 ? dict.count + Random(5) : rank;
        if (uint64_t(dict.count) + 2 >= entryCapacity) {
            entryCapacity += kTableStep;
            ++tableGrowths;
        }
        ASSERT_EQ(dict.InsertBlankEntry(position), dict.count);
        ASSERT_EQ(dict.entries[rank].eng, kEmpty);
        // The model already has the key while the dictionary's entry is still blank, so the check
        // that follows compares sizes and not rows.
        table.Put(key, {"", ""});
        CheckState(false);
        // A fatal assertion leaves only the function it stands in, so the failure has to be looked
        // for here before going on.
        if (::testing::Test::HasFatalFailure()) return;
        // The key goes in first, as it restores the order that the rows of the model already have.
        Set(&TVHStringDict::SetEngA, rank, key, nullptr);
        Set(&TVHStringDict::SetChiA, rank, Text(longAddPercent), nullptr);
        Set(&TVHStringDict::SetRemarkA, rank, Text(longAddPercent), nullptr);
    }

    // Calls a setter for entry `index` with `value` (passed from `own` when not
    // null) and follows it in the model.
    void Set(int (TVHStringDict::*setter)(uint32_t, const char*), uint32_t index, const std::string& value,
             const char* own) {
        // Follows the rule that an index past the end means the last entry. The dictionary must
        // not be empty here, or count - 1 would wrap.
        const uint32_t target = std::min(index, dict.count - 1);
        StringDictEntry& e = dict.entries[target];
        const bool eng = setter == &TVHStringDict::SetEngA;
        const bool chi = setter == &TVHStringDict::SetChiA;
        // Pointer and length are taken before the call, as the setter overwrites both and the
        // length decides between replacing and appending.
        char* const before = eng ? e.eng : chi ? e.chi : e.remark;
        const uint32_t length = eng ? e.engLen : chi ? e.chiLen : e.remarkLen;
        const uint64_t n = value.size();

        bool inPlace = n < length;
        uint32_t appendAt = 0;
        if (!inPlace) {
            if (poolUsed + n + 4 >= poolCapacity) {
                ExpectPoolGrowth(eng ? 2 * uint64_t(poolCapacity) + n + 4 : poolCapacity + n + kSetStep);
            }
            // Read after a possible growth, which moves the append position to the old capacity.
            appendAt = poolUsed;
            poolUsed += static_cast<uint32_t>(n + 4);
            poolDataSize = poolUsed;
        }
        // An empty value is passed as null in about half of the cases, since both forms must have
        // the same effect.
        const char* argument = own != nullptr ? own : (value.empty() && Random(2) == 0 ? nullptr : value.c_str());
        ASSERT_EQ((dict.*setter)(index, argument), 1);

        char* const after = eng ? e.eng : chi ? e.chi : e.remark;
        if (inPlace) {
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(OffsetOf(dict, after), appendAt);
        }
        if (eng) {
            // The texts are copied before the row is erased. The row then returns under its new
            // key, and the caller must have chosen a key that falls in the same place.
            const ModelTexts texts = table[target].second;
            table.Erase(target);
            table.Put(value, texts);
        } else if (chi) {
            table[target].second.chi = value;
        } else {
            table[target].second.remark = value;
        }
    }

    // SetEngA with a key that keeps the order: the same key (appended), a
    // shorter prefix of it (in place) or a fresh key that falls in its place.
    void ReplaceKey() {
        if (table.empty()) return;
        const uint32_t index = Random(dict.count);
        const std::string current = table[index].first;
        std::vector<std::string> candidates;
        // The proper prefixes are shorter than the key and so go in place, unless they would break
        // the order or are taken.
        for (size_t n = 1; n < current.size(); ++n) candidates.push_back(current.substr(0, n));
        for (int i = 0; i < 4; ++i) candidates.push_back(FreshKey());
        // If no candidate fits, the same key is set again. Its length is equal, so it is appended.
        std::string chosen = current;
        for (const std::string& candidate : candidates) {
            if (candidate.back() == ' ' || table.Has(candidate)) continue;
            // A candidate must lie strictly between its neighbours. With "ab" and "ad" around
            // "acf", the prefix "a" is rejected and "ac" is accepted.
            const bool afterPrevious = index == 0 || table[index - 1].first < candidate;
            const bool beforeNext = index + 1 == table.size() || candidate < table[index + 1].first;
            if (afterPrevious && beforeNext) {
                chosen = candidate;
                // Stopping by chance lets later candidates be chosen too, not just the first that
                // fits.
                if (Random(2) == 0) break;
            }
        }
        Set(&TVHStringDict::SetEngA, index, chosen, nullptr);
    }

    void ReplaceText() {
        if (table.empty()) return;
        const auto setter = Random(2) == 0 ? &TVHStringDict::SetChiA : &TVHStringDict::SetRemarkA;
        // Sometimes past the end: the last entry takes it.
        const uint32_t index = Random(8) == 0 ? dict.count + Random(3) : Random(dict.count);
        switch (Random(4)) {
            case 0: {
                std::string value;
                const char* own = OwnText(&value);
                // Both are passed: the pointer is what the setter receives, the copy is what the
                // model stores once the pool may have moved.
                Set(setter, index, value, own);
                break;
            }
            case 1: Set(setter, index, "", nullptr); break;
            default: Set(setter, index, Text(longReplacePercent), nullptr); break;
        }
    }

    void Lookup() {
        if (!table.empty() && Random(2) == 0) {
            const uint32_t rank = Random(static_cast<uint32_t>(table.size()));
            // The added blanks must not affect the search.
            const std::string sought = std::string(Random(3), ' ') + table[rank].first + std::string(Random(3), ' ');
            EXPECT_EQ(dict.FindEntryA(sought.c_str()), &dict.entries[rank]);
            EXPECT_EQ(dict.FindIndexA(sought.c_str()), rank);
        } else {
            const std::string absent = FreshKey();
            EXPECT_EQ(dict.FindEntryA(absent.c_str()), nullptr);
            // For an absent key FindIndexA gives the place where it would be inserted, while
            // FindEntryA gives null.
            EXPECT_EQ(dict.FindIndexA(absent.c_str()), Rank(absent));
        }
    }

    // Starts a match on a key's first byte; later growth must end it.
    void StartMatch() {
        if (matchKey != kEmpty) return;  // a piece now would continue that match
        for (const auto& [key, texts] : table) {
            // Keys of one byte, or with a blank as second byte, are passed over when choosing the
            // byte to start with.
            if (key.size() < 2 || key[1] == ' ' || key[0] == ' ') continue;
            char out[8];
            const std::string first = key.substr(0, 1);
            const int result = dict.MatchNextA(first.c_str(), out, sizeof(out));
            // Another key may begin with the same byte and sort first.
            const StringDictEntry& e = dict.entries[Rank(first) + (table.Has(first) ? 1 : 0)];
            // If the byte is itself a key, the match is complete at once: the result is 0 and no
            // state remains.
            if (table.Has(first)) {
                EXPECT_EQ(result, 0);
                matchKey = matchText = kEmpty;
            } else {
                ASSERT_EQ(result, 1);
                // The expected pointer skips the matched byte and then any blanks. The entry that
                // sorts first may have them even though the chosen key does not: with "a b" and
                // "ac", the match goes on at "b".
                matchKey = e.eng + 1;
                while (*matchKey == ' ') ++matchKey;
                matchText = e.chi + korvex::stringdict::GbkPieceLength(e.chi, 1);
            }
            return;
        }
    }

    void Step() {
        // In percent: 45 new entries, 7 existing keys, 6 blank insertions, 8 key changes, 18 text
        // changes, 12 lookups and 4 match starts.
        const uint32_t choice = Random(100);
        if (choice < 45) {
            AddNew();
        } else if (choice < 52) {
            AddExisting();
        } else if (choice < 58) {
            InsertAndFill();
        } else if (choice < 66) {
            ReplaceKey();
        } else if (choice < 84) {
            ReplaceText();
        } else if (choice < 96) {
            Lookup();
        } else {
            StartMatch();
        }
    }

    void CheckState(bool ordered) {
        ASSERT_EQ(korvex::dictcheck::CheckInvariants(dict, {ordered, true}), "");
        ASSERT_EQ(dict.count, table.size());
        EXPECT_EQ(dict.entryCapacity, entryCapacity);
        EXPECT_EQ(dict.poolCapacity, poolCapacity);
        EXPECT_EQ(dict.poolUsed, poolUsed);
        EXPECT_EQ(dict.poolDataSize, poolDataSize);
        EXPECT_EQ(dict.GetPoolDataSize(), poolDataSize);
        // These two compare addresses, not characters, so a pointer left in a released pool is
        // noticed even if the texts would look alike.
        EXPECT_EQ(dict.matchKey, matchKey);
        EXPECT_EQ(dict.matchText, matchText);
        // While a blank entry waits for its key, the rows of the two sides do not correspond, so
        // the comparison ends here.
        if (!ordered) return;
        uint32_t i = 0;
        for (const auto& [key, texts] : table) {
            const StringDictEntry& e = dict.entries[i];
            ASSERT_TRUE(e.engLen == key.size() && std::memcmp(e.eng, key.data(), key.size()) == 0) << "entry " << i;
            ASSERT_TRUE(e.chiLen == texts.chi.size() && std::memcmp(e.chi, texts.chi.data(), e.chiLen) == 0)
                << "entry " << i;
            ASSERT_TRUE(e.remarkLen == texts.remark.size() &&
                        std::memcmp(e.remark, texts.remark.data(), e.remarkLen) == 0)
                << "entry " << i;
            ++i;
        }
    }

    // What the dictionary saves loads back as the same entries.
    void SaveAndReload() {
        const std::string file = saveDir_.File("model-" + std::to_string(saves_++) + ".txt");
        ASSERT_GT(dict.SaveToTXTFileA(file.c_str()), 0);
        TVHStringDict loaded;
        ASSERT_EQ(loaded.LoadFromTXTFileA(file.c_str()), dict.count);
        // Compares the entries' contents; the loaded pool may be laid out differently.
        ASSERT_TRUE(korvex::dictcheck::Entries(loaded) == korvex::dictcheck::Entries(dict));
        std::filesystem::remove(file);
    }

    // No two texts share a byte: an append that landed on live text would.
    void CheckTextsApart() {
        std::vector<std::pair<const char*, const char*>> spans;
        for (uint32_t i = 0; i < dict.count; ++i) {
            const StringDictEntry& e = dict.entries[i];
            const std::pair<const char*, uint32_t> texts[3] = {{e.eng, e.engLen}, {e.chi, e.chiLen},
                                                               {e.remark, e.remarkLen}};
            for (const auto& [text, length] : texts) {
                // The constant empty string is shared by many entries on purpose and is left out.
                // Each span includes the terminator.
                if (text != kEmpty) spans.emplace_back(text, text + length + 1);
            }
        }
        std::sort(spans.begin(), spans.end());
        // Once sorted by start, it is enough to compare neighbours. Spans may touch but not
        // overlap.
        for (size_t i = 1; i < spans.size(); ++i) ASSERT_LE(spans[i - 1].second, spans[i].first);
    }

private:
    std::mt19937 random_;
    korvex::testsupport::TempDir saveDir_;
    int saves_ = 0;
};

void RunModel(EditModel& model, int steps) {
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        model.Step();
        // Stops at the first failure: once model and dictionary differ, later steps would only
        // repeat the same fault.
        if (::testing::Test::HasFailure()) return;
        model.CheckState(true);
        // The overlap check sorts all texts and the reload writes a file, so they run only every
        // 16 and every 250 steps, and once more at the end.
        if (step % 16 == 0) model.CheckTextsApart();
        if (step % 250 == 0) model.SaveAndReload();
        if (::testing::Test::HasFailure()) return;
    }
    model.CheckTextsApart();
    model.SaveAndReload();
}

TEST(DictEditModel, RandomEditsAcrossPoolGrowth) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        EditModel model(seed);
        model.CheckState(true);
        RunModel(model, 1500);
        // Makes sure the seed really led through several growths; otherwise the run would not have
        // tested them.
        EXPECT_GE(model.poolGrowths, 4);
    }
}

TEST(DictEditModel, RandomEditsAcrossTableGrowth) {
    EditModel model(7);
    // Without long texts the pool grows slowly, and reaching the table's growth point stays cheap.
    model.longAddPercent = 0;
    model.longReplacePercent = 0;
    // Close to the table's first growth point without checks at every step,
    // then checked step by step through the growth.
    while (model.dict.count < 9800) {
        model.AddNew();
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    model.CheckState(true);
    model.CheckTextsApart();
    // Long replacements are switched on for the checked part, so pool growth mixes with table
    // growth.
    model.longReplacePercent = 20;
    RunModel(model, 900);
    // The first growth is the initial allocation from capacity 0. The second comes when an entry
    // is added to a table of 9998.
    EXPECT_GE(model.tableGrowths, 2);
    EXPECT_GE(model.poolGrowths, 2);
}

}  // namespace
