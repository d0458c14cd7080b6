// File access and messages shared by the PO and CSV readers and writers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "tools/tvhdict/Exchange.h"

namespace tvhdict {

// "PATH:LINE: reason", or "PATH: reason" when line is 0.
ExchangeError FileError(const std::string& path, unsigned line, const std::string& reason);

// The whole file, without a leading UTF-8 byte order mark.
std::string ReadExchangeFile(const std::string& path);

// The offset of the first byte that does not belong to a well-formed UTF-8
// sequence, or npos.
size_t FindInvalidUtf8(std::string_view text);

// Throws unless the file's text is UTF-8 without NUL bytes (no dictionary
// text can hold one).
void CheckTextBytes(const std::string& path, std::string_view text);

// The 1-based line on which text[offset] sits.
unsigned LineAt(std::string_view text, size_t offset);

// A text for a one-line message: quoted, line breaks and tabs shown as
// escapes, cut after a few dozen bytes (at a character boundary).
std::string QuoteForMessage(std::string_view text);

// Writes a file through a large buffer; a file that could not be written
// completely is removed.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(std::string_view bytes);
    // Flushes and closes; throws ExchangeError if anything failed.
    void Close();

private:
    [[noreturn]] void Fail(int error);
    std::string path_;
    std::FILE* file_ = nullptr;
};

}  // namespace tvhdict
