// Before any system header: file positions beyond 4 GiB on 32-bit builds too.
#define _FILE_OFFSET_BITS 64

#include "platform/Win32.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) >= 8, "file positions need 64 bits");

namespace {

// One POSIX read or write moves at most about 2 GiB; larger counts loop.
constexpr size_t kMaxTransfer = size_t(1) << 30;

int HandleToFd(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

HANDLE FdToHandle(int fd) {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

// Windows programs write backslashes; POSIX wants slashes. A Win32 function
// reports failure and never throws, so nothing here may throw: no operator
// new or std::string (malloc, which fails with a null, is fine). The name
// goes into a fixed buffer, as no longer name would open anyway.
bool ToPosixPath(LPCSTR name, char (&path)[PATH_MAX]) {
    const size_t length = std::strlen(name);
    if (length >= sizeof(path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (size_t i = 0; i <= length; ++i) path[i] = name[i] == '\\' ? '/' : name[i];
    return true;
}

}  // namespace

namespace korvex::win32 {

HANDLE WINAPI CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD /*shareMode*/,
                          LPSECURITY_ATTRIBUTES /*securityAttributes*/, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE /*templateFile*/) {
    if (fileName == nullptr || fileName[0] == '\0') return INVALID_HANDLE_VALUE;

    int flags = O_CLOEXEC;
    const bool read = (desiredAccess & GENERIC_READ) != 0;
    const bool write = (desiredAccess & GENERIC_WRITE) != 0;
    if (read && write) {
        flags |= O_RDWR;
    } else if (write) {
        flags |= O_WRONLY;
    } else {
        flags |= O_RDONLY;
    }

    switch (creationDisposition) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING:
            if (!write) return INVALID_HANDLE_VALUE;
            flags |= O_TRUNC;
            break;
        default: return INVALID_HANDLE_VALUE;
    }

    const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    char path[PATH_MAX];
    if (!ToPosixPath(fileName, path)) return INVALID_HANDLE_VALUE;
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return INVALID_HANDLE_VALUE;

    struct stat info;
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return FdToHandle(fd);
}

DWORD WINAPI GetFileSize(HANDLE file, LPDWORD fileSizeHigh) {
    struct stat info;
    if (file == INVALID_HANDLE_VALUE || ::fstat(HandleToFd(file), &info) != 0) {
        if (fileSizeHigh != nullptr) *fileSizeHigh = 0;
        return INVALID_FILE_SIZE;
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

DWORD WINAPI SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod) {
    // Without a high word the low word alone is a signed 32-bit distance.
    int64_t distance = distanceToMove;
    if (distanceToMoveHigh != nullptr) {
        distance = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
                                        static_cast<uint32_t>(distanceToMove));
    }
    int whence;
    switch (moveMethod) {
        case FILE_BEGIN: whence = SEEK_SET; break;
        case FILE_CURRENT: whence = SEEK_CUR; break;
        case FILE_END: whence = SEEK_END; break;
        default: return INVALID_SET_FILE_POINTER;
    }
    // A negative result fails and leaves the position where it was.
    const off_t position = ::lseek(HandleToFd(file), static_cast<off_t>(distance), whence);
    if (position < 0) return INVALID_SET_FILE_POINTER;
    const uint64_t newPosition = static_cast<uint64_t>(position);
    if (distanceToMoveHigh == nullptr) {
        // The caller cannot learn a position beyond 32 bits: reported as a
        // failure, though the file pointer has moved (appending still works).
        return (newPosition >> 32) != 0 ? INVALID_SET_FILE_POINTER : static_cast<DWORD>(newPosition);
    }
    *distanceToMoveHigh = static_cast<LONG>(newPosition >> 32);
    return static_cast<DWORD>(newPosition);
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
                     LPOVERLAPPED /*overlapped*/) {
    if (numberOfBytesRead != nullptr) *numberOfBytesRead = 0;
    const int fd = HandleToFd(file);
    char* out = static_cast<char*>(buffer);
    DWORD done = 0;
    while (done < numberOfBytesToRead) {
        const size_t chunk = std::min<size_t>(numberOfBytesToRead - done, kMaxTransfer);
        const ssize_t got = ::read(fd, out + done, chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (numberOfBytesRead != nullptr) *numberOfBytesRead = done;
            return FALSE;
        }
        if (got == 0) break;  // end of file
        done += static_cast<DWORD>(got);
    }
    if (numberOfBytesRead != nullptr) *numberOfBytesRead = done;
    return TRUE;
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
                      LPOVERLAPPED /*overlapped*/) {
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = 0;
    const int fd = HandleToFd(file);
    const char* in = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < numberOfBytesToWrite) {
        const size_t chunk = std::min<size_t>(numberOfBytesToWrite - done, kMaxTransfer);
        const ssize_t put = ::write(fd, in + done, chunk);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = done;
            return FALSE;
        }
        if (put == 0) {  // no progress and no error: give up rather than spin
            if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(put);
    }
    if (numberOfBytesWritten != nullptr) *numberOfBytesWritten = done;
    return TRUE;
}

BOOL WINAPI CloseHandle(HANDLE object) {
    if (object == INVALID_HANDLE_VALUE) return FALSE;
    return ::close(HandleToFd(object)) == 0 ? TRUE : FALSE;
}

BOOL WINAPI SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes) {
    if (fileName == nullptr) return FALSE;
    char path[PATH_MAX];
    if (!ToPosixPath(fileName, path)) return FALSE;
    struct stat info;
    if (::stat(path, &info) != 0) return FALSE;
    // Only the read-only attribute has a POSIX counterpart: the owner's write bit.
    mode_t mode = info.st_mode & 07777;
    if (fileAttributes & FILE_ATTRIBUTE_READONLY) {
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    } else {
        mode |= S_IWUSR;
    }
    if (mode == (info.st_mode & 07777)) return TRUE;
    return ::chmod(path, mode) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer) {
    // getcwd sizes its own block with malloc: no exception can come of it.
    char* directory = ::getcwd(nullptr, 0);
    if (directory == nullptr) return 0;
    const DWORD length = static_cast<DWORD>(std::strlen(directory));
    for (DWORD i = 0; i < length; ++i) {
        if (directory[i] == '/') directory[i] = '\\';
    }
    DWORD result = length + 1;  // size needed, terminator included
    if (buffer != nullptr && bufferLength > length) {
        std::memcpy(buffer, directory, length + 1);
        result = length;
    }
    std::free(directory);
    return result;
}

void WINAPI GetSystemTime(LPSYSTEMTIME systemTime) {
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc;
    ::gmtime_r(&now.tv_sec, &utc);
    systemTime->wYear = static_cast<WORD>(utc.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    systemTime->wDay = static_cast<WORD>(utc.tm_mday);
    systemTime->wHour = static_cast<WORD>(utc.tm_hour);
    systemTime->wMinute = static_cast<WORD>(utc.tm_min);
    systemTime->wSecond = static_cast<WORD>(utc.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

// Variadic because the Windows function it stands for is.
int __cdecl wsprintfA(LPSTR buffer, LPCSTR format, ...) {  // NOLINT(cert-dcl50-cpp)
    // As on Windows, the output is at most 1024 bytes, terminator included.
    constexpr int kLimit = 1024;
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, kLimit, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return wanted < kLimit ? wanted : kLimit - 1;
}

}  // namespace korvex::win32
