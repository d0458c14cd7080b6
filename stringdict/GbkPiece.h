// Measuring GBK text by whole characters.
#pragma once

#include <cstdint>

namespace korvex::stringdict {

// The length of the piece of `text` that covers its first `n` bytes without
// cutting a two-byte character: n, n + 1 when a two-byte character starts
// at n - 1, or the text's length when it ends first.
uint32_t GbkPieceLength(const char* text, uint32_t n);

}  // namespace korvex::stringdict
