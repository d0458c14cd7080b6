#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>

#include "platform/Memory.h"
#include <korvex/stringdict/TVHStringDictResults.h>
#include <korvex/stringdict/TVHStringDict.h>

using korvex::platform::NewLargeBlock;

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFu;
// Every appended text is followed by its terminator and 3 spare bytes.
constexpr uint64_t kTextSpacing = 4;
// AddEntryA's block: the spacing after each of its three texts.
constexpr uint64_t kBlockSpacing = 3 * kTextSpacing;
constexpr uint64_t kAddPoolStep = 0x100000;
constexpr uint64_t kSetPoolStep = 0x100004;
constexpr uint64_t kTableStep = 10000;
// A record's size on the 32-bit target; the table must fit its address range
// there, so the same entry count is refused on every platform.
constexpr uint64_t kTargetRecordBytes = 24;

char* EmptyText() {
    // Never written through: only texts with a length above 0 are rewritten
    // in place, and this one has length 0.
    return const_cast<char*>(korvex::stringdict::kEmptyString);
}

// A zeroed pool with room for `capacity` text bytes plus the 4 bytes every
// pool has beyond its capacity. Bytes below `keep` are left for the caller
// to fill by copying.
char* NewPool(uint64_t capacity, uint64_t keep) {
    if (capacity > kMax32 || capacity + 4 > std::numeric_limits<size_t>::max()) throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(capacity) + 4;
    char* block = NewLargeBlock(bytes);
    std::memset(block + keep, 0, bytes - static_cast<size_t>(keep));
    return block;
}

// A zeroed table for `capacity` records; the first `keep` are left for the
// caller to fill by copying.
StringDictEntry* NewTable(uint64_t capacity, uint32_t keep) {
    if (capacity * kTargetRecordBytes > kMax32) throw std::bad_alloc();
    const size_t bytes = static_cast<size_t>(capacity) * sizeof(StringDictEntry);
    const size_t kept = size_t(keep) * sizeof(StringDictEntry);
    char* block = NewLargeBlock(bytes);
    std::memset(block + kept, 0, bytes - kept);
    return reinterpret_cast<StringDictEntry*>(block);
}

// Where `text` lies inside the pool [pool, pool + extent), as an offset; -1
// when it lies elsewhere. Compared as addresses: the text may belong to
// another object.
int64_t PoolOffset(const char* text, const char* pool, uint64_t extent) {
    if (pool == nullptr) return -1;
    const uintptr_t at = reinterpret_cast<uintptr_t>(text);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(pool);
    if (at < begin || at - begin >= extent) return -1;
    return static_cast<int64_t>(at - begin);
}

// A text handed to an edit, measured once. Secure() copies it aside when
// the edit would read it after writing over it or after releasing it: when it
// lies in the pool and reaches the offset where the edit starts writing, or
// when the edit replaces the pool. Every other text is read where it is.
class InputText {
public:
    explicit InputText(const char* text) : text_(text), length_(std::strlen(text)) {}
    const char* get() const { return text_; }
    uint64_t length() const { return length_; }

    void Secure(const char* pool, uint64_t extent, uint64_t writeFrom, bool poolReplaced) {
        const int64_t at = PoolOffset(text_, pool, extent);
        if (at < 0) return;
        if (!poolReplaced && uint64_t(at) + length_ < writeFrom) return;
        const size_t bytes = static_cast<size_t>(length_) + 1;
        copy_.reset(new char[bytes]);
        std::memcpy(copy_.get(), text_, bytes);
        text_ = copy_.get();
    }

private:
    const char* text_;
    uint64_t length_;
    std::unique_ptr<char[]> copy_;
};

uint64_t DoubledCapacity(uint64_t capacity, uint64_t n) {
    return 2 * capacity + n + kTextSpacing;
}

uint64_t SteppedCapacity(uint64_t capacity, uint64_t n) {
    return capacity + n + kSetPoolStep;
}

}  // namespace

