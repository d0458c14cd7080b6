// Texts handed to the edits that lie in the dictionary's own pool, at every
// position relative to poolUsed, where the edit starts writing: each edit
// must do exactly what it does with the same text from a separate buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/DictInvariants.h"

namespace {

// An entry with three empty texts (the setters append to it), one whose key
// is long enough to leave a stale copy across poolUsed, and one with long
// texts that the setters replace in place; then the end block.
const char kDictText[] =
    "\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\n\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\n\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n"
    "\r\nzarvo_res_No.00000001\r\nzarvo_res_ENG_Start\r\na stale key copy runs across poolUsed\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\nchi one\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\nremark one\r\n"
    "zarvo_res_Remark00_End\r\n"
    "\r\nzarvo_res_No.00000002\r\nzarvo_res_ENG_Start\r\npear tree\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\na long Chinese text\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n"
    "a long remark text\r\nzarvo_res_Remark00_End\r\n"
    "\r\n\r\n\r\nzarvo_res_All_End\r\n";
const char kStaleKey[] = "a stale key copy runs across poolUsed";

enum class State {
    // Just loaded: poolUsed is the capacity, the loader's CR LF NUL follows
    // the data, and every edit that appends grows the pool.
    kLoaded,
    // The repro: a text without records, so no table; pool "a\r\n".
    kNoRecord,
    // About 1 MiB of room. Re-adding a present key leaves its copy at
    // poolUsed; the short block added next covers only its start, so stale
    // bytes run from 3 bytes before the new poolUsed onwards.
    kRoom,
};

void Prepare(TVHStringDict& dict, State state) {
    if (state == State::kNoRecord) {
        ASSERT_EQ(dict.LoadFromTXTBufferA("a"), 0u);
        return;
    }
    ASSERT_EQ(dict.LoadFromTXTBufferA(kDictText), 3u);
    if (state == State::kRoom) {
        const uint32_t count = dict.count;
        ASSERT_NE(dict.AddEntryA(kStaleKey, nullptr, nullptr), nullptr);
        ASSERT_EQ(dict.count, count);
        ASSERT_NE(dict.AddEntryA("b", "", ""), nullptr);
        ASSERT_EQ(std::string(dict.pool + dict.poolUsed - 3), kStaleKey + 10);
    }
}

enum class Edit { kAddKeyOnly, kAddChiAndRemark, kSetEng, kSetChi, kSetRemark };

const char* EditName(Edit edit) {
    switch (edit) {
        case Edit::kAddKeyOnly: return "AddEntryA(text, null, null)";
        case Edit::kAddChiAndRemark: return "AddEntryA(\"new key\", text, text)";
        case Edit::kSetEng: return "SetEngA";
        case Edit::kSetChi: return "SetChiA";
        case Edit::kSetRemark: return "SetRemarkA";
    }
    return "";
}

bool IsSetter(Edit edit) {
    return edit != Edit::kAddKeyOnly && edit != Edit::kAddChiAndRemark;
}

using TextField = char* StringDictEntry::*;

TextField Field(Edit edit) {
    return edit == Edit::kSetEng ? &StringDictEntry::eng
           : edit == Edit::kSetChi ? &StringDictEntry::chi : &StringDictEntry::remark;
}

// The entry a setter replaces a text of: one with empty texts, so that the
// new text is appended, or the one with long texts, replaced in place.
uint32_t SetterTarget(const TVHStringDict& dict, bool inPlace) {
    return inPlace ? dict.count - 1 : 0;
}

// Runs the edit; its result is the index of the entry returned (-1 for
// null) or the setter's result.
int64_t Apply(TVHStringDict& dict, Edit edit, uint32_t target, const char* text) {
    switch (edit) {
        case Edit::kAddKeyOnly:
        case Edit::kAddChiAndRemark: {
            const StringDictEntry* entry = edit == Edit::kAddKeyOnly ? dict.AddEntryA(text, nullptr, nullptr)
                                                                     : dict.AddEntryA("new key", text, text);
            return entry == nullptr ? -1 : entry - dict.entries;
        }
        case Edit::kSetEng: return dict.SetEngA(target, text);
        case Edit::kSetChi: return dict.SetChiA(target, text);
        case Edit::kSetRemark: return dict.SetRemarkA(target, text);
    }
    return -2;
}

// Everything an edit decides: sizes, entries with their texts, lengths and
// places in the pool, and the pool's bytes.
struct Outcome {
    int64_t result = 0;
    uint32_t count = 0, entryCapacity = 0, poolCapacity = 0, poolUsed = 0, poolDataSize = 0;
    std::vector<korvex::dictcheck::EntryTexts> texts;
    std::vector<int64_t> places;  // each text's offset in the pool, -1 elsewhere
    std::vector<uint32_t> lengths;
    std::string pool;

