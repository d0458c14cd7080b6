// The file-system seam as the system implements it: the same cases on every
// target (POSIX here, Win32 under Wine), so that the guards and the host
// find the same behaviour on both.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <korvex/platform/FileSystem.h>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using korvex::Step;
using korvex::platform::File;
using korvex::platform::FileSystem;
using korvex::platform::OpenMode;
using korvex::platform::PathStatus;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

#ifdef _WIN32
// Used to build paths by hand below; AbsoluteNormalises also expects it between the parts of what
// Absolute returns.
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Hands out a reference, so the tests share the system's one object and own nothing that would
// need cleaning up.
FileSystem& System() {
    return korvex::platform::SystemFileSystem();
}

// EXPECT_TRUE rather than ASSERT_TRUE because gtest's ASSERT macros return void and cannot stand
// in a function with a result. A failed open is recorded and gives null, so callers assert the
// pointer before using it.
std::unique_ptr<File> OpenOrFail(const std::string& path, OpenMode mode) {
    auto file = System().Open(path, mode);
    EXPECT_TRUE(file.ok()) << file.failure().Describe();
    return file.ok() ? std::move(file).value() : nullptr;
}

// Asks for the size, then reads that many bytes with a single ReadAt from offset 0. A failure is
// recorded and gives an empty string, so the caller's comparison still runs.
std::string ReadAll(File& file) {
    auto size = file.Size();
    EXPECT_TRUE(size.ok()) << size.failure().Describe();
    if (!size.ok()) return std::string();
    // For an empty file &bytes[0] is still valid: it points at the string's terminator, and no
    // bytes are requested.
    std::string bytes(static_cast<size_t>(*size), '\0');
    auto got = file.ReadAt(0, &bytes[0], bytes.size());
    EXPECT_TRUE(got.ok()) << got.failure().Describe();
    // Cuts the string to what was really read, so a short read shows up as missing text and not as
    // trailing zero bytes.
    bytes.resize(got.ok() ? *got : 0);
    return bytes;
}

// A name that does not exist is a successful answer of kind kNone, not a failure. Only a Status
// call that itself fails is recorded here, and the caller then gets a default PathStatus.
PathStatus StatusOf(const std::string& path) {
    auto status = System().Status(path);
    EXPECT_TRUE(status.ok()) << status.failure().Describe();
    return status.ok() ? *status : PathStatus{};
}

TEST(PlatformFileSystem, OpenModesOnExistingAndMissingFiles) {
    struct Case {
        OpenMode mode;
        bool exists;
        bool opens;
        Step failedStep;       // when it does not open
        bool writable;
        const char* contents;  // after opening, when it opens
    };
    // Each mode stands here twice, once with the file present and once without. In rows that open,
    // failedStep is a filler that is not compared; in rows that do not open, writable and contents
    // are not looked at.
    const Case cases[] = {
        {OpenMode::kRead, true, true, Step::kOther, false, "old"},
        {OpenMode::kRead, false, false, Step::kOpen, false, ""},
        {OpenMode::kReadWrite, true, true, Step::kOther, true, "old"},
        {OpenMode::kReadWrite, false, false, Step::kOpen, false, ""},
        {OpenMode::kCreateNew, true, false, Step::kCreate, false, ""},
        {OpenMode::kCreateNew, false, true, Step::kOther, true, ""},
        {OpenMode::kCreateOrOpen, true, true, Step::kOther, true, "old"},
        {OpenMode::kCreateOrOpen, false, true, Step::kOther, true, ""},
        {OpenMode::kCreateReplacing, true, true, Step::kOther, true, ""},
        {OpenMode::kCreateReplacing, false, true, Step::kOther, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(static_cast<int>(c.mode)) + (c.exists ? ", existing" : ", missing"));
        // A folder of its own for each row: a file left by an earlier row would turn a "missing"
        // row into an "existing" one.
        TempDir dir;
        const std::string path = dir.File("f.bin");
        if (c.exists) WriteBytes(path, "old");
        auto file = System().Open(path, c.mode);
        // The conditional keeps failure() from being called on a result that holds a file. Once
        // this passes, file.ok() equals c.opens, so the branch below may go by the table.
        ASSERT_EQ(file.ok(), c.opens) << (file.ok() ? std::string("opened") : file.failure().Describe());
        if (!c.opens) {
            EXPECT_EQ(file.failure().step, c.failedStep);
            EXPECT_EQ(file.failure().path, path);
            EXPECT_NE(file.failure().code, 0);
            EXPECT_FALSE(file.failure().reason.empty());
            // A refused open must leave the disk as it was: a missing name stays missing, and
            // kCreateNew on an existing file leaves its "old" in place.
            EXPECT_EQ(StatusOf(path).kind, c.exists ? PathStatus::Kind::kFile : PathStatus::Kind::kNone);
            if (c.exists) {
                EXPECT_EQ(ReadBytes(path), "old");
            }
            continue;
        }
        EXPECT_EQ((*file)->path(), path);
        // Read before the write below changes the first byte. This is what tells kCreateReplacing,
        // which empties an existing file, from kCreateOrOpen, which keeps "old".
        EXPECT_EQ(ReadAll(**file), c.contents);
        // Every mode that opens gets the same one-byte write. For kRead the open succeeds and the
        // refusal comes here, with step kWrite.
        const korvex::Status written = (*file)->WriteAt(0, "N", 1);
        EXPECT_EQ(written.ok(), c.writable);
        if (!written.ok()) {
            EXPECT_EQ(written.failure().step, Step::kWrite);
        }
    }
}

