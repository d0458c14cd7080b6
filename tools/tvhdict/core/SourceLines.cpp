/*
 * Turns byte offsets in a dictionary text file into line numbers. The constructor stores the line
 * number at the start of each 4096-byte block, and a query adds the line breaks between that start
 * and the offset. A text of a loaded dictionary becomes an offset by subtracting the pool pointer,
 * so the object must be built from the same file contents the dictionary was loaded from.
 */
#include "SourceLines.h"

#include <algorithm>
#include <string_view>

#include <korvex/platform/FileSystem.h>
#include <korvex/stringdict/DictFormat.h>
#include "ToolError.h"

namespace korvex::tvhdict {

SourceLines::SourceLines(const std::string& fileName) {
    korvex::Result<std::string> bytes = korvex::platform::ReadWholeFile(fileName);
    if (!bytes) throw FileCallError(fileName, "cannot be read", bytes.failure());
    bytes_ = std::move(*bytes);
    unsigned lines = 1;
    for (size_t block = 0; block < bytes_.size(); block += kBlockBytes) {
        // Stored before the block's own breaks are counted, so the first entry is 1.
        linesBeforeBlock_.push_back(lines);
        const size_t end = std::min<size_t>(block + kBlockBytes, bytes_.size());
        lines += static_cast<unsigned>(std::count(bytes_.data() + block, bytes_.data() + end, '\n'));
    }
}

unsigned SourceLines::LineAt(uint64_t offset) const {
    if (linesBeforeBlock_.empty()) return 1;
    offset = std::min<uint64_t>(offset, bytes_.size());
    // In a file of exactly 4096 bytes the end offset gives block 1, which has no entry, so the
    // index is held to the last block, 0.
    const uint64_t block = std::min<uint64_t>(offset / kBlockBytes, linesBeforeBlock_.size() - 1);
    const auto from = bytes_.begin() + static_cast<std::ptrdiff_t>(block * kBlockBytes);
    return linesBeforeBlock_[block] +
           static_cast<unsigned>(std::count(from, bytes_.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

unsigned SourceLines::LineOf(const TVHStringDict& dict, const char* text) const {
    if (dict.pool == nullptr || text == nullptr || text < dict.pool) return 0;
    const uint64_t offset = static_cast<uint64_t>(text - dict.pool);
    return offset < bytes_.size() ? LineAt(offset) : 0;
}

unsigned SourceLines::NextRecordLine(uint64_t offset) const {
    const std::string_view recordMarker = stringdict::kRecordMarker;
    const size_t marker = bytes_.find(recordMarker.data(), offset, recordMarker.size());
    // The marker begins with the line break before the number line.
    return marker == std::string::npos ? 0 : LineAt(marker + recordMarker.find_first_not_of("\r\n"));
}

unsigned SourceLines::FailedRecordLine(const TVHStringDict& dict) const {
    uint64_t from = 0;
    // With no record read, the search starts at offset 0 and finds the file's first record.
    if (dict.count > 0 && dict.entries != nullptr) {
        const StringDictEntry& last = dict.entries[dict.count - 1];
        if (last.remark != nullptr && last.remark >= dict.pool) {
            from = static_cast<uint64_t>(last.remark - dict.pool) + last.remarkLen;
        }
    }
    return NextRecordLine(from);
}

}  // namespace korvex::tvhdict
