/*
 * Writes a block to descriptor 1, going on after short writes and interrupting signals.
 */
#include "platform/Console.h"

#include <cerrno>
#include <unistd.h>

namespace korvex::platform {

// Bypasses the stdio buffers: text still held there comes out later unless flushed first.
void ConsoleWrite(const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to report a broken console
        }
        bytes += put;
        size -= static_cast<size_t>(put);
    }
}

}  // namespace korvex::platform
