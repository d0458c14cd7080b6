// The guards' own file work for backups, the undo log and undo: ranges
// streamed in chunks through the file layer, sizes beyond 32 bits, flushing
// to disk, and which file a name leads to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace guardfiles {

// Bytes moved per file call: large enough that the calls cost nothing
// beside the copying, small enough to stay in cache.
constexpr size_t kChunkSize = size_t(1) << 20;

// The path as the file layer opens it (on POSIX its backslashes are
// separators, as for the command). On Windows `given` is in the ANSI code
// page, as the file layer's A calls take it, and is converted by that code
// page: the library's own narrow conversion does not use it.
std::filesystem::path NativePath(const std::string& given);

// The inverse: a path as the A calls and the user's messages take it (on
// Windows in the ANSI code page; a character it lacks becomes '?').
std::string PathText(const std::filesystem::path& path);

// Absolute and normalised: what an undo from another folder needs.
std::string ResolvedPath(const std::string& given);

// Whether anything (a file, a folder, a device) has that name.
bool Exists(const std::string& path);

// Whether the command's write could open `path` as it does (for writing,
// created when missing, once a read-only mark is taken off), without
// changing anything; `why` says what stands in the way when not.
bool WouldOpenForWriting(const std::string& path, std::string& why);

// The size of the regular file at `path`; nothing when there is none.
std::optional<uint64_t> FileSize(const std::string& path);

// Passes [offset, offset + count) to `sink` in chunks. False when a read
// fails, lands elsewhere or the file ends first. Throws only std::bad_alloc.
bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
               const std::function<void(const char*, size_t)>& sink);

// All `size` bytes at `offset`, creating the file when it is missing; false
// unless every byte landed there. `size` 0 writes nothing. The file may be
// open elsewhere (the undo log, held open for its lock) while this writes.
bool WriteAll(const std::string& path, uint64_t offset, const char* data, size_t size);

// Starts writing [offset, offset + size) to disk without waiting, so that a
// later SyncFile has less left to wait for (a no-op where unsupported).
void StartWriteback(const std::string& path, uint64_t offset, uint64_t size);

// Puts the file's bytes and size on disk.
bool SyncFile(const std::string& path);
// Puts the folder entry of a created or removed file on disk (a no-op where
// the system does that with the file).
bool SyncFolderOf(const std::string& path);

// The file that `path` leads to now (its inode, or on Windows its file
// index): the same number as long as it is the same file, whatever is
// written into it. Nothing when there is no file or the system cannot say.
std::optional<uint64_t> FileIdentity(const std::string& path);

// From now on the calls above on `path` use copies of `handle` (an open
// Windows handle with read and write access) instead of opening the file;
// a null handle ends that. For the undo log under its lock: Wine keeps
// every handle closed on a locked file open until the lock goes (its POSIX
// locks would go with the first close otherwise), so that opening the log
// anew for each call would pile up open files. Not used elsewhere.
void RouteThroughHandle(const std::string& path, void* handle);

// True when the file is gone, also when there was none.
bool RemoveFile(const std::string& path);
bool ResizeFile(const std::string& path, uint64_t size);

}  // namespace guardfiles
