/*
 * Reads and checks exchange files whole, and writes them so that no partial file stays behind.
 * ReadExchangeFile returns the bytes without a byte order mark but does not validate them;
 * CheckTextBytes does that as a separate step. Failures become an ExchangeError built by
 * FileError, with a line where one is known. OutputFile is used by calling Write and then Close:
 * until Close succeeds, destroying the object removes the file.
 */
#include "tools/tvhdict/ExchangeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tvhdict {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kQuotedBytes = 60;
constexpr size_t kOutputBuffer = 1 << 20;

std::string CannotRead(int error) { return std::string("cannot read: ") + std::strerror(error); }

// Length of the well-formed UTF-8 sequence at text[at], or 0.
size_t SequenceLength(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[at + i]); };
    const uint8_t lead = byte(0);
    size_t length;
    uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
    // Leads 0xC0 and 0xC1 could only begin overlong forms, so they fall to the last branch with
    // the stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads of later bytes: a sequence cut off by the end of the text counts as
    // malformed.
    if (text.size() - at < length) return 0;
    // For E0 80 80 the lead raises low to 0xA0, and the second byte 0x80 is below it, so the
    // result is 0.
    if (byte(1) < low || byte(1) > high) return 0;
    for (size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    }
    return length;
}

}  // namespace

ExchangeError FileError(const std::string& path, unsigned line, const std::string& reason) {
    std::string message = path;
    if (line != 0) message += ":" + std::to_string(line);
    message += ": " + reason;
    return ExchangeError(message, line);
}

std::string ReadExchangeFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw FileError(path, 0, CannotRead(errno));
    std::string bytes;
    struct stat info {};
    // The size is just a hint that saves regrowing; a pipe skips it and is read by the same loop.
    if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode)) bytes.reserve(info.st_size);
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes.append(chunk, got);
    // Saved before fclose, which may change errno.
    const int error = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (error != 0) throw FileError(path, 0, CannotRead(error));
    if (bytes.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) bytes.erase(0, kByteOrderMark.size());
    return bytes;
}

size_t FindInvalidUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        if (static_cast<uint8_t>(text[at]) < 0x80) {
            ++at;
            continue;
        }
        const size_t length = SequenceLength(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string_view::npos;
}

void CheckTextBytes(const std::string& path, std::string_view text) {
    const size_t invalid = FindInvalidUtf8(text);
    const size_t nul = text.find('\0');
    if (invalid == std::string_view::npos && nul == std::string_view::npos) return;
    // npos is the largest size_t, so this picks whichever fault comes first even when the other is
    // absent.
    if (invalid < nul) {
        char byte[8];
        std::snprintf(byte, sizeof(byte), "0x%02X", static_cast<uint8_t>(text[invalid]));
        throw FileError(path, LineAt(text, invalid), std::string("not UTF-8 (byte ") + byte + ")");
    }
    throw FileError(path, LineAt(text, nul), "a NUL byte, which no dictionary text can hold");
}

unsigned LineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<unsigned>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::string QuoteForMessage(std::string_view text) {
    size_t cut = text.size();
    // If the first byte left out is a continuation byte, the cut moves back to its lead: a
    // three-byte character at 58 to 60 gives a cut at 58.
    if (cut > kQuotedBytes) {
        cut = kQuotedBytes;
        while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
    }
    std::string quoted = "'";
    for (char c : text.substr(0, cut)) {
        switch (c) {
            case '\r': quoted += "\\r"; break;
            case '\n': quoted += "\\n"; break;
            case '\t': quoted += "\\t"; break;
            default: quoted += c;
        }
    }
    quoted += cut < text.size() ? "...'" : "'";
    return quoted;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(errno));
    std::setvbuf(file_, nullptr, _IOFBF, kOutputBuffer);
}

// The handle is still set only if neither Close nor Fail has run, as when an exception unwinds the
// writer.
OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        ::unlink(path_.c_str());
    }
}

void OutputFile::Write(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

void OutputFile::Close() {
    if (std::fflush(file_) != 0) Fail(errno);
    std::FILE* file = file_;
    // Cleared before fclose because the stream is gone even when closing fails, and the destructor
    // must not close it again.
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        const int closeError = errno;
        ::unlink(path_.c_str());
        throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(closeError));
    }
}

// Takes the error as an argument because fclose and unlink below may overwrite errno.
void OutputFile::Fail(int error) {
    std::fclose(file_);
    file_ = nullptr;
    ::unlink(path_.c_str());
    throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace tvhdict
