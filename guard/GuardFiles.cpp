#include "guard/GuardFiles.h"

#include <algorithm>
#include <vector>

namespace korvex::guard::files {

namespace platform = korvex::platform;
using platform::Files;
using platform::OpenMode;
using platform::PathStatus;

std::optional<PathStatus> StatusOf(const std::string& path) {
    korvex::Result<PathStatus> status = Files().Status(platform::CommandPath(path));
    if (!status) return std::nullopt;
    return *status;
}

std::string ResolvedPath(const std::string& given) {
    korvex::Result<std::string> absolute = Files().Absolute(platform::CommandPath(given));
    return absolute ? *absolute : given;
}

bool Exists(const std::string& path) {
    const std::optional<PathStatus> status = StatusOf(path);
    return status && status->kind != PathStatus::Kind::kNone;
}

bool WouldOpenForWriting(const std::string& path, WriteObstacle& obstacle) {
    const std::string system = platform::CommandPath(path);
    const std::optional<PathStatus> status = StatusOf(path);
    if (status && status->kind == PathStatus::Kind::kFolder) {
        obstacle.kind = WriteObstacle::Kind::kFolder;
        return false;
    }
    if (!status || status->kind == PathStatus::Kind::kNone) {
        const std::string folder = platform::FolderOf(system);
        const std::optional<PathStatus> folderStatus = StatusOf(folder);
        if (!folderStatus || folderStatus->kind != PathStatus::Kind::kFolder) {
            obstacle.kind = WriteObstacle::Kind::kNoFolder;
            obstacle.folder = folder;
            return false;
        }
        korvex::Result<bool> creatable = Files().CanCreateIn(folder);
        if (!creatable || !*creatable) {
            obstacle.kind = WriteObstacle::Kind::kCannotCreate;
            obstacle.folder = folder;
            return false;
        }
        // The command's own call must reach the name to create it: a path
        // too long for it is "cannot be opened", not "would be created".
        const korvex::Status reached = Files().ProbeAnsiOpen(system, true);
        if (!reached && !platform::IsFileNotFound(reached.failure())) {
            obstacle.kind = WriteObstacle::Kind::kCannotOpen;
            obstacle.system = reached.failure();
            return false;
        }
        return true;
    }
    // The command takes the read-only mark off first; with it on, a probe
    // would be refused for the mark alone.
    if (status->readOnly) return true;
    // Opening as the command does changes nothing, and meets what it would:
    // another program's hold on the file, a path too long for its call.
    const korvex::Status opened = Files().ProbeAnsiOpen(system, true);
    if (!opened) {
        obstacle.kind = WriteObstacle::Kind::kCannotOpen;
        obstacle.system = opened.failure();
        return false;
    }
    return true;
}

std::optional<korvex::Failure> WhyCommandCannotOpen(const std::string& path, bool forWriting) {
    // A folder is named as one where it matters, the same on every system.
    const std::optional<PathStatus> status = StatusOf(path);
    if (status && status->kind == PathStatus::Kind::kFolder) return std::nullopt;
    const korvex::Status opened = Files().ProbeAnsiOpen(platform::CommandPath(path), forWriting);
    if (opened || platform::IsFileNotFound(opened.failure())) return std::nullopt;
    return opened.failure();
}

std::optional<uint64_t> FileSize(const std::string& path) {
    const std::optional<PathStatus> status = StatusOf(path);
    if (!status || status->kind != PathStatus::Kind::kFile) return std::nullopt;
    return status->size;
}

std::optional<uint64_t> FileIdentity(const std::string& path) {
    const std::optional<PathStatus> status = StatusOf(path);
    if (!status || status->kind == PathStatus::Kind::kNone) return std::nullopt;
    return status->identity.file;
}

std::unique_ptr<File> OpenFile(const std::string& path, OpenMode mode) {
    korvex::Result<std::unique_ptr<File>> file = Files().Open(platform::CommandPath(path), mode);
    return file ? std::move(file).value() : nullptr;
}

bool ReadRange(File& file, uint64_t offset, uint64_t count, const std::function<void(const char*, size_t)>& sink) {
    std::vector<char> chunk(static_cast<size_t>(std::min<uint64_t>(count, kChunkSize)));
    while (count > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(count, chunk.size()));
        korvex::Result<size_t> got = file.ReadAt(offset, chunk.data(), want);
        if (!got || *got != want) return false;
        sink(chunk.data(), want);
        offset += want;
        count -= want;
    }
    return true;
}

bool ReadRange(const std::string& path, uint64_t offset, uint64_t count,
               const std::function<void(const char*, size_t)>& sink) {
    // Nothing to read needs no file: the range before a file is created.
    if (count == 0) return true;
    const std::unique_ptr<File> file = OpenFile(path, OpenMode::kRead);
    return file != nullptr && ReadRange(*file, offset, count, sink);
}

bool WriteAll(File& file, uint64_t offset, const char* data, size_t size) {
    return file.WriteAt(offset, data, size).ok();
}

bool SyncFile(const std::string& path) {
    // Windows flushes only through a handle that may write.
    std::unique_ptr<File> file = OpenFile(path, OpenMode::kReadWrite);
    if (file == nullptr) file = OpenFile(path, OpenMode::kRead);
    return file != nullptr && file->Sync().ok();
}

bool SyncFolderOf(const std::string& path) {
    return Files().SyncFolder(platform::FolderOf(platform::CommandPath(path))).ok();
}

bool RemoveFile(const std::string& path) {
    return Files().Remove(platform::CommandPath(path)).ok();
}

}  // namespace korvex::guard::files
