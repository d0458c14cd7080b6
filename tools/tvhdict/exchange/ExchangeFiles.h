// File access and messages shared by the PO and CSV readers and writers.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <korvex/platform/FileSystem.h>

#include "Exchange.h"

namespace korvex::tvhdict {

// "PATH:LINE: reason", or "PATH: reason" when line is 0.
ExchangeError FileError(const std::string& path, unsigned line, const std::string& reason);

// A whole file's bytes without a leading UTF-8 byte order mark: a file
// read whole through the file seam, anything else (standard input, a pipe, a
// device) through the C stream.
class InputText {
public:
    explicit InputText(const std::string& path);
    // A file's text made here (converted from another charset), not read.
    InputText(const std::string& path, std::string made);
    InputText(const InputText&) = delete;
    InputText& operator=(const InputText&) = delete;

    std::string_view bytes() const { return bytes_; }
    bool hadByteOrderMark() const { return byteOrderMark_; }
    // Whether the text differs from the file's bytes.
    bool made() const { return made_; }

private:
    std::string read_;
    std::string_view bytes_;
    bool byteOrderMark_ = false;
    bool made_ = false;
};

// Whether the text is UTF-8 without NUL bytes.
bool IsUtf8Text(std::string_view text);

// Throws unless the file's text is UTF-8 without NUL bytes (no dictionary
// text can hold one).
void CheckTextBytes(const std::string& path, std::string_view text);

// The 1-based line on which text[offset] sits.
unsigned LineAt(std::string_view text, size_t offset);

// A text for a one-line message: quoted, line breaks and tabs shown as
// escapes, cut after a few dozen bytes (at a character boundary).
// A file call's failure in the system's words, as UTF-8: strerror on
// POSIX; on Windows FormatMessage's text, in the user's language, which
// tells a sharing violation, a path too long, access denied and a full disk
// apart where the C library's numbers would not.
std::string SystemReason(const korvex::Failure& failure);

std::string QuoteForMessage(std::string_view text);

// Removes what a failed write left at `path`, if it is a regular file (a
// write to a device, /dev/full say, leaves the device alone).
void RemovePartialFile(const std::string& path);

// Writes a file through a large buffer; a file that could not be written
// completely is removed. A file goes through the file seam; a device, a
// pipe or a terminal (/dev/stdout) through the C stream, as the seam writes
// files at offsets.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);
    // Appends all of another file, from its start.
    void CopyFrom(int fd);
    // Flushes and closes; throws ExchangeError if anything failed.
    void Close();

private:
    void Flush();
    [[noreturn]] void Fail(int error);
    [[noreturn]] void Fail(const Failure& failure);
    [[noreturn]] void Abandon(const std::string& reason);

    std::string path_;
    std::unique_ptr<platform::File> file_;
    uint64_t written_ = 0;
    std::string buffer_;
    std::FILE* stream_ = nullptr;
};

}  // namespace korvex::tvhdict
