// Hints to the virtual memory system for large, short-lived buffers.
#pragma once

#include <cstddef>

// Alignment that lets AdviseLargePages back a block with huge pages.
constexpr size_t kLargePageAlignment = size_t(2) << 20;

// Asks for huge pages over [data, data + size); a no-op where unsupported.
void AdviseLargePages(void* data, size_t size);
