#include "fileio/FileRange.h"

#include <cstring>

namespace {

// Closes without letting a throwing replacement escape: the caller is
// already on its way out with a result.
void CloseQuietly(CloseHandleProc closeHandle, HANDLE handle) {
    try {
        closeHandle(handle);
    } catch (...) {
    }
}

}  // namespace

uint32_t ReadFileRange(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                       CreateFileAProc createFileA, ReadFileProc readFile, GetFileSizeProc getFileSize,
                       SetFilePointerProc setFilePointer, CloseHandleProc closeHandle) {
    if (fileName == nullptr) return kFileRangeFailure;
    if (createFileA == nullptr) createFileA = CreateFileA;
    if (readFile == nullptr) readFile = ReadFile;
    if (getFileSize == nullptr) getFileSize = GetFileSize;
    if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
    if (closeHandle == nullptr) closeHandle = CloseHandle;

    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        handle = createFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return kFileRangeFailure;

        DWORD sizeHigh = 0;
        const uint32_t fileSize = getFileSize(handle, &sizeHigh);
        LONG offsetHigh = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
        setFilePointer(handle, static_cast<LONG>(static_cast<uint32_t>(offset)), &offsetHigh, FILE_BEGIN);

        uint32_t result;
        if (buffer == nullptr) {
            result = fileSize;
        } else {
            DWORD bytesRead = 0;
            const BOOL ok = readFile(handle, buffer, static_cast<DWORD>(size), &bytesRead, nullptr);
            result = ok ? bytesRead : kFileRangeFailure;
        }
        const HANDLE open = handle;
        handle = INVALID_HANDLE_VALUE;
        closeHandle(open);
        return result;
    } catch (...) {
        if (handle != INVALID_HANDLE_VALUE) CloseQuietly(closeHandle, handle);
        return kFileRangeFailure;
    }
}

uint32_t WriteFileRange(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                        uint32_t disposition, CreateFileAProc createFileA, WriteFileProc writeFile,
                        SetFileAttributesAProc setFileAttributesA, SetFilePointerProc setFilePointer,
                        CloseHandleProc closeHandle) {
    if (fileName == nullptr || buffer == nullptr) return kFileRangeFailure;
    if (createFileA == nullptr) createFileA = CreateFileA;
    if (writeFile == nullptr) writeFile = WriteFile;
    if (setFileAttributesA == nullptr) setFileAttributesA = SetFileAttributesA;
    if (setFilePointer == nullptr) setFilePointer = SetFilePointer;
    if (closeHandle == nullptr) closeHandle = CloseHandle;

    HANDLE handle = INVALID_HANDLE_VALUE;
    try {
        setFileAttributesA(fileName, FILE_ATTRIBUTE_NORMAL);
        handle = createFileA(fileName, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) return kFileRangeFailure;

        if (offset == -1) {
            setFilePointer(handle, 0, nullptr, FILE_END);
        } else {
            LONG offsetHigh = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
            setFilePointer(handle, static_cast<LONG>(static_cast<uint32_t>(offset)), &offsetHigh, FILE_BEGIN);
        }

        const DWORD count = size != 0 ? static_cast<DWORD>(size)
                                      : static_cast<DWORD>(std::strlen(static_cast<const char*>(buffer)));
        DWORD written = 0;
        const BOOL ok = writeFile(handle, buffer, count, &written, nullptr);
        const uint32_t result = ok ? written : kFileRangeFailure;
        const HANDLE open = handle;
        handle = INVALID_HANDLE_VALUE;
        closeHandle(open);
        return result;
    } catch (...) {
        if (handle != INVALID_HANDLE_VALUE) CloseQuietly(closeHandle, handle);
        return kFileRangeFailure;
    }
}
