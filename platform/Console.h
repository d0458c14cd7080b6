// Standard output as raw bytes: no newline translation on any target.
#pragma once

#include <cstddef>

namespace korvex::platform {

void ConsoleWrite(const void* data, size_t size);

}  // namespace korvex::platform
