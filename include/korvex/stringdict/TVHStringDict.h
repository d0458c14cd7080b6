// An English -> Chinese string dictionary: every text in one pool, every
// entry in one table sorted by its English key.
#pragma once

#include <cstdint>

struct StringDictEntry {
    char* eng;
    char* chi;
    char* remark;
    uint32_t engLen;
    uint32_t chiLen;
    uint32_t remarkLen;
};

// Removes the blanks (0x20 only) around `text` in place. Mode 0 returns a
// pointer past the leading blanks; mode 1 moves the text to its start.
char* TrimSpaces(char* text, int mode, uint32_t* length);

class TVHStringDict {
public:
    TVHStringDict();
    ~TVHStringDict();
    TVHStringDict(const TVHStringDict&) = delete;
    TVHStringDict& operator=(const TVHStringDict&) = delete;

    uint32_t GetPoolDataSize();

    // Loading and saving the dictionary text file.
    uint32_t LoadFromTXTFileA(const char* fileName);
    uint32_t LoadFromTXTBufferA(const char* text);
    uint32_t Reload();
    int32_t SaveToTXTFileA(const char* fileName);

    // Why the last text load failed on a record (GBK, with the record index),
    // or an empty text. Kept until the next load of any kind, which empties it
    // before anything else.
    const char* GetLoadErrorA() const;

    // Lookup.
    int CompareKeys(const char* key, const char* text);
    StringDictEntry* FindEntryA(const char* key);
    uint32_t FindIndexA(const char* key);
    StringDictEntry* FindEntryByCode(uint32_t code);

    // Editing.
    StringDictEntry* AddEntryA(const char* eng, const char* chi, const char* remark);
    uint32_t InsertBlankEntry(uint32_t position);
    int SetEngA(uint32_t index, const char* text);
    int SetChiA(uint32_t index, const char* text);
    int SetRemarkA(uint32_t index, const char* text);

    // Matching English text that arrives in pieces.
    int MatchNextA(const char* input, char* output, uint32_t outputSize);

    // Loading the binary image file.
    uint32_t LoadFromImageFileA(const char* fileName);

    // Fields, in this order.
    char path[260];
    char* pool;
    uint32_t poolDataSize;
    StringDictEntry* entryBlock;
    uint32_t poolCapacity;
    uint32_t poolUsed;
    uint32_t entryCapacity;
    const char* matchKey;
    const char* matchText;
    uint32_t count;
    StringDictEntry* entries;

private:
    // Releases the pool and the table and leaves the object without either,
    // match cursors idle.
    void ReleaseContents();
    void SetMatchIdle();

    // Binary search over entries 0..count-1 for a trimmed key. Returns true
    // on a match (`*position` = its index); otherwise `*position` is the
    // insertion position.
    bool SearchKey(const char* key, uint32_t* position) const;

    // Writes the resolved name into `path`; false when it does not fit.
    bool ResolvePath(const char* fileName);

    // --- text loading (TextLoad.cpp) ---
    uint32_t ParsePool(uint32_t dataSize);

    // --- editing (Edit.cpp) ---
    void GrowPool(uint64_t newCapacity);
    void GrowTableIfNeeded();
    // The second half of each growth: the new block, already allocated, takes
    // the old one's place. Split off so that AddEntryA can allocate both
    // blocks before it changes anything.
    void AdoptPool(char* newPool, uint32_t newCapacity);
    void AdoptTable(StringDictEntry* newTable, uint32_t newCapacity);
    bool TableGrowthDue() const;
    // The setters' shared body; `newCapacity` is the setter's growth rule.
    int ReplaceText(uint32_t index, const char* text, char* StringDictEntry::*field,
                    uint32_t StringDictEntry::*length, uint64_t (*newCapacity)(uint64_t capacity, uint64_t n));

    char loadError_[128];
};
