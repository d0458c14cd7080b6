#include "command/Command8112.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

#include "command/Texts8112.h"
#include "fileio/FileRange.h"
#include "platform/Console.h"
#include "platform/Memory.h"

namespace {

template <size_t Size>
void Print(const char (&text)[Size]) {
    ConsoleWrite(text, Size - 1);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

uint32_t ParseHexDword(const char* text) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
        const int digit = HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

namespace {

enum class Outcome { Done, Failed };

// Everything between the help lines and the success line. Prints its own
// fatal message when it fails.
Outcome Overwrite(const char* sourcePath, const char* sourceOffset, const char* sourceSize, const char* newDataPath,
                  const char* newOffset, const char* newSize) {
    using namespace texts8112;
    const uint64_t a = ParseHexDword(sourceOffset);
    const uint64_t b = ParseHexDword(sourceSize);
    const int64_t c = ParseHexDword(newOffset);
    const uint32_t d = ParseHexDword(newSize);

    const uint64_t f = ReadFileRange(sourcePath, nullptr, 0, 0);
    const int64_t g = ReadFileRange(newDataPath, nullptr, 0, 0);
    const int64_t n = d != 0 ? static_cast<int64_t>(d) : g - c;

    if (a + b > f) {
        Print(kFatalSourceRange);
        return Outcome::Failed;
    }
    if (c + n > g) {
        Print(kFatalNewRange);
        return Outcome::Failed;
    }
    if (n < 0 || static_cast<uint64_t>(n) > b) {
        Print(kFatalNewLarger);
        return Outcome::Failed;
    }

    // n <= b < 2^32 here, but on a 32-bit target the 4 spare bytes may not
    // fit; a size the address space cannot hold is an allocation failure.
    const uint64_t count = static_cast<uint64_t>(n);
    const LargeBuffer buffer(count + 4 <= std::numeric_limits<size_t>::max() ? static_cast<size_t>(count + 4) : 0);
    if (buffer.data() == nullptr) {
        Print(kFatalOutOfMemory);
        return Outcome::Failed;
    }

    // Only bytes that actually arrived may reach the source file, and the
    // source keeps its attributes unless a write is really coming.
    const uint32_t got = ReadFileRange(newDataPath, buffer.data(), c, count);
    if (got == kFileRangeFailure || got < count) {
        Print(kFatalReadFailed);
        return Outcome::Failed;
    }

    SetFileAttributesA(sourcePath, FILE_ATTRIBUTE_NORMAL);
    if (count > 0) {
        const uint32_t written = WriteFileRange(sourcePath, buffer.data(), static_cast<int64_t>(a), count, OPEN_ALWAYS);
        if (written == kFileRangeFailure || written < count) {
            Print(kFatalWriteFailed);
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

}  // namespace

extern "C" void __cdecl korvex_function_8112_win32_A(const char* sourcePath, const char* sourceOffset,
                                                     const char* sourceSize, const char* newDataPath,
                                                     const char* newOffset, const char* newSize, NotifyProc notify) {
    using namespace texts8112;
    Print(kHelpLine1);
    Print(kHelpLine2);
    Print(kHelpLine3);

    // The file layer catches its own failures, but the POSIX stand-ins for
    // the system functions allocate (path translation): their allocation
    // failure must not escape into the host either. The buffer is freed by
    // the time the host hears of the result.
    Outcome outcome = Outcome::Failed;
    try {
        outcome = Overwrite(sourcePath, sourceOffset, sourceSize, newDataPath, newOffset, newSize);
    } catch (const std::bad_alloc&) {
        Print(kFatalOutOfMemory);
    }
    if (outcome != Outcome::Done) return;

    Print(kSuccess);
    if (notify != nullptr) notify(1, 1);
}
