#include "tests/FileFaults.h"

#include <cstring>
#include <stdexcept>

#include "platform/Win32.h"

namespace filefaults {

namespace {

// Arm resets fired and closeCalls but not openHandles, which is a running balance over the whole
// process.
struct FaultState {
    Fault fault{Slot::kCreateFile, Kind::kNone};
    bool fired = false;
    int openHandles = 0;
    int closeCalls = 0;
};

FaultState gFaults;

// True (once) when the armed fault names this slot.
bool Hit(Slot slot) {
    // Checking fired makes the fault strike once: if ReadFile is armed and called twice, the first
    // call fails and the second reaches the system.
    if (gFaults.fault.kind == Kind::kNone || gFaults.fault.slot != slot || gFaults.fired) return false;
    gFaults.fired = true;
    return true;
}

// The exception leaves through the replaced system call, so the code under test has to cope with
// unwinding from a place that normally only returns an error.
[[noreturn]] void Throw(Slot slot) {
    throw std::runtime_error(std::string("injected fault in ") + SlotName(slot));
}

HANDLE WINAPI FaultyCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    // The fault strikes before the real call, so nothing is created or truncated and no handle is
    // counted.
    if (Hit(Slot::kCreateFile)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kCreateFile);
        // Any kind but kThrow ends here, so kShort would act like kFail for this slot.
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = CreateFileA(name, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE) ++gFaults.openHandles;
    return handle;
}

DWORD WINAPI FaultyGetFileSize(HANDLE file, LPDWORD high) {
    if (Hit(Slot::kGetFileSize)) {
        switch (gFaults.fault.kind) {
            // Throw is [[noreturn]], so this case cannot fall through into the next one.
            case Kind::kThrow: Throw(Slot::kGetFileSize);
            case Kind::kShort: {
                const DWORD size = GetFileSize(file, high);
                // Reports one byte less than the file has, 9 for a 10-byte file. An empty file
                // stays at 0, because 0 - 1 would wrap to 0xFFFFFFFF, the value of
                // INVALID_FILE_SIZE.
                return size > 0 ? size - 1 : size;
            }
            default:
                if (high != nullptr) *high = 0;
                return INVALID_FILE_SIZE;
        }
    }
    return GetFileSize(file, high);
}

DWORD WINAPI FaultySetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (Hit(Slot::kSetFilePointer)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kSetFilePointer);
        // The file pointer has not moved, so a caller that ignores this result transfers at the
        // old position.
        return INVALID_SET_FILE_POINTER;
    }
    return SetFilePointer(file, distance, distanceHigh, method);
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (Hit(Slot::kReadFile)) {
        switch (gFaults.fault.kind) {
            case Kind::kThrow: Throw(Slot::kReadFile);
            // A genuine read of half the bytes that reports success: a count of 5 asks for 2, and
            // a count of 1 asks for 0. Only the number in done reveals the shortfall.
            case Kind::kShort: return ReadFile(file, buffer, count / 2, done, overlapped);
            default:
                if (done != nullptr) *done = 0;
                return FALSE;
        }
    }
    return ReadFile(file, buffer, count, done, overlapped);
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (Hit(Slot::kWriteFile)) {
        switch (gFaults.fault.kind) {
            case Kind::kThrow: Throw(Slot::kWriteFile);
            // The first half really reaches the file, so a request for 8 bytes leaves 4 new ones
            // behind and still returns success.
            case Kind::kShort: return WriteFile(file, buffer, count / 2, done, overlapped);
            default:
                if (done != nullptr) *done = 0;
                return FALSE;
        }
    }
    return WriteFile(file, buffer, count, done, overlapped);
}

