#include <korvex/fileio/FileRange.h>

#include "platform/Win32.h"

#include <cstring>

using korvex::fileio::kFileRangeFailure;

namespace {

// Owns an open handle until it is closed through the chosen close function,
// exactly once, on every path out.
class HandleGuard {
public:
    HandleGuard(HANDLE handle, CloseHandleProc closeHandle) : handle_(handle), closeHandle_(closeHandle) {}
    ~HandleGuard() {
        if (!open_) return;
        // Already leaving with the failure value: a throwing close changes nothing.
        try {
            closeHandle_(handle_);
        } catch (...) {
        }
    }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;

    HANDLE get() const { return handle_; }

    // Closes on the normal path; a throwing close reaches the caller's catch,
    // and the handle counts as closed either way.
    void Close() {
        open_ = false;
        closeHandle_(handle_);
    }

private:
    HANDLE handle_;
    CloseHandleProc closeHandle_;
    bool open_ = true;
};

// SetFilePointer takes a 64-bit position as a low distance and a high word.
LONG LowHalf(int64_t value) {
    return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

LONG HighHalf(int64_t value) {
    return static_cast<LONG>(static_cast<uint32_t>(static_cast<uint64_t>(value) >> 32));
}

// Seeks to `offset` from the start; true when the pointer is there after.
bool SeekTo(SetFilePointerProc setFilePointer, HANDLE handle, int64_t offset) {
    LONG high = HighHalf(offset);
    const DWORD low = setFilePointer(handle, LowHalf(offset), &high, FILE_BEGIN);
    return low == static_cast<DWORD>(LowHalf(offset)) && high == HighHalf(offset);
}

}  // namespace

extern "C" uint32_t korvex_read_file_range(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                                           int checkPosition, CreateFileAProc createFileA, ReadFileProc readFile,
                                           GetFileSizeProc getFileSize, SetFilePointerProc setFilePointer,
                                           CloseHandleProc closeHandle) {
    if (fileName == nullptr) return kFileRangeFailure;
    if (createFileA == nullptr) createFileA = CreateFileA;
    if (readFile == nullptr) readFile = ReadFile;
    if (getFileSize == nullptr) getFileSize = GetFileSize;
    if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
    if (closeHandle == nullptr) closeHandle = CloseHandle;

    try {
        const HANDLE handle = createFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return kFileRangeFailure;
        HandleGuard file(handle, closeHandle);

        // Neither result is tested: a failed size query reads as the failure value anyway.
        DWORD sizeHigh = 0;
        const uint32_t fileSize = getFileSize(handle, &sizeHigh);
        const bool positioned = SeekTo(setFilePointer, handle, offset);
        if (checkPosition != 0 && !positioned) return kFileRangeFailure;

        uint32_t result = fileSize;
        if (buffer != nullptr) {
            DWORD bytesRead = 0;
            const BOOL ok = readFile(handle, buffer, static_cast<DWORD>(size), &bytesRead, nullptr);
            result = ok ? bytesRead : kFileRangeFailure;
        }
        file.Close();
        return result;
    } catch (...) {
        return kFileRangeFailure;
    }
}

extern "C" uint32_t korvex_write_file_range(const char* fileName, const void* buffer, int64_t offset,
                                            uint64_t size, uint32_t disposition, int checkPosition,
                                            CreateFileAProc createFileA, WriteFileProc writeFile,
                                            SetFileAttributesAProc setFileAttributesA,
                                            SetFilePointerProc setFilePointer, CloseHandleProc closeHandle) {
    if (fileName == nullptr || buffer == nullptr) return kFileRangeFailure;
    if (createFileA == nullptr) createFileA = CreateFileA;
    if (writeFile == nullptr) writeFile = WriteFile;
    if (setFileAttributesA == nullptr) setFileAttributesA = SetFileAttributesA;
    if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
    if (closeHandle == nullptr) closeHandle = CloseHandle;

    try {
        // Not tested: it fails harmlessly for a file that does not exist yet.
        setFileAttributesA(fileName, FILE_ATTRIBUTE_NORMAL);
        const HANDLE handle = createFileA(fileName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, disposition,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return kFileRangeFailure;
        HandleGuard file(handle, closeHandle);

        bool positioned = false;
        if (offset == -1 && checkPosition == 0) {
            setFilePointer(handle, 0, nullptr, FILE_END);
        } else if (offset == -1) {
            // With a high word, so that the end of a file over 4 GiB counts too.
            LONG high = 0;
            const DWORD low = setFilePointer(handle, 0, &high, FILE_END);
            positioned = !(low == INVALID_SET_FILE_POINTER && high == -1);
        } else {
            positioned = SeekTo(setFilePointer, handle, offset);
        }
        if (checkPosition != 0 && !positioned) return kFileRangeFailure;

        // Only a size of 0 in both halves means "up to the first NUL".
        const DWORD count = size != 0 ? static_cast<DWORD>(size)
                                      : static_cast<DWORD>(std::strlen(static_cast<const char*>(buffer)));
        DWORD written = 0;
        const BOOL ok = writeFile(handle, buffer, count, &written, nullptr);
        const uint32_t result = ok ? written : kFileRangeFailure;
        file.Close();
        return result;
    } catch (...) {
        return kFileRangeFailure;
    }
}
