#include "platform/Console.h"

#include <io.h>

#include "platform/Win32.h"

namespace korvex::platform {

// Straight to the handle behind descriptor 1: the C runtime's text mode would
// turn every LF into CR LF, and a redirection of descriptor 1 (dup2) must
// still catch the bytes.
void ConsoleWrite(const void* data, size_t size) {
    HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    if (out == INVALID_HANDLE_VALUE || out == nullptr) out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD put = 0;
        if (!WriteFile(out, bytes, chunk, &put, nullptr) || put == 0) return;  // nowhere to report it
        bytes += put;
        size -= put;
    }
}

}  // namespace korvex::platform
