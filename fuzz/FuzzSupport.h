// Small helpers shared by the fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tests/support/DictInvariants.h"

namespace korvex::fuzzsupport {

[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}

inline void CheckDict(const TVHStringDict& dict, const dictcheck::Options& options, const char* when) {
    const std::string problem = dictcheck::CheckInvariants(dict, options);
    if (!problem.empty()) Fail(std::string(when) + ": " + problem);
}

// A scratch directory for the whole run, on tmpfs where there is one (file
// creation is a large part of a run's cost), removed at exit.
class ScratchDir {
public:
    explicit ScratchDir(const char* name) {
        const std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = base + "/korvex-fuzz-" + name + "-XXXXXX";
        if (::mkdtemp(&path_[0]) == nullptr) Fail("no scratch directory");
    }
    ~ScratchDir() {
        for (const std::string& file : files_) ::unlink(file.c_str());
        ::rmdir(path_.c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The path of `name` inside; removed with the directory.
    std::string File(const char* name) {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

inline void WriteWholeFile(const std::string& name, const void* data, size_t size) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) Fail("cannot write " + name);
    if (size > 0 && std::fwrite(data, 1, size, file) != size) Fail("short write to " + name);
    std::fclose(file);
}

inline std::string ReadWholeFile(const std::string& name) {
    std::string bytes;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
    std::fclose(file);
    return bytes;
}

}  // namespace korvex::fuzzsupport
