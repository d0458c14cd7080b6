/*
 * Reads whole files into memory for the parsers and writes finished ones, turning failures into
 * errors that name the path. Both directions first ask what kind of thing the path names: plain
 * files are read and written at offsets, while pipes and devices need a C stream that moves
 * forward. Input loses a leading byte order mark, and its bytes are checked in a separate step
 * that the caller asks for. Output gathers in a buffer and counts as complete once Close returns;
 * an error, or destruction before Close, closes the handle and removes the partial file.
 */
#include "ExchangeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace korvex::tvhdict {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kQuotedBytes = 60;
constexpr size_t kOutputBuffer = 1 << 20;

using platform::Files;
using platform::PathStatus;

std::string CannotRead(int error) { return std::string("cannot read: ") + std::strerror(error); }

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[at] (whose first byte is
// above 0x7F), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
    // `at` must lie inside the text, since the lead byte is read unchecked; the bytes after it are
    // read once `left` shows they exist. E4 BD A0 gives 3, and the same text cut after BD gives 0.
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data()) + at;
    const size_t left = text.size() - at;
    const uint8_t lead = bytes[0];
    if (lead >= 0xC2 && lead <= 0xDF) return left >= 2 && IsContinuation(bytes[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3 || !IsContinuation(bytes[1]) || !IsContinuation(bytes[2])) return 0;
        if (lead == 0xE0 && bytes[1] < 0xA0) return 0;  // overlong
        if (lead == 0xED && bytes[1] > 0x9F) return 0;  // a surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4 || !IsContinuation(bytes[1]) || !IsContinuation(bytes[2]) || !IsContinuation(bytes[3])) return 0;
        if (lead == 0xF0 && bytes[1] < 0x90) return 0;  // overlong
        if (lead == 0xF4 && bytes[1] > 0x8F) return 0;  // beyond U+10FFFF
        return 4;
    }
    // Left over are the continuation bytes 0x80 to 0xBF, C0 and C1, which could start nothing but
    // overlong forms, and F5 upwards, which lie beyond U+10FFFF.
    return 0;
}

// Whether none of the 8 bytes is NUL or above 0x7F.
bool PlainAscii(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    // Subtracting one from each byte sets the high bit of a NUL: 00 becomes FF, while 41 becomes
    // 40. `~bytes` drops bytes that had the high bit already, and the `bytes |` in front catches
    // those. A borrow out of a NUL can mark its neighbour too, which does no harm, as the word has
    // failed by then.
    return ((bytes | ((bytes - kOnes) & ~bytes)) & kHighBits) == 0;
}

// The offset of the first NUL byte or byte that does not belong to a
// well-formed UTF-8 sequence, or npos. Plain ASCII goes 8 bytes at a time.
size_t FindBadByte(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        uint64_t word;
        // A word that fails the test is not skipped: the code below takes one character from it,
        // and the next round tries the 8 bytes from there. A sequence may thus straddle two words,
        // and the last 7 bytes or fewer go one character at a time.
        if (text.size() - at >= sizeof(word)) {
            std::memcpy(&word, text.data() + at, sizeof(word));
            if (PlainAscii(word)) {
                at += sizeof(word);
                continue;
            }
        }
        const uint8_t lead = static_cast<uint8_t>(text[at]);
        if (lead == 0) return at;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const size_t length = SequenceLength(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string_view::npos;
}

#ifdef _WIN32
// Messages in the C library's words, as on POSIX.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}
#endif

// What a path names; a name the seam cannot look up is left to the open
// that follows, which says why.
PathStatus::Kind KindOf(const std::string& path) {
    Result<PathStatus> status = Files().Status(path);
    // kNone sends readers and writers on to the seam's Open, and makes RemovePartialFile leave the
    // path alone.
    return status ? status->kind : PathStatus::Kind::kNone;
}

// All of a stream, read once.
std::string ReadStream(std::FILE* stream, const std::string& path) {
    std::string bytes;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), stream)) > 0) bytes.append(chunk, got);
    // fread returns 0 at the end and on an error alike; without this test a failed read would pass
    // for a shorter file.
    if (std::ferror(stream)) throw FileError(path, 0, CannotRead(EIO));
    return bytes;
}

// All of standard input, read once.
const std::string& StandardInput(const std::string& path) {
    // A stream can be consumed once, so the bytes are kept for the life of the program, and views
    // into them stay valid after the InputText that asked is gone.
    static const std::string bytes = ReadStream(stdin, path);
    return bytes;
}