TEST(PlatformFileSystem, OpeningAFolderFails) {
    TempDir dir;
    for (OpenMode mode : {OpenMode::kRead, OpenMode::kReadWrite, OpenMode::kCreateOrOpen}) {
        // File("") gives the path of the temporary folder itself, which exists, so the failure is
        // about its kind and not about a missing name.
        auto file = System().Open(dir.File(""), mode);
        EXPECT_FALSE(file.ok()) << "mode " << static_cast<int>(mode);
    }
}

TEST(PlatformFileSystem, ReadsAndWritesAtOffsetsAndPastTheEnd) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    auto file = OpenOrFail(path, OpenMode::kCreateNew);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->WriteAt(0, "hello, world", 12).ok());
    ASSERT_TRUE(file->WriteAt(7, "WORLD", 5).ok());
    // Past the end: the gap reads as zero bytes.
    ASSERT_TRUE(file->WriteAt(16, "end", 3).ok());
    // Bytes 0 to 11 hold the text, 12 to 15 are the gap, and 16 to 18 hold "end", which makes 19.
    // The overwrite at 7 stayed within the first 12 bytes and added nothing.
    EXPECT_EQ(*file->Size(), 19u);

    // Must hold the largest size in the table below, which is 12.
    char buffer[32];
    struct Read {
        uint64_t offset;
        size_t size;
        std::string expected;
    };
    // The row at offset 10 crosses all three regions: two bytes "LD", four zero bytes and three of
    // "end" make 9. Its length is given explicitly because a string built from a plain literal
    // would stop at the first zero byte.
    const Read reads[] = {
        {0, 12, "hello, WORLD"},
        {5, 4, ", WO"},
        {10, 9, std::string("LD\0\0\0\0end", 9)},
        {16, 10, "end"},  // across the end: what there is
        {19, 4, ""},      // at the end
        {100, 4, ""},     // far past it
        {3, 0, ""},
    };
    for (const Read& read : reads) {
        auto got = file->ReadAt(read.offset, buffer, read.size);
        // Reading at or past the end is a success with a smaller count, not a failure: 10 bytes
        // asked for at offset 16 give 3, and 4 asked for at 19 or 100 give 0.
        ASSERT_TRUE(got.ok()) << got.failure().Describe();
        EXPECT_EQ(std::string(buffer, *got), read.expected) << "at " << read.offset;
    }
    EXPECT_TRUE(file->Sync().ok());
    file->StartWriteback(0, 19);
    // Closes the handle first, so that the final check reads the bytes through a fresh open by
    // name.
    file.reset();
    EXPECT_EQ(ReadBytes(path), std::string("hello, WORLD\0\0\0\0end", 19));
}

