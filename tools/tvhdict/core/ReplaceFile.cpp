#include "ReplaceFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "ToolError.h"

namespace tvhdict {

namespace {

std::string FolderOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

std::string BaseOf(const std::string& fileName) {
    const size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Removes the new file unless it was renamed into place.
class NewFile {
public:
    explicit NewFile(std::string name) : name_(std::move(name)) {}
    ~NewFile() {
        if (!kept_) std::remove(name_.c_str());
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

}  // namespace tvhdict
