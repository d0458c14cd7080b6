// The file-system seam over POSIX (Linux first: reflinks, copy_file_range
// and sync_file_range where the kernel has them).
#define _FILE_OFFSET_BITS 64

#include <korvex/platform/FileSystem.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace korvex::platform {

namespace {

// One read or write moves at most about 1 GiB; larger counts loop.
constexpr size_t kMaxTransfer = size_t(1) << 30;

// Takes the error code as an argument because a close or unlink made before the report can
// overwrite errno.
Failure SystemFailure(Step step, const std::string& path, int code) {
    return Failure{step, path, std::strerror(code), code};
}

// Owns the descriptor from construction on and closes it in the destructor, so copying is off: two
// owners would close the same number twice. Reads and writes pass their own offset, so no file
// position is shared between calls.
class PosixFile final : public File {
public:
    PosixFile(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    const std::string& path() const override { return path_; }

    // Repeats pread until the buffer is full or the file ends, so a count below `size` means the
    // end was reached. With a 10-byte file, offset 6 and size 8, the first call gets 4 bytes, the
    // next gets 0 at offset 10, and the result is 4. An error after some bytes returns the failure
    // and drops the count.
    Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) override {
        char* out = static_cast<char*>(buffer);
        size_t done = 0;
        while (done < size) {
            const ssize_t got = ::pread(fd_, out + done, std::min(size - done, kMaxTransfer),
                                        static_cast<off_t>(offset + done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return SystemFailure(Step::kRead, path_, errno);
            }
            if (got == 0) break;
            done += static_cast<size_t>(got);
        }
        return done;
    }

    // Succeeds only when all `size` bytes are written. After a failure, the bytes of earlier
    // rounds are already in the file.
    korvex::Status WriteAt(uint64_t offset, const void* data, size_t size) override {
        const char* in = static_cast<const char*>(data);
        size_t done = 0;
        while (done < size) {
            const ssize_t put = ::pwrite(fd_, in + done, std::min(size - done, kMaxTransfer),
                                         static_cast<off_t>(offset + done));
            if (put < 0) {
                if (errno == EINTR) continue;
                return SystemFailure(Step::kWrite, path_, errno);
            }
            // A return of 0 sets no errno and makes no progress, so trying again could loop
            // forever; it is reported as a full disk.
            if (put == 0) return SystemFailure(Step::kWrite, path_, ENOSPC);
            done += static_cast<size_t>(put);
        }
        return {};
    }

    Result<uint64_t> Size() override {
        struct stat info;
        if (::fstat(fd_, &info) != 0) return SystemFailure(Step::kSize, path_, errno);
        return static_cast<uint64_t>(info.st_size);
    }

    korvex::Status SetSize(uint64_t size) override {
        int result;
        do {
            result = ::ftruncate(fd_, static_cast<off_t>(size));
        } while (result != 0 && errno == EINTR);
        if (result != 0) return SystemFailure(Step::kSetSize, path_, errno);
        return {};
    }

    // Covers the file's contents, not its name in the folder: a file just created or renamed also
    // needs SyncFolder before its name is sure to outlast a crash.
    korvex::Status Sync() override {
        int result;
        do {
            result = ::fsync(fd_);
        } while (result != 0 && errno == EINTR);
        if (result != 0) return SystemFailure(Step::kSync, path_, errno);
        return {};
    }

    // Only a hint to begin writing the range out early. It reports no error and gives no
    // durability, so Sync is still needed. To the Linux call, a size of 0 means up to the end of
    // the file.
    void StartWriteback(uint64_t offset, uint64_t size) override {
#ifdef __linux__
        ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#else
        (void)offset;
        (void)size;
#endif
    }

    // Device and inode together tell whether two names lead to one file. Status fills in the same
    // pair, so an open file can be compared with a path, for instance to notice that the path has
    // been replaced since.
    Result<FileIdentity> Identity() override {
        struct stat info;
        if (::fstat(fd_, &info) != 0) return SystemFailure(Step::kIdentity, path_, errno);
        return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    }

    // Polls with LOCK_NB, since a blocking flock takes no timeout. Returns true with the lock
    // held, false when time ran out, and a failure for other errors.
    Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) override {
        // flock, not fcntl locks: those go with the first close of any
        // descriptor of the file in the process, and belong to no handle.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The pause doubles up to a ceiling: 1, 2, 4, 8, 16, 32, then 50 ms each time.
        auto pause = std::chrono::milliseconds(1);
        bool told = false;
        for (;;) {
            // The attempt comes before the look at the clock, so even a timeout of 0 gets one try.
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return SystemFailure(Step::kLock, path_, errno);
            // `waiting` runs at most once per call, after the first refused attempt and before any
            // sleep.
            if (!told && waiting) waiting();
            told = true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            // The last sleep is cut to the time left, so one more attempt is made at the deadline
            // before giving up.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    void Unlock() override { ::flock(fd_, LOCK_UN); }

private:
    std::string path_;
    int fd_;
};

class PosixFileSystem final : public FileSystem {
public:
    Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) override {
        // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited one
        // would keep a flock alive after the file is closed here. O_NOCTTY stops a terminal opened
        // by path from becoming the controlling one.
        int flags = O_CLOEXEC | O_NOCTTY;
        Step step = Step::kOpen;
        switch (mode) {
            case OpenMode::kRead: flags |= O_RDONLY; break;
            case OpenMode::kReadWrite: flags |= O_RDWR; break;
            case OpenMode::kCreateNew:
                // O_EXCL makes the check and the creation one step: a name already taken, even by
                // a dangling link, gives EEXIST.
                flags |= O_RDWR | O_CREAT | O_EXCL;
                step = Step::kCreate;
                break;
            case OpenMode::kCreateOrOpen: flags |= O_RDWR | O_CREAT; break;
            case OpenMode::kCreateReplacing:
                flags |= O_RDWR | O_CREAT | O_TRUNC;
                step = Step::kCreate;
                break;
        }
        int fd;
        do {
            fd = ::open(path.c_str(), flags, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) return SystemFailure(step, path, errno);
        struct stat info;
        // A folder can be opened with O_RDONLY, so it is turned away here with EISDIR rather than
        // at the first read.
        if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
            const int code = S_ISDIR(info.st_mode) ? EISDIR : errno;
            ::close(fd);
            return SystemFailure(step, path, code);
        }
        // An allocation that fails here must not leave the descriptor open.
        std::unique_ptr<File> file;
        try {
            file.reset(new PosixFile(path, fd));
        } catch (...) {
            ::close(fd);
            throw;
        }
        return file;
    }

    // A path that does not exist is a success, returned as the untouched `status`. ENOTDIR counts
    // as missing too: it is what "a/b" gives when "a" is a file. Links are followed, so a dangling
    // one also reads as missing.
    Result<PathStatus> Status(const std::string& path) override {
        struct stat info;
        PathStatus status;
        if (::stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return status;
            return SystemFailure(Step::kStatus, path, errno);
        }
        status.kind = S_ISREG(info.st_mode)   ? PathStatus::Kind::kFile
                      : S_ISDIR(info.st_mode) ? PathStatus::Kind::kFolder
                                              : PathStatus::Kind::kOther;
        status.size = static_cast<uint64_t>(info.st_size);
        // Looks at the owner's write bit alone, the bit SetReadOnly(false) sets; it does not tell
        // whether this process may write.
        status.readOnly = (info.st_mode & S_IWUSR) == 0;
        status.identity = FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
        return status;
    }

    korvex::Status SyncFolder(const std::string& folder) override {
        const std::string name = folder.empty() ? "." : folder;
        const int fd = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return SystemFailure(Step::kSyncFolder, name, errno);
        int result;
        do {
            result = ::fsync(fd);
        } while (result != 0 && errno == EINTR);
        // Saved before the close, which may change errno. It has a meaning only when `result` is
        // not 0.
        const int code = errno;
        ::close(fd);
        // Some file systems cannot sync a folder, and say so; theirs are
        // on disk with the files or not at all.
        if (result != 0 && code != EINVAL && code != ENOTSUP) return SystemFailure(Step::kSyncFolder, name, code);
        return {};
    }

    // rename swaps the name in one step: others see the old file or the new one, not a gap. Both
    // paths must be on one file system, or it fails with EXDEV.
    korvex::Status Replace(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0) return SystemFailure(Step::kReplace, to, errno);
        return {};
    }