void TVHStringDict::AdoptPool(char* newPool, uint32_t newCapacity) {
    char* const oldPool = pool;
    const uint32_t oldCapacity = poolCapacity;
    const uint64_t oldExtent = uint64_t(oldCapacity) + 4;
    // A pool of capacity 0 holds no text (the placeholder, or a load that
    // failed before its data arrived): nothing of it is worth copying.
    if (oldPool != nullptr && oldCapacity > 0) std::memcpy(newPool, oldPool, static_cast<size_t>(oldExtent));
    for (uint32_t i = 0; i < count; ++i) {
        StringDictEntry& entry = entries[i];
        char** const texts[3] = {&entry.eng, &entry.chi, &entry.remark};
        for (char** text : texts) {
            const int64_t offset = PoolOffset(*text, oldPool, oldExtent);
            if (offset >= 0) *text = newPool + offset;
        }
    }
    delete[] oldPool;
    pool = newPool;
    SetMatchIdle();
    // New texts go after everything the old pool held, its unused tail too.
    poolUsed = oldCapacity;
    poolCapacity = newCapacity;
}

void TVHStringDict::AdoptTable(StringDictEntry* newTable, uint32_t newCapacity) {
    if (count > 0) std::memcpy(newTable, entryBlock, size_t(count) * sizeof(StringDictEntry));
    entries = newTable;
    delete[] reinterpret_cast<char*>(entryBlock);
    entryBlock = newTable;
    entryCapacity = newCapacity;
}

bool TVHStringDict::TableGrowthDue() const {
    return uint64_t(count) + 2 >= entryCapacity;
}

void TVHStringDict::GrowPool(uint64_t newCapacity) {
    const uint64_t keep = poolCapacity > 0 ? uint64_t(poolCapacity) + 4 : 0;
    AdoptPool(NewPool(newCapacity, keep), static_cast<uint32_t>(newCapacity));
}

void TVHStringDict::GrowTableIfNeeded() {
    if (!TableGrowthDue()) return;
    const uint64_t newCapacity = uint64_t(entryCapacity) + kTableStep;
    AdoptTable(NewTable(newCapacity, count), static_cast<uint32_t>(newCapacity));
}

StringDictEntry* TVHStringDict::AddEntryA(const char* eng, const char* chi, const char* remark) {
    if (eng == nullptr) return nullptr;
    try {
        // A null Chinese text or remark is the English text as passed.
        InputText engIn(eng);
        InputText chiIn(chi != nullptr ? chi : eng);
        InputText remarkIn(remark != nullptr ? remark : eng);
        const uint64_t lenE = engIn.length();
        const uint64_t lenC = chiIn.length();
        const uint64_t lenR = remarkIn.length();
        const uint64_t block = lenE + lenC + lenR + kBlockSpacing;
        const bool poolDue = uint64_t(poolUsed) + block >= poolCapacity;

        // The block is laid down from poolUsed, texts are read after the
        // ones before them are written, and a growth releases the old pool.
        const uint64_t extent = uint64_t(poolCapacity) + 4;
        for (InputText* input : {&engIn, &chiIn, &remarkIn}) input->Secure(pool, extent, poolUsed, poolDue);

        // Both blocks are allocated before anything changes, so that a
        // failure leaves the dictionary exactly as it was.
        const uint64_t newPoolCapacity = uint64_t(poolCapacity) + block + kAddPoolStep;
        std::unique_ptr<char[]> newPool;
        if (poolDue) newPool.reset(NewPool(newPoolCapacity, poolCapacity > 0 ? extent : 0));
        const bool tableDue = TableGrowthDue();
        const uint64_t newTableCapacity = uint64_t(entryCapacity) + kTableStep;
        StringDictEntry* newTable = tableDue ? NewTable(newTableCapacity, count) : nullptr;

        if (poolDue) AdoptPool(newPool.release(), static_cast<uint32_t>(newPoolCapacity));
        if (tableDue) AdoptTable(newTable, static_cast<uint32_t>(newTableCapacity));

        // The whole English text goes in, leading blanks included; the key is
        // its trimmed part.
        char* const start = pool + poolUsed;
        std::memcpy(start, engIn.get(), static_cast<size_t>(lenE) + 1);
        uint32_t lenK = 0;
        char* const key = TrimSpaces(start, 0, &lenK);

        uint32_t position = 0;
        if (SearchKey(key, &position)) return &entries[position];

        if (position < count) {
            std::memmove(&entries[position + 1], &entries[position],
                         size_t(count - position) * sizeof(StringDictEntry));
        }
        StringDictEntry& entry = entries[position];
        entry.eng = key;
        entry.engLen = lenK;
        entry.chi = key + lenK + kTextSpacing;
        std::memcpy(entry.chi, chiIn.get(), static_cast<size_t>(lenC) + 1);
        entry.chiLen = static_cast<uint32_t>(lenC);
        entry.remark = entry.chi + lenC + kTextSpacing;
        std::memcpy(entry.remark, remarkIn.get(), static_cast<size_t>(lenR) + 1);
        entry.remarkLen = static_cast<uint32_t>(lenR);

        poolUsed = static_cast<uint32_t>((key - pool) + lenK + lenC + lenR + kBlockSpacing);
        poolDataSize = poolUsed;
        ++count;
        return &entry;
    } catch (...) {
        return nullptr;
    }
}