// A file's bytes through the seam, in one buffer that is never moved: one
// byte more than its size is asked for, so that the end shows at once.
std::string ReadFileBytes(const std::string& path) {
    Result<std::unique_ptr<platform::File>> file = Files().Open(path, platform::OpenMode::kRead);
    if (!file) throw FileError(path, 0, "cannot read: " + SystemReason(file.failure()));
    Result<uint64_t> size = (*file)->Size();
    if (!size) throw FileError(path, 0, "cannot read: " + SystemReason(size.failure()));
    // The bound keeps the `+ 1` below from wrapping and the size from being cut where size_t is
    // narrower than 64 bits.
    if (*size >= std::numeric_limits<size_t>::max() / 2) throw FileError(path, 0, CannotRead(EFBIG));
    std::string bytes(static_cast<size_t>(*size) + 1, '\0');
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) bytes.resize(bytes.size() + 65536);  // it grew while read
        Result<size_t> got = (*file)->ReadAt(done, &bytes[done], bytes.size() - done);
        if (!got) throw FileError(path, 0, "cannot read: " + SystemReason(got.failure()));
        // A read may return less than asked, so 0 bytes marks the end. A 10-byte file gets an
        // 11-byte buffer: the first full read returns 10, the next asks for 1 and returns 0, and
        // no resize to a larger buffer is needed.
        if (*got == 0) break;
        done += *got;
    }
    bytes.resize(done);
    return bytes;
}

}  // namespace

// In the C library's words, as the stream path gives them.
std::string SystemReason(const Failure& failure) {
    if (failure.code == 0) return failure.reason;
#ifdef _WIN32
    // The system's own text (FormatMessage), in the ANSI code page.
    if (!failure.reason.empty()) {
        // The first call measures and the second converts. If either conversion yields nothing,
        // control falls through to strerror below.
        const int length =
            MultiByteToWideChar(CP_ACP, 0, failure.reason.data(), static_cast<int>(failure.reason.size()), nullptr, 0);
        std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
        if (length > 0) {
            MultiByteToWideChar(CP_ACP, 0, failure.reason.data(), static_cast<int>(failure.reason.size()), &wide[0],
                                length);
        }
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
        std::string utf8(static_cast<size_t>(size > 0 ? size : 0), '\0');
        if (size > 0) {
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], size, nullptr,
                                nullptr);
            return utf8;
        }
    }
    return std::strerror(ErrnoOf(static_cast<DWORD>(failure.code)));
#else
    return std::strerror(failure.code);
#endif
}

ExchangeError FileError(const std::string& path, unsigned line, const std::string& reason) {
    return ExchangeError(path, line, reason);
}

void RemovePartialFile(const std::string& path) {
    if (KindOf(path) == PathStatus::Kind::kFile) (void)Files().Remove(path);
}

InputText::InputText(const std::string& path) {
    // "-" is standard input, which may be read more than once (KeyList
    // looks at it before ReadPo parses it).
    if (path == "-") {
        bytes_ = StandardInput(path);
    } else {
        switch (KindOf(path)) {
            case PathStatus::Kind::kFolder:
                throw FileError(path, 0, CannotRead(EISDIR));
            case PathStatus::Kind::kOther: {
                std::FILE* stream = std::fopen(path.c_str(), "rb");
                if (stream == nullptr) throw FileError(path, 0, CannotRead(errno));
                try {
                    read_ = ReadStream(stream, path);
                } catch (...) {
                    std::fclose(stream);
                    throw;
                }
                std::fclose(stream);
                break;
            }
            default:
                read_ = ReadFileBytes(path);
        }
        // The view points into read_, so it is taken after read_ has its final contents; copying
        // the object would leave the copy's view on the old string.
        bytes_ = read_;
    }
    byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    // Moves the view alone, so offsets into bytes() run 3 behind those in the file; line numbers
    // are unaffected, as the mark holds no line break.
    if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
}

InputText::InputText(const std::string& /*path*/, std::string made) : read_(std::move(made)), made_(true) {
    bytes_ = read_;
    byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
}

bool IsUtf8Text(std::string_view text) { return FindBadByte(text) == std::string_view::npos; }

void CheckTextBytes(const std::string& path, std::string_view text) {
    const size_t bad = FindBadByte(text);
    if (bad == std::string_view::npos) return;
    if (text[bad] == '\0') throw FileError(path, LineAt(text, bad), "a NUL byte, which no dictionary text can hold");
    char byte[8];
    std::snprintf(byte, sizeof(byte), "0x%02X", static_cast<uint8_t>(text[bad]));
    throw FileError(path, LineAt(text, bad), std::string("not UTF-8 (byte ") + byte + ")");
}