    Result<bool> RenameIfFree(const std::string& from, const std::string& to) override {
#ifdef RENAME_NOREPLACE
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) return false;
        // Not every file system knows the flag; a link then an unlink does
        // the same, but for a moment under both names.
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return SystemFailure(Step::kRename, to, errno);
#endif
        // link refuses an existing target with EEXIST, which keeps the promise not to replace
        // anything. It needs a file system with hard links, and does not take folders.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST) return false;
            return SystemFailure(Step::kRename, to, errno);
        }
        if (::unlink(from.c_str()) != 0) {
            const int code = errno;
            // Left with both names, the file would be in place and the
            // caller would think it was not.
            ::unlink(to.c_str());
            return SystemFailure(Step::kRename, from, code);
        }
        return true;
    }

    // A file that is already gone counts as removed, so cleanup can call this without checking
    // first.
    korvex::Status Remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return SystemFailure(Step::kRemove, path, errno);
        return {};
    }

    korvex::Status Copy(const std::string& from, const std::string& to, bool replace) override {
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return SystemFailure(Step::kOpen, from, errno);
        struct stat info;
        if (::fstat(in, &info) != 0) {
            const int code = errno;
            ::close(in);
            return SystemFailure(Step::kStatus, from, code);
        }
        // The mode given here is narrowed by the umask and ignored for a file that exists already,
        // which is why the replacing case sets it again with fchmod after the copy.
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL),
                               info.st_mode & 07777);
        if (out < 0) {
            const int code = errno;
            ::close(in);
            return SystemFailure(Step::kCreate, to, code);
        }
        const int code = CopyContents(in, out, static_cast<uint64_t>(info.st_size));
        if (code == 0 && replace) ::fchmod(out, info.st_mode & 07777);
        ::close(in);
        ::close(out);
        // A failed copy leaves no partial target. When replacing, the earlier contents went with
        // O_TRUNC, so they do not come back.
        if (code != 0) {
            ::unlink(to.c_str());
            return SystemFailure(Step::kCopy, to, code);
        }
        return {};
    }

    korvex::Status CopyPermissions(const std::string& model, const std::string& path) override {
        struct stat info;
        if (::stat(model.c_str(), &info) != 0) return SystemFailure(Step::kStatus, model, errno);
        // The owner and group first, since changing them clears the set-ID
        // bits; they stay the process's where it may not give them.
        struct stat own;
        if (::stat(path.c_str(), &own) == 0 && (own.st_uid != info.st_uid || own.st_gid != info.st_gid) &&
            ::chown(path.c_str(), info.st_uid, info.st_gid) != 0) {
            // Giving a file away usually takes privilege, but an owner may hand it to a group it
            // belongs to. The -1 leaves the owner as it is.
            static_cast<void>(::chown(path.c_str(), static_cast<uid_t>(-1), info.st_gid));
        }
        if (::chmod(path.c_str(), info.st_mode & 07777) != 0) return SystemFailure(Step::kOther, path, errno);
        return {};
    }

    // The two directions are not inverses: making a file read-only clears all three write bits,
    // while making it writable sets the owner's alone. Mode 0664 becomes 0444, then 0644.
    korvex::Status SetReadOnly(const std::string& path, bool readOnly) override {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0) return SystemFailure(Step::kStatus, path, errno);
        mode_t mode = info.st_mode & 07777;
        mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
        // Leaving before chmod lets the call succeed on a file that is already as wanted but
        // belongs to another user.
        if (mode == (info.st_mode & 07777)) return {};
        if (::chmod(path.c_str(), mode) != 0) return SystemFailure(Step::kOther, path, errno);
        return {};
    }

    // Adding a name takes write permission on the folder, and reaching it takes search permission,
    // hence both bits. A missing folder is an answer, false, not a failure.
    Result<bool> CanCreateIn(const std::string& folder) override {
        const std::string name = folder.empty() ? "." : folder;
        if (::access(name.c_str(), W_OK | X_OK) == 0) return true;
        if (errno == EACCES || errno == EROFS || errno == ENOENT || errno == ENOTDIR) return false;
        return SystemFailure(Step::kStatus, name, errno);
    }

    // Works on the text, so the path need not exist. An empty one gives the current folder.
    Result<std::string> Absolute(const std::string& path) override {
        std::string joined = path;
        if (joined.empty() || joined[0] != '/') {
            char* current = ::getcwd(nullptr, 0);
            if (current == nullptr) return SystemFailure(Step::kResolve, path, errno);
            joined = std::string(current) + "/" + path;
            std::free(current);
        }
        return Normalised(joined);
    }

    // Names come without the folder, in the order the system hands them out, not sorted;
    // subfolders are listed but not entered.
    Result<std::vector<std::string>> List(const std::string& folder) override {
        DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
        if (listing == nullptr) return SystemFailure(Step::kList, folder, errno);
        std::vector<std::string> names;
        int code = 0;
        try {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It is cleared before each call because building the strings may set it.
            errno = 0;
            while (const dirent* entry = ::readdir(listing)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
                errno = 0;
            }
            code = errno;
        } catch (...) {
            ::closedir(listing);
            throw;
        }
        ::closedir(listing);
        if (code != 0) return SystemFailure(Step::kList, folder, code);
        return names;
    }

