// Shared helpers for tests that need real files or the console.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

// The system's text for a failed file call, as the programs give it, in
// UTF-8: strerror(posixError) on POSIX; on Windows FormatMessageW's text for
// windowsError, without its final full stop and line break.
std::string SystemErrorText(int posixError, unsigned long windowsError);

// A chain of new folders inside `dir`, the first with a Chinese name (in
// the ANSI code page on Windows), whose full path is exactly `length`
// characters (UTF-16 units on Windows, bytes elsewhere; at most 240, below
// CreateDirectory's limit); made in their long form, and removed, deepest
// first, when the object goes (files left in them through RemoveFile).
class DeepFolder {
public:
    DeepFolder(const TempDir& dir, size_t length);
    ~DeepFolder();
    DeepFolder(const DeepFolder&) = delete;
    DeepFolder& operator=(const DeepFolder&) = delete;
    const std::string& path() const { return folders_.back(); }
    // `path()` and a name, ending in `suffix`, that makes the whole `length`
    // characters long.
    std::string FileOfLength(size_t length, const std::string& suffix = std::string()) const;

private:
    std::vector<std::string> folders_;
};

// The length of a path as the system counts it (UTF-16 units on Windows).
size_t PathUnits(const std::string& path);

}  // namespace korvex::testsupport