TEST(PlatformFileSystem, SetSizeShrinksAndGrows) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    WriteBytes(path, "0123456789");
    auto file = OpenOrFail(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->SetSize(4).ok());
    EXPECT_EQ(*file->Size(), 4u);
    EXPECT_EQ(ReadAll(*file), "0123");
    ASSERT_TRUE(file->SetSize(6).ok());
    // Growing from 4 to 6 must add zero bytes. If the cut-off part came back, this would read
    // "012345".
    EXPECT_EQ(ReadAll(*file), std::string("0123\0\0", 6));
    // A later write lands at its own offset, not where SetSize left anything.
    ASSERT_TRUE(file->WriteAt(1, "x", 1).ok());
    ASSERT_TRUE(file->Sync().ok());
    file.reset();
    EXPECT_EQ(ReadBytes(path), std::string("0x23\0\0", 6));
    EXPECT_EQ(StatusOf(path).size, 6u);

    auto reader = OpenOrFail(path, OpenMode::kRead);
    ASSERT_TRUE(reader);
    // A handle opened with kRead may not change the size, even though the file itself is writable.
    EXPECT_FALSE(reader->SetSize(0).ok());
}

TEST(PlatformFileSystem, IdentityFollowsTheFileNotItsBytes) {
    TempDir dir;
    const std::string first = dir.File("first.bin");
    const std::string second = dir.File("second.bin");
    // Both files get the same bytes, so an identity derived from contents or size would make them
    // equal and fail the comparisons below.
    WriteBytes(first, "one");
    WriteBytes(second, "one");
    auto file = OpenOrFail(first, OpenMode::kReadWrite);
    ASSERT_TRUE(file);
    auto before = file->Identity();
    ASSERT_TRUE(before.ok()) << before.failure().Describe();
    ASSERT_TRUE(file->WriteAt(0, "changed and longer", 18).ok());
    // The write takes the file from 3 to 18 bytes and this cuts it to 2, so both contents and size
    // have changed when the identity is compared again.
    ASSERT_TRUE(file->SetSize(2).ok());
    EXPECT_EQ(*file->Identity(), *before);
    // The identity read by path must equal the one read through the open handle, so that callers
    // can tell whether a name still leads to the file they hold.
    EXPECT_EQ(StatusOf(first).identity, *before);

    auto other = OpenOrFail(second, OpenMode::kRead);
    ASSERT_TRUE(other);
    EXPECT_NE(*other->Identity(), *before);
    EXPECT_NE(StatusOf(second).identity, *before);
    // A file renamed over another name takes its identity with it (Windows
    // replaces no file that is open).
    file.reset();
    other.reset();
    ASSERT_TRUE(System().Replace(first, second).ok());
    // The name "second.bin" now answers with the identity recorded from "first.bin", not with the
    // one its former file had.
    EXPECT_EQ(StatusOf(second).identity, *before);
}

TEST(PlatformFileSystem, StatusOfFilesFoldersAndMissingNames) {
    TempDir dir;
    const std::string path = dir.File("f.bin");
    WriteBytes(path, "12345");
    PathStatus status = StatusOf(path);
    EXPECT_EQ(status.kind, PathStatus::Kind::kFile);
    EXPECT_EQ(status.size, 5u);
    EXPECT_FALSE(status.readOnly);
    ASSERT_TRUE(System().SetReadOnly(path, true).ok());
    EXPECT_TRUE(StatusOf(path).readOnly);
    ASSERT_TRUE(System().SetReadOnly(path, false).ok());
    EXPECT_FALSE(StatusOf(path).readOnly);

    EXPECT_EQ(StatusOf(dir.File("")).kind, PathStatus::Kind::kFolder);
    EXPECT_EQ(StatusOf(dir.File("missing")).kind, PathStatus::Kind::kNone);
    // Neither a missing parent nor a plain file used as a parent may make Status fail; StatusOf
    // would record that as an error. POSIX reports the two with different error codes, ENOENT and
    // ENOTDIR, and both have to end as kNone.
    EXPECT_EQ(StatusOf(dir.File("missing") + kSeparator + "below").kind, PathStatus::Kind::kNone);
    // A file where a folder should be is as missing as anything below it.
    EXPECT_EQ(StatusOf(path + kSeparator + "below").kind, PathStatus::Kind::kNone);

    // CanCreateIn answers with a bool inside a result, and for a folder that is not there the
    // answer is false.
    EXPECT_TRUE(*System().CanCreateIn(dir.File("")));
    EXPECT_FALSE(*System().CanCreateIn(dir.File("missing")));
}

