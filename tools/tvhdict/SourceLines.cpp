/*
 * Turns places in a text dictionary into line numbers counted from 1, with 0 where no line can be
 * given. The constructor reads the whole file as bytes and notes each line's start, and the
 * lookups search that table. A text's offset in the dictionary's pool is taken as its offset in
 * the file, so the two must share one layout.
 */
#include "tools/tvhdict/SourceLines.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "stringdict/TextFormat.h"
#include "tools/tvhdict/ToolError.h"

namespace tvhdict {

SourceLines::SourceLines(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw InputError(Where(fileName) + "cannot be read");
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    lineStarts_.push_back(0);
    for (size_t at = bytes_.find('\n'); at != std::string::npos; at = bytes_.find('\n', at + 1)) {
        lineStarts_.push_back(at + 1);
    }
}

unsigned SourceLines::LineAt(uint64_t offset) const {
    return static_cast<unsigned>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset) - lineStarts_.begin());
}

unsigned SourceLines::LineOf(const TVHStringDict& dict, const char* text) const {
    if (dict.pool == nullptr || text == nullptr || text < dict.pool) return 0;
    const uint64_t offset = static_cast<uint64_t>(text - dict.pool);
    return offset < bytes_.size() ? LineAt(offset) : 0;
}

unsigned SourceLines::NextRecordLine(uint64_t offset) const {
    const size_t marker = bytes_.find(stringdict::kRecordMarker, offset);
    // The marker begins with the line break before the number line.
    return marker == std::string::npos ? 0 : LineAt(marker + 2);
}

unsigned SourceLines::FailedRecordLine(const TVHStringDict& dict) const {
    uint64_t from = 0;
    if (dict.count > 0 && dict.entries != nullptr) {
        const StringDictEntry& last = dict.entries[dict.count - 1];
        // Searching from the end of the last loaded remark finds the record after it.
        if (last.remark != nullptr && last.remark >= dict.pool) {
            from = static_cast<uint64_t>(last.remark - dict.pool) + last.remarkLen;
        }
    }
    return NextRecordLine(from);
}

}  // namespace tvhdict