BOOL WINAPI FaultyCloseHandle(HANDLE handle) {
    // Counted before anything can fail or throw, so closeCalls tells how often a close was
    // attempted.
    ++gFaults.closeCalls;
    // The real close comes before the injected fault. If the fault came first, each close test
    // would leak a handle and upset the openHandles balance.
    const BOOL closed = CloseHandle(handle);
    if (closed) --gFaults.openHandles;
    if (Hit(Slot::kCloseHandle)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kCloseHandle);
        return FALSE;
    }
    return closed;
}

BOOL WINAPI FaultySetFileAttributesA(LPCSTR name, DWORD attributes) {
    // On an injected failure the file keeps its attributes, so a read-only file stays read-only
    // for the open that follows.
    if (Hit(Slot::kSetAttributes)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kSetAttributes);
        return FALSE;
    }
    return SetFileAttributesA(name, attributes);
}

}  // namespace

// With no default label, a compiler can warn when a new Slot is missing here; the last return
// covers values outside the list.
const char* SlotName(Slot slot) {
    switch (slot) {
        case Slot::kCreateFile: return "CreateFileA";
        case Slot::kGetFileSize: return "GetFileSize";
        case Slot::kSetFilePointer: return "SetFilePointer";
        case Slot::kReadFile: return "ReadFile";
        case Slot::kWriteFile: return "WriteFile";
        case Slot::kCloseHandle: return "CloseHandle";
        case Slot::kSetAttributes: return "SetFileAttributesA";
    }
    return "?";
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kNone: return "none";
        case Kind::kFail: return "fails";
        case Kind::kShort: return "comes up short";
        case Kind::kThrow: return "throws";
    }
    return "?";
}

// Both names are worded to form a phrase: kReadFile with kShort gives "ReadFile comes up short".
std::string Describe(const Fault& fault) {
    return std::string(SlotName(fault.slot)) + " " + KindName(fault.kind);
}

std::vector<Fault> ReadFaults() {
    return {
        {Slot::kCreateFile, Kind::kFail},     {Slot::kCreateFile, Kind::kThrow},
        {Slot::kGetFileSize, Kind::kFail},    {Slot::kGetFileSize, Kind::kShort},
        {Slot::kGetFileSize, Kind::kThrow},   {Slot::kSetFilePointer, Kind::kFail},
        {Slot::kSetFilePointer, Kind::kThrow}, {Slot::kReadFile, Kind::kFail},
        {Slot::kReadFile, Kind::kShort},      {Slot::kReadFile, Kind::kThrow},
        {Slot::kCloseHandle, Kind::kFail},    {Slot::kCloseHandle, Kind::kThrow},
    };
}

// GetFileSize is left out because FaultyWrite passes no size function, so a fault armed there
// would never fire.
std::vector<Fault> WriteFaults() {
    return {
        {Slot::kSetAttributes, Kind::kFail},  {Slot::kSetAttributes, Kind::kThrow},
        {Slot::kCreateFile, Kind::kFail},     {Slot::kCreateFile, Kind::kThrow},
        {Slot::kSetFilePointer, Kind::kFail}, {Slot::kSetFilePointer, Kind::kThrow},
        {Slot::kWriteFile, Kind::kFail},      {Slot::kWriteFile, Kind::kShort},
        {Slot::kWriteFile, Kind::kThrow},     {Slot::kCloseHandle, Kind::kFail},
        {Slot::kCloseHandle, Kind::kThrow},
    };
}

// Replaces any earlier fault, fired or not, and starts the close count again.
void Arm(const Fault& fault) {
    gFaults.fault = fault;
    gFaults.fired = false;
    gFaults.closeCalls = 0;
}

// Clears the kind alone, so FaultFired and CloseCalls can still be read afterwards, until the next
// Arm.
void Disarm() {
    gFaults.fault.kind = Kind::kNone;
}

bool FaultFired() {
    return gFaults.fired;
}

int OpenHandles() {
    return gFaults.openHandles;
}

int CloseCalls() {
    return gFaults.closeCalls;
}