TEST(PlatformFileSystem, ReplaceTakesTheOtherNameInOneStep) {
    struct Case {
        const char* name;
        bool targetExists;
        bool targetReadOnly;
    };
    // The third row matters most on Windows, where a plain rename onto a read-only file is
    // refused. POSIX looks at the folder's permissions instead.
    const Case cases[] = {{"new name", false, false}, {"over a file", true, false}, {"over a read-only file", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string from = dir.File("from.tmp");
        const std::string to = dir.File("to.bin");
        WriteBytes(from, "fresh");
        // Sixteen bytes against the five of "fresh": writing the new bytes over the old file
        // without cutting it would leave a tail that the comparison finds.
        if (c.targetExists) WriteBytes(to, "stale and longer");
        if (c.targetReadOnly) {
            ASSERT_TRUE(System().SetReadOnly(to, true).ok());
        }
        const korvex::Status replaced = System().Replace(from, to);
        ASSERT_TRUE(replaced.ok()) << replaced.failure().Describe();
        EXPECT_EQ(ReadBytes(to), "fresh");
        EXPECT_EQ(StatusOf(from).kind, PathStatus::Kind::kNone);
        // On POSIX a rename is durable only once the folder holding the name has been synced, so
        // this call belongs after Replace.
        EXPECT_TRUE(System().SyncFolder(dir.File("")).ok());
    }
    TempDir dir;
    // With no source the call fails at step kReplace and must not leave an empty target behind.
    const korvex::Status missing = System().Replace(dir.File("absent"), dir.File("to.bin"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().step, Step::kReplace);
    EXPECT_EQ(StatusOf(dir.File("to.bin")).kind, PathStatus::Kind::kNone);
}

// The undo log's creation rests on this: a file made and locked under a
// name of its own keeps its handle and its lock under the name it is given,
// and a name another file took is never replaced.
TEST(PlatformFileSystem, RenameIfFreeGivesAFreeNameAndNeverReplaces) {
    TempDir dir;
    const std::string from = dir.File("log.new-1");
    const std::string to = dir.File("log");
    std::unique_ptr<File> made = OpenOrFail(from, OpenMode::kCreateNew);
    ASSERT_TRUE(made);
    ASSERT_TRUE(made->WriteAt(0, "header", 6).ok());
    ASSERT_TRUE(made->Sync().ok());
    // A timeout of zero means a single try, and the null callback means that nobody is told of a
    // wait. The result has two layers: a failure is an error, while false says that another handle
    // holds the lock.
    const korvex::Result<bool> locked = made->Lock(std::chrono::milliseconds(0), nullptr);
    ASSERT_TRUE(locked.ok() && *locked);

    // RenameIfFree has three outcomes: true when the name was given, false when it was taken, and
    // a failure for anything else, such as the missing source at the end of this test.
    const korvex::Result<bool> placed = System().RenameIfFree(from, to);
    ASSERT_TRUE(placed.ok()) << placed.failure().Describe();
    EXPECT_TRUE(*placed);
    EXPECT_EQ(StatusOf(from).kind, PathStatus::Kind::kNone);
    // The file index alone: Wine tells the volume of a renamed file's handle as none.
    EXPECT_EQ(StatusOf(to).identity.file, made->Identity()->file);
    EXPECT_TRUE(System().SyncFolder(dir.File("")).ok());
    // The same file, written through the handle that made it, locked by it.
    ASSERT_TRUE(made->WriteAt(6, "+record", 7).ok());
    // The write at offset 6 continues right after the six bytes of "header". Reading by the new
    // name while `made` is open and locked also shows that the lock does not keep readers out.
    EXPECT_EQ(ReadBytes(to), "header+record");
    std::unique_ptr<File> other = OpenOrFail(to, OpenMode::kReadWrite);
    ASSERT_TRUE(other);
    // This handle was opened under the new name, yet it meets the lock taken under the old one:
    // the lock belongs to the file and not to its name.
    const korvex::Result<bool> second = other->Lock(std::chrono::milliseconds(0), nullptr);
    ASSERT_TRUE(second.ok()) << second.failure().Describe();
    EXPECT_FALSE(*second);

    // A taken name: false, both files as they were.
    const std::string late = dir.File("log.new-2");
    WriteBytes(late, "another");
    const korvex::Result<bool> taken = System().RenameIfFree(late, to);
    ASSERT_TRUE(taken.ok()) << taken.failure().Describe();
    EXPECT_FALSE(*taken);
    EXPECT_EQ(ReadBytes(late), "another");
    EXPECT_EQ(ReadBytes(to), "header+record");

    const korvex::Result<bool> missing = System().RenameIfFree(dir.File("absent"), dir.File("elsewhere"));
    // A missing source must not be reported as false, or a caller would take the target name for
    // occupied.
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().step, Step::kRename);
    EXPECT_EQ(StatusOf(dir.File("elsewhere")).kind, PathStatus::Kind::kNone);
}

TEST(PlatformFileSystem, RemoveTakesReadOnlyFilesAndAcceptsMissingOnes) {
    TempDir dir;
    const std::string plain = dir.File("plain.bin");
    const std::string readOnly = dir.File("read-only.bin");
    WriteBytes(plain, "x");
    WriteBytes(readOnly, "x");
    ASSERT_TRUE(System().SetReadOnly(readOnly, true).ok());
    // The read-only file needs its own handling on Windows, where deleting such a file is refused.
    // The last name was never created, and removing it still counts as success.
    for (const std::string& path : {plain, readOnly, dir.File("never-there")}) {
        const korvex::Status removed = System().Remove(path);
        EXPECT_TRUE(removed.ok()) << removed.failure().Describe();
        EXPECT_EQ(StatusOf(path).kind, PathStatus::Kind::kNone) << path;
    }
    // A folder is not a file to remove.
    const korvex::Status folder = System().Remove(dir.File(""));
    ASSERT_FALSE(folder.ok());
    EXPECT_EQ(folder.failure().step, Step::kRemove);
    EXPECT_EQ(StatusOf(dir.File("")).kind, PathStatus::Kind::kFolder);
}

TEST(PlatformFileSystem, CopyRefusesAnExistingTargetUnlessReplacingAndKeepsPermissions) {
    TempDir dir;
    const std::string from = dir.File("from.bin");
    const std::string to = dir.File("to.bin");
    std::string bytes(300000, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern. Byte 0 is 0, while
    // byte 256 is 1792 + 1, which is 1 modulo 256. Bytes 65536 apart differ by 5 or 6, so a block
    // of that size copied to the wrong place would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    WriteBytes(from, bytes);
    ASSERT_TRUE(System().SetReadOnly(from, true).ok());

    korvex::Status copied = System().Copy(from, to, false);
    ASSERT_TRUE(copied.ok()) << copied.failure().Describe();
    EXPECT_EQ(ReadBytes(to), bytes);
    // The copy is read-only like its source, although its bytes had to be written first.
    EXPECT_TRUE(StatusOf(to).readOnly);
    // Different identities show that the copy is a file of its own and not a second name for the
    // source.
    EXPECT_NE(StatusOf(to).identity, StatusOf(from).identity);

    // The first copy made the target read-only, so it has to be writable again before the test can
    // put other bytes into it.
    ASSERT_TRUE(System().SetReadOnly(to, false).ok());
    WriteBytes(to, "other");
    const korvex::Status refused = System().Copy(from, to, false);
    ASSERT_FALSE(refused.ok());
    // Step and path together tell which side failed: an occupied target gives kCreate with the
    // target's path, a missing source gives kOpen with the source's path.
    EXPECT_EQ(refused.failure().step, Step::kCreate);
    EXPECT_EQ(refused.failure().path, to);
    EXPECT_EQ(ReadBytes(to), "other");

    // Replacing starts from a writable five-byte file, so both the full length and the read-only
    // state must come from the source again.
    copied = System().Copy(from, to, true);
    ASSERT_TRUE(copied.ok()) << copied.failure().Describe();
    EXPECT_EQ(ReadBytes(to), bytes);
    EXPECT_TRUE(StatusOf(to).readOnly);

    const korvex::Status missing = System().Copy(dir.File("absent"), dir.File("copy"), false);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.failure().step, Step::kOpen);
    EXPECT_EQ(missing.failure().path, dir.File("absent"));
    EXPECT_EQ(StatusOf(dir.File("copy")).kind, PathStatus::Kind::kNone);

    // Permissions alone, from one file to another.
    const std::string plain = dir.File("plain.bin");
    WriteBytes(plain, "p");
    ASSERT_TRUE(System().CopyPermissions(from, plain).ok());
    EXPECT_TRUE(StatusOf(plain).readOnly);
}

TEST(PlatformFileSystem, AbsoluteNormalises) {
    auto current = System().Absolute(".");
    ASSERT_TRUE(current.ok()) << current.failure().Describe();
    ASSERT_FALSE(current->empty());
    const std::string s(1, kSeparator);
    // A root folder already ends in the separator, and adding another would double it. With "/"
    // the base becomes empty and base + s + "name" gives "/name"; with "/work" it stays as it is
    // and gives "/work/name".
    const std::string base = current->back() == kSeparator ? current->substr(0, current->size() - 1) : *current;
    struct Case {
        std::string given;
        std::string expected;
    };
    // In the second row "." drops out and ".." takes "b" with it, leaving a and c; in the third
    // the doubled separator becomes one. The test creates none of these names, so the result must
    // not depend on their existence.
    const Case cases[] = {
        {"name", base + s + "name"},
        {"a" + s + "." + s + "b" + s + ".." + s + "c", base + s + "a" + s + "c"},
        {"." + s + "a" + s + s + "b", base + s + "a" + s + "b"},
        {base + s + "x" + s + ".." + s + "y", base + s + "y"},
    };
    for (const Case& c : cases) {
        auto absolute = System().Absolute(c.given);
        ASSERT_TRUE(absolute.ok()) << absolute.failure().Describe();
        EXPECT_EQ(*absolute, c.expected) << c.given;
        // Once absolute, it stays as it is.
        EXPECT_EQ(*System().Absolute(*absolute), *absolute);
    }
}

TEST(PlatformFileSystem, ListNamesFilesAndFolders) {
    TempDir dir;
    WriteBytes(dir.File("a.bin"), "a");
    WriteBytes(dir.File("b.txt"), "");
    const std::string folder = dir.File("sub");
    ASSERT_TRUE(std::filesystem::create_directory(dir.path() / "sub"));
    // Lies one level down, so it would turn up in the first listing if List went into subfolders.
    WriteBytes(folder + kSeparator + "inside.bin", "i");
    auto names = System().List(dir.File(""));
    ASSERT_TRUE(names.ok()) << names.failure().Describe();
    // The order in which a folder's entries come is not fixed, so they are sorted before the
    // comparison. The exact match also rules out "." and "..".
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"a.bin", "b.txt", "sub"}));

    // The same kind of call with a separator at the end of the folder's path; the names must still
    // come back bare.
    auto empty = System().List(folder + kSeparator);
    ASSERT_TRUE(empty.ok()) << empty.failure().Describe();
    EXPECT_EQ(*empty, std::vector<std::string>{"inside.bin"});

    const auto missing = System().List(dir.File("missing"));
    ASSERT_FALSE(missing.ok());
    // Unlike Status, List treats a missing folder as a failure, so it cannot be mistaken for an
    // empty one.
    EXPECT_EQ(missing.failure().step, Step::kList);
    EXPECT_EQ(missing.failure().path, dir.File("missing"));
}

