#include "platform/Memory.h"

// Large pages on Windows need a privilege that ordinary users lack, and
// VirtualAlloc blocks, not heap blocks: nothing to advise here.
void AdviseLargePages(void* data, size_t size) {
    (void)data;
    (void)size;
}
