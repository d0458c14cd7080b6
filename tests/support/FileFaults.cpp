/*
 * Replaces the Windows file functions with versions that can fail, come up short, throw or end the
 * process at one chosen point. Arm stores a fault in gFaults, and the first replacement whose slot
 * matches carries it out through Hit; otherwise calls are forwarded to the caller's own function
 * or the system's. FaultyRead and FaultyWrite hand the replacements straight to the file layer,
 * while a SeamSession lets the linker wrappers record calls and arm the fault for just one of
 * them. The state is held in plain globals without locks, so one thread at a time may use it.
 */
#include "tests/support/FileFaults.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/Win32.h"

namespace korvex::filefaults {

namespace {

// The functions a call would have used: the caller's own replacements, or
// the system's.
struct NextFunctions {
    CreateFileAProc createFileA = nullptr;
    ReadFileProc readFile = nullptr;
    WriteFileProc writeFile = nullptr;
    GetFileSizeProc getFileSize = nullptr;
    SetFilePointerProc setFilePointer = nullptr;
    CloseHandleProc closeHandle = nullptr;
    SetFileAttributesAProc setFileAttributesA = nullptr;
};

struct FaultState {
    Fault fault{Slot::kCreateFile, Kind::kNone};
    // Stays set after Disarm, so a test can still ask afterwards; Arm clears it.
    bool fired = false;
    // Opened minus closed handles, as seen by the replacements. Arm leaves it alone, so a test
    // compares it with the value before the call: an open and a successful close take it from 0 to
    // 1 and back to 0.
    int openHandles = 0;
    int closeCalls = 0;
    NextFunctions next;
};

FaultState gFaults;

HANDLE NextCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                       DWORD flags, HANDLE templateFile) {
    return gFaults.next.createFileA != nullptr
               ? gFaults.next.createFileA(name, access, share, security, disposition, flags, templateFile)
               : CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

// True (once) when the armed fault names this slot.
bool Hit(Slot slot) {
    // The kind stays in place after a hit, because the caller reads it next to choose what
    // happens. Setting fired is what makes the fault single: with kReadFile armed, the first
    // ReadFile is hit and the second goes through.
    if (gFaults.fault.kind == Kind::kNone || gFaults.fault.slot != slot || gFaults.fired) return false;
    gFaults.fired = true;
    return true;
}

[[noreturn]] void Throw(Slot slot) {
    throw std::runtime_error(std::string("injected fault in ") + SlotName(slot));
}

// The process ends here, as if killed: no destructors, no buffers flushed.
[[noreturn]] void End() {
    std::_Exit(kExitCode);
}

HANDLE WINAPI FaultyCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    if (Hit(Slot::kCreateFile)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kCreateFile);
        if (gFaults.fault.kind == Kind::kExit) End();
        // kFail and kShort both end here, since an open has no partial result. No handle was
        // opened, so openHandles stays as it is.
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NextCreateFileA(name, access, share, security, disposition, flags, templateFile);
    if (handle != INVALID_HANDLE_VALUE) ++gFaults.openHandles;
    return handle;
}

DWORD NextGetFileSize(HANDLE file, LPDWORD high) {
    return gFaults.next.getFileSize != nullptr ? gFaults.next.getFileSize(file, high) : GetFileSize(file, high);
}

DWORD WINAPI FaultyGetFileSize(HANDLE file, LPDWORD high) {
    if (Hit(Slot::kGetFileSize)) {
        switch (gFaults.fault.kind) {
            case Kind::kThrow: Throw(Slot::kGetFileSize);
            case Kind::kExit: End();
            case Kind::kShort: {
                // One byte less than the real size, so 10 becomes 9. A size of 0 is kept, since
                // subtracting from it would wrap to 0xFFFFFFFF, which is INVALID_FILE_SIZE and
                // means failure.
                const DWORD size = NextGetFileSize(file, high);
                return size > 0 ? size - 1 : size;
            }
            default:
                if (high != nullptr) *high = 0;
                return INVALID_FILE_SIZE;
        }
    }
    return NextGetFileSize(file, high);
}

DWORD WINAPI FaultySetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method) {
    if (Hit(Slot::kSetFilePointer)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kSetFilePointer);
        if (gFaults.fault.kind == Kind::kExit) End();
        return INVALID_SET_FILE_POINTER;
    }
    return gFaults.next.setFilePointer != nullptr ? gFaults.next.setFilePointer(file, distance, distanceHigh, method)
                                                  : SetFilePointer(file, distance, distanceHigh, method);
}