// Names as the program gets them: GBK on a Chinese Windows (code page 936),
// UTF-8 on Linux.
TEST(PlatformFileSystem, ChineseNames) {
#ifdef _WIN32
    // The byte strings below are names in code page 936 and would mean other characters, or none,
    // under a different one.
    if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 936";
    const std::string name = "\xd7\xca\xd4\xb4.bin";    // 资源.bin
    const std::string copy = "\xb8\xb1\xb1\xbe.bin";    // 副本.bin
#else
    const std::string name = "\xe8\xb5\x84\xe6\xba\x90.bin";
    const std::string copy = "\xe5\x89\xaf\xe6\x9c\xac.bin";
#endif
    TempDir dir;
    const std::string path = dir.File(name);
    auto file = OpenOrFail(path, OpenMode::kCreateNew);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->WriteAt(0, "bytes", 5).ok());
    file.reset();
    EXPECT_EQ(StatusOf(path).kind, PathStatus::Kind::kFile);
    ASSERT_TRUE(System().Copy(path, dir.File(copy), false).ok());
    auto names = System().List(dir.File(""));
    ASSERT_TRUE(names.ok()) << names.failure().Describe();
    std::sort(names->begin(), names->end());
    std::vector<std::string> expected{name, copy};
    // Sorted with the same byte comparison as the listing, so the check does not depend on how
    // either encoding orders the two names.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(*names, expected);
    auto absolute = System().Absolute(path);
    ASSERT_TRUE(absolute.ok());
    EXPECT_EQ(korvex::platform::NameOf(*absolute), name);
    EXPECT_EQ(*korvex::platform::ReadWholeFile(dir.File(copy)), "bytes");
    ASSERT_TRUE(System().Remove(path).ok());
    EXPECT_EQ(StatusOf(path).kind, PathStatus::Kind::kNone);
}

