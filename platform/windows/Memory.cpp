#include "platform/Memory.h"

namespace korvex::platform {

// Large pages on Windows need a privilege that ordinary users lack, and
// VirtualAlloc blocks, not heap blocks: nothing to advise here.
void AdviseLargePages(void* data, size_t size) {
    (void)data;
    (void)size;
}

}  // namespace korvex::platform