BOOL NextReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    return gFaults.next.readFile != nullptr ? gFaults.next.readFile(file, buffer, count, done, overlapped)
                                            : ReadFile(file, buffer, count, done, overlapped);
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (Hit(Slot::kReadFile)) {
        switch (gFaults.fault.kind) {
            case Kind::kThrow: Throw(Slot::kReadFile);
            // Half the request is really read and the real result returned, so success comes with
            // fewer bytes in *done: 100 asked gives at most 50, and 1 asked gives 0.
            case Kind::kShort: return NextReadFile(file, buffer, count / 2, done, overlapped);
            case Kind::kExit:
                NextReadFile(file, buffer, count / 2, done, overlapped);
                End();
            default:
                if (done != nullptr) *done = 0;
                return FALSE;
        }
    }
    return NextReadFile(file, buffer, count, done, overlapped);
}

BOOL NextWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    return gFaults.next.writeFile != nullptr ? gFaults.next.writeFile(file, buffer, count, done, overlapped)
                                             : WriteFile(file, buffer, count, done, overlapped);
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    if (Hit(Slot::kWriteFile)) {
        switch (gFaults.fault.kind) {
            case Kind::kThrow: Throw(Slot::kWriteFile);
            case Kind::kShort: return NextWriteFile(file, buffer, count / 2, done, overlapped);
            // Writes the first half before ending the process, so a 4096-byte write can leave 2048
            // bytes of new data in the file.
            case Kind::kExit:
                NextWriteFile(file, buffer, count / 2, done, overlapped);
                End();
            default:
                if (done != nullptr) *done = 0;
                return FALSE;
        }
    }
    return NextWriteFile(file, buffer, count, done, overlapped);
}

BOOL WINAPI FaultyCloseHandle(HANDLE handle) {
    ++gFaults.closeCalls;
    const bool hit = Hit(Slot::kCloseHandle);
    if (hit && gFaults.fault.kind == Kind::kExit) End();
    // The handle is closed even when a failure or a throw is to be reported, so the injected fault
    // leaks no handle itself; only kExit stops before this. openHandles falls only if the real
    // close worked, while closeCalls has counted the call already.
    const BOOL closed = gFaults.next.closeHandle != nullptr ? gFaults.next.closeHandle(handle) : CloseHandle(handle);
    if (closed) --gFaults.openHandles;
    if (hit) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kCloseHandle);
        return FALSE;
    }
    return closed;
}

BOOL WINAPI FaultySetFileAttributesA(LPCSTR name, DWORD attributes) {
    if (Hit(Slot::kSetAttributes)) {
        if (gFaults.fault.kind == Kind::kThrow) Throw(Slot::kSetAttributes);
        if (gFaults.fault.kind == Kind::kExit) End();
        return FALSE;
    }
    return gFaults.next.setFileAttributesA != nullptr ? gFaults.next.setFileAttributesA(name, attributes)
                                                      : SetFileAttributesA(name, attributes);
}

}  // namespace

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
        case Kind::kExit: return "ends the process";
    }
    return "?";
}

std::string Describe(const Fault& fault) {
    return std::string(SlotName(fault.slot)) + " " + KindName(fault.kind);
}

// The inverse of Describe: tries all 35 pairs of 7 slots and 5 kinds until the text is equal, so
// "ReadFile comes up short" gives kReadFile with kShort. The match is exact, and `fault` is left
// untouched when nothing fits. A new slot or kind has to be added to these arrays to be found.
bool ParseFault(const std::string& text, Fault& fault) {
    const Slot slots[] = {Slot::kCreateFile, Slot::kGetFileSize, Slot::kSetFilePointer, Slot::kReadFile,
                          Slot::kWriteFile,  Slot::kCloseHandle, Slot::kSetAttributes};
    const Kind kinds[] = {Kind::kNone, Kind::kFail, Kind::kShort, Kind::kThrow, Kind::kExit};
    for (const Slot slot : slots) {
        for (const Kind kind : kinds) {
            if (Describe(Fault{slot, kind}) == text) {
                fault = Fault{slot, kind};
                return true;
            }
        }
    }
    return false;
}

// kExit is left out because it would end the process that runs the list. kShort appears only for
// the size and the read; in the other slots used here it acts just like kFail.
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

// Has no kGetFileSize entry, since FaultyWrite passes no such function to the file layer.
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

// Call this right before the call under test: it clears the last outcome and the close count, so
// earlier closes drop out of CloseCalls().
void Arm(const Fault& fault) {
    gFaults.fault = fault;
    gFaults.fired = false;
    gFaults.closeCalls = 0;
}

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

// Works with whatever Arm set before; with nothing armed the replacements forward their calls, yet
// still count handles and closes.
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
    // Counted from 1, reads and writes together; 0 matches no call.
    int target = 0;
    int seen = 0;
    Fault fault{Slot::kCreateFile, Kind::kNone};
    std::vector<FileCall> calls;
};

SeamState gSeam;

// The caller's own replacement for a slot, to be called in place of the
// system function; none when it is the seam's own.
template <typename Function>
[[maybe_unused]] Function Own(Function given, Function faulty) {
    // Without this, a caller that passes FaultyReadFile, as FaultyRead does, would have it stored
    // as its own successor, and NextReadFile and FaultyReadFile would call each other without end.
    return given == faulty ? nullptr : given;
}

