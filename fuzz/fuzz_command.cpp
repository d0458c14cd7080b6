// Command 8112 on arbitrary argument texts against small real files.
//
// Input: byte 0 holds flags (bit 0: the source file is missing, bit 1: the
// new data file is missing, bit 2: no callback), byte 1 the source file's
// size and byte 2 the new data file's size (each modulo 65); the rest is the
// four number texts A, B, C and D separated by NUL bytes.
//
// Checked: ParseHexDword against a plain reading of the rules; the printed
// outcome against the range checks; a source file that is byte-identical
// after every failure, and whose only change after a success is the N bytes
// at A; the callback exactly once with (1, 1) after a success and never
// otherwise; the new data file never changes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <korvex/command/Command8112.h>
#include <korvex/command/Texts8112.h>

namespace {

std::string gDir;
std::string gSource;
std::string gNewData;
int gConsole = -1;
int gNotified = 0;
bool gNotifiedOther = false;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_command: %s\n", what);
    std::abort();
}

int KORVEX_WINAPI Notify(int a, int b) {
    ++gNotified;
    if (a != 1 || b != 1) gNotifiedOther = true;
    return 0;
}

uint32_t ReferenceHex(const char* text) {
    static const char kDigits[] = "0123456789abcdef";
    uint32_t value = 0;
    for (int i = 0; i < 8 && text[i] != '\0'; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        const char* at = std::strchr(kDigits, c);
        if (at == nullptr) break;
        value = value * 16 + static_cast<uint32_t>(at - kDigits);
    }
    return value;
}

std::string Pattern(size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(seed + 7 * i);
    return bytes;
}

void WriteFile(const std::string& name, const std::string& bytes) {
    FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr) Fail("cannot write a fixture file");
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) Fail("short write");
    std::fclose(file);
}

bool Exists(const std::string& name, uint64_t* size) {
    struct stat info;
    if (::stat(name.c_str(), &info) != 0) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

std::string ReadRange(const std::string& name, uint64_t offset, size_t size) {
    std::string bytes(size, '\0');
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0) Fail("cannot read back a file");
    const ssize_t got = ::pread(fd, &bytes[0], size, static_cast<off_t>(offset));
    ::close(fd);
    if (got != static_cast<ssize_t>(size)) Fail("file shorter than expected");
    return bytes;
}

std::string TakeConsole() {
    struct stat info;
    if (::fstat(gConsole, &info) != 0) Fail("console capture lost");
    std::string out(static_cast<size_t>(info.st_size), '\0');
    if (!out.empty() && ::pread(gConsole, &out[0], out.size(), 0) != static_cast<ssize_t>(out.size())) {
        Fail("console capture unreadable");
    }
    if (::ftruncate(gConsole, 0) != 0 || ::lseek(gConsole, 0, SEEK_SET) != 0) Fail("console capture reset");
    return out;
}