    Outcome(const TVHStringDict& dict, int64_t result)
        : result(result), count(dict.count), entryCapacity(dict.entryCapacity), poolCapacity(dict.poolCapacity),
          poolUsed(dict.poolUsed), poolDataSize(dict.poolDataSize), texts(korvex::dictcheck::Entries(dict)),
          pool(dict.pool, dict.pool + dict.poolCapacity + 4) {
        for (uint32_t i = 0; i < dict.count; ++i) {
            const StringDictEntry& entry = dict.entries[i];
            for (const char* text : {entry.eng, entry.chi, entry.remark}) {
                const bool inPool = korvex::dictcheck::detail::InPool(dict, text, 1);
                places.push_back(inPool ? text - dict.pool : -1);
            }
            lengths.insert(lengths.end(), {entry.engLen, entry.chiLen, entry.remarkLen});
        }
    }
};

void ExpectSame(const Outcome& own, const Outcome& separate) {
    EXPECT_EQ(own.result, separate.result);
    EXPECT_EQ(own.count, separate.count);
    EXPECT_EQ(own.entryCapacity, separate.entryCapacity);
    EXPECT_EQ(own.poolCapacity, separate.poolCapacity);
    EXPECT_EQ(own.poolUsed, separate.poolUsed);
    EXPECT_EQ(own.poolDataSize, separate.poolDataSize);
    EXPECT_TRUE(own.texts == separate.texts);
    EXPECT_EQ(own.lengths, separate.lengths);
    EXPECT_EQ(own.places, separate.places);
    EXPECT_TRUE(own.pool == separate.pool) << "the pools' bytes differ";
}

struct PositionCase {
    const char* name;
    State state;
    bool grows;     // whether an edit that appends the text grows the pool
    bool inPlace;   // a setter case: the text lies inside the one it replaces
    // Where the text starts; `field` is the setter's field where it matters.
    const char* (*at)(const TVHStringDict& dict, TextField field);
};

const char* InData(const TVHStringDict& dict, TextField) {
    return dict.entries[dict.count - 1].chi + 2;
}
const char* AcrossDataEnd(const TVHStringDict& dict, TextField) {
    return dict.pool + dict.poolUsed - 4;
}
const char* PoolStart(const TVHStringDict& dict, TextField) {
    return dict.pool;
}
const char* AtPoolUsed(const TVHStringDict& dict, TextField) {
    return dict.pool + dict.poolUsed;
}
const char* AfterPoolUsed(const TVHStringDict& dict, TextField) {
    return dict.pool + dict.poolUsed + 1;
}
const char* AcrossPoolUsed(const TVHStringDict& dict, TextField) {
    return dict.pool + dict.poolUsed - 3;
}
const char* WellAfterPoolUsed(const TVHStringDict& dict, TextField) {
    return dict.pool + dict.poolUsed + 5;
}
const char* InsideReplacedText(const TVHStringDict& dict, TextField field) {
    return dict.entries[SetterTarget(dict, true)].*field + 1;
}

const PositionCase kPositions[] = {
    {"well before poolUsed (an entry's text)", State::kLoaded, true, false, InData},
    {"across poolUsed: the data's end and the loader's tail", State::kLoaded, true, false, AcrossDataEnd},
    {"at poolUsed: the loader's CR LF NUL after the data", State::kLoaded, true, false, AtPoolUsed},
    {"after poolUsed, inside the loader's tail", State::kLoaded, true, false, AfterPoolUsed},
    {"the repro: from the pool's start across poolUsed", State::kNoRecord, true, false, PoolStart},
    {"at poolUsed without a table: the loader's tail", State::kNoRecord, true, false, AtPoolUsed},
    {"well before poolUsed (an entry's text), room left", State::kRoom, false, false, InData},
    {"across poolUsed: a stale key copy, room left", State::kRoom, false, false, AcrossPoolUsed},
    {"at poolUsed: a stale key copy, room left", State::kRoom, false, false, AtPoolUsed},
    {"wholly after poolUsed: a stale key copy, room left", State::kRoom, false, false, WellAfterPoolUsed},
    {"inside the text it replaces, just loaded", State::kLoaded, false, true, InsideReplacedText},
    {"inside the text it replaces, room left", State::kRoom, false, true, InsideReplacedText},
};

TEST(DictPoolText, EveryPositionInThePoolActsAsASeparateBuffer) {
    for (const PositionCase& position : kPositions) {
        for (Edit edit : {Edit::kAddKeyOnly, Edit::kAddChiAndRemark, Edit::kSetEng, Edit::kSetChi, Edit::kSetRemark}) {
            // Setters on a table without entries do nothing; only a setter
            // replaces a text in place.
            if (IsSetter(edit) ? position.state == State::kNoRecord : position.inPlace) continue;
            SCOPED_TRACE(std::string(position.name) + ", " + EditName(edit));

            TVHStringDict own;
            TVHStringDict separate;
            Prepare(own, position.state);
            Prepare(separate, position.state);
            const uint32_t target = SetterTarget(own, position.inPlace);
            const char* const text = position.at(own, Field(edit));
            ASSERT_TRUE(korvex::dictcheck::detail::InPool(own, text, std::strlen(text) + 1));
            const std::string copy = text;

            const char* const poolBefore = own.pool;
            const int64_t ownResult = Apply(own, edit, target, text);
            EXPECT_EQ(own.pool != poolBefore, position.grows && !position.inPlace);
            const Outcome ownOutcome(own, ownResult);
            const int64_t separateResult = Apply(separate, edit, target, copy.c_str());
            ExpectSame(ownOutcome, Outcome(separate, separateResult));

            EXPECT_GE(ownResult, IsSetter(edit) ? 1 : 0);
            EXPECT_EQ(korvex::dictcheck::CheckInvariants(own), "");
        }
    }
}

// The repro, spelled out: every text of the new entry is "a\r\n".
TEST(DictPoolText, EntryMadeFromTheLoaderTailKeepsItsTexts) {
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA("a"), 0u);
    const StringDictEntry* entry = dict.AddEntryA(dict.pool, nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(korvex::dictcheck::Entries(dict), std::vector<korvex::dictcheck::EntryTexts>({{"a\r\n", "a\r\n", "a\r\n"}}));
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict, {true, true}), "");
}

}  // namespace
