// The guards' own file work for backups, the undo log and undo, through the
// file-system seam: ranges streamed in chunks, sizes beyond 32 bits, flushing
// to disk, and which file a name leads to. Paths are given as the command
// takes them (korvex::platform::CommandPath makes them the system's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <korvex/platform/FileSystem.h>

namespace korvex::guard::files {

using korvex::platform::File;

// Bytes moved per file call: large enough that the calls cost nothing
// beside the copying, small enough to stay in cache.
constexpr size_t kChunkSize = size_t(1) << 20;

// Absolute and normalised: what an undo from another folder needs. The
// given path when the system cannot say.
std::string ResolvedPath(const std::string& given);

// What has that name; nothing when the system cannot say.
std::optional<korvex::platform::PathStatus> StatusOf(const std::string& path);

// Whether anything (a file, a folder, a device) has that name.
bool Exists(const std::string& path);

// What would keep the command's write from opening a file.
struct WriteObstacle {
    enum class Kind {
        kNone,
        kFolder,        // the path names a folder
        kNoFolder,      // the folder to create it in (`folder`) is not there
        kCannotCreate,  // `folder` takes no new file
        kCannotOpen,    // the file cannot be opened for writing: `system`
    };
    Kind kind = Kind::kNone;
    std::string folder;
    std::optional<korvex::Failure> system;
};

// Whether the command's write could open `path` as it does (for writing,
// created when missing, once a read-only mark is taken off), without
// changing anything; `obstacle` says what stands in the way when not.
bool WouldOpenForWriting(const std::string& path, WriteObstacle& obstacle);

// Why the command's own call cannot open the file at `path` (for reading,
// or for writing as its write does): nothing when it can, when nothing has
// that name, or when it is a folder.
std::optional<korvex::Failure> WhyCommandCannotOpen(const std::string& path, bool forWriting);

// The size of the regular file at `path`; nothing when there is none.
std::optional<uint64_t> FileSize(const std::string& path);

// The file that `path` leads to now (its inode, or on Windows its file
// index): the same number as long as it is the same file, whatever is
// written into it. Nothing when there is no file or the system cannot say.
std::optional<uint64_t> FileIdentity(const std::string& path);

// Opens the file at `path` (as the command takes it) through the seam.
std::unique_ptr<File> OpenFile(const std::string& path, korvex::platform::OpenMode mode);

// Passes [offset, offset + count) to `sink` in chunks. False when a read
// fails or the file ends first. Throws only std::bad_alloc.
bool ReadRange(File& file, uint64_t offset, uint64_t count, const std::function<void(const char*, size_t)>& sink);
bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
               const std::function<void(const char*, size_t)>& sink);

// All `size` bytes at `offset`; false unless every byte landed there.
bool WriteAll(File& file, uint64_t offset, const char* data, size_t size);

// Puts the file's bytes and size on disk.
bool SyncFile(const std::string& path);
// Puts the folder entry of a created or removed file on disk (a no-op where
// the system does that with the file).
bool SyncFolderOf(const std::string& path);

// True when the file is gone, also when there was none.
bool RemoveFile(const std::string& path);

}  // namespace korvex::guard::files