// The outcome of one call to Lock: whether it got the lock, and how often it reported that it had
// to wait.
struct LockAttempt {
    bool locked = false;
    int waitingCalls = 0;
};

LockAttempt TryLock(File& file, std::chrono::milliseconds timeout) {
    LockAttempt attempt;
    // The callback refers to the local `attempt`, so Lock may call it only until it returns and
    // must not keep it.
    auto locked = file.Lock(timeout, [&attempt] { ++attempt.waitingCalls; });
    EXPECT_TRUE(locked.ok()) << locked.failure().Describe();
    // An error also ends as not locked, but the expectation above has already recorded it, so it
    // does not pass for a plain timeout.
    attempt.locked = locked.ok() && *locked;
    return attempt;
}

// Another handle of the same process holds the lock as firmly as another
// process: the undo log's lock serves both.
TEST(PlatformFileSystem, LockHeldByAnotherHandleTimesOut) {
    TempDir dir;
    const std::string path = dir.File("log");
    WriteBytes(path, "log");
    auto holder = OpenOrFail(path, OpenMode::kReadWrite);
    // Two separate opens are the point here. Classic POSIX record locks belong to the process, so
    // with those the second handle would be granted the lock too.
    auto other = OpenOrFail(path, OpenMode::kReadWrite);
    ASSERT_TRUE(holder && other);
    LockAttempt first = TryLock(*holder, std::chrono::milliseconds(0));
    EXPECT_TRUE(first.locked);
    EXPECT_EQ(first.waitingCalls, 0);

    LockAttempt second = TryLock(*other, std::chrono::milliseconds(100));
    EXPECT_FALSE(second.locked);
    // The callback comes once for the whole wait, not once for each retry within the 100
    // milliseconds. A lock that is free at once brings no call, as the first attempt shows.
    EXPECT_EQ(second.waitingCalls, 1);
    // The holder still reads and writes the whole file under it.
    ASSERT_TRUE(holder->WriteAt(3, "!", 1).ok());
    // The handle that was refused the lock can still read the whole file, including the byte just
    // written by the holder.
    EXPECT_EQ(ReadAll(*other), "log!");

    holder->Unlock();
    second = TryLock(*other, std::chrono::milliseconds(0));
    EXPECT_TRUE(second.locked);
    EXPECT_EQ(second.waitingCalls, 0);
    // Closing the handle lets go of its lock.
    other.reset();
    // The holder gave up its lock above, so this is a new attempt. It succeeds only if closing
    // `other` released the lock that it had taken.
    EXPECT_TRUE(TryLock(*holder, std::chrono::milliseconds(0)).locked);
}