uint32_t TVHStringDict::InsertBlankEntry(uint32_t position) {
    GrowTableIfNeeded();
    uint32_t at = count;
    if (position < count) {
        std::memmove(&entries[position + 1], &entries[position], size_t(count - position) * sizeof(StringDictEntry));
        at = position;
    }
    entries[at] = StringDictEntry{EmptyText(), EmptyText(), EmptyText(), 0, 0, 0};
    return ++count;
}

int TVHStringDict::ReplaceText(uint32_t index, const char* text, char* StringDictEntry::*field,
                               uint32_t StringDictEntry::*length,
                               uint64_t (*newCapacity)(uint64_t capacity, uint64_t n)) {
    // No entry to stand in for an index out of range.
    if (count == 0 || entries == nullptr) return 0;
    if (index >= count) index = count - 1;
    InputText input(text != nullptr ? text : korvex::stringdict::kEmptyString);
    const uint64_t n = input.length();

    StringDictEntry& entry = entries[index];
    if (n < entry.*length) {
        // memmove reads a text that overlaps the one it replaces as it was.
        std::memmove(entry.*field, input.get(), static_cast<size_t>(n) + 1);
        entry.*length = static_cast<uint32_t>(n);
        return 1;
    }
    const bool poolDue = uint64_t(poolUsed) + n + kTextSpacing >= poolCapacity;
    input.Secure(pool, uint64_t(poolCapacity) + 4, poolUsed, poolDue);
    if (poolDue) GrowPool(newCapacity(poolCapacity, n));
    char* const destination = pool + poolUsed;
    std::memcpy(destination, input.get(), static_cast<size_t>(n) + 1);
    entry.*field = destination;
    entry.*length = static_cast<uint32_t>(n);
    poolUsed = static_cast<uint32_t>(poolUsed + n + kTextSpacing);
    poolDataSize = poolUsed;
    return 1;
}

int TVHStringDict::SetEngA(uint32_t index, const char* text) {
    return ReplaceText(index, text, &StringDictEntry::eng, &StringDictEntry::engLen, DoubledCapacity);
}

int TVHStringDict::SetChiA(uint32_t index, const char* text) {
    return ReplaceText(index, text, &StringDictEntry::chi, &StringDictEntry::chiLen, SteppedCapacity);
}

int TVHStringDict::SetRemarkA(uint32_t index, const char* text) {
    return ReplaceText(index, text, &StringDictEntry::remark, &StringDictEntry::remarkLen, SteppedCapacity);
}
