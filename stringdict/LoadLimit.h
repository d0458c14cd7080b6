// The most data a load accepts, from a text file, a text in memory or an image
// file alike; the image writer keeps to it so that what it writes loads.
#pragma once

#include <cstdint>

namespace stringdict {

// Bytes; 200 million exactly, not a power of two.
constexpr uint32_t kLoadLimit = 200000000;

}  // namespace stringdict
