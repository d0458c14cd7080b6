#include <korvex/command/Command8112.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include <korvex/command/OverwritePlan.h>
#include <korvex/command/Texts8112.h>
#include <korvex/fileio/FileRange.h>
#include "platform/Console.h"
#include "platform/Win32.h"
#include "platform/Memory.h"

using korvex::command::OverwritePlan;
using korvex::command::OverwriteVerdict;
using korvex::command::PlanOverwrite;
using korvex::fileio::kFileRangeFailure;
using korvex::platform::ConsoleWrite;
using korvex::platform::LargeBuffer;

namespace {

template <size_t Size>
void Print(const char (&text)[Size]) {
    ConsoleWrite(text, Size - 1);
}

enum class Outcome { Done, Failed };

// Everything between the help lines and the success line. Prints its own
// fatal message when it fails.
//
// Nothing in here throws, so no exception can reach the host: the file range
// functions catch everything their system calls may throw, LargeBuffer
// reports a failed allocation as a null block, and the system stand-ins
// (SetFileAttributesA) and ConsoleWrite report failure without throwing or
// allocating.
Outcome Overwrite(const char* sourcePath, const char* sourceOffset, const char* sourceSize, const char* newDataPath,
                  const char* newOffset, const char* newSize) {
    using namespace korvex::command::texts8112;
    const OverwritePlan plan = PlanOverwrite(sourcePath, sourceOffset, sourceSize, newDataPath, newOffset, newSize);
    switch (plan.verdict) {
        case OverwriteVerdict::kRangesFit: break;
        case OverwriteVerdict::kSourceRangeTooLong: Print(kFatalSourceRange); return Outcome::Failed;
        case OverwriteVerdict::kNewRangeTooLong: Print(kFatalNewRange); return Outcome::Failed;
        case OverwriteVerdict::kNewDataTooLarge: Print(kFatalNewLarger); return Outcome::Failed;
    }

    // N <= B < 2^32 here, but on a 32-bit target the 4 spare bytes may not
    // fit; a size the address space cannot hold is an allocation failure.
    const uint64_t count = static_cast<uint64_t>(plan.count);
    const LargeBuffer buffer(count + 4 <= std::numeric_limits<size_t>::max() ? static_cast<size_t>(count + 4) : 0);
    if (buffer.data() == nullptr) {
        Print(kFatalOutOfMemory);
        return Outcome::Failed;
    }

    // Only bytes that actually arrived may reach the source file, and the
    // source keeps its attributes unless a write is really coming.
    const uint32_t got = ReadFileRange(newDataPath, buffer.data(), plan.newOffset, count);
    if (got == kFileRangeFailure || got < count) {
        Print(kFatalReadFailed);
        return Outcome::Failed;
    }

    SetFileAttributesA(sourcePath, FILE_ATTRIBUTE_NORMAL);
    if (count > 0) {
        const uint32_t written =
            WriteFileRange(sourcePath, buffer.data(), static_cast<int64_t>(plan.sourceOffset), count, OPEN_ALWAYS);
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
    using namespace korvex::command::texts8112;
    Print(kHelpLine1);
    Print(kHelpLine2);
    Print(kHelpLine3);

    // The working buffer is freed by the time the host hears of the result.
    if (Overwrite(sourcePath, sourceOffset, sourceSize, newDataPath, newOffset, newSize) != Outcome::Done) return;

    Print(kSuccess);
    if (notify != nullptr) notify(1, 1);
}
