// LoadFromImageFileA on arbitrary bytes written to a file, into a dictionary
// that already holds entries.
//
// Checked against the image rules read independently here: a file that breaks
// them is refused with no table and no pool left; one that keeps them loads
// entry for entry (texts where the records say, lengths as stored, the text
// area then zeros in the pool), passes the invariant check, and survives a
// save, lookups, prefix matching and an addition that grows it.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/TVHStringDict.h>

namespace {

using korvex::fuzzsupport::Fail;
using korvex::stringdict::kImageHeaderBytes;
using korvex::stringdict::kImageMarker;
using korvex::stringdict::kImageRecordBytes;

// Loaded first, so that every load replaces something.
const char kPrevious[] =
    "\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\nprevious\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\none\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n";

uint32_t Le32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The rules a loadable image keeps: its marker, room for N records, and each
// text's stated length ending on a NUL inside the text area or exactly at its
// end (where the pool's zero bytes follow).
bool Loadable(const uint8_t* data, size_t size) {
    if (size < kImageHeaderBytes || Le32(data) != kImageMarker) return false;
    const uint64_t records = Le32(data + 4);
    if (size < kImageHeaderBytes + kImageRecordBytes * records) return false;
    const uint8_t* area = data + kImageHeaderBytes + kImageRecordBytes * records;
    const uint64_t areaSize = size - kImageHeaderBytes - kImageRecordBytes * records;
    for (uint64_t i = 0; i < records; ++i) {
        const uint8_t* record = data + kImageHeaderBytes + kImageRecordBytes * i;
        for (int t = 0; t < 3; ++t) {
            const uint64_t end = uint64_t{Le32(record + 4 * t)} + Le32(record + 12 + 4 * t);
            if (end > areaSize) return false;
            if (end < areaSize && area[end] != 0) return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvex::fuzzsupport::ScratchDir scratch("image-load");
    static const std::string image = scratch.File("dict.img");
    static const std::string saved = scratch.File("saved.txt");

    korvex::fuzzsupport::WriteWholeFile(image, data, size);
    korvex::dictcheck::Options options;
    options.lengthsExact = false;

    TVHStringDict dict;
    if (dict.LoadFromTXTBufferA(kPrevious) != 1) Fail("setting up the previous entry");
    const uint32_t previousDataSize = dict.GetPoolDataSize();

    const uint32_t loaded = dict.LoadFromImageFileA(image.c_str());
    korvex::fuzzsupport::CheckDict(dict, options, "after the load");
    if (image != dict.path) Fail("path does not hold the image's name");
    if (dict.matchKey[0] != '\0' || dict.matchText[0] != '\0') Fail("match cursors not idle after a load");

    if (!Loadable(data, size)) {
        if (loaded != 0 || dict.pool != nullptr || dict.entries != nullptr || dict.entryBlock != nullptr ||
            dict.count != 0 || dict.entryCapacity != 0 || dict.poolCapacity != 0 || dict.poolUsed != 0) {
            Fail("a file that breaks the rules was not refused cleanly");
        }
        if (dict.GetPoolDataSize() != previousDataSize) Fail("a refused load changed poolDataSize");
        return 0;
    }

    const uint32_t records = Le32(data + 4);
    const size_t areaSize = size - kImageHeaderBytes - kImageRecordBytes * size_t{records};
    if (loaded != records || dict.count != records || dict.entryCapacity != records) Fail("wrong entry count");
    if (dict.pool == nullptr || dict.poolCapacity != size || dict.poolUsed != size || dict.GetPoolDataSize() != size) {
        Fail("pool sizes are not the file's size");
    }
    const uint8_t* const area = data + kImageHeaderBytes + kImageRecordBytes * size_t{records};
    if (std::memcmp(dict.pool, area, areaSize) != 0) Fail("pool differs from the text area");
    for (size_t i = areaSize; i < size + 4; ++i) {
        if (dict.pool[i] != '\0') Fail("pool not zero after the text area");
    }
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* record = data + kImageHeaderBytes + kImageRecordBytes * size_t{i};
        const StringDictEntry& entry = dict.entries[i];
        if (entry.eng != dict.pool + Le32(record) || entry.chi != dict.pool + Le32(record + 4) ||
            entry.remark != dict.pool + Le32(record + 8) || entry.engLen != Le32(record + 12) ||
            entry.chiLen != Le32(record + 16) || entry.remarkLen != Le32(record + 20)) {
            Fail("entry " + std::to_string(i) + " is not as its record says");
        }
    }

    // Lookups, matching and a save on whatever order the file had.
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry* found = dict.FindEntryA(dict.entries[i].eng);
        if (found != nullptr && (found < dict.entries || found >= dict.entries + dict.count)) {
            Fail("FindEntryA pointed outside the table");
        }
        if (dict.FindIndexA(dict.entries[i].eng) > dict.count) Fail("FindIndexA beyond count");
        dict.FindEntryByCode(Le32(data + kImageHeaderBytes + kImageRecordBytes * size_t{i}));
    }
    if (dict.count > 0) {
        const std::string key = dict.entries[0].eng;
        const size_t half = key.size() / 2;
        for (uint32_t outputSize : {1u, 3u, 4096u}) {
            std::vector<char> output(outputSize, '#');
            for (const std::string& piece : {key.substr(0, half), key.substr(half)}) {
                const int result = dict.MatchNextA(piece.c_str(), output.data(), outputSize);
                if (result < 0 || result > 2) Fail("MatchNextA result out of range");
                if (result == 0 && output[0] != '#') Fail("MatchNextA wrote its output with result 0");
                if (result != 0 && std::memchr(output.data(), '\0', outputSize) == nullptr) Fail("output unterminated");
                korvex::fuzzsupport::CheckDict(dict, options, "after MatchNextA");
                output.assign(outputSize, '#');
            }
        }
    }
    ::unlink(saved.c_str());
    const int32_t written = dict.SaveToTXTFileA(saved.c_str());
    if (written < 0 || static_cast<size_t>(written) != korvex::fuzzsupport::ReadWholeFile(saved).size()) {
        Fail("save result is not the bytes written");
    }

    // The first insertion grows the table, the first appended text the pool
    // (SetEngA's doubling: AddEntryA's 1 MiB step would dominate the run).
    // The table's step of 10000 records still costs more than all the rest,
    // so only one input in eight goes on to it.
    if (size % 8 != 0) return 0;
    const std::vector<korvex::dictcheck::EntryTexts> before = korvex::dictcheck::Entries(dict);
    if (dict.InsertBlankEntry(records) != records + 1 || dict.entryCapacity <= records) Fail("the table did not grow");
    if (dict.SetEngA(records, "~ appended after the load") != 1 || dict.poolCapacity <= size) {
        Fail("the pool did not grow");
    }
    korvex::fuzzsupport::CheckDict(dict, options, "after growing");
    std::vector<korvex::dictcheck::EntryTexts> after = korvex::dictcheck::Entries(dict);
    after.pop_back();
    if (after != before) Fail("growth changed a loaded entry");
    return 0;
}