TEST(PlatformFileSystem, LockHeldByAnotherProcessTimesOutThenComes) {
    TempDir dir;
    const std::string path = dir.File("log");
    const std::string ready = dir.File("ready");
    WriteBytes(path, "log");
    korvex::testsupport::ChildProcess child(korvex::testsupport::BuiltProgram("guard_child"), {"lock", path, ready},
                                    dir.File("child.out"));
    // A start under an emulator takes seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // The ready file is the child's signal. Trying the lock before it appears could win the race
    // against the child and make the timeout check below fail.
    while (StatusOf(ready).kind == PathStatus::Kind::kNone && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop also ends at the deadline, so this check decides which of the two happened, and
    // prints the child's output if the signal never came.
    ASSERT_EQ(StatusOf(ready).kind, PathStatus::Kind::kFile) << ReadBytes(dir.File("child.out"));

    auto file = OpenOrFail(path, OpenMode::kReadWrite);
    ASSERT_TRUE(file);
    LockAttempt attempt = TryLock(*file, std::chrono::milliseconds(300));
    EXPECT_FALSE(attempt.locked);
    EXPECT_EQ(attempt.waitingCalls, 1);

    // The child lets go when `ready` goes, and ends.
    ASSERT_TRUE(System().Remove(ready).ok());
    // Waiting for the child to exit, and not just removing the file, ensures that its lock is gone
    // before the next attempt.
    EXPECT_EQ(child.Wait(), 0) << ReadBytes(dir.File("child.out"));
    attempt = TryLock(*file, std::chrono::milliseconds(5000));
    EXPECT_TRUE(attempt.locked);
    // With the child ended the first try succeeds, so no wait is reported even though up to five
    // seconds were allowed.
    EXPECT_EQ(attempt.waitingCalls, 0);
}

}  // namespace
