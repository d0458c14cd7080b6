#include "guard/LogLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "guard/GuardFiles.h"
#include "platform/Win32.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

namespace guard {

namespace {

enum class Try { kLocked, kBusy, kReopen, kMissing, kFailed };

void Pause(std::chrono::milliseconds length) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(length.count()));
#else
    const timespec pause{static_cast<time_t>(length.count() / 1000), static_cast<long>(length.count() % 1000) * 1000000};
    ::nanosleep(&pause, nullptr);
#endif
}

#ifdef _WIN32
// Windows locks are mandatory: a locked range cannot be read or written
// through any other handle. The one locked lies far beyond any log's end,
// where no one reads or writes.
constexpr DWORD kLockedOffsetLow = 0xFFFFFFFEu;
constexpr DWORD kLockedOffsetHigh = 0x7FFFFFFFu;
#endif

}  // namespace

LogLock::~LogLock() {
    Release();
}

void LogLock::Close() {
#ifdef _WIN32
    if (handle_ != nullptr) {
        guardfiles::RouteThroughHandle(path_, nullptr);
        if (held_) {
            OVERLAPPED range{};
            range.Offset = kLockedOffsetLow;
            range.OffsetHigh = kLockedOffsetHigh;
            UnlockFileEx(handle_, 0, 1, 0, &range);
        }
        CloseHandle(handle_);
        handle_ = nullptr;
    }
#else
    // Closing the only descriptor of the open file lets go of its flock.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
    held_ = false;
}

void LogLock::Release() {
    if (held_ && created_) {
        try {
            const std::optional<uint64_t> size = guardfiles::FileSize(path_);
            if (size && *size == 0) guardfiles::RemoveFile(path_);
        } catch (const std::bad_alloc&) {
            // An empty log left behind holds no record: harmless.
        }
    }
    Close();
    created_ = false;
}

namespace {

#ifdef _WIN32

Try TryLock(const std::string& path, LogLock::Open open, HANDLE& handle, bool& created, std::string& error) {
    if (handle == nullptr) {
        // Read and write: the log's calls go through copies of this handle.
        const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        open == LogLock::Open::kCreate ? OPEN_ALWAYS : OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD code = GetLastError();
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD attributes = GetFileAttributesA(path.c_str());
            if (code == ERROR_ACCESS_DENIED && attributes == INVALID_FILE_ATTRIBUTES &&
                GetLastError() == ERROR_ACCESS_DENIED) {
                return Try::kReopen;  // removed by the host that had it, but still open somewhere
            }
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                error = path + " is not a regular file";
                return Try::kFailed;
            }
            if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && open == LogLock::Open::kExisting) {
                error = "no undo log " + path;
                return Try::kMissing;
            }
            error = "cannot open the undo log " + path + " (error " + std::to_string(code) + ")";
            return Try::kFailed;
        }
        handle = file;
        created = open == LogLock::Open::kCreate && code != ERROR_ALREADY_EXISTS;
    }
    OVERLAPPED range{};
    range.Offset = kLockedOffsetLow;
    range.OffsetHigh = kLockedOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) {
        const DWORD code = GetLastError();
        if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Try::kBusy;
        error = "cannot lock the undo log " + path + " (error " + std::to_string(code) + ")";
        return Try::kFailed;
    }
    // The host that had it may have removed the log (it created it and
    // recorded nothing): then this handle holds a file that is going.
    BY_HANDLE_FILE_INFORMATION held;
    const std::optional<uint64_t> named = guardfiles::FileIdentity(path);
    if (!GetFileInformationByHandle(handle, &held) || !named ||
        *named != ((static_cast<uint64_t>(held.nFileIndexHigh) << 32) | held.nFileIndexLow)) {
        UnlockFileEx(handle, 0, 1, 0, &range);
        return Try::kReopen;
    }
    return Try::kLocked;
}

#else

Try TryLock(const std::string& path, LogLock::Open open, int& fd, bool& created, std::string& error) {
    const std::string native = guardfiles::NativePath(path).string();
    if (fd < 0) {
        fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && open == LogLock::Open::kCreate) {
            // Exclusive, so that of two hosts creating it only one thinks it did.
            fd = ::open(native.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) return Try::kReopen;
            created = fd >= 0;
        }
        if (fd < 0) {
            if (errno == ENOENT && open == LogLock::Open::kExisting) {
                error = "no undo log " + path;
                return Try::kMissing;
            }
            error = "cannot open the undo log " + path + ": " + std::strerror(errno);
            return Try::kFailed;
        }
        struct stat information;
        if (::fstat(fd, &information) != 0 || !S_ISREG(information.st_mode)) {
            error = path + " is not a regular file";
            return Try::kFailed;
        }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK || errno == EINTR) return Try::kBusy;
        error = "cannot lock the undo log " + path + ": " + std::strerror(errno);
        return Try::kFailed;
    }
    // The host that had it may have removed the log (it created it and
    // recorded nothing): then this descriptor holds a file without a name.
    struct stat named;
    struct stat held;
    if (::stat(native.c_str(), &named) != 0 || ::fstat(fd, &held) != 0 || named.st_ino != held.st_ino ||
        named.st_dev != held.st_dev) {
        return Try::kReopen;
    }
    return Try::kLocked;
}

#endif

}  // namespace

LogLock::Status LogLock::Acquire(const std::string& path, Open open, const LockWait& wait, std::string& error) {
    Release();
    path_ = path;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + wait.timeout;
    std::chrono::milliseconds pause{1};
    bool told = false;
    for (;;) {
#ifdef _WIN32
        const Try outcome = TryLock(path, open, handle_, created_, error);
#else
        const Try outcome = TryLock(path, open, fd_, created_, error);
#endif
        switch (outcome) {
            case Try::kLocked:
                held_ = true;
#ifdef _WIN32
                guardfiles::RouteThroughHandle(path_, handle_);
#endif
                return Status::kLocked;
            case Try::kMissing:
            case Try::kFailed:
                Release();
                return outcome == Try::kMissing ? Status::kMissing : Status::kFailed;
            case Try::kReopen:
                created_ = false;
                Close();
                break;
            case Try::kBusy:
                if (!told && wait.waiting) wait.waiting();
                told = true;
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Whatever this host created, another holds now: it is theirs.
            created_ = false;
            Close();
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            error = "the undo log " + path + " stayed locked by another host for " + std::to_string(waited / 1000) +
                    "." + std::to_string(waited % 1000 / 100) + " s; gave up";
            return Status::kBusy;
        }
        Pause(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                  std::chrono::milliseconds(1)));
        // Short pauses: a host that let go of the lock is usually followed by
        // its own next run, and a waiter must find the gap between the two.
        pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
}

}  // namespace guard