private:
    // Shared blocks, then a copy in the kernel, then read and write. 0 or errno.
    static int CopyContents(int in, int out, uint64_t size) {
#ifdef FICLONE
        // Makes the target share the source's blocks, where both lie on one file system that can
        // do so. Any error just moves on to the next method.
        if (::ioctl(out, FICLONE, in) == 0) return 0;
#endif
        // Carried across both loops: the read-and-write loop resumes where the kernel copy
        // stopped.
        uint64_t done = 0;
#ifdef __linux__
        while (done < size) {
            // Null offsets use and advance the descriptors' own positions, which start at 0. The
            // loop below passes explicit offsets instead, so it does not depend on them.
            const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, std::min<uint64_t>(size - done, kMaxTransfer), 0);
            if (moved < 0) {
                if (errno == EINTR) continue;
                // These say that the kernel cannot copy between this pair of files, so plain reads
                // may still work. Others, such as ENOSPC, would only recur and end the copy.
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) break;
                return errno;
            }
            if (moved == 0) break;
            done += static_cast<uint64_t>(moved);
        }
#endif
        // Runs even after a complete kernel copy, and stops at the real end of the source. That
        // picks up bytes added since `size` was taken, and files that report size 0 but have
        // contents.
        std::vector<char> chunk(size_t(1) << 20);
        for (;;) {
            const ssize_t got = ::pread(in, chunk.data(), chunk.size(), static_cast<off_t>(done));
            if (got < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            if (got == 0) return 0;
            size_t put = 0;
            while (put < static_cast<size_t>(got)) {
                const ssize_t wrote = ::pwrite(out, chunk.data() + put, static_cast<size_t>(got) - put,
                                               static_cast<off_t>(done + put));
                if (wrote < 0) {
                    if (errno == EINTR) continue;
                    return errno;
                }
                if (wrote == 0) return ENOSPC;
                put += static_cast<size_t>(wrote);
            }
            done += static_cast<uint64_t>(got);
        }
    }

    // "." and ".." taken out by the text alone, as std::filesystem's
    // lexically_normal: links are not followed.
    static std::string Normalised(const std::string& absolute) {
        // In the folder "/home/x", "../b/./c" arrives as "/home/x/../b/./c": the ".." drops "x",
        // the "." is skipped, and "/home/b/c" is left. Repeated and trailing slashes give empty
        // parts, which are skipped as well.
        std::vector<std::string> parts;
        size_t start = 0;
        while (start <= absolute.size()) {
            size_t end = absolute.find('/', start);
            if (end == std::string::npos) end = absolute.size();
            const std::string part = absolute.substr(start, end - start);
            if (part == "..") {
                // At the root there is nothing to drop, so "/.." stays "/".
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        std::string result;
        for (const std::string& part : parts) result += "/" + part;
        return result.empty() ? "/" : result;
    }
};

}  // namespace

FileSystem& SystemFileSystem() {
    // Built on the first call and kept until the program ends. It has no fields, so all callers
    // can share the one object.
    static PosixFileSystem system;
    return system;
}

// Narrower than Status, which also takes ENOTDIR for a missing path.
bool IsFileNotFound(const Failure& failure) {
    return failure.code == ENOENT;
}

}  // namespace korvex::platform
