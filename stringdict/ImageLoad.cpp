#include <cstring>
#include <memory>

#include <korvex/fileio/FileRange.h>
#include "platform/Memory.h"
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/TVHStringDict.h>

using korvex::fileio::kFileRangeFailure;
using korvex::platform::NewLargeBlock;

namespace {

using namespace korvex::stringdict;

// No file within the load limit has room for more records than this; below
// it the table's size in bytes fits in 32 bits.
constexpr uint32_t kMaxRecords = (kLoadLimit - kImageHeaderBytes) / kImageRecordBytes;

uint32_t LittleEndian32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

bool ReadValue(const char* fileName, int64_t offset, uint32_t* value) {
    unsigned char bytes[4];
    if (ReadFileRange(fileName, bytes, offset, sizeof(bytes)) != sizeof(bytes)) return false;
    *value = LittleEndian32(bytes);
    return true;
}

// A stored text is usable when it lies inside the text area and its stated
// length ends on a NUL there or at the area's end (the pool's zero tail).
bool TextFits(const char* pool, uint32_t textAreaSize, uint32_t offset, uint32_t length) {
    const uint64_t end = uint64_t(offset) + length;
    return end <= textAreaSize && pool[end] == '\0';
}

}  // namespace

uint32_t TVHStringDict::LoadFromImageFileA(const char* fileName) {
    // Only the text loader has messages; an image load still ends the last one.
    loadError_[0] = '\0';
    if (!ResolvePath(fileName)) return 0;
    ReleaseContents();
    try {
        uint32_t marker = 0;
        if (!ReadValue(path, 0, &marker) || marker != kImageMarker) return 0;
        uint32_t records = 0;
        if (!ReadValue(path, 4, &records)) return 0;
        if (records > kMaxRecords) return 0;
        const uint32_t tableBytes = records * kImageRecordBytes;

        // The file's size comes before the table is allocated: a count that
        // the file has no room for costs nothing.
        const uint32_t fileSize = ReadFileRange(path, nullptr, 0, 0);
        if (fileSize == 0 || fileSize == kFileRangeFailure || fileSize > kLoadLimit) return 0;
        if (fileSize < kImageHeaderBytes + tableBytes) return 0;
        const uint32_t textAreaSize = fileSize - kImageHeaderBytes - tableBytes;

        // The records come in at the start of the table and are widened into
        // entries in place, last first, where an entry is larger than its record.
        std::unique_ptr<char[]> table(NewLargeBlock(size_t(records) * sizeof(StringDictEntry)));
        if (ReadFileRange(path, table.get(), kImageHeaderBytes, tableBytes) != tableBytes) return 0;

        // Only the tail beyond the text area needs zeroing: a read that does
        // not fill the rest is refused.
        std::unique_ptr<char[]> newPool(NewLargeBlock(size_t(fileSize) + 4));
        std::memset(newPool.get() + textAreaSize, 0, size_t(fileSize) + 4 - textAreaSize);
        if (ReadFileRange(path, newPool.get(), kImageHeaderBytes + tableBytes, textAreaSize) != textAreaSize) return 0;

        const char* const base = newPool.get();
        StringDictEntry* const converted = reinterpret_cast<StringDictEntry*>(table.get());
        for (uint32_t i = records; i-- > 0;) {
            const unsigned char* record =
                reinterpret_cast<const unsigned char*>(table.get()) + size_t(i) * kImageRecordBytes;
            uint32_t field[6];
            for (int f = 0; f < 6; ++f) field[f] = LittleEndian32(record + 4 * f);
            for (int t = 0; t < 3; ++t) {
                if (!TextFits(base, textAreaSize, field[t], field[t + 3])) return 0;
            }
            converted[i] = StringDictEntry{newPool.get() + field[0], newPool.get() + field[1],
                                           newPool.get() + field[2], field[3], field[4], field[5]};
        }

        entryBlock = reinterpret_cast<StringDictEntry*>(table.release());
        entries = entryBlock;
        count = records;
        entryCapacity = records;
        pool = newPool.release();
        poolCapacity = fileSize;
        poolUsed = fileSize;
        poolDataSize = fileSize;
        return records;
    } catch (...) {
        return 0;
    }
}