void RemoveAll() {
    ::unlink(gSource.c_str());
    ::unlink(gNewData.c_str());
    ::rmdir(gDir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // tmpfs where there is one: file creation is most of the cost of a run.
    std::string base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/korvex-fuzz-command-XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) Fail("no temporary directory");
    gDir = pattern;
    gSource = gDir + "/source.bin";
    gNewData = gDir + "/new.bin";
    std::atexit(RemoveAll);
    // The command's texts go to standard output: capture them in a file.
    const std::string console = gDir + "/console";
    gConsole = ::open(console.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (gConsole < 0 || ::dup2(gConsole, STDOUT_FILENO) < 0) Fail("cannot capture standard output");
    ::unlink(console.c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace korvex::command::texts8112;
    if (size < 3) return -1;
    const uint8_t flags = data[0];
    bool sourceMissing = (flags & 1) != 0;
    const bool newMissing = (flags & 2) != 0;
    // Both missing makes both sizes 0xFFFFFFFF, and a range check that then
    // passes asks for a working buffer of up to 4 GiB: legal, but no fuzzing.
    if (sourceMissing && newMissing) sourceMissing = false;
    const bool withNotify = (flags & 4) == 0;
    const std::string sourceBytes = Pattern(data[1] % 65, 0x11);
    const std::string newBytes = Pattern(data[2] % 65, 0x80);

    // Four NUL-terminated texts from the rest; missing ones are empty.
    std::string texts[4];
    size_t at = 3;
    for (std::string& text : texts) {
        while (at < size && data[at] != 0) text.push_back(static_cast<char>(data[at++]));
        if (at < size) ++at;
    }

    for (const std::string& text : texts) {
        if (ParseHexDword(text.c_str()) != ReferenceHex(text.c_str())) Fail("ParseHexDword disagrees");
    }

    ::unlink(gSource.c_str());
    ::unlink(gNewData.c_str());
    if (!sourceMissing) WriteFile(gSource, sourceBytes);
    if (!newMissing) WriteFile(gNewData, newBytes);
    gNotified = 0;
    gNotifiedOther = false;

    korvex_function_8112_win32_A(gSource.c_str(), texts[0].c_str(), texts[1].c_str(), gNewData.c_str(),
                                 texts[2].c_str(), texts[3].c_str(), withNotify ? Notify : nullptr);
    const std::string output = TakeConsole();

    // What the rules say.
    const uint64_t a = ReferenceHex(texts[0].c_str());
    const uint64_t b = ReferenceHex(texts[1].c_str());
    const int64_t c = ReferenceHex(texts[2].c_str());
    const uint32_t d = ReferenceHex(texts[3].c_str());
    const uint64_t f = sourceMissing ? 0xFFFFFFFFu : sourceBytes.size();
    const int64_t g = newMissing ? 0xFFFFFFFFu : static_cast<int64_t>(newBytes.size());
    const int64_t n = d != 0 ? d : g - c;
    const char* outcome;
    if (a + b > f) {
        outcome = kFatalSourceRange;
    } else if (c + n > g) {
        outcome = kFatalNewRange;
    } else if (n < 0 || static_cast<uint64_t>(n) > b) {
        outcome = kFatalNewLarger;
    } else if (newMissing) {  // the read fails, even of no bytes
        outcome = kFatalReadFailed;
    } else {
        outcome = kSuccess;
    }
    const std::string expected = std::string(kHelpLine1) + kHelpLine2 + kHelpLine3 + outcome;
    if (output != expected) Fail("printed text differs from the outcome of the range checks");

    const bool success = outcome == kSuccess;
    if (gNotifiedOther || gNotified != ((success && withNotify) ? 1 : 0)) Fail("callback wrong");

    uint64_t newSize = 0;
    if (newMissing != !Exists(gNewData, &newSize)) Fail("new data file appeared or vanished");
    if (!newMissing && ReadRange(gNewData, 0, newBytes.size()) != newBytes) Fail("new data file changed");

    uint64_t sourceSize = 0;
    const bool sourceExists = Exists(gSource, &sourceSize);
    if (!success || n == 0) {
        // Nothing may have been written.
        if (sourceExists == sourceMissing) Fail("source file appeared or vanished");
        if (sourceExists && (sourceSize != sourceBytes.size() || ReadRange(gSource, 0, sourceSize) != sourceBytes)) {
            Fail("source file changed by a command that wrote nothing");
        }
        return 0;
    }
    const std::string copied = newBytes.substr(static_cast<size_t>(c), static_cast<size_t>(n));
    if (!sourceExists) Fail("source file missing after a write");
    if (sourceMissing) {
        // Created by the write: A zero bytes, then the data.
        if (sourceSize != a + static_cast<uint64_t>(n)) Fail("created source has the wrong size");
        if (ReadRange(gSource, a, copied.size()) != copied) Fail("created source holds the wrong bytes");
        return 0;
    }
    std::string after = sourceBytes;
    after.replace(static_cast<size_t>(a), copied.size(), copied);
    if (sourceSize != after.size() || ReadRange(gSource, 0, after.size()) != after) {
        Fail("source changed outside the N bytes at A, or not as copied");
    }
    return 0;
}

// The command's working buffer is aligned for huge pages, so under the
// address sanitizer every freed one holds its own mapping while it waits in
// quarantine; the default quarantine, counted in requested bytes, would let
// them pile up into gigabytes before it recycles one.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=8";
}