unsigned LineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return 1 + static_cast<unsigned>(std::count(text.begin(), text.begin() + offset, '\n'));
}

std::string QuoteForMessage(std::string_view text) {
    size_t cut = text.size();
    if (cut > kQuotedBytes) {
        // text[cut] is the first byte left out; while it is a continuation byte, the cut moves
        // back to that character's lead byte. A 3-byte character at 59 to 61 makes the cut 59.
        // Escapes are added afterwards, so the result can exceed 60 bytes.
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
    if (KindOf(path) == PathStatus::Kind::kOther) {
        stream_ = std::fopen(path.c_str(), "wb");
        if (stream_ == nullptr) throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(errno));
        // setvbuf has to come before the first write to the stream.
        std::setvbuf(stream_, nullptr, _IOFBF, kOutputBuffer);
        return;
    }
    Result<std::unique_ptr<platform::File>> file = Files().Open(path, platform::OpenMode::kCreateReplacing);
    if (!file) throw FileError(path_, 0, "cannot write: " + SystemReason(file.failure()));
    file_ = std::move(*file);
    buffer_.reserve(kOutputBuffer);
}

OutputFile::~OutputFile() {
    // Close clears both handles, so one still set here means the output was never finished, for
    // instance because an exception is passing through the writer.
    if (stream_ != nullptr) {
        std::fclose(stream_);
        RemovePartialFile(path_);
    } else if (file_ != nullptr) {
        file_.reset();
        RemovePartialFile(path_);
    }
}

void OutputFile::Write(std::string_view bytes) {
    if (bytes.empty()) return;
    if (stream_ != nullptr) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) Fail(errno);
        return;
    }
    // Buffered bytes go out first to keep the order. With 1,000,000 bytes waiting, another 100,000
    // would pass 1,048,576, so the buffer is flushed and then holds the 100,000.
    if (buffer_.size() + bytes.size() > kOutputBuffer) Flush();
    // The buffer is empty at this point, as anything in it plus this many bytes forced the flush
    // above; written_ is therefore the right offset.
    if (bytes.size() >= kOutputBuffer) {
        const Status wrote = file_->WriteAt(written_, bytes.data(), bytes.size());
        if (!wrote) Fail(wrote.failure());
        written_ += bytes.size();
        return;
    }
    buffer_.append(bytes);
}

void OutputFile::Flush() {
    if (buffer_.empty()) return;
    const Status wrote = file_->WriteAt(written_, buffer_.data(), buffer_.size());
    if (!wrote) Fail(wrote.failure());
    written_ += buffer_.size();
    buffer_.clear();
}

void OutputFile::CopyFrom(int fd) {
#ifdef _WIN32
    // _read continues from the descriptor's current position, so it is rewound first; pread below
    // takes its offset from `from` and ignores that position.
    if (_lseek(fd, 0, SEEK_SET) != 0) Fail(errno);
#endif
    std::string chunk(kOutputBuffer, '\0');
    uint64_t from = 0;
    for (;;) {
#ifdef _WIN32
        const int got = _read(fd, &chunk[0], static_cast<unsigned>(chunk.size()));
#else
        const ssize_t got = ::pread(fd, &chunk[0], chunk.size(), static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
#endif
        if (got == 0) return;
        if (got < 0) Fail(errno);
        Write(std::string_view(chunk.data(), static_cast<size_t>(got)));
        from += static_cast<uint64_t>(got);
    }
}

void OutputFile::Close() {
    if (stream_ != nullptr) {
        if (std::fflush(stream_) != 0) Fail(errno);
        std::FILE* stream = stream_;
        // fclose gives up the stream even when it fails, so the pointer is cleared first and
        // Abandon does not close it a second time.
        stream_ = nullptr;
        if (std::fclose(stream) != 0) Abandon(std::strerror(errno));
        return;
    }
    Flush();
    file_.reset();
}

void OutputFile::Fail(int error) { Abandon(std::strerror(error)); }

void OutputFile::Fail(const Failure& failure) { Abandon(SystemReason(failure)); }

void OutputFile::Abandon(const std::string& reason) {
    // The handle is closed before the removal, since Windows can refuse to delete an open file.
    // Clearing both handles also leaves the destructor nothing to do when the exception unwinds.
    if (stream_ != nullptr) std::fclose(stream_);
    stream_ = nullptr;
    file_.reset();
    RemovePartialFile(path_);
    throw FileError(path_, 0, "cannot write: " + reason);
}

}  // namespace korvex::tvhdict
