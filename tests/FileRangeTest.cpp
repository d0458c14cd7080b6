/*
 * Pins down what the file range functions do when they read, write, append or report a size. Some
 * tests work on real files in temporary directories and compare bytes and counts. Others replace
 * the system calls with fakes that follow a script in the global fake and log what they were
 * given, which shows exact arguments, call order and cleanup after failures. Further tests
 * misplace the seek to tell the plain functions from the checked ones. The fakes and hooks share
 * globals that outlive a test, so each test sets the ones it relies on before its calls.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <korvex/fileio/FileRange.h>
#include "platform/Win32.h"
#include "tests/support/TestSupport.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using korvex::testsupport::FileExists;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Also a possible answer to a size query, since that returns only the low 32 bits: a file of 4 GiB
// - 1 bytes looks like a failure.
constexpr uint32_t kFail = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------
// Real files through the system functions

TEST(FileRange, SizeQuery) {
    TempDir dir;
    WriteBytes(dir.File("empty"), "");
    WriteBytes(dir.File("five"), "hello");
    fs::create_directory(dir.path() / "folder");

    // An empty file must answer 0 and a missing one kFail, so callers can tell them apart. A
    // directory counts as a failure too.
    const struct {
        const char* name;
        uint32_t expected;
    } cases[] = {
        {"missing", kFail},
        {"empty", 0},
        {"five", 5},
        {"folder", kFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The null buffer is what turns a read into a size query.
        EXPECT_EQ(ReadFileRange(dir.File(c.name).c_str(), nullptr, 0, 0), c.expected);
    }
    EXPECT_EQ(ReadFileRange(nullptr, nullptr, 0, 0), kFail);
}

TEST(FileRange, ReadsRanges) {
    TempDir dir;
    const std::string name = dir.File("data");
    WriteBytes(name, "0123456789");

    // Reading past the end is no error: offset 7 in this 10-byte file leaves 3 bytes, so a request
    // for 10 returns 3, and from offset 10 on the result is 0. Only the low 32 bits of the size
    // count, so 0x100000002 reads 2 bytes.
    const struct {
        const char* what;
        int64_t offset;
        uint64_t size;
        const char* expected;
    } cases[] = {
        {"whole file", 0, 10, "0123456789"},
        {"inside", 2, 3, "234"},
        {"runs past the end", 7, 10, "789"},
        {"at the end", 10, 4, ""},
        {"past the end", 25, 4, ""},
        {"size 0", 4, 0, ""},
        {"high half of the size ignored", 3, 0x100000002ull, "34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The longest expected result is 10 bytes, so at least 6 guard characters remain to show a
        // write beyond the count.
        std::string buffer(16, '#');
        const uint32_t got = ReadFileRange(name.c_str(), &buffer[0], c.offset, c.size);
        const std::string expected = c.expected;
        // Has to stop the test on a mismatch: with kFail in got, the substr calls below would
        // start far outside the buffer and throw.
        ASSERT_EQ(got, expected.size());
        EXPECT_EQ(buffer.substr(0, got), expected);
        EXPECT_EQ(buffer.substr(got), std::string(16 - got, '#')) << "bytes beyond the count were touched";
    }

    char buffer[4];
    // A file that cannot be opened gives kFail, not the 0 that means end of file.
    EXPECT_EQ(ReadFileRange(dir.File("missing").c_str(), buffer, 0, sizeof buffer), kFail);
    EXPECT_EQ(ReadFileRange(nullptr, buffer, 0, sizeof buffer), kFail);
}

TEST(FileRange, WritesRanges) {
    // Offset -1 appends. Size 0 takes the text up to its NUL, so "hi\0xyz" writes 2 bytes, but the
    // test for 0 looks at all 64 bits: 0x100000000 is not 0, and its low half then asks for 0
    // bytes. Writing beyond the end fills the gap with zeros: "XY" at offset 6 of a 3-byte file
    // gives 3 + 3 + 2 = 8 bytes.
    const struct {
        const char* what;
        const char* initial;  // null: the file does not exist
        int64_t offset;
        uint64_t size;
        // A std::string with an explicit length, so that rows can carry bytes behind a NUL.
        std::string data;
        uint32_t disposition;
        uint32_t expected;
        const char* after;  // null: the file still does not exist
        // Needed because the expected content may hold NUL bytes, where a plain C string would end
        // early.
        size_t afterSize;
    } cases[] = {
        {"overwrite inside, nothing truncated", "0123456789", 2, 3, "abc", OPEN_ALWAYS, 3, "01abc56789", 10},
        {"size 0 writes the text before its NUL", "0123456789", 0, 0, std::string("hi\0xyz", 6), OPEN_ALWAYS, 2,
         "hi23456789", 10},
        {"high half alone is not size 0", "0123456789", 0, 0x100000000ull, "zz", OPEN_ALWAYS, 0, "0123456789", 10},
        {"high half of the size ignored", "0123456789", 0, 0x100000002ull, "AB", OPEN_ALWAYS, 2, "AB23456789", 10},
        {"append", "0123456789", -1, 3, "abc", OPEN_ALWAYS, 3, "0123456789abc", 13},
        {"append with size 0", "0123456789", -1, 0, std::string("xy\0q", 4), OPEN_ALWAYS, 2, "0123456789xy", 12},
        {"append to a file just created", nullptr, -1, 0, "new", OPEN_ALWAYS, 3, "new", 3},
        {"past the end extends", "abc", 6, 2, "XY", OPEN_ALWAYS, 2, "abc\0\0\0XY", 8},
        {"created and written at an offset", nullptr, 2, 1, "Z", OPEN_ALWAYS, 1, "\0\0Z", 3},
        {"OPEN_EXISTING on a missing file", nullptr, 0, 2, "ab", OPEN_EXISTING, kFail, nullptr, 0},
        {"OPEN_EXISTING on a file", "0123", 1, 2, "ab", OPEN_EXISTING, 2, "0ab3", 4},
        {"CREATE_NEW on a file", "0123", 0, 2, "ab", CREATE_NEW, kFail, "0123", 4},
        {"CREATE_NEW on a missing file", nullptr, 0, 2, "ab", CREATE_NEW, 2, "ab", 2},
        {"CREATE_ALWAYS truncates", "0123", 0, 2, "ab", CREATE_ALWAYS, 2, "ab", 2},
        {"TRUNCATE_EXISTING truncates", "0123", 1, 2, "ab", TRUNCATE_EXISTING, 2, "\0ab", 3},
        {"TRUNCATE_EXISTING on a missing file", nullptr, 0, 2, "ab", TRUNCATE_EXISTING, kFail, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory for each row, because most dispositions depend on whether the target
        // already exists.
        TempDir dir;
        const std::string name = dir.File("target");
        if (c.initial != nullptr) WriteBytes(name, c.initial);
        // data() is NUL-terminated, which the rows with size 0 and no NUL of their own, such as
        // "new", depend on.
        EXPECT_EQ(WriteFileRange(name.c_str(), c.data.data(), c.offset, c.size, c.disposition), c.expected);
        // A refused open must not leave an empty file behind.
        if (c.after == nullptr) {
            EXPECT_FALSE(FileExists(name));
        } else {
            EXPECT_EQ(ReadBytes(name), std::string(c.after, c.afterSize));
        }
    }
}

TEST(FileRange, WriteRejectsNullArguments) {
    TempDir dir;
    const std::string name = dir.File("target");
    EXPECT_EQ(WriteFileRange(nullptr, "abc", 0, 3, OPEN_ALWAYS), kFail);
    // OPEN_ALWAYS would create the file, so its absence below shows that null data is refused
    // before the open.
    EXPECT_EQ(WriteFileRange(name.c_str(), nullptr, 0, 3, OPEN_ALWAYS), kFail);
    EXPECT_FALSE(FileExists(name));
}

TEST(FileRange, WriteIntoReadOnlyFileLeavesItWritable) {
    TempDir dir;
    const std::string name = dir.File("locked");
    WriteBytes(name, "0123456789");
    // All three write bits go, so that no class of user keeps write access.
    fs::permissions(name, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Confirms the starting point; if the file were still writable, the write below would prove
    // nothing.
    ASSERT_EQ(fs::status(name).permissions() & fs::perms::owner_write, fs::perms::none);

    EXPECT_EQ(WriteFileRange(name.c_str(), "ab", 4, 2, OPEN_ALWAYS), 2u);
    EXPECT_EQ(ReadBytes(name), "0123ab6789");
    // The attribute reset that lets the write through is not undone afterwards, so the file ends
    // up writable.
    EXPECT_NE(fs::status(name).permissions() & fs::perms::owner_write, fs::perms::none);
}

// Forwards to the system function and remembers what it was given.
std::vector<std::string> attributeResets;
// Notes the call before forwarding it, so it is recorded whether or not the system call succeeds.
// An entry is the name, a space and the value in decimal.
BOOL WINAPI RecordingSetFileAttributesA(LPCSTR fileName, DWORD attributes) {
    attributeResets.push_back(std::string(fileName) + " " + std::to_string(attributes));
    return SetFileAttributesA(fileName, attributes);
}

TEST(FileRange, WriteToDirectoryFailsAfterAttributeReset) {
    TempDir dir;
    const std::string name = dir.File("folder");
    fs::create_directory(name);
    for (uint32_t disposition : {OPEN_ALWAYS, OPEN_EXISTING, CREATE_ALWAYS}) {
        SCOPED_TRACE(disposition);
        attributeResets.clear();
        // The null slots keep the system's open and write, so the failure comes from opening a
        // real directory.
        EXPECT_EQ(WriteFileRange(name.c_str(), "abc", 0, 3, disposition, nullptr, nullptr,
                                 RecordingSetFileAttributesA),
                  kFail);
        // Exactly one reset, to 128 (0x80, FILE_ATTRIBUTE_NORMAL), although the open then fails:
        // the reset comes first and is not repeated.
        EXPECT_EQ(attributeResets, std::vector<std::string>{name + " 128"});
        EXPECT_TRUE(fs::is_directory(name));
    }
}

// ---------------------------------------------------------------------------
// Replacement functions: exact arguments, failures and exceptions

enum class Act { Pass, Fail, ThrowBadAlloc, ThrowOther };

// Script and log in one: the Act members decide how each fake call ends, the others keep what it
// was given. Assigning a fresh object clears both.
struct FakeFiles {
    Act create = Act::Pass, size = Act::Pass, pointer = Act::Pass, read = Act::Pass, write = Act::Pass,
        attributes = Act::Pass, close = Act::Pass;
    // Far below some of the offsets used in the tests, which still expect the read to happen: the
    // size does not limit a read.
    DWORD fileSize = 0x1000;
    DWORD delivered = 6;  // what ReadFile and WriteFile report as moved
    std::vector<std::string> calls;

    struct {
        LPCSTR name;
        DWORD access, share;
        LPSECURITY_ATTRIBUTES security;
        DWORD disposition, flags;
        HANDLE templateFile;
    } createArgs{};
    struct {
        HANDLE handle;
        LONG low;
        // Tells a null high pointer from one that points to 0; appending passes null, positioning
        // does not.
        bool hasHigh;
        LONG high;
        DWORD method;
    } pointerArgs{};
    struct {
        HANDLE handle;
        const void* buffer;
        DWORD count;
        bool hasCount;
        LPOVERLAPPED overlapped;
    } transferArgs{};
    HANDLE sizeHandle = nullptr;
    bool sizeHasHigh = false;
    LPCSTR attributesName = nullptr;
    DWORD attributesValue = 0;
    HANDLE closedHandle = nullptr;
};

// Global because the Win32 signatures leave no room to pass a context to the fakes.
FakeFiles fake;
// Never reaches the system, so any value will do that differs from null and INVALID_HANDLE_VALUE.
const HANDLE kFakeHandle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x5A50));

// Returns true when the call should go on normally.
bool Perform(Act act, const char* name) {
    // Logged before the throw, so a call that fails or throws still appears in the list.
    fake.calls.push_back(name);
    if (act == Act::ThrowBadAlloc) throw std::bad_alloc();
    // An int is no std::exception, so a handler for that type alone would let it escape.
    if (act == Act::ThrowOther) throw 7;
    return act == Act::Pass;
}

HANDLE WINAPI FakeCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Arguments are stored before Perform, which may throw.
    fake.createArgs = {name, access, share, security, disposition, flags, templateFile};
    return Perform(fake.create, "create") ? kFakeHandle : INVALID_HANDLE_VALUE;
}

DWORD WINAPI FakeGetFileSize(HANDLE handle, LPDWORD high) {
    fake.sizeHandle = handle;
    fake.sizeHasHigh = high != nullptr;
    // A high half other than 0 shows whether it leaks into the result of a size query, which
    // should hold the low half alone.
    if (high != nullptr) *high = 0x7;
    return Perform(fake.size, "size") ? fake.fileSize : 0xFFFFFFFFu;
}

DWORD WINAPI FakeSetFilePointer(HANDLE handle, LONG low, PLONG high, DWORD method) {
    // Keeps the value behind high as well, because the variable it points to may be gone when the
    // test checks it.
    fake.pointerArgs = {handle, low, high != nullptr, high != nullptr ? *high : 0, method};
    // Success is reported as position 0 whatever was asked. That is enough for the plain
    // functions, which do not compare the landing position.
    return Perform(fake.pointer, "pointer") ? 0 : 0xFFFFFFFFu;
}

BOOL WINAPI FakeReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    fake.transferArgs = {handle, buffer, count, done != nullptr, overlapped};
    const bool ok = Perform(fake.read, "read");
    if (done != nullptr) *done = ok ? fake.delivered : 0;
    // Fills delivered bytes without looking at count, so a test's buffer must hold at least that
    // many, 6 by default.
    if (ok) std::memset(buffer, 'r', fake.delivered);
    return ok ? TRUE : FALSE;
}

BOOL WINAPI FakeWriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD done, LPOVERLAPPED overlapped) {
    // Stores the data pointer and not the bytes, so tests can check that the caller's own buffer
    // is handed on.
    fake.transferArgs = {handle, buffer, count, done != nullptr, overlapped};
    const bool ok = Perform(fake.write, "write");
    if (done != nullptr) *done = ok ? fake.delivered : 0;
    return ok ? TRUE : FALSE;
}

BOOL WINAPI FakeSetFileAttributesA(LPCSTR name, DWORD attributes) {
    fake.attributesName = name;
    fake.attributesValue = attributes;
    return Perform(fake.attributes, "attributes") ? TRUE : FALSE;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
    // Holds the last handle only; how often close ran is read from the call list.
    fake.closedHandle = handle;
    return Perform(fake.close, "close") ? TRUE : FALSE;
}

// With each slot replaced, the name never reaches the file system and may be made up.
uint32_t FakeRead(const char* name, void* buffer, int64_t offset, uint64_t size) {
    return ReadFileRange(name, buffer, offset, size, FakeCreateFileA, FakeReadFile, FakeGetFileSize,
                         FakeSetFilePointer, FakeCloseHandle);
}

uint32_t FakeWrite(const char* name, const void* buffer, int64_t offset, uint64_t size, uint32_t disposition) {
    return WriteFileRange(name, buffer, offset, size, disposition, FakeCreateFileA, FakeWriteFile,
                          FakeSetFileAttributesA, FakeSetFilePointer, FakeCloseHandle);
}

// One string compares and prints more clearly than a vector: "create" and "size" become "create
// size".
std::string Joined(const std::vector<std::string>& calls) {
    std::string all;
    for (const auto& call : calls) all += (all.empty() ? "" : " ") + call;
    return all;
}

class FileRangeSlots : public ::testing::Test {
protected:
    // Restores the default script for each test; tests that loop over a table do it again for each
    // row.
    void SetUp() override { fake = FakeFiles(); }
};

TEST_F(FileRangeSlots, ReadPassesExactArguments) {
    const char* name = "C:\\data\\source.bin";
    // The offset is split into signed halves: 0x123456789A gives high 0x12 and low 0x3456789A, and
    // 0x180000000 gives high 1 and low 0x80000000, which is INT32_MIN. 0xFFFFFFFF has a low half
    // of -1 but a high half of 0, so it remains a position. The size is cut to 32 bits, so
    // 0x100000010 becomes 0x10.
    const struct {
        int64_t offset;
        uint64_t size;
        LONG low;
        LONG high;
        DWORD count;
    } cases[] = {
        {0, 8, 0, 0, 8},
        {0x123456789Aull, 0x100000010ull, 0x3456789A, 0x12, 0x10},
        {0xFFFFFFFFll, 8, -1, 0, 8},
        {0x180000000ll, 0xFFFFFFFFull, INT32_MIN, 1, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        fake = FakeFiles();
        std::string buffer(16, '#');
        // The result is the 6 bytes the fake reports, not the count asked for.
        EXPECT_EQ(FakeRead(name, &buffer[0], c.offset, c.size), 6u);
        EXPECT_EQ(buffer, "rrrrrr##########");
        // The order is part of what is tested, and the size call is made for ordinary reads too.
        EXPECT_EQ(Joined(fake.calls), "create size pointer read close");

        EXPECT_EQ(fake.createArgs.name, name);
        // In Win32 terms GENERIC_READ, followed by FILE_SHARE_READ, OPEN_EXISTING and
        // FILE_ATTRIBUTE_NORMAL. As plain numbers they hold even if a platform header defined the
        // names differently.
        EXPECT_EQ(fake.createArgs.access, 0x80000000u);
        EXPECT_EQ(fake.createArgs.share, 1u);
        EXPECT_EQ(fake.createArgs.security, nullptr);
        EXPECT_EQ(fake.createArgs.disposition, 3u);
        EXPECT_EQ(fake.createArgs.flags, 0x80u);
        EXPECT_EQ(fake.createArgs.templateFile, nullptr);

        EXPECT_EQ(fake.sizeHandle, kFakeHandle);
        EXPECT_TRUE(fake.sizeHasHigh);

        EXPECT_EQ(fake.pointerArgs.handle, kFakeHandle);
        EXPECT_EQ(fake.pointerArgs.low, c.low);
        // Without a high pointer SetFilePointer would take low as a signed 32-bit distance, and
        // offsets such as 0xFFFFFFFF would turn negative.
        EXPECT_TRUE(fake.pointerArgs.hasHigh);
        EXPECT_EQ(fake.pointerArgs.high, c.high);
        EXPECT_EQ(fake.pointerArgs.method, 0u);

        EXPECT_EQ(fake.transferArgs.handle, kFakeHandle);
        // The caller's buffer goes straight to ReadFile, with no copy in between.
        EXPECT_EQ(fake.transferArgs.buffer, buffer.data());
        EXPECT_EQ(fake.transferArgs.count, c.count);
        EXPECT_TRUE(fake.transferArgs.hasCount);
        EXPECT_EQ(fake.transferArgs.overlapped, nullptr);

        EXPECT_EQ(fake.closedHandle, kFakeHandle);
    }
}

TEST_F(FileRangeSlots, SizeQueryReturnsLowHalfAndNeverReads) {
    // The fake also reports a high half of 7, so the full size would be 0x789ABCDEF; only
    // 0x89ABCDEF may come back.
    fake.fileSize = 0x89ABCDEF;
    EXPECT_EQ(FakeRead("f", nullptr, 0, 0), 0x89ABCDEFu);
    // A size query still seeks, to offset 0, but leaves out the read.
    EXPECT_EQ(Joined(fake.calls), "create size pointer close");
    EXPECT_EQ(fake.pointerArgs.low, 0);
    EXPECT_EQ(fake.pointerArgs.high, 0);
    EXPECT_EQ(fake.pointerArgs.method, 0u);
    EXPECT_EQ(fake.closedHandle, kFakeHandle);
}

TEST_F(FileRangeSlots, WritePassesExactArguments) {
    const char* name = "C:\\data\\source.bin";
    // The NUL at index 4 makes size 0 resolve to 4 bytes out of 7.
    const std::string text("abcd\0ef", 7);
    // Only -1 appends: it seeks by 0 from the end (method 2, FILE_END) with no high pointer.
    // Offset -2 is passed on as a position with low -2 and high -1, its sign-extended halves.
    // 0x200000005 splits into high 2 and low 5, and a size of 0xFFFFFFFF00000003 is cut to a count
    // of 3.
    const struct {
        const char* what;
        int64_t offset;
        uint64_t size;
        uint32_t disposition;
        LONG low;
        bool hasHigh;
        LONG high;
        DWORD method;
        DWORD count;
    } cases[] = {
        {"append marker", -1, 3, OPEN_ALWAYS, 0, false, 0, 2, 3},
        {"4 GiB - 1 is no append marker", 0xFFFFFFFFll, 0, OPEN_ALWAYS, -1, true, 0, 0, 4},
        {"other negative offsets are positions", -2, 5, OPEN_ALWAYS, -2, true, -1, 0, 5},
        {"high halves", 0x200000005ll, 0x100000000ull, CREATE_NEW, 5, true, 2, 0, 0},
        {"size with both halves", 7, 0xFFFFFFFF00000003ull, OPEN_EXISTING, 7, true, 0, 0, 3},
        {"disposition passed on", 0, 0, CREATE_ALWAYS, 0, true, 0, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeFiles();
        // Even rows with a count of 0 expect 6, because the result is whatever WriteFile reports
        // as written.
        EXPECT_EQ(FakeWrite(name, text.data(), c.offset, c.size, c.disposition), 6u);
        // The attributes must be reset before the open, or a read-only file would refuse write
        // access.
        EXPECT_EQ(Joined(fake.calls), "attributes create pointer write close");

        EXPECT_EQ(fake.attributesName, name);
        EXPECT_EQ(fake.attributesValue, 0x80u);

        EXPECT_EQ(fake.createArgs.name, name);
        // GENERIC_WRITE, and on the next line FILE_SHARE_WRITE; the disposition is the one value
        // of the open that the caller chooses.
        EXPECT_EQ(fake.createArgs.access, 0x40000000u);
        EXPECT_EQ(fake.createArgs.share, 2u);
        EXPECT_EQ(fake.createArgs.security, nullptr);
        EXPECT_EQ(fake.createArgs.disposition, c.disposition);
        EXPECT_EQ(fake.createArgs.flags, 0x80u);
        EXPECT_EQ(fake.createArgs.templateFile, nullptr);

        EXPECT_EQ(fake.pointerArgs.handle, kFakeHandle);
        EXPECT_EQ(fake.pointerArgs.low, c.low);
        EXPECT_EQ(fake.pointerArgs.hasHigh, c.hasHigh);
        EXPECT_EQ(fake.pointerArgs.high, c.high);
        EXPECT_EQ(fake.pointerArgs.method, c.method);

        EXPECT_EQ(fake.transferArgs.handle, kFakeHandle);
        EXPECT_EQ(fake.transferArgs.buffer, text.data());
        EXPECT_EQ(fake.transferArgs.count, c.count);
        EXPECT_TRUE(fake.transferArgs.hasCount);
        EXPECT_EQ(fake.transferArgs.overlapped, nullptr);

        EXPECT_EQ(fake.closedHandle, kFakeHandle);
    }
}

TEST_F(FileRangeSlots, NullArgumentsCallNothing) {
    char buffer[4];
    EXPECT_EQ(FakeRead(nullptr, buffer, 0, 4), kFail);
    EXPECT_EQ(FakeRead(nullptr, nullptr, 0, 0), kFail);
    EXPECT_EQ(FakeWrite(nullptr, "abc", 0, 3, OPEN_ALWAYS), kFail);
    EXPECT_EQ(FakeWrite("f", nullptr, 0, 3, OPEN_ALWAYS), kFail);
    // Nothing at all may run, not even the attribute reset that otherwise comes first in a write.
    EXPECT_TRUE(fake.calls.empty()) << Joined(fake.calls);
}

TEST_F(FileRangeSlots, ReadFailuresAndExceptions) {
    // Rows marked "untested" show results that the read does not look at: a failed size, seek or
    // close still ends in 6. An exception from any slot gives kFail, even from close after a good
    // read. In "query: size fails" the kFail is simply the fake's 0xFFFFFFFF passed on, which is
    // why the seek still follows.
    const struct {
        const char* what;
        bool query;
        // A pointer to member, so that a row can name the one step it disturbs; the others stay at
        // Pass.
        Act FakeFiles::*slot;
        Act act;
        uint32_t expected;
        const char* calls;
    } cases[] = {
        {"all succeed", false, &FakeFiles::read, Act::Pass, 6, "create size pointer read close"},
        {"open fails", false, &FakeFiles::create, Act::Fail, kFail, "create"},
        {"open throws", false, &FakeFiles::create, Act::ThrowBadAlloc, kFail, "create"},
        {"size fails, untested", false, &FakeFiles::size, Act::Fail, 6, "create size pointer read close"},
        {"size throws", false, &FakeFiles::size, Act::ThrowBadAlloc, kFail, "create size close"},
        {"seek fails, untested", false, &FakeFiles::pointer, Act::Fail, 6, "create size pointer read close"},
        {"seek throws", false, &FakeFiles::pointer, Act::ThrowOther, kFail, "create size pointer close"},
        {"read fails", false, &FakeFiles::read, Act::Fail, kFail, "create size pointer read close"},
        {"read throws", false, &FakeFiles::read, Act::ThrowBadAlloc, kFail, "create size pointer read close"},
        {"read throws a non-standard type", false, &FakeFiles::read, Act::ThrowOther, kFail,
         "create size pointer read close"},
        {"close fails, untested", false, &FakeFiles::close, Act::Fail, 6, "create size pointer read close"},
        {"close throws", false, &FakeFiles::close, Act::ThrowBadAlloc, kFail, "create size pointer read close"},
        {"query succeeds", true, &FakeFiles::read, Act::Pass, 0x1000, "create size pointer close"},
        {"query: size fails", true, &FakeFiles::size, Act::Fail, kFail, "create size pointer close"},
        {"query: size throws", true, &FakeFiles::size, Act::ThrowOther, kFail, "create size close"},
        {"query: open fails", true, &FakeFiles::create, Act::Fail, kFail, "create"},
        {"query: close throws", true, &FakeFiles::close, Act::ThrowOther, kFail, "create size pointer close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeFiles();
        fake.*c.slot = c.act;
        char buffer[8] = {};
        // A query passes size 8 as well, which shows that the null buffer alone selects it.
        EXPECT_EQ(FakeRead("f", c.query ? nullptr : buffer, 0, sizeof buffer), c.expected);
        // The call list also proves the handle is closed exactly once when it was opened.
        EXPECT_EQ(Joined(fake.calls), c.calls);
        // A failed or throwing open leaves "create" as the only entry, so more than one entry
        // means a handle existed.
        if (fake.calls.size() > 1) {
            EXPECT_EQ(fake.closedHandle, kFakeHandle);
        }
    }
}

TEST_F(FileRangeSlots, WriteFailuresAndExceptions) {
    // The full sequence, shared by the rows in which no step is skipped.
    const char* all = "attributes create pointer write close";
    // A failed reset, seek or close does not change the result, but an exception does. If the
    // reset throws, the open is never tried, so there is no close either; if the seek throws, the
    // write is skipped and the handle still closed.
    const struct {
        const char* what;
        Act FakeFiles::*slot;
        Act act;
        uint32_t expected;
        const char* calls;
    } cases[] = {
        {"all succeed", &FakeFiles::write, Act::Pass, 6, all},
        {"attribute reset fails, untested", &FakeFiles::attributes, Act::Fail, 6, all},
        {"attribute reset throws", &FakeFiles::attributes, Act::ThrowBadAlloc, kFail, "attributes"},
        {"open fails", &FakeFiles::create, Act::Fail, kFail, "attributes create"},
        {"open throws", &FakeFiles::create, Act::ThrowOther, kFail, "attributes create"},
        {"seek fails, untested", &FakeFiles::pointer, Act::Fail, 6, all},
        {"seek throws", &FakeFiles::pointer, Act::ThrowBadAlloc, kFail, "attributes create pointer close"},
        {"write fails", &FakeFiles::write, Act::Fail, kFail, all},
        {"write throws", &FakeFiles::write, Act::ThrowBadAlloc, kFail, all},
        {"close fails, untested", &FakeFiles::close, Act::Fail, 6, all},
        {"close throws", &FakeFiles::close, Act::ThrowOther, kFail, all},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeFiles();
        fake.*c.slot = c.act;
        EXPECT_EQ(FakeWrite("f", "payload!", 0, 8, OPEN_ALWAYS), c.expected);
        EXPECT_EQ(Joined(fake.calls), c.calls);
        // One call more than for a read, since the attribute reset comes before the open.
        if (fake.calls.size() > 2) {
            EXPECT_EQ(fake.closedHandle, kFakeHandle);
        }
    }
}

TEST_F(FileRangeSlots, ShortTransfersPassTheCountOn) {
    // Both calls ask for 8 bytes and get 3. A short transfer counts as success and is not
    // continued, since a loop would add up to more than 3.
    fake.delivered = 3;
    char buffer[8];
    EXPECT_EQ(FakeRead("f", buffer, 0, sizeof buffer), 3u);
    EXPECT_EQ(FakeWrite("f", "payload!", 0, 8, OPEN_ALWAYS), 3u);
}

// A null slot keeps the system function next to a replaced one.
int closeCount = 0;
BOOL WINAPI CountingCloseHandle(HANDLE handle) {
    // Counts attempts, whatever the system call then returns.
    ++closeCount;
    return CloseHandle(handle);
}

TEST(FileRange, MixesReplacedAndSystemFunctions) {
    TempDir dir;
    const std::string name = dir.File("data");
    closeCount = 0;
    // Size 0 writes "abcdef" up to its NUL, 6 bytes. The four null slots use the system functions,
    // and the handle they produce is closed through the counter.
    EXPECT_EQ(WriteFileRange(name.c_str(), "abcdef", 0, 0, OPEN_ALWAYS, nullptr, nullptr, nullptr, nullptr,
                             CountingCloseHandle),
              6u);
    char buffer[4] = {};
    EXPECT_EQ(ReadFileRange(name.c_str(), buffer, 2, 3, nullptr, nullptr, nullptr, nullptr, CountingCloseHandle),
              3u);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    EXPECT_EQ(ReadFileRange(name.c_str(), nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, CountingCloseHandle),
              6u);
    // One close each for the write, the read and the size query.
    EXPECT_EQ(closeCount, 3);
    // A file that cannot be opened has nothing to close.
    EXPECT_EQ(ReadFileRange(dir.File("missing").c_str(), nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr,
                            CountingCloseHandle),
              kFail);
    EXPECT_EQ(closeCount, 3);
}

// ---------------------------------------------------------------------------
// Checked positioning: the plain functions go on after a seek that failed or
// landed elsewhere; the checked ones fail before any transfer.

enum class Seek { Exact, Fails, LandsShort, LandsBeyondFourGiB };
// Read by the hook below, so a test that changes it puts Exact back at the end.
Seek gSeek = Seek::Exact;

DWORD WINAPI MisplacingSetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) {
    switch (gSeek) {
        case Seek::Exact:
            return SetFilePointer(file, low, high, method);
        case Seek::Fails:
            // Reports failure without moving the pointer, so a caller that goes on works at the
            // start of the file it has just opened.
            if (high != nullptr) *high = -1;
            return INVALID_SET_FILE_POINTER;
        case Seek::LandsShort:
            // Really moves to the byte before and reports that position: a seek to 4 lands on 3.
            // It needs a low part above 0, or the target could become negative.
            return SetFilePointer(file, low - 1, high, method);
        case Seek::LandsBeyondFourGiB: {
            // Reported beyond 4 GiB; the pointer itself stays where asked.
            const DWORD result = SetFilePointer(file, low, high, method);
            // The low half still matches: a seek to 4 is reported as 0x100000004. A check that
            // compared only the low 32 bits would accept it.
            if (high != nullptr) *high += 1;
            return result;
        }
    }
    return INVALID_SET_FILE_POINTER;
}

TEST(FileRange, CheckedPositioningRefusesAMisplacedSeek) {
    const struct {
        const char* what;
        Seek seek;
        bool refused;
    } cases[] = {
        {"exact", Seek::Exact, false},
        {"seek fails", Seek::Fails, true},
        {"lands a byte short", Seek::LandsShort, true},
        {"reports another high word", Seek::LandsBeyondFourGiB, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.File("data");
        WriteBytes(name, "0123456789");
        gSeek = c.seek;
        closeCount = 0;

        char buffer[4] = {};
        // Reads "456" from offset 4 before the write below replaces "678" at offset 6.
        const uint32_t read = korvex::fileio::ReadFileRangeAt(name.c_str(), buffer, 4, 3, nullptr, nullptr, nullptr,
                                                              MisplacingSetFilePointer, CountingCloseHandle);
        const uint32_t written =
            korvex::fileio::WriteFileRangeAt(name.c_str(), "abc", 6, 3, OPEN_ALWAYS, nullptr, nullptr, nullptr,
                                             MisplacingSetFilePointer, CountingCloseHandle);
        EXPECT_EQ(closeCount, 2);  // every opened handle is closed, refused or not
        if (c.refused) {
            EXPECT_EQ(read, kFail);
            EXPECT_EQ(written, kFail);
            // The file must be untouched, which shows that the refusal comes before the transfer;
            // "lands a byte short" would otherwise have written at offset 5.
            EXPECT_EQ(ReadBytes(name), "0123456789");
        } else {
            EXPECT_EQ(read, 3u);
            EXPECT_EQ(std::string(buffer, 3), "456");
            EXPECT_EQ(written, 3u);
            EXPECT_EQ(ReadBytes(name), "012345abc9");
        }
    }
    gSeek = Seek::Exact;
}

TEST(FileRange, PlainFunctionsDoNotCheckTheirSeek) {
    TempDir dir;
    const std::string name = dir.File("data");
    WriteBytes(name, "0123456789");
    // The seek reports failure, yet both calls below must still succeed.
    gSeek = Seek::Fails;
    char buffer[4] = {};
    // The pointer never moved: the read and the write happen at the start.
    EXPECT_EQ(ReadFileRange(name.c_str(), buffer, 4, 3, nullptr, nullptr, nullptr, MisplacingSetFilePointer), 3u);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(WriteFileRange(name.c_str(), "abc", 6, 3, OPEN_ALWAYS, nullptr, nullptr, nullptr,
                             MisplacingSetFilePointer),
              3u);
    // The data meant for offset 6 replaced the first three bytes.
    EXPECT_EQ(ReadBytes(name), "abc3456789");
    gSeek = Seek::Exact;
}

TEST(FileRange, CheckedAppendWritesAtTheEnd) {
    TempDir dir;
    const std::string name = dir.File("data");
    WriteBytes(name, "head");
    // The marker -1 is not a position the seek could be compared with, so the check has to accept
    // the end of the file, here 4.
    EXPECT_EQ(korvex::fileio::WriteFileRangeAt(name.c_str(), "tail", -1, 4, OPEN_ALWAYS), 4u);
    EXPECT_EQ(ReadBytes(name), "headtail");
}

#ifndef _WIN32
// Positions beyond 4 GiB on a sparse file: only a few blocks reach the disk.
TEST(FileRange, OffsetsBeyondFourGiB) {
    TempDir dir;
    const std::string name = dir.File("sparse");
    // 0x140000000; cut to 32 bits it would be 1 GiB, inside the hole, where reads give zeros and
    // not "XYZ".
    constexpr int64_t kFiveGiB = int64_t(5) << 30;
    // 0x180000000, so the final size of 0x180000006 is reported by the size query as 0x80000006.
    constexpr int64_t kSixGiB = int64_t(6) << 30;  // low half has its top bit set

    EXPECT_EQ(WriteFileRange(name.c_str(), "XYZ", kFiveGiB, 3, OPEN_ALWAYS), 3u);
    EXPECT_EQ(WriteFileRange(name.c_str(), "six", kSixGiB, 3, OPEN_ALWAYS), 3u);
    // Appending must land at the real end, beyond 32 bits.
    EXPECT_EQ(WriteFileRange(name.c_str(), "end", -1, 0, OPEN_ALWAYS), 3u);

    struct stat info;
    ASSERT_EQ(::stat(name.c_str(), &info), 0);
    // "six" and the appended "end" make up the 6 bytes behind the 6 GiB mark.
    EXPECT_EQ(info.st_size, kSixGiB + 6);
    // st_blocks counts units of 512 bytes, so this allows less than 1 MiB on disk for a file
    // longer than 6 GiB.
    EXPECT_LT(info.st_blocks * 512, 1 << 20) << "the file is not sparse";

    // The size query reports the size modulo 2^32.
    EXPECT_EQ(ReadFileRange(name.c_str(), nullptr, 0, 0), static_cast<uint32_t>(kSixGiB + 6));

    // Holes read as zeros: from one byte before 5 GiB come a zero, "XYZ" and two more zeros. Near
    // the end the count shrinks: 4 bytes into "sixend" only "nd" is left, and at or beyond the end
    // the result is 0.
    const struct {
        int64_t offset;
        std::string expected;  // six bytes asked each time
    } cases[] = {
        {int64_t(1) << 32, std::string(6, '\0')},
        {kFiveGiB - 1, std::string("\0XYZ\0\0", 6)},
        {kFiveGiB, std::string("XYZ\0\0\0", 6)},
        {kSixGiB, "sixend"},
        {kSixGiB + 4, "nd"},
        {kSixGiB + 6, ""},
        {kSixGiB + 100, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        std::string buffer(6, '#');
        const uint32_t got = ReadFileRange(name.c_str(), &buffer[0], c.offset, 6);
        // Ends the test on a mismatch, since a got of kFail would compare nothing useful below.
        ASSERT_EQ(got, c.expected.size());
        EXPECT_EQ(buffer.substr(0, got), c.expected);
    }
}
#endif

}  // namespace
