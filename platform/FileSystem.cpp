// What every implementation of the seam shares: which one is in use, and
// path pieces.
#include <korvex/platform/FileSystem.h>

namespace korvex::platform {

namespace {

FileSystem* gReplacement = nullptr;

#ifdef _WIN32
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

}  // namespace

FileSystem& Files() {
    return gReplacement != nullptr ? *gReplacement : SystemFileSystem();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(gReplacement) {
    gReplacement = &replacement;
}

ScopedFileSystem::~ScopedFileSystem() {
    gReplacement = previous_;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos) return ".";
#ifdef _WIN32
    // "C:\name" lies in "C:\", not in the drive's current folder "C:".
    if (slash == 2 && path.size() > 1 && path[1] == ':') return path.substr(0, 3);
#endif
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CommandPath(const std::string& path) {
#ifdef _WIN32
    return path;
#else
    std::string system = path;
    for (char& c : system) {
        if (c == '\\') c = '/';
    }
    return system;
#endif
}

Result<std::string> ReadWholeFile(const std::string& path) {
    Result<std::unique_ptr<File>> file = Files().Open(path, OpenMode::kRead);
    if (!file) return file.failure();
    Result<uint64_t> size = (*file)->Size();
    if (!size) return size.failure();
    std::string bytes;
    bytes.resize(static_cast<size_t>(*size));
    size_t done = 0;
    // The file may grow or shrink while it is read: read to its real end.
    for (;;) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 65536);
        Result<size_t> got = (*file)->ReadAt(done, &bytes[done], bytes.size() - done);
        if (!got) return got.failure();
        if (*got == 0) break;
        done += *got;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace korvex::platform
