// A byte string decoded into a sequence of edits, lookups, prefix matches,
// saves and loads on one dictionary. Texts come from the input or, on
// purpose, from the dictionary's own pool: an entry's text or a tail of it, or
// any position of [pool, pool + poolCapacity + 4), also at or past poolUsed
// where the edit writes (a loader's CR LF NUL, a stale copy), which an edit
// must read before it writes there or releases the pool.
//
// Checked after every step: every invariant (keys in order for as long as
// only AddEntryA has changed the table), what each call returned and did to
// the entry it names, and that MatchNextA writes its output only with a
// result of 1 or 2 and never past outputSize.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include <korvex/stringdict/TVHStringDict.h>

namespace {

using korvex::fuzzsupport::Fail;

class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t Word() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t{Byte()} << (8 * i);
        return value;
    }
    // Up to 31 bytes; a NUL among them ends the text early, as in C.
    std::string Bytes() {
        const size_t length = Byte() & 0x1F;
        std::string text;
        for (size_t i = 0; i < length && at_ < size_; ++i) text.push_back(static_cast<char>(data_[at_++]));
        return text;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A text argument: null, a text from the input, an entry's text or a text
// anywhere in the pool.
struct Text {
    const char* pointer = nullptr;
    std::string owned;
    std::string value;  // what the pointer held before the call
};

Text TakeText(Input& in, const TVHStringDict& dict, bool allowNull) {
    Text text;
    const uint8_t kind = in.Byte() % 8;
    if (kind == 0 && allowNull) return text;
    if (kind == 1 && dict.count > 0) {
        const StringDictEntry& entry = dict.entries[in.Byte() % dict.count];
        const char* fields[3] = {entry.eng, entry.chi, entry.remark};
        const char* source = fields[in.Byte() % 3];
        const size_t length = std::strlen(source);
        text.pointer = source + in.Byte() % (length + 1);
        text.value = text.pointer;
        return text;
    }
    if (kind == 2 && dict.pool != nullptr) {
        // Any byte a pool is sure to hold, where a NUL follows before its end.
        const size_t extent = size_t{dict.poolCapacity} + 4;
        const size_t at = in.Word() % extent;
        if (std::memchr(dict.pool + at, '\0', extent - at) != nullptr) {
            text.pointer = dict.pool + at;
            text.value = text.pointer;
            return text;
        }
    }
    text.owned = in.Bytes();
    text.pointer = text.owned.c_str();
    text.value = text.pointer;
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Whether the keys are strictly ascending without blanks around them, as
// AddEntryA keeps them; a load may cut a key short at a keyword line.
bool UsableOrder(const TVHStringDict& dict) {
    for (uint32_t i = 0; i < dict.count; ++i) {
        const std::string key = dict.entries[i].eng;
        if (Trimmed(key) != key) return false;
        if (i > 0 && std::strcmp(dict.entries[i - 1].eng, key.c_str()) >= 0) return false;
    }
    return true;
}

std::string Str(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static korvex::fuzzsupport::ScratchDir scratch("edit-match");
    static const std::string saved = scratch.File("saved.txt");

    Input in(data, size);
    TVHStringDict dict;
    bool ordered = true;  // the keys are as AddEntryA keeps them

    for (int step = 0; !in.Empty() && step < 2000; ++step) {
        const uint32_t countBefore = dict.count;
        switch (in.Byte() % 10) {
            case 0:
            case 1: {
                const bool nullKey = in.Byte() % 16 == 0;
                Text eng = TakeText(in, dict, false);
                Text chi = TakeText(in, dict, true);
                Text remark = TakeText(in, dict, true);
                StringDictEntry* entry = dict.AddEntryA(nullKey ? nullptr : eng.pointer, chi.pointer, remark.pointer);
                if (nullKey) {
                    if (entry != nullptr || dict.count != countBefore) Fail("AddEntryA with a null key added");
                    break;
                }
                if (entry == nullptr) Fail("AddEntryA failed on a small dictionary");
                if (entry < dict.entries || entry >= dict.entries + dict.count) Fail("AddEntryA result outside the table");
                const std::string key = Trimmed(eng.value);
                if (Str(entry->eng) != key) Fail("AddEntryA returned an entry with another key");
                if (dict.count == countBefore + 1) {
                    const std::string& chiValue = chi.pointer == nullptr ? eng.value : chi.value;
                    const std::string& remarkValue = remark.pointer == nullptr ? eng.value : remark.value;
                    if (Str(entry->chi) != chiValue || Str(entry->remark) != remarkValue) {
                        Fail("AddEntryA stored other texts than it was given");
                    }
                    if (dict.GetPoolDataSize() != dict.poolUsed) Fail("poolDataSize does not follow poolUsed");
                } else if (dict.count != countBefore) {
                    Fail("AddEntryA changed count by more than one");
                }
                if (ordered && dict.FindEntryA(eng.value.c_str()) != entry) Fail("an added key is not found");
                break;
            }
            case 2: {
                const uint32_t position = in.Byte();
                const bool keepsOrder =
                    countBefore == 0 || (position == 0 && dict.entries[0].eng != nullptr && dict.entries[0].eng[0] != '\0');
                try {
                    if (dict.InsertBlankEntry(position) != countBefore + 1) Fail("InsertBlankEntry result");
                } catch (const std::bad_alloc&) {
                    Fail("InsertBlankEntry ran out of memory on a small dictionary");
                }
                const StringDictEntry& blank = dict.entries[position < countBefore ? position : countBefore];
                if (Str(blank.eng) != "" || Str(blank.chi) != "" || Str(blank.remark) != "" || blank.engLen != 0 ||
                    blank.chiLen != 0 || blank.remarkLen != 0) {
                    Fail("InsertBlankEntry made an entry that is not blank");
                }
                if (!keepsOrder) ordered = false;
                break;
            }
            case 3:
            case 4:
            case 5: {
                const uint8_t field = in.Byte() % 3;
                const uint32_t index = in.Byte();
                Text text = TakeText(in, dict, true);
                int result = 0;
                try {
                    if (field == 0) result = dict.SetEngA(index, text.pointer);
                    if (field == 1) result = dict.SetChiA(index, text.pointer);
                    if (field == 2) result = dict.SetRemarkA(index, text.pointer);
                } catch (const std::bad_alloc&) {
                    Fail("a setter ran out of memory on a small dictionary");
                }
                if (countBefore == 0) {
                    if (result != 0 || dict.count != 0) Fail("a setter on an empty table did something");
                    break;
                }
                if (result != 1) Fail("a setter did not return 1");
                const StringDictEntry& entry = dict.entries[index < countBefore ? index : countBefore - 1];
                const char* stored = field == 0 ? entry.eng : field == 1 ? entry.chi : entry.remark;
                if (Str(stored) != text.value) Fail("a setter stored another text than it was given");
                if (field == 0) ordered = false;
                break;
            }
            case 6: {
                Text key = TakeText(in, dict, false);
                const StringDictEntry* found = dict.FindEntryA(key.pointer);
                const uint32_t index = dict.FindIndexA(key.pointer);
                if (found != nullptr && (found < dict.entries || found >= dict.entries + dict.count)) {
                    Fail("FindEntryA pointed outside the table");
                }
                if (dict.entries != nullptr && index > dict.count) Fail("FindIndexA beyond count");
                if (ordered) {
                    const bool present = found != nullptr;
                    if (present && Str(found->eng) != Trimmed(key.value)) Fail("FindEntryA found another key");
                    if (present && dict.entries + index != found) Fail("FindIndexA disagrees with FindEntryA");
                }
                const StringDictEntry* byCode = dict.FindEntryByCode(in.Word());
                if (byCode != nullptr && (byCode < dict.entries || byCode >= dict.entries + dict.count)) {
                    Fail("FindEntryByCode pointed outside the table");
                }
                break;
            }
            case 7:
            case 8: {
                Text piece = TakeText(in, dict, false);
                const uint8_t sizeByte = in.Byte();
                const uint32_t outputSize = (sizeByte & 0x80) != 0 ? 4096 : sizeByte % 8;
                // Exactly outputSize bytes, so that one byte too many is caught.
                std::vector<char> output(outputSize > 0 ? outputSize : 1, '#');
                const int result = dict.MatchNextA(piece.pointer, output.data(), outputSize);
                if (result < 0 || result > 2) Fail("MatchNextA result out of range");
                if (result == 0 && output[0] != '#') Fail("MatchNextA wrote its output with result 0");
                if (result != 0 && std::memchr(output.data(), '\0', outputSize) == nullptr) {
                    Fail("MatchNextA output not terminated within outputSize");
                }
                break;
            }
            case 9: {
                // Saves and loads are slow: keep them rare.
                const uint8_t which = in.Byte() % 4;
                if (which == 0) {
                    ::unlink(saved.c_str());
                    const int32_t written = dict.SaveToTXTFileA(saved.c_str());
                    if (written < 0 || static_cast<size_t>(written) != korvex::fuzzsupport::ReadWholeFile(saved).size()) {
                        Fail("save result is not the bytes written");
                    }
                } else if (which == 1) {
                    // A short text holds no whole record: the pool holds it and
                    // the loader's tail, without a table.
                    const std::string text = in.Bytes();
                    dict.LoadFromTXTBufferA(text.c_str());
                    ordered = UsableOrder(dict);
                } else if (which == 2) {
                    // The last save back: a full pool, every edit grows it.
                    dict.LoadFromTXTFileA(saved.c_str());
                    ordered = UsableOrder(dict);
                }
                break;
            }
        }
        korvex::dictcheck::Options options;
        options.keysInOrder = ordered;
        // A load fills its table to the last record; edits keep two spare.
        options.spareRecordsZero = dict.count < dict.entryCapacity;
        korvex::fuzzsupport::CheckDict(dict, options, ("after step " + std::to_string(step)).c_str());
    }
    return 0;
}
