#include "guard/GuardFiles.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <korvex/fileio/FileRange.h>
#include "platform/Win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace guardfiles {

namespace {

// The file whose calls go through copies of an open handle, and that handle.
struct Routed {
    std::string path;
    HANDLE handle = nullptr;
};
Routed gRouted;

// In the file layer's place for opening a file: a copy of the routed handle.
// A copy shares the file and its position; the layer seeks before every
// transfer and closes the copy after it.
[[maybe_unused]] HANDLE WINAPI CopyRoutedHandle(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
#ifdef _WIN32
    HANDLE copy = nullptr;
    const HANDLE self = GetCurrentProcess();
    return DuplicateHandle(self, gRouted.handle, self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS) ? copy
                                                                                             : INVALID_HANDLE_VALUE;
#else
    return INVALID_HANDLE_VALUE;
#endif
}

// How the file layer is to open `path`: nullptr for the system's way.
CreateFileAProc OpenerOf(const std::string& path) {
    return gRouted.handle != nullptr && path == gRouted.path ? CopyRoutedHandle : nullptr;
}

}  // namespace

void RouteThroughHandle(const std::string& path, void* handle) {
    gRouted.path = handle != nullptr ? path : std::string();
    gRouted.handle = static_cast<HANDLE>(handle);
}

fs::path NativePath(const std::string& given) {
#ifdef _WIN32
    if (given.empty()) return fs::path();
    const int length = MultiByteToWideChar(CP_ACP, 0, given.data(), static_cast<int>(given.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, given.data(), static_cast<int>(given.size()), &wide[0], length);
    return fs::path(wide);
#else
    std::string path = given;
    std::replace(path.begin(), path.end(), '\\', '/');
    return fs::path(path);
#endif
}

std::string PathText(const fs::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    }
    return text;
#else
    return path.string();
#endif
}

std::string ResolvedPath(const std::string& given) {
    std::error_code error;
    const fs::path absolute = fs::absolute(NativePath(given), error);
    return error ? given : PathText(absolute.lexically_normal());
}

bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(NativePath(path), error) && !error;
}

bool WouldOpenForWriting(const std::string& path, std::string& why) {
    const fs::path native = NativePath(path);
    std::error_code error;
    const fs::file_status status = fs::status(native, error);
    if (fs::is_directory(status)) {
        why = path + " is a folder";
        return false;
    }
    if (!fs::exists(status)) {
        fs::path folder = native.parent_path();
        if (folder.empty()) folder = ".";
        if (!fs::is_directory(folder, error)) {
            why = "no folder " + PathText(folder) + " to create " + path + " in";
            return false;
        }
#ifndef _WIN32
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            why = path + " cannot be created in " + PathText(folder);
            return false;
        }
#endif
        return true;
    }
#ifdef _WIN32
    // The command takes the read-only mark off first; with it on, a probe
    // would be refused for the mark alone.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
    // The command's own access and sharing: opening changes nothing.
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        why = path + (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION
                          ? " is in use by another program"
                          : " cannot be opened for writing (error " + std::to_string(code) + ")");
        return false;
    }
    CloseHandle(file);
    return true;
#else
    const int fd = ::open(native.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // The command gives the owner the write bit first, which only the
    // owner (or root, who needs it not) can.
    struct stat information;
    if (errno == EACCES && ::stat(native.c_str(), &information) == 0 && information.st_uid == ::geteuid() &&
        (information.st_mode & S_IWUSR) == 0) {
        return true;
    }
    why = path + " cannot be opened for writing";
    return false;
#endif
}

std::optional<uint64_t> FileSize(const std::string& path) {
    std::error_code error;
    const fs::path native = NativePath(path);
    if (!fs::is_regular_file(native, error)) return std::nullopt;
    const uintmax_t size = fs::file_size(native, error);
    if (error) return std::nullopt;
    return static_cast<uint64_t>(size);
}

bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
               const std::function<void(const char*, size_t)>& sink) {
    std::vector<char> chunk(static_cast<size_t>(std::min<uint64_t>(count, kChunkSize)));
    while (count > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(count, chunk.size()));
        // Checked positioning: after a failed seek the plain call would read
        // from wherever the pointer is.
        const uint32_t got =
            korvex::fileio::ReadFileRangeAt(path.c_str(), chunk.data(), static_cast<int64_t>(offset), want,
                                            OpenerOf(path));
        if (got == kFileRangeFailure || got != want) return false;
        sink(chunk.data(), want);
        offset += want;
        count -= want;
    }
    return true;
}

bool WriteAll(const std::string& path, uint64_t offset, const char* data, size_t size) {
    while (size > 0) {
        const uint32_t want = static_cast<uint32_t>(std::min(size, kChunkSize * 64));
        const uint32_t put =
            korvex::fileio::WriteFileRangeAt(path.c_str(), data, static_cast<int64_t>(offset), want, OPEN_ALWAYS,
                                             OpenerOf(path));
        if (put != want) return false;
        data += want;
        size -= want;
        offset += want;
    }
    return true;
}

void StartWriteback(const std::string& path, uint64_t offset, uint64_t size) {
#ifdef __linux__
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    ::close(fd);
#else
    (void)path;
    (void)offset;
    (void)size;
#endif
}

bool SyncFile(const std::string& path) {
#ifdef _WIN32
    if (OpenerOf(path) != nullptr) return FlushFileBuffers(gRouted.handle) != 0;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
#else
    const int fd = ::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
#endif
}

bool SyncFolderOf(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return true;
#else
    fs::path folder = NativePath(path).parent_path();
    if (folder.empty()) folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
#endif
}

std::optional<uint64_t> FileIdentity(const std::string& path) {
#ifdef _WIN32
    // No access asked: a query that no share mode of another handle refuses.
    const HANDLE file = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information;
    const bool known = GetFileInformationByHandle(file, &information) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
#else
    struct stat information;
    if (::stat(NativePath(path).c_str(), &information) != 0) return std::nullopt;
    return static_cast<uint64_t>(information.st_ino);
#endif
}

bool RemoveFile(const std::string& path) {
    std::error_code error;
    fs::remove(NativePath(path), error);
    return !error;
}

bool ResizeFile(const std::string& path, uint64_t size) {
#ifdef _WIN32
    if (OpenerOf(path) != nullptr) {
        LARGE_INTEGER end;
        end.QuadPart = static_cast<LONGLONG>(size);
        return SetFilePointerEx(gRouted.handle, end, nullptr, FILE_BEGIN) && SetEndOfFile(gRouted.handle);
    }
#endif
    std::error_code error;
    fs::resize_file(NativePath(path), size, error);
    return !error;
}

}  // namespace guardfiles
