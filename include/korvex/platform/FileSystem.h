// The one seam through which the project's own code (the guards, the host,
// the tool) reaches files: everything but the command's specified range
// functions and their hooks. `posix/` and `windows/` implement it over the
// system; tests put their own in its place (a failing one, one that cuts
// the power) with ScopedFileSystem.
//
// Paths are narrow strings as the program got them: bytes on POSIX, the
// ANSI code page on Windows (converted to the wide calls there, so that a
// Chinese name on code page 936 opens what Explorer shows, and given the
// \\?\ form where they are too long for the plain one).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <korvex/platform/Result.h>

namespace korvex::platform {

// Which file a name leads to: the same as long as it is the same file,
// whatever is written into it (device and inode; volume and file index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator==(const FileIdentity& other) const { return device == other.device && file == other.file; }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

enum class OpenMode {
    kRead,             // an existing file, to read
    kReadWrite,        // an existing file, to read and write
    kCreateNew,        // a new file, to read and write; fails when the name is taken
    kCreateOrOpen,     // to read and write, created when missing
    kCreateReplacing,  // to read and write, emptied or created
};

// An open file. Every transfer names its offset: no shared position.
class File {
public:
    virtual ~File() = default;

    virtual const std::string& path() const = 0;

    // Up to `size` bytes at `offset`; fewer only where the file ends.
    virtual Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
    // All `size` bytes at `offset`, or a Failure (after which part of them
    // may have landed).
    virtual Status WriteAt(uint64_t offset, const void* data, size_t size) = 0;
    virtual Result<uint64_t> Size() = 0;
    virtual Status SetSize(uint64_t size) = 0;

    // Puts the file's bytes and size on disk. Not its folder entry: a new
    // or renamed file also needs FileSystem::SyncFolder.
    virtual Status Sync() = 0;
    // Starts writing [offset, offset + size) to disk without waiting, so
    // that a later Sync has less left to wait for. A hint: may do nothing.
    virtual void StartWriteback(uint64_t offset, uint64_t size) = 0;

    virtual Result<FileIdentity> Identity() = 0;

    // An exclusive lock on the whole file, held through this handle until
    // Unlock or until the handle or the process goes. Waits up to `timeout`
    // for another holder, calling `waiting` once if the first try fails.
    // True when locked, false when still held elsewhere at the timeout.
    virtual Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) = 0;
    virtual void Unlock() = 0;
};

struct PathStatus {
    enum class Kind { kNone, kFile, kFolder, kOther };
    Kind kind = Kind::kNone;  // kNone: nothing has that name
    uint64_t size = 0;        // of a file
    bool readOnly = false;    // the owner may not write it (POSIX), or its read-only attribute (Windows)
    FileIdentity identity;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    virtual Result<std::unique_ptr<File>> Open(const std::string& path, OpenMode mode) = 0;

    // What has that name (following links). A missing name is not a failure.
    virtual Result<PathStatus> Status(const std::string& path) = 0;

    // Puts the folder's entries (files created, renamed or removed in it)
    // on disk. On Windows, which has no such call, NTFS journals them and
    // Replace writes through: it succeeds without doing anything there.
    virtual korvex::Status SyncFolder(const std::string& folder) = 0;

    // Renames `from` to `to`, replacing a file there in one step: a reader
    // finds the old file or the new one, never neither. Windows replaces no
    // file that is open, and takes a read-only mark off the one replaced.
    virtual korvex::Status Replace(const std::string& from, const std::string& to) = 0;

    // Renames `from` to `to` only while no file has that name: false, with
    // both names left as they were, when one has. So a file made under a
    // name of its own, synced, and then given its real name never appears
    // there unfinished, nor replaces one that another process made there
    // meanwhile. Writes through on Windows; the new name needs SyncFolder
    // on POSIX.
    virtual korvex::Result<bool> RenameIfFree(const std::string& from, const std::string& to) = 0;

    // Removes a file; a missing one is already removed. A read-only mark
    // does not stop it.
    virtual korvex::Status Remove(const std::string& path) = 0;

    // Copies `from` to the new file `to` (refused when `to` exists, unless
    // `replace`), with from's permissions: shared blocks where the file
    // system can, else a copy in the kernel, else a plain one. Not synced.
    virtual korvex::Status Copy(const std::string& from, const std::string& to, bool replace) = 0;

    // Gives `path` the permissions (Windows: the owner's attributes) of `model`,
    // and on POSIX its owner and group where the process may give them.
    virtual korvex::Status CopyPermissions(const std::string& model, const std::string& path) = 0;
    // Sets or clears the owner's write permission (Windows: read-only attribute).
    virtual korvex::Status SetReadOnly(const std::string& path, bool readOnly) = 0;

    // Whether a file could be created in `folder` (write and search access).
    virtual Result<bool> CanCreateIn(const std::string& folder) = 0;

    // Absolute and normalised against the current folder.
    virtual Result<std::string> Absolute(const std::string& path) = 0;

    // The names in a folder ("." and ".." left out), in no set order.
    virtual Result<std::vector<std::string>> List(const std::string& folder) = 0;

    // Opens an existing file as the command's range functions and the
    // dictionary class open it, and closes it again: on Windows their ANSI
    // call (CreateFileA, which takes a path over MAX_PATH only where Windows
    // lets long-path-aware programs have one) and their share mode (a write
    // shares only writing, a read only reading). So a dry run tells
    // beforehand whether they will reach the file, and why not: a missing
    // file, a sharing violation, a path too long. Elsewhere an Open.
    virtual korvex::Status ProbeAnsiOpen(const std::string& path, bool forWriting) {
        Result<std::unique_ptr<File>> file = Open(path, forWriting ? OpenMode::kReadWrite : OpenMode::kRead);
        if (!file) return file.failure();
        return {};
    }
};

// Whether a failure is that of a file that is not there (its folder is).
bool IsFileNotFound(const Failure& failure);

// The system's files.
FileSystem& SystemFileSystem();

// The file system the project's code uses now: the system's unless a
// ScopedFileSystem has put another in its place.
FileSystem& Files();

// Puts `replacement` in the system's place while it lives (tests). Not
// thread-safe: install it before the code under test starts.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& replacement);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

// The folder part of a path ("." for a bare name), by the system's
// separators (on Windows both slashes); and the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// A path as the command's file functions take it, in the system's form: on
// POSIX their backslashes are separators too, and become slashes; on
// Windows it is unchanged.
std::string CommandPath(const std::string& path);

// A whole file's bytes, through Files().
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace korvex::platform