// Whether this call is the chosen one; counts it either way.
[[maybe_unused]] bool IsTarget() {
    if (!gSeam.active) return false;
    // seen is raised before the comparison, so with target 2 the calls read, write, read hit the
    // write. A fault whose slot that call never uses does not fire.
    return ++gSeam.seen == gSeam.target;
}

}  // namespace

#ifdef KORVEX_FILE_CALL_SEAM

// The wrapped names are the file layer's C-linkage implementations: the
// same on every target, but for the underscore that 32-bit Windows puts
// before every C name.
extern "C" {
// The asm labels bind these names to the linker's symbols. With C linkage the parameter types are
// not checked at link time, so the lists have to match the wrapped functions exactly.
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
    // Outside a session the call passes unchanged and leaves no record.
    if (!gSeam.active) {
        return RealReadFileRange(fileName, buffer, offset, size, checkPosition, createFileA, readFile, getFileSize, setFilePointer,
                                 closeHandle);
    }
    FileCall call;
    call.fileName = fileName != nullptr ? fileName : "";
    call.sizeQuery = buffer == nullptr;
    call.offset = offset;
    // Only the record is narrowed to 32 bits; the full size goes on to the real function.
    call.requested = static_cast<uint32_t>(size);
    if (IsTarget()) {
        // The fault is armed and the caller's functions are saved before the real call, because
        // the replacements look at both while it runs. Both are cleared once it returns, so that
        // later uses of the replacements reach the system functions.
        Arm(gSeam.fault);
        gFaults.next.createFileA = Own(createFileA, FaultyCreateFileA);
        gFaults.next.readFile = Own(readFile, FaultyReadFile);
        gFaults.next.getFileSize = Own(getFileSize, FaultyGetFileSize);
        gFaults.next.setFilePointer = Own(setFilePointer, FaultySetFilePointer);
        gFaults.next.closeHandle = Own(closeHandle, FaultyCloseHandle);
        call.result = RealReadFileRange(fileName, buffer, offset, size, checkPosition, FaultyCreateFileA, FaultyReadFile,
                                        FaultyGetFileSize, FaultySetFilePointer, FaultyCloseHandle);
        gFaults.next = NextFunctions();
        Disarm();
    } else {
        call.result = RealReadFileRange(fileName, buffer, offset, size, checkPosition, createFileA, readFile, getFileSize,
                                        setFilePointer, closeHandle);
    }
    // Recorded after the call returns, together with its result, so a call that ends the process
    // or throws adds no entry.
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
        // A size of 0 with a buffer is recorded as a null-terminated string: "abc" gives 3
        // requested bytes, without the terminator.
        call.requested = size != 0 ? static_cast<uint32_t>(size)
                                   : static_cast<uint32_t>(std::strlen(static_cast<const char*>(buffer)));
        // Copied before the call, so the record holds what the caller asked to write even if a
        // fault cuts the write short.
        call.bytes.assign(static_cast<const char*>(buffer), call.requested);
    }
    if (IsTarget()) {
        Arm(gSeam.fault);
        gFaults.next.createFileA = Own(createFileA, FaultyCreateFileA);
        gFaults.next.writeFile = Own(writeFile, FaultyWriteFile);
        gFaults.next.setFileAttributesA = Own(setFileAttributesA, FaultySetFileAttributesA);
        gFaults.next.setFilePointer = Own(setFilePointer, FaultySetFilePointer);
        gFaults.next.closeHandle = Own(closeHandle, FaultyCloseHandle);
        call.result = RealWriteFileRange(fileName, buffer, offset, size, disposition, checkPosition, FaultyCreateFileA,
                                         FaultyWriteFile, FaultySetFileAttributesA, FaultySetFilePointer,
                                         FaultyCloseHandle);
        gFaults.next = NextFunctions();
        Disarm();
    } else {
        call.result = RealWriteFileRange(fileName, buffer, offset, size, disposition, checkPosition, createFileA, writeFile,
                                         setFileAttributesA, setFilePointer, closeHandle);
    }
    gSeam.calls.push_back(std::move(call));
    // Read from the stored record because `call` has been moved from.
    return gSeam.calls.back().result;
}

bool SeamAvailable() {
    return true;
}

#else

// Without the wrappers a SeamSession records nothing and its fault is never armed, so tests that
// need it have to ask here first.
bool SeamAvailable() {
    return false;
}

#endif

// Sessions share the one gSeam, so they must not overlap: a second one clears the first one's
// calls, and ends recording for both when destroyed.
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
    Disarm();
}

// Refers to the shared list, not a copy: further recorded calls may move its elements, and the
// next session empties it.
const std::vector<FileCall>& SeamSession::Calls() const {
    return gSeam.calls;
}

}  // namespace korvex::filefaults
