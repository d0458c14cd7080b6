// LoadFromTXTBufferA on arbitrary bytes (up to the first NUL), into a
// dictionary that already holds entries.
//
// Checked: every invariant after the load, whatever its result; an empty text
// keeps the previous entries; a successful load then survives lookups, and,
// when no text holds a keyword ("zarvo_res_"), a save followed by a load of
// the saved file gives the same entries in the same order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include <korvex/stringdict/TVHStringDict.h>

namespace {

using korvex::fuzzsupport::Fail;

// Loaded first, so that every load replaces something. (AddEntryA would
// cost a 1 MiB pool per run.)
const char kPrevious[] =
    "\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\nprevious\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\none\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n"
    "\r\nzarvo_res_No.00000001\r\nzarvo_res_ENG_Start\r\ntwo\r\nzarvo_res_ENG_End\r\n"
    "zarvo_res_CHI_Start\r\ntwo\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\ntwo\r\nzarvo_res_Remark00_End\r\n";

bool HoldsKeyword(const std::vector<korvex::dictcheck::EntryTexts>& entries) {
    for (const korvex::dictcheck::EntryTexts& entry : entries) {
        for (const std::string* text : {&entry.eng, &entry.chi, &entry.remark}) {
            if (text->find("zarvo_res_") != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvex::fuzzsupport::ScratchDir scratch("text-load");
    static const std::string saved = scratch.File("saved.txt");

    const std::string text(reinterpret_cast<const char*>(data), size);  // c_str() ends at the first NUL
    const korvex::dictcheck::Options options;

    TVHStringDict dict;
    if (dict.LoadFromTXTBufferA(kPrevious) != 2) Fail("setting up the previous entries");
    const std::vector<korvex::dictcheck::EntryTexts> previous = korvex::dictcheck::Entries(dict);

    const uint32_t loaded = dict.LoadFromTXTBufferA(text.c_str());
    korvex::fuzzsupport::CheckDict(dict, options, "after the load");
    if (dict.path[0] != '\0') Fail("a load from memory left a path");

    const size_t length = std::strlen(text.c_str());
    if (length == 0) {
        if (loaded != 0 || korvex::dictcheck::Entries(dict) != previous || dict.GetPoolDataSize() != 0) {
            Fail("an empty text changed the previous entries");
        }
        return 0;
    }
    if (dict.GetPoolDataSize() != length) Fail("poolDataSize is not the text's length");
    if (std::memcmp(text.data(), data, size) != 0) Fail("the loader changed its input");
    if (loaded == 0) return 0;
    if (dict.count != loaded) Fail("count differs from the result");
    if (dict.matchKey[0] != '\0' || dict.matchText[0] != '\0') Fail("match cursors not idle after a load");

    // Lookups on a table in file order: anything found must be in the table.
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry* found = dict.FindEntryA(dict.entries[i].eng);
        if (found != nullptr && (found < dict.entries || found >= dict.entries + dict.count)) {
            Fail("FindEntryA pointed outside the table");
        }
        const uint32_t index = dict.FindIndexA(dict.entries[i].eng);
        if (index > dict.count) Fail("FindIndexA beyond count");
    }

    const std::vector<korvex::dictcheck::EntryTexts> entries = korvex::dictcheck::Entries(dict);
    if (HoldsKeyword(entries)) return 0;

    ::unlink(saved.c_str());
    const int32_t written = dict.SaveToTXTFileA(saved.c_str());
    const std::string file = korvex::fuzzsupport::ReadWholeFile(saved);
    if (written < 0 || static_cast<size_t>(written) != file.size()) Fail("save result is not the bytes written");

    TVHStringDict reloaded;
    if (reloaded.LoadFromTXTFileA(saved.c_str()) != loaded) Fail("the saved file loads a different count");
    korvex::fuzzsupport::CheckDict(reloaded, options, "after reloading the saved file");
    if (korvex::dictcheck::Entries(reloaded) != entries) Fail("save and reload changed an entry");
    return 0;
}
