/*
 * Saves a dictionary as an image file in two passes over its entries. The first builds the header
 * and record table in memory and gives each text its offset; the second sends the texts out in
 * chunks. Both passes must take the texts in the same order and with the same lengths, or the
 * offsets would point at the wrong bytes. The result is the file's size, or 0 on failure, which
 * can leave a partly written file once output has begun.
 */
#include <korvex/stringdict/ImageWriter.h>

#include <cstring>
#include <string>
#include <vector>

#include <korvex/fileio/FileRange.h>
#include <korvex/stringdict/DictFormat.h>

namespace korvex::stringdict {

namespace {

using namespace korvex::stringdict;

// The text area goes out in pieces of this size, so that writing never
// needs a second copy of the whole pool.
constexpr size_t kChunkBytes = size_t(1) << 20;

void PutLittleEndian32(unsigned char* at, uint32_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
    at[2] = static_cast<unsigned char>(value >> 16);
    at[3] = static_cast<unsigned char>(value >> 24);
}

struct TextRef {
    const char* text;
    uint32_t length;
};

// A null text becomes an empty one, so it still gets a valid offset and its own NUL.
TextRef Text(const char* text, uint32_t length) {
    return text != nullptr ? TextRef{text, length} : TextRef{"", 0};
}

}  // namespace

uint32_t WriteDictImageFileA(const TVHStringDict& dict, const char* fileName) {
    if (fileName == nullptr) return 0;
    try {
        const uint32_t records = dict.entries != nullptr ? dict.count : 0;
        // Computed in 64 bits so that a huge count cannot wrap round and pass the limit test.
        const uint64_t tableEnd = kImageHeaderBytes + uint64_t{kImageRecordBytes} * records;
        if (tableEnd > kLoadLimit) return 0;

        std::vector<unsigned char> head(static_cast<size_t>(tableEnd));
        PutLittleEndian32(&head[0], kImageMarker);
        PutLittleEndian32(&head[4], records);
        uint64_t textOffset = 0;
        for (uint32_t i = 0; i < records; ++i) {
            const StringDictEntry& entry = dict.entries[i];
            const TextRef texts[3] = {Text(entry.eng, entry.engLen), Text(entry.chi, entry.chiLen),
                                      Text(entry.remark, entry.remarkLen)};
            unsigned char* record = &head[kImageHeaderBytes + size_t{kImageRecordBytes} * i];
            for (int t = 0; t < 3; ++t) {
                PutLittleEndian32(record + 4 * t, static_cast<uint32_t>(textOffset));
                PutLittleEndian32(record + 12 + 4 * t, texts[t].length);
                // The extra 1 is the NUL: lengths 3, 2 and 0 get offsets 0, 4 and 7, and the next
                // entry starts at 8.
                textOffset += uint64_t(texts[t].length) + 1;
                // Testing after every text keeps the offsets within 32 bits, and a refusal here
                // comes before the file is touched.
                if (tableEnd + textOffset > kLoadLimit) return 0;
            }
        }
        const uint32_t fileSize = static_cast<uint32_t>(tableEnd + textOffset);

        if (WriteFileRange(fileName, head.data(), 0, head.size(), CREATE_ALWAYS) != head.size()) return 0;

        std::string chunk;
        chunk.reserve(kChunkBytes);
        auto flush = [&]() {
            if (chunk.empty()) return true;
            // OPEN_EXISTING creates nothing, so the head must be written first.
            const bool written = WriteFileRange(fileName, chunk.data(), -1, chunk.size(), OPEN_EXISTING) == chunk.size();
            chunk.clear();
            return written;
        };
        for (uint32_t i = 0; i < records; ++i) {
            const StringDictEntry& entry = dict.entries[i];
            const TextRef texts[3] = {Text(entry.eng, entry.engLen), Text(entry.chi, entry.chiLen),
                                      Text(entry.remark, entry.remarkLen)};
            for (const TextRef& text : texts) {
                chunk.append(text.text, text.length);
                chunk.push_back('\0');
                // Tested after appending, so a chunk may exceed kChunkBytes by part of a text.
                if (chunk.size() >= kChunkBytes && !flush()) return 0;
            }
        }
        // Sends the last partial chunk; with no records there is none, and the result is 8, the
        // bare header.
        if (!flush()) return 0;
        return fileSize;
    } catch (...) {
        return 0;
    }
}

}  // namespace korvex::stringdict