// With nothing armed this is an ordinary read on the real file that also keeps the handle counts.
uint32_t FaultyRead(const char* fileName, void* buffer, int64_t offset, uint64_t size) {
    return ReadFileRange(fileName, buffer, offset, size, FaultyCreateFileA, FaultyReadFile, FaultyGetFileSize,
                         FaultySetFilePointer, FaultyCloseHandle);
}

uint32_t FaultyWrite(const char* fileName, const void* buffer, int64_t offset, uint64_t size, uint32_t disposition) {
    return WriteFileRange(fileName, buffer, offset, size, disposition, FaultyCreateFileA, FaultyWriteFile,
                          FaultySetFileAttributesA, FaultySetFilePointer, FaultyCloseHandle);
}

// ---------------------------------------------------------------------------
// The seam. The test build links with the linker's --wrap for both file range
// functions (tests/FileCallSeam.cmake), so every call to them, the module's
// own included, lands in the wrappers below; "__real_" reaches the function
// itself. Nothing of this is in the module.

namespace {

struct SeamState {
    bool active = false;
    // Counts from 1, so 0 selects no call.
    int target = 0;
    int seen = 0;
    Fault fault{Slot::kCreateFile, Kind::kNone};
    std::vector<FileCall> calls;
};

SeamState gSeam;

// Whether this call is the chosen one; counts it either way.
[[maybe_unused]] bool IsTarget() {
    if (!gSeam.active) return false;
    // The increment comes first, so target 3 matches the third call and no other. Ask once per
    // wrapped call, since asking advances the count.
    return ++gSeam.seen == gSeam.target;
}

}  // namespace

#ifdef KORVEX_FILE_CALL_SEAM

// The wrapped names are the file layer's C-linkage implementations: the
// same on every target, but for the underscore that 32-bit Windows puts
// before every C name.
extern "C" {
// The asm label fixes the symbol name that the linker's --wrap ties to the original function. C
// linkage carries no parameter types, so a signature that drifts from the real one would still
// link.
uint32_t RealReadFileRange(const char*, void*, int64_t, uint64_t, int, CreateFileAProc, ReadFileProc,
                           GetFileSizeProc, SetFilePointerProc,
                           CloseHandleProc) __asm__(KORVEX_SYMBOL_PREFIX "__real_korvex_read_file_range");
uint32_t RealWriteFileRange(const char*, const void*, int64_t, uint64_t, uint32_t, int, CreateFileAProc,
                            WriteFileProc, SetFileAttributesAProc, SetFilePointerProc,
                            CloseHandleProc) __asm__(KORVEX_SYMBOL_PREFIX "__real_korvex_write_file_range");
uint32_t WrappedReadFileRange(const char*, void*, int64_t, uint64_t, int, CreateFileAProc, ReadFileProc,
                              GetFileSizeProc, SetFilePointerProc,
                              CloseHandleProc) __asm__(KORVEX_SYMBOL_PREFIX "__wrap_korvex_read_file_range");
uint32_t WrappedWriteFileRange(const char*, const void*, int64_t, uint64_t, uint32_t, int, CreateFileAProc,
                               WriteFileProc, SetFileAttributesAProc, SetFilePointerProc,
                               CloseHandleProc) __asm__(KORVEX_SYMBOL_PREFIX "__wrap_korvex_write_file_range");
}

