// The layout of the dictionary image file, for its loader, its writer and
// whatever else builds or reads images: a header (the marker, then the entry
// count N), N records, then the text area up to the end of the file. Every
// number is 32-bit little-endian.
#pragma once

#include <cstdint>

namespace stringdict {

constexpr uint32_t kImageMarker = 1;
constexpr uint32_t kImageHeaderBytes = 8;
// The offsets of the eng, chi and remark texts from the start of the text
// area, then their three lengths.
constexpr uint32_t kImageRecordBytes = 24;

}  // namespace stringdict
