// Writing a dictionary as a dictionary image file, the binary form that
// TVHStringDict::LoadFromImageFileA loads without parsing.
#pragma once

#include <cstdint>

#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::stringdict {

// Writes entries 0 to count - 1 of `dict`, in table order, to `fileName`
// (created, or truncated). Each text is stored once with its terminator, in
// entry order; a null text is stored as an empty one. Returns the size of the
// file written, or 0 when it cannot be written or would exceed the loader's
// limit of 200,000,000 bytes.
uint32_t WriteDictImageFileA(const TVHStringDict& dict, const char* fileName);

}  // namespace korvex::stringdict
