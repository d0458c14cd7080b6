#include "ExchangeFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>
#endif

namespace korvex::tvhdict {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kQuotedBytes = 60;
constexpr size_t kOutputBuffer = 1 << 20;

std::string CannotRead(int error) { return std::string("cannot read: ") + std::strerror(error); }

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed UTF-8 sequence at text[at] (whose first byte is
// above 0x7F), or 0.
size_t SequenceLength(std::string_view text, size_t at) {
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
    return 0;
}

// Whether none of the 8 bytes is NUL or above 0x7F.
bool PlainAscii(uint64_t bytes) {
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    return ((bytes | ((bytes - kOnes) & ~bytes)) & kHighBits) == 0;
}

// The offset of the first NUL byte or byte that does not belong to a
// well-formed UTF-8 sequence, or npos. Plain ASCII goes 8 bytes at a time.
size_t FindBadByte(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        uint64_t word;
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
        default:
            return EIO;
    }
}
#endif

// All of standard input, read once.
const std::string& StandardInput(const std::string& path) {
    static std::string bytes;
    static bool read = false;
    if (read) return bytes;
    read = true;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) bytes.append(chunk, got);
    if (std::ferror(stdin)) throw FileError(path, 0, CannotRead(EIO));
    return bytes;
}

}  // namespace

ExchangeError FileError(const std::string& path, unsigned line, const std::string& reason) {
    std::string message = path;
    if (line != 0) message += ":" + std::to_string(line);
    message += ": " + reason;
    return ExchangeError(message, line);
}

#ifdef _WIN32

void RemovePartialFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0) {
        DeleteFileA(path.c_str());
    }
}

InputText::InputText(const std::string& path) {
    // "-" is standard input, which may be read more than once (KeyList
    // looks at it before ReadPo parses it).
    if (path == "-") {
        bytes_ = StandardInput(path);
        byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
        if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
        return;
    }
    // CreateFileA opens no folder without backup semantics, and says only
    // "access denied" for one.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        throw FileError(path, 0, CannotRead(EISDIR));
    }
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw FileError(path, 0, CannotRead(ErrnoOf(GetLastError())));
    int error = 0;
    LARGE_INTEGER size{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
            error = EFBIG;
        } else {
            const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
            if (mapping != nullptr) {
                mapped_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
                CloseHandle(mapping);  // the view keeps the mapping
            }
            if (mapped_ == nullptr) {
                error = ErrnoOf(GetLastError());
            } else {
                mappedSize_ = static_cast<size_t>(size.QuadPart);
                bytes_ = std::string_view(static_cast<const char*>(mapped_), mappedSize_);
            }
        }
    } else {
        char chunk[65536];
        DWORD got = 0;
        for (;;) {
            if (!ReadFile(file, chunk, sizeof(chunk), &got, nullptr)) {
                if (GetLastError() != ERROR_BROKEN_PIPE) error = ErrnoOf(GetLastError());
                break;
            }
            if (got == 0) break;
            read_.append(chunk, got);
        }
        bytes_ = read_;
    }
    CloseHandle(file);
    if (error != 0) throw FileError(path, 0, CannotRead(error));
    byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
}

InputText::~InputText() {
    if (mapped_ != nullptr) UnmapViewOfFile(mapped_);
}

#else

void RemovePartialFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
}

InputText::InputText(const std::string& path) {
    // "-" is standard input, which may be read more than once (KeyList
    // looks at it before ReadPo parses it).
    if (path == "-") {
        bytes_ = StandardInput(path);
        byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
        if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
        return;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FileError(path, 0, CannotRead(errno));
    struct stat info {};
    int error = ::fstat(fd, &info) != 0 ? errno : S_ISDIR(info.st_mode) ? EISDIR : 0;
    if (error == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        mappedSize_ = static_cast<size_t>(info.st_size);
        mapped_ = ::mmap(nullptr, mappedSize_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (mapped_ == MAP_FAILED) {
            mapped_ = nullptr;
            error = errno;
        } else {
            bytes_ = std::string_view(static_cast<const char*>(mapped_), mappedSize_);
        }
    } else if (error == 0) {
        char chunk[65536];
        ssize_t got;
        while ((got = ::read(fd, chunk, sizeof(chunk))) != 0) {
            if (got > 0) {
                read_.append(chunk, static_cast<size_t>(got));
            } else if (errno != EINTR) {
                error = errno;
                break;
            }
        }
        bytes_ = read_;
    }
    ::close(fd);
    if (error != 0) {
        if (mapped_ != nullptr) ::munmap(mapped_, mappedSize_);
        throw FileError(path, 0, CannotRead(error));
    }
    byteOrderMark_ = bytes_.substr(0, kByteOrderMark.size()) == kByteOrderMark;
    if (byteOrderMark_) bytes_.remove_prefix(kByteOrderMark.size());
}

InputText::~InputText() {
    if (mapped_ != nullptr) ::munmap(mapped_, mappedSize_);
}

#endif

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

OutputFile::~OutputFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        RemovePartialFile(path_);
    }
}

void OutputFile::Write(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

#ifdef _WIN32
void OutputFile::CopyFrom(int fd) {
    if (_lseek(fd, 0, SEEK_SET) != 0) Fail(errno);
    std::string chunk(1 << 16, '\0');
    for (;;) {
        const int got = _read(fd, &chunk[0], static_cast<unsigned>(chunk.size()));
        if (got == 0) return;
        if (got < 0) Fail(errno);
        Write(std::string_view(chunk.data(), static_cast<size_t>(got)));
    }
}
#else
void OutputFile::CopyFrom(int fd) {
    if (std::fflush(file_) != 0) Fail(errno);
    off_t from = 0;
    for (;;) {
        const ssize_t sent = ::sendfile(::fileno(file_), fd, &from, size_t{1} << 30);
        if (sent == 0) return;
        if (sent > 0 || errno == EINTR) continue;
        if (errno != EINVAL && errno != ENOSYS) Fail(errno);
        break;  // not to this kind of file: through a buffer instead
    }
    std::string chunk(1 << 16, '\0');
    for (;;) {
        const ssize_t got = ::pread(fd, &chunk[0], chunk.size(), from);
        if (got == 0) return;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail(errno);
        Write(std::string_view(chunk.data(), static_cast<size_t>(got)));
        from += got;
    }
}
#endif

void OutputFile::Close() {
    if (std::fflush(file_) != 0) Fail(errno);
    std::FILE* file = file_;
    file_ = nullptr;
    if (std::fclose(file) != 0) {
        const int closeError = errno;
        RemovePartialFile(path_);
        throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(closeError));
    }
}

void OutputFile::Fail(int error) {
    std::fclose(file_);
    file_ = nullptr;
    RemovePartialFile(path_);
    throw FileError(path_, 0, std::string("cannot write: ") + std::strerror(error));
}

}  // namespace korvex::tvhdict
