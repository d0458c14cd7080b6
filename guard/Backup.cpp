#include "guard/Backup.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "guard/GuardFiles.h"
#include "platform/Win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// The kernel copies; false (with errno) when it cannot, before or midway.
bool CopyInKernel(int from, int to, off_t size) {
    off_t done = 0;
    while (done < size) {
        const ssize_t moved = ::copy_file_range(from, nullptr, to, nullptr, static_cast<size_t>(size - done), 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) return false;
        done += moved;
    }
    return true;
}

bool CopyPlain(int from, int to) {
    std::vector<char> chunk(guardfiles::kChunkSize);
    if (::lseek(from, 0, SEEK_SET) < 0 || ::lseek(to, 0, SEEK_SET) < 0 || ::ftruncate(to, 0) != 0) return false;
    for (;;) {
        const ssize_t got = ::read(from, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(to, chunk.data() + put, static_cast<size_t>(got - put));
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return false;
            put += wrote;
        }
    }
}
#endif

}  // namespace

namespace guard {

bool MakeBackup(const std::string& source, const std::string& backup, bool overwrite, std::string& error) {
    if (guardfiles::Exists(backup) && !guardfiles::FileSize(backup)) {
        error = backup + " exists and is not a regular file";
        return false;
    }
#ifdef _WIN32
    if (!CopyFileA(source.c_str(), backup.c_str(), overwrite ? FALSE : TRUE)) {
        const DWORD code = GetLastError();
        error = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS
                    ? backup + " exists already (--force-backup replaces it)"
                    : "cannot back up " + source + " to " + backup + " (error " + std::to_string(code) + ")";
        return false;
    }
    if (!guardfiles::SyncFile(backup)) {
        guardfiles::RemoveFile(backup);
        error = "cannot put the backup " + backup + " on disk";
        return false;
    }
    return true;
#else
    const std::string from = guardfiles::PathText(guardfiles::NativePath(source));
    const std::string to = guardfiles::PathText(guardfiles::NativePath(backup));
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info;
    if (in.get() < 0 || ::fstat(in.get(), &info) != 0) {
        error = "cannot read " + source + " for its backup: " + std::strerror(errno);
        return false;
    }
    const int exclusive = overwrite ? O_TRUNC : O_EXCL;
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | exclusive, info.st_mode & 07777));
    if (out.get() < 0) {
        error = errno == EEXIST ? backup + " exists already (--force-backup replaces it)"
                                : "cannot create the backup " + backup + ": " + std::strerror(errno);
        return false;
    }
    const bool copied = ::ioctl(out.get(), FICLONE, in.get()) == 0 || CopyInKernel(in.get(), out.get(), info.st_size) ||
                        CopyPlain(in.get(), out.get());
    const int copyError = errno;
    const bool synced = copied && ::fsync(out.get()) == 0;
    const int syncError = errno;
    if (!out.Close() || !synced || !guardfiles::SyncFolderOf(backup)) {
        ::unlink(to.c_str());
        error = "cannot back up " + source + " to " + backup + ": " + std::strerror(copied ? syncError : copyError);
        return false;
    }
    return true;
#endif
}

}  // namespace guard
