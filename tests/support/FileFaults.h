// File-call faults for tests: replacement file functions that do the real
// thing except where a fault names them, and (where the build provides it) a
// seam that records every ReadFileRange/WriteFileRange call the code under
// test makes and hands one chosen call those replacements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <korvex/fileio/FileRange.h>

namespace korvex::filefaults {

enum class Slot { kCreateFile, kGetFileSize, kSetFilePointer, kReadFile, kWriteFile, kCloseHandle, kSetAttributes };

enum class Kind {
    kNone,
    kFail,   // the function reports failure (and does nothing, except a close, which still closes)
    kShort,  // GetFileSize reports one byte less; ReadFile/WriteFile move half the bytes and report that
    kThrow,  // the function throws (a close closes first)
    kExit,   // the process ends there, no cleanup (std::_Exit with kExitCode): ReadFile/WriteFile
             // move half the bytes first, the others end it before they act
};

// The exit status of a process that a kExit fault ended.
constexpr int kExitCode = 86;

struct Fault {
    Slot slot;
    Kind kind;
};

const char* SlotName(Slot slot);
// The fault whose Describe() is `text`; false when there is none.
bool ParseFault(const std::string& text, Fault& fault);
const char* KindName(Kind kind);
std::string Describe(const Fault& fault);

// The faults that make sense for each slot, in a fixed order.
std::vector<Fault> ReadFaults();   // slots of ReadFileRange
std::vector<Fault> WriteFaults();  // slots of WriteFileRange

// The replacement functions. They act on the fault set with Arm(); every
// call counts the handles it really opens and closes. Where the code under
// test passed a replacement of its own for a slot, they call that instead
// of the system function.
void Arm(const Fault& fault);
void Disarm();
bool FaultFired();
int OpenHandles();  // opened through the replacements and not yet closed
int CloseCalls();   // calls of the close replacement since Arm()

uint32_t FaultyRead(const char* fileName, void* buffer, int64_t offset, uint64_t size);
uint32_t FaultyWrite(const char* fileName, const void* buffer, int64_t offset, uint64_t size, uint32_t disposition);

// One file range call as the seam saw it.
struct FileCall {
    bool write = false;
    std::string fileName;
    bool sizeQuery = false;
    int64_t offset = 0;
    uint32_t requested = 0;  // bytes asked for (a write of size 0: the text's length)
    std::string bytes;       // a write's bytes
    uint32_t result = 0;
};

// Whether this build routes the module's file range calls through the seam.
bool SeamAvailable();

// Records every file range call from construction on; the target-th call
// (counted from 1; 0 for none) runs through the replacements with `fault`.
class SeamSession {
public:
    SeamSession(int target, const Fault& fault);
    SeamSession();
    ~SeamSession();
    SeamSession(const SeamSession&) = delete;
    SeamSession& operator=(const SeamSession&) = delete;

    const std::vector<FileCall>& Calls() const;
};

}  // namespace korvex::filefaults
