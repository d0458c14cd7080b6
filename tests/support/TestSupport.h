// Shared helpers for tests that need real files or the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <korvex/text/StdoutCapture.h>

namespace korvex::testsupport {

// A fresh directory, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The directory's full path as a native string.
    std::string Folder() const;
    // The full path of `name` inside the directory, as a native string.
    std::string File(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Native strings (the ANSI code page on Windows, as the A calls take them)
// and paths, both ways: on Windows std::filesystem's own narrow strings are
// not in that code page.
std::filesystem::path NativePath(const std::string& name);
std::string NativeText(const std::filesystem::path& path);

void WriteBytes(const std::string& fileName, const std::string& bytes);
std::string ReadBytes(const std::string& fileName);
bool FileExists(const std::string& fileName);

// Captures everything written to standard output between construction and
// Take(): the text layer's capture, which the host uses too.
using StdoutCapture = korvex::text::StdoutCapture;

// Converts GBK bytes to UTF-8 (for checking stored texts against their
// characters) through the text layer. Fails the calling test on bytes that
// are not GBK.
std::string GbkToUtf8(const std::string& gbk);

}  // namespace korvex::testsupport
