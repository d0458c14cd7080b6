// Standard output as raw bytes: no newline translation on any target.
#pragma once

#include <cstddef>

void ConsoleWrite(const void* data, size_t size);
