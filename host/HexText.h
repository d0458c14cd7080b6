// Offsets and sizes in the host's messages are hexadecimal, as the command's
// arguments are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace korvex::host {

inline std::string HexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace korvex::host
