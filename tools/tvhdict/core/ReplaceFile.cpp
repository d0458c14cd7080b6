#include "ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ToolError.h"

namespace tvhdict {

namespace {

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

std::string BaseOf(const std::string& fileName) {
    const size_t slash = fileName.find_last_of(kSeparators);
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

#ifndef _WIN32
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

#endif

// Removes the new file unless it was renamed into place.
class NewFile {
public:
    explicit NewFile(std::string name) : name_(std::move(name)) {}
    ~NewFile() {
        if (kept_) return;
#ifdef _WIN32
        // It may carry the old file's read-only attribute by now.
        SetFileAttributesA(name_.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
        std::remove(name_.c_str());
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    const std::string& name() const { return name_; }
    void Keep() { kept_ = true; }

private:
    std::string name_;
    bool kept_ = false;
};

}  // namespace

#ifdef _WIN32

namespace {

std::string SystemMessage(DWORD error) {
    char text[256];
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        0, text, sizeof(text), nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "error " + std::to_string(error) : message;
}

// The attributes a file's owner sets, which the new file takes over.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

}  // namespace

void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write) {
    const DWORD existing = GetFileAttributesA(fileName.c_str());
    const bool exists = existing != INVALID_FILE_ATTRIBUTES;
    if (exists && (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        throw InputError(Where(fileName) + "not a regular file");
    }

    // A name of the same shape as on POSIX; CREATE_NEW makes it ours alone.
    const std::string stem = FolderOf(fileName) + "\\." + BaseOf(fileName) + ".tvhdict-";
    std::string name;
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%04lX%02X", static_cast<unsigned long>(GetCurrentProcessId() & 0xFFFF),
                      (static_cast<unsigned>(GetTickCount()) + attempt) & 0xFF);
        name = stem + suffix;
        const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                          nullptr);
        error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (error != ERROR_SUCCESS) {
        throw InputError(Where(fileName) + "cannot create a file in its folder: " + SystemMessage(error));
    }
    NewFile created(name);

    if (!write(created.name())) {
        throw InputError(Where(fileName) + "writing the new file failed (disk full or file too large?); " +
                         (exists ? "left unchanged" : "nothing written"));
    }
    if (exists && !SetFileAttributesA(created.name().c_str(), existing & kKeptAttributes)) {
        throw InputError(Where(fileName) + "cannot give the new file the old one's attributes: " +
                         SystemMessage(GetLastError()));
    }
    // Windows replaces no read-only file; POSIX replaces one in a folder it
    // may write, and so does this, which has just given the new file the
    // same attribute.
    const bool readOnly = exists && (existing & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly) SetFileAttributesA(fileName.c_str(), existing & ~FILE_ATTRIBUTE_READONLY);
    if (!MoveFileExA(created.name().c_str(), fileName.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        error = GetLastError();
        if (readOnly) SetFileAttributesA(fileName.c_str(), existing);
        throw InputError(Where(fileName) + "cannot replace it: " + SystemMessage(error));
    }
    created.Keep();
}

#else

void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write) {
    struct stat existing;
    const bool exists = stat(fileName.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode)) throw InputError(Where(fileName) + "not a regular file");

    std::string pattern = FolderOf(fileName) + "/." + BaseOf(fileName) + ".tvhdict-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        throw InputError(Where(fileName) + "cannot create a file in its folder: " + std::strerror(errno));
    }
    NewFile created(name.data());
    const mode_t mode = exists ? (existing.st_mode & 07777) : NewFileMode();
    const bool modeSet = fchmod(fd, mode) == 0;
    close(fd);
    if (!modeSet) throw InputError(Where(fileName) + "cannot set the permissions of the new file");

    if (!write(created.name())) {
        throw InputError(Where(fileName) + "writing the new file failed (disk full or file too large?); " +
                         (exists ? "left unchanged" : "nothing written"));
    }
    if (std::rename(created.name().c_str(), fileName.c_str()) != 0) {
        throw InputError(Where(fileName) + "cannot replace it: " + std::strerror(errno));
    }
    created.Keep();
}

#endif

}  // namespace tvhdict
