// The POSIX stand-in for the Win32 file API behaves as Windows programs expect.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/Console.h"
#include "platform/Win32.h"
#include "tests/support/TestSupport.h"

using korvex::platform::ConsoleWrite;

namespace {

namespace fs = std::filesystem;
using korvex::testsupport::FileExists;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Works on a copy, so the caller keeps the slashed form: "/tmp/a" comes back as "\tmp\a".
std::string Backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// st_mode also carries the file type. The mask 07777 drops it and keeps the permission, set-id and
// sticky bits, so results compare directly with values such as 0644.
mode_t ModeOf(const std::string& name) {
    struct stat info;
    EXPECT_EQ(::stat(name.c_str(), &info), 0) << name;
    return info.st_mode & 07777;
}

// Splits the position into the two halves SetFilePointer takes: 4 GiB + 3 becomes high 1 and low
// 3. The result is not checked here; a caller that depends on the move confirms it with Position.
void Seek(HANDLE handle, int64_t position) {
    LONG high = static_cast<LONG>(position >> 32);
    // Passing the high word makes the low half count as unsigned. Without it, a low half with bit
    // 31 set would be a negative distance.
    SetFilePointer(handle, static_cast<LONG>(static_cast<uint32_t>(position)), &high, FILE_BEGIN);
}

// Moves by zero from the current position, which changes nothing but returns both halves. The high
// word must go in as 0, because it is part of the distance.
int64_t Position(HANDLE handle) {
    LONG high = 0;
    const DWORD low = SetFilePointer(handle, 0, &high, FILE_CURRENT);
    // The step through uint32_t stops a high word with its top bit set from being sign-extended
    // before the shift.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

// Each row gets its own TempDir, so no row sees a file left by an earlier one.
TEST(PosixCreateFile, Dispositions) {
    const DWORD kRead = GENERIC_READ, kWrite = GENERIC_WRITE;
    const struct {
        const char* what;
        bool exists;
        DWORD disposition;
        DWORD access;
        bool opens;
        const char* after;  // null: the file does not exist afterwards
    } cases[] = {
        {"CREATE_NEW, missing", false, CREATE_NEW, kWrite, true, ""},
        {"CREATE_NEW, missing, read access", false, CREATE_NEW, kRead, true, ""},
        {"CREATE_NEW, existing", true, CREATE_NEW, kWrite, false, "0123"},
        {"CREATE_ALWAYS, missing", false, CREATE_ALWAYS, kWrite, true, ""},
        {"CREATE_ALWAYS, existing", true, CREATE_ALWAYS, kWrite, true, ""},
        {"OPEN_EXISTING, missing", false, OPEN_EXISTING, kRead, false, nullptr},
        {"OPEN_EXISTING, existing", true, OPEN_EXISTING, kWrite, true, "0123"},
        {"OPEN_ALWAYS, missing", false, OPEN_ALWAYS, kWrite, true, ""},
        {"OPEN_ALWAYS, existing", true, OPEN_ALWAYS, kRead | kWrite, true, "0123"},
        {"TRUNCATE_EXISTING, missing", false, TRUNCATE_EXISTING, kWrite, false, nullptr},
        {"TRUNCATE_EXISTING, existing", true, TRUNCATE_EXISTING, kWrite, true, ""},
        {"TRUNCATE_EXISTING needs write access", true, TRUNCATE_EXISTING, kRead, false, "0123"},
        {"disposition 0", true, 0, kRead, false, "0123"},
        {"disposition 6", false, 6, kWrite, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.File("file");
        // The seeded text tells the outcomes apart: "0123" afterwards means the file was left
        // alone, and "" means it was emptied or newly created.
        if (c.exists) WriteBytes(name, "0123");
        const HANDLE handle = CreateFileA(name.c_str(), c.access, 0, nullptr, c.disposition,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(handle != INVALID_HANDLE_VALUE, c.opens);
        if (handle != INVALID_HANDLE_VALUE) {
            EXPECT_TRUE(CloseHandle(handle));
        }
        // ReadBytes throws on a missing file, so rows that expect no file have to ask FileExists
        // instead.
        if (c.after == nullptr) {
            EXPECT_FALSE(FileExists(name));
        } else {
            EXPECT_EQ(ReadBytes(name), c.after);
        }
    }
}

// Four spellings of one directory, three access modes and four dispositions give 48 calls that
// must all fail.
TEST(PosixCreateFile, RefusesDirectoriesAndEmptyNames) {
    TempDir dir;
    const std::string folder = dir.File("folder");
    fs::create_directory(folder);
    for (const std::string& name : {folder, Backslashed(folder), folder + "/", Backslashed(folder) + "\\"}) {
        // POSIX open accepts a directory for reading, so the read-only case is refused only if the
        // file layer checks for it.
        for (DWORD access : {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE}) {
            for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
                SCOPED_TRACE(name + " access " + std::to_string(access) + " disposition " +
                             std::to_string(disposition));
                EXPECT_EQ(CreateFileA(name.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                          INVALID_HANDLE_VALUE);
            }
        }
    }
    // The creating and truncating dispositions must not have replaced the directory with a file.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(CreateFileA("", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

// To POSIX a backslash is an ordinary character in a file name. Without translation, CREATE_NEW
// could not reach "sub/file", which is why the result is read back through the slashed name.
TEST(PosixCreateFile, BackslashesAreSeparators) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    const std::string slashed = dir.File("sub/file");
    // Both separators in one path, since programs often join a native directory with a name that
    // already holds slashes.
    const std::string mixed = Backslashed(dir.path().string()) + "\\sub/file";

    HANDLE handle = CreateFileA(Backslashed(slashed).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, "abc", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(ReadBytes(slashed), "abc");

    handle = CreateFileA(mixed.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(handle));

    ::chmod(slashed.c_str(), 0444);
    // Starting from 0444, the owner write bit 0200 gives 0644, which shows that the attribute call
    // translated the path and reached the same file.
    EXPECT_TRUE(SetFileAttributesA(Backslashed(slashed).c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ModeOf(slashed), 0644u);
}

// The handle must open for writing although the new file is read-only: the attribute limits later
// opens, not the one that creates the file.
TEST(PosixCreateFile, ReadOnlyAttributeOnCreation) {
    TempDir dir;
    const std::string name = dir.File("file");
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY,
                                      nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(handle));
    // Just the owner write bit is compared, because the process umask also shapes the rest of a
    // new file's mode.
    EXPECT_EQ(ModeOf(name) & S_IWUSR, 0u);
}

TEST(PosixFileIo, AccessModesAndEndOfFile) {
    TempDir dir;
    const std::string name = dir.File("file");
    WriteBytes(name, "abc");
    char buffer[10];
    // Preset to 99 so that a 0 afterwards proves the call stored a count even though it failed.
    // The later resets serve the same purpose.
    DWORD count = 99;

    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(handle, "x", 1, &count, nullptr));
    EXPECT_EQ(count, 0u);
    // Asking for 10 bytes of a 3-byte file is a success with a short count, not an error.
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    count = 99;
    EXPECT_TRUE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u) << "a read at the end of the file succeeds with nothing";
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));

    handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    count = 99;
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    // A zero-length write succeeds and must not touch the file, even though the buffer pointer
    // holds text.
    EXPECT_TRUE(WriteFile(handle, "xyz!", 0, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(CloseHandle(handle));
    // Also shows that OPEN_EXISTING with write access did not truncate.
    EXPECT_EQ(ReadBytes(name), "abc");
}

// A pipe hands over at most its capacity per POSIX read: one ReadFile call
// still has to deliver everything the writer sent.
TEST(PosixFileIo, OneCallMovesTheWholeCount) {
    TempDir dir;
    const std::string fifo = dir.File("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // 1 MiB is well above the usual 64 KiB capacity of a Linux pipe, so the transfer needs several
    // POSIX reads and writes.
    const size_t kSize = size_t(1) << 20;
    std::string data(kSize, '\0');
    // i * 7 alone repeats every 256 bytes, so a lost 64 KiB block would go unnoticed. The i / 251
    // term shifts the pattern by 261 or 262 over that distance, which is 5 or 6 modulo 256, so
    // misplaced blocks differ.
    for (size_t i = 0; i < kSize; ++i) data[i] = static_cast<char>(i * 7 + i / 251);

    // A reader that stops early must fail the writer, not kill the process.
    struct IgnoreBrokenPipe {
        // signal returns the previous handler, which the destructor puts back, also when an ASSERT
        // leaves the test early.
        IgnoreBrokenPipe() : saved(std::signal(SIGPIPE, SIG_IGN)) {}
        ~IgnoreBrokenPipe() { std::signal(SIGPIPE, saved); }
        void (*saved)(int);
    } ignoreBrokenPipe;

    // The writer thread fills these two. They may be read only after join, which orders the
    // accesses.
    BOOL writeOk = FALSE;
    DWORD written = 0;
    // Opening a FIFO for writing blocks until a reader opens it, and the reverse, so the two ends
    // have to be opened from different threads.
    std::thread writer([&] {
        const HANDLE out = CreateFileA(fifo.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (out == INVALID_HANDLE_VALUE) return;
        writeOk = WriteFile(out, data.data(), static_cast<DWORD>(kSize), &written, nullptr);
        CloseHandle(out);
    });

    const HANDLE in = CreateFileA(fifo.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // The buffer is 100 bytes larger than the data, so ReadFile cannot stop because it is full. It
    // has to run until the writer closes its end, and then report the 1 MiB received rather than
    // the size asked for.
    std::string got(kSize + 100, '#');
    DWORD read = 0;
    BOOL readOk = FALSE;
    if (in != INVALID_HANDLE_VALUE) {
        readOk = ReadFile(in, &got[0], static_cast<DWORD>(got.size()), &read, nullptr);
        CloseHandle(in);
    } else {
        ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));  // let the writer go
    }
    // Must come before the ASSERT lines: they return from the test on failure, and destroying a
    // thread that is still joinable terminates the process.
    writer.join();

    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(writeOk);
    EXPECT_EQ(written, kSize);
    EXPECT_TRUE(readOk);
    ASSERT_EQ(read, kSize);
    // Comparing to a bool keeps a failure from printing two strings of 1 MiB.
    EXPECT_TRUE(got.compare(0, kSize, data) == 0);
}

// Without a high word the low half is a signed 32-bit distance; with one, both halves form a
// signed 64-bit distance. INT32_MIN alone therefore means -2^31 and fails from the start, while
// with high word 0 the same bits mean position 2^31.
TEST(PosixFilePointer, SignedHalvesAndNegativePositions) {
    TempDir dir;
    const std::string name = dir.File("file");
    // The 100 bytes matter to the FILE_END rows: -1 from the end gives 99.
    WriteBytes(name, std::string(100, 'x'));
    const int64_t k4G = int64_t(1) << 32;
    const DWORD kInvalid = INVALID_SET_FILE_POINTER;

    const struct {
        const char* what;
        int64_t start;
        LONG low;
        // False passes a null pointer for the high word, which selects the signed 32-bit reading
        // of low.
        bool hasHigh;
        LONG high;
        DWORD method;
        DWORD result;
        LONG highOut;  // checked when the call succeeds and has a high word
        // A failed move leaves the position at start, except in the row that passes 32 bits
        // without a high word. There 4 GiB + 10 is reached, but the call returns kInvalid because
        // it has nowhere to store the upper half.
        int64_t after;
    } cases[] = {
        {"begin", 10, 5, true, 0, FILE_BEGIN, 5, 0, 5},
        {"begin, low half only", 10, 5, false, 0, FILE_BEGIN, 5, 0, 5},
        {"low half alone is signed", 10, INT32_MIN, false, 0, FILE_BEGIN, kInvalid, 0, 10},
        {"low half with high word 0 is unsigned", 10, INT32_MIN, true, 0, FILE_BEGIN, 0x80000000u, 0,
         int64_t(1) << 31},
        {"beyond 4 GiB", 10, 1, true, 1, FILE_BEGIN, 1, 1, k4G + 1},
        {"8 GiB", 10, 0, true, 2, FILE_BEGIN, 0, 2, 2 * k4G},
        {"negative begin", 10, -1, true, -1, FILE_BEGIN, kInvalid, 0, 10},
        {"back from current, low only", 10, -3, false, 0, FILE_CURRENT, 7, 0, 7},
        {"back from current, both halves", 10, -3, true, -1, FILE_CURRENT, 7, 0, 7},
        {"before the start", 10, -11, true, -1, FILE_CURRENT, kInvalid, 0, 10},
        {"high word comes back", k4G + 3, 0, true, 0, FILE_CURRENT, 3, 1, k4G + 3},
        {"from the end", 10, -1, false, 0, FILE_END, 99, 0, 99},
        {"to the end", 10, 0, true, 0, FILE_END, 100, 0, 100},
        {"past 32 bits without a high word fails but moves", k4G, 10, false, 0, FILE_CURRENT, kInvalid, 0,
         k4G + 10},
        {"unknown method", 10, 0, true, 0, 3, kInvalid, 0, 10},
    };
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one handle, so each sets its own start and confirms it before the call
        // under test.
        Seek(handle, c.start);
        ASSERT_EQ(Position(handle), c.start);
        // A copy, because the call reads the high word and then overwrites it with the upper half
        // of the new position.
        LONG high = c.high;
        EXPECT_EQ(SetFilePointer(handle, c.low, c.hasHigh ? &high : nullptr, c.method), c.result);
        if (c.hasHigh && c.result != kInvalid) {
            EXPECT_EQ(high, c.highOut);
        }
        EXPECT_EQ(Position(handle), c.after);
    }
    EXPECT_TRUE(CloseHandle(handle));
}

TEST(PosixFileSize, HighWord) {
    TempDir dir;
    const std::string name = dir.File("sparse");
    const HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD high = 99;
    EXPECT_EQ(GetFileSize(handle, &high), 0u);
    EXPECT_EQ(high, 0u);

    // The byte written after this seek makes the size 5 * 2^30 + 7. That is 2^32 + 2^30 + 7, so
    // the high word is 1 and the low word 2^30 + 7.
    Seek(handle, (int64_t(5) << 30) + 6);  // a hole: no disk used
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(handle, "z", 1, &written, nullptr));
    EXPECT_EQ(GetFileSize(handle, &high), (1u << 30) + 7);
    EXPECT_EQ(high, 1u);
    // The high word is optional; without it the caller gets the low half alone.
    EXPECT_EQ(GetFileSize(handle, nullptr), (1u << 30) + 7);
    EXPECT_TRUE(CloseHandle(handle));
    EXPECT_EQ(GetFileSize(INVALID_HANDLE_VALUE, &high), INVALID_FILE_SIZE);
}

// NORMAL adds 0200 and nothing else, so 0000 becomes 0200 and 0640 stays as it is. READONLY clears
// the write bits of owner, group and others, so 0664 becomes 0444.
TEST(PosixAttributes, NormalRestoresOnlyTheOwnerWriteBit) {
    const struct {
        mode_t before;
        DWORD attributes;
        mode_t after;
    } cases[] = {
        {0444, FILE_ATTRIBUTE_NORMAL, 0644}, {0400, FILE_ATTRIBUTE_NORMAL, 0600},
        {0000, FILE_ATTRIBUTE_NORMAL, 0200}, {0555, FILE_ATTRIBUTE_NORMAL, 0755},
        {0640, FILE_ATTRIBUTE_NORMAL, 0640}, {0664, FILE_ATTRIBUTE_READONLY, 0444},
        {0644, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0444},
    };
    TempDir dir;
    const std::string name = dir.File("file");
    WriteBytes(name, "abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " " + std::to_string(c.attributes));
        // Sets the mode afresh for each row, so no row depends on the one before.
        ASSERT_EQ(::chmod(name.c_str(), c.before), 0);
        EXPECT_TRUE(SetFileAttributesA(name.c_str(), c.attributes));
        EXPECT_EQ(ModeOf(name), c.after);
    }
    EXPECT_EQ(ReadBytes(name), "abc");
    // A missing file is an error and must not be created by the call.
    EXPECT_FALSE(SetFileAttributesA(dir.File("missing").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(FileExists(dir.File("missing")));
}

// Changes the working directory for one test and puts it back.
class WorkingDirectory {
public:
    // The old directory is saved in the initializer, before the body changes it.
    explicit WorkingDirectory(const fs::path& to) : saved_(fs::current_path()) { fs::current_path(to); }
    ~WorkingDirectory() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// The return value has two meanings: on success the length without the terminator, and for a short
// buffer the size needed with it. A caller can tell them apart by comparing the result with the
// size it passed.
TEST(PosixCurrentDirectory, BackslashFormAndBufferRules) {
    TempDir dir;
    fs::create_directory(dir.path() / "deeper");
    // The system reports the working directory with symbolic links resolved, so the expected path
    // must be resolved too, in case the temporary directory lies behind a link.
    const fs::path target = fs::canonical(dir.path() / "deeper");
    const std::string root = "\\";

    const std::pair<fs::path, std::string> places[] = {{target, Backslashed(target.string())}, {"/", root}};
    for (const auto& [where, expected] : places) {
        SCOPED_TRACE(expected);
        // Lives for one pass of the loop, so the process has left the directory before TempDir
        // deletes it.
        WorkingDirectory cd(where);
        const DWORD length = static_cast<DWORD>(expected.size());

        EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), length + 1) << "size needed, terminator included";

        std::string buffer(length + 10, '#');
        EXPECT_EQ(GetCurrentDirectoryA(length + 10, &buffer[0]), length);
        EXPECT_EQ(std::string(buffer.c_str()), expected);

        // The boundary case: for the root, length is 1 and a buffer of 2 bytes holds the backslash
        // and its terminator.
        buffer.assign(length + 1, '#');
        EXPECT_EQ(GetCurrentDirectoryA(length + 1, &buffer[0]), length) << "exactly large enough";
        EXPECT_EQ(std::string(buffer.c_str()), expected);

        buffer.assign(length, '#');
        EXPECT_EQ(GetCurrentDirectoryA(length, &buffer[0]), length + 1) << "one byte short";
        EXPECT_EQ(buffer, std::string(length, '#')) << "a short buffer is left alone";
    }
}

TEST(PosixFormatting, WsprintfA) {
    // Larger than the 1024-byte limit, so a write past the limit lands in the array and can be
    // seen.
    char buffer[1100];
    EXPECT_EQ(wsprintfA(buffer, "%s line %d: %u", "file.txt", -5, 42u), 20);
    EXPECT_STREQ(buffer, "file.txt line -5: 42");
    // The count leaves out the terminator: 8 + 2 + 1 + 1 characters and three bars make 15.
    EXPECT_EQ(wsprintfA(buffer, "%08X|%x|%c|%%", 0xBEEFu, 255u, 'q'), 15);
    EXPECT_STREQ(buffer, "0000BEEF|ff|q|%");
    EXPECT_EQ(wsprintfA(buffer, ""), 0);
    EXPECT_STREQ(buffer, "");

    // Output stops at 1024 bytes, terminator included.
    std::memset(buffer, '#', sizeof buffer);
    const std::string longText(2000, 'a');
    EXPECT_EQ(wsprintfA(buffer, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(buffer), std::string(1023, 'a'));
    // 1023 characters and the terminator fill indexes 0 to 1023, so index 1024 is the first that
    // must keep its filler.
    EXPECT_EQ(buffer[1024], '#');
}

TEST(PosixTime, GetSystemTimeIsUtcNow) {
    // The clock is read before and after the call, so the converted time has to fall between the
    // two, whatever the moment.
    const time_t before = std::time(nullptr);
    SYSTEMTIME now;
    GetSystemTime(&now);
    const time_t after = std::time(nullptr);

    struct tm fields = {};
    // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
    // months from 1.
    fields.tm_year = now.wYear - 1900;
    fields.tm_mon = now.wMonth - 1;
    fields.tm_mday = now.wDay;
    fields.tm_hour = now.wHour;
    fields.tm_min = now.wMinute;
    fields.tm_sec = now.wSecond;
    // timegm reads the fields as UTC, where mktime would apply the local time zone. It also fills
    // in tm_wday, so it must run before the weekday check.
    const time_t seconds = ::timegm(&fields);
    EXPECT_LE(before, seconds);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(now.wDayOfWeek, fields.tm_wday);
    EXPECT_LT(now.wMilliseconds, 1000);
}

TEST(PosixConsole, WritesBytesUnchanged) {
    // The length is given explicitly because the data contains a zero byte, at which a plain C
    // string would end. The mix of CR LF, a lone LF and bytes above 0x7F would expose newline or
    // character set conversion.
    const std::string bytes("\xD6\xC2\xC3\xFC\r\n\0\n\xFF", 9);
    korvex::testsupport::StdoutCapture capture;
    ConsoleWrite(bytes.data(), bytes.size());
    // An empty write must add nothing to the captured output.
    ConsoleWrite("", 0);
    EXPECT_EQ(capture.Take(), bytes);
}

}  // namespace

#endif  // _WIN32