uint32_t WrappedReadFileRange(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                              int checkPosition, CreateFileAProc createFileA, ReadFileProc readFile, GetFileSizeProc getFileSize,
                              SetFilePointerProc setFilePointer, CloseHandleProc closeHandle) {
    // Outside a session, calls pass straight through, unrecorded and uncounted.
    if (!gSeam.active) {
        return RealReadFileRange(fileName, buffer, offset, size, checkPosition, createFileA, readFile, getFileSize, setFilePointer,
                                 closeHandle);
    }
    FileCall call;
    // A std::string must not be built from a null pointer, so a null name is recorded as empty.
    call.fileName = fileName != nullptr ? fileName : "";
    call.sizeQuery = buffer == nullptr;
    call.offset = offset;
    // Keeps the low 32 bits: a size of 0x100000002 is recorded as 2.
    call.requested = static_cast<uint32_t>(size);
    if (IsTarget()) {
        Arm(gSeam.fault);
        // The target call gets the faulty functions in place of whatever replacements its caller
        // passed.
        call.result = RealReadFileRange(fileName, buffer, offset, size, checkPosition, FaultyCreateFileA, FaultyReadFile,
                                        FaultyGetFileSize, FaultySetFilePointer, FaultyCloseHandle);
        // Disarming at once keeps a fault that did not fire from striking a later call.
        Disarm();
    } else {
        call.result = RealReadFileRange(fileName, buffer, offset, size, checkPosition, createFileA, readFile, getFileSize,
                                        setFilePointer, closeHandle);
    }
    gSeam.calls.push_back(call);
    return call.result;
}

uint32_t WrappedWriteFileRange(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                               uint32_t disposition, int checkPosition, CreateFileAProc createFileA,
                               WriteFileProc writeFile,
                               SetFileAttributesAProc setFileAttributesA, SetFilePointerProc setFilePointer,
                               CloseHandleProc closeHandle) {
    if (!gSeam.active) {
        return RealWriteFileRange(fileName, buffer, offset, size, disposition, checkPosition, createFileA, writeFile,
                                  setFileAttributesA, setFilePointer, closeHandle);
    }
    FileCall call;
    call.write = true;
    call.fileName = fileName != nullptr ? fileName : "";
    call.offset = offset;
    if (buffer != nullptr) {
        // Size 0 means text up to its NUL, so "hi\0xyz" is recorded as 2 bytes. The test uses all
        // 64 bits: 0x100000000 is not 0 and gives a count of 0.
        call.requested = size != 0 ? static_cast<uint32_t>(size)
                                   : static_cast<uint32_t>(std::strlen(static_cast<const char*>(buffer)));
        // Copies the data now, since the caller may reuse its buffer before the test looks at the
        // record.
        call.bytes.assign(static_cast<const char*>(buffer), call.requested);
    }
    if (IsTarget()) {
        Arm(gSeam.fault);
        call.result = RealWriteFileRange(fileName, buffer, offset, size, disposition, checkPosition, FaultyCreateFileA,
                                         FaultyWriteFile, FaultySetFileAttributesA, FaultySetFilePointer,
                                         FaultyCloseHandle);
        Disarm();
    } else {
        call.result = RealWriteFileRange(fileName, buffer, offset, size, disposition, checkPosition, createFileA, writeFile,
                                         setFileAttributesA, setFilePointer, closeHandle);
    }
    gSeam.calls.push_back(std::move(call));
    // The record has been moved into the list, so the result is read back from there.
    return gSeam.calls.back().result;
}

bool SeamAvailable() {
    return true;
}

#else

bool SeamAvailable() {
    return false;
}

#endif

// Starts with an empty record and a fresh count. Sessions do not nest: a second one takes over the
// shared state, and the end of either stops the recording.
SeamSession::SeamSession(int target, const Fault& fault) {
    gSeam.active = true;
    gSeam.target = target;
    gSeam.seen = 0;
    gSeam.fault = fault;
    gSeam.calls.clear();
}

// Target 0 matches no call, so this session only records.
SeamSession::SeamSession() : SeamSession(0, Fault{Slot::kCreateFile, Kind::kNone}) {}

SeamSession::~SeamSession() {
    gSeam.active = false;
    // Also covers a wrapped call that was left by an exception before its own Disarm.
    Disarm();
}

// Refers to the shared list, which outlives the session but is emptied when the next one starts.
const std::vector<FileCall>& SeamSession::Calls() const {
    return gSeam.calls;
}

}  // namespace filefaults
