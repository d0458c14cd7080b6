// The dictionary image file: the writer's output loads back entry for entry,
// and every file that breaks the format's rules is refused.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/ImageWriter.h>
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/TestSupport.h"

using korvex::stringdict::WriteDictImageFileA;

namespace {

using Record = std::array<uint32_t, 6>;  // eng, chi, remark offsets; their lengths

// The least significant byte goes first whatever the host's byte order, so Le32(1) is 01 00 00 00.
std::string Le32(uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

// The count is written as given and is not compared with records.size(), which lets a test claim
// more records than the file holds. Offsets in a record count from the start of the text, the
// first byte after the last record, not from the start of the file.
std::string Image(uint32_t marker, uint32_t n, const std::vector<Record>& records, const std::string& text) {
    std::string bytes = Le32(marker) + Le32(n);
    for (const Record& record : records) {
        for (uint32_t field : record) bytes += Le32(field);
    }
    return bytes + text;
}

// A dictionary with contents and a match under way, to show what a load
// leaves of them.
void Fill(TVHStringDict& dict) {
    // A failed ASSERT in this helper returns from the helper alone; the calling test goes on.
    ASSERT_NE(dict.AddEntryA("previous entry", "old", "old"), nullptr);
    char out[16];
    // The piece is a proper prefix of the stored key, so the result is 1 and the match stays open.
    // The checks for idle cursors after a load mean something only because of this.
    ASSERT_EQ(dict.MatchNextA("previous", out, sizeof(out)), 1);
}

// The state after a refused load: no table, no pool, idle cursors, the size
// of the data loaded before, the new name.
void ExpectRefused(const TVHStringDict& dict, uint32_t poolDataSize, const std::string& fileName) {
    // The old contents must be gone as well: a file that is refused does not bring the previous
    // table or pool back.
    EXPECT_EQ(dict.pool, nullptr);
    EXPECT_EQ(dict.entryBlock, nullptr);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.count, 0u);
    EXPECT_EQ(dict.entryCapacity, 0u);
    EXPECT_EQ(dict.poolCapacity, 0u);
    EXPECT_EQ(dict.poolUsed, 0u);
    // This size survives the refusal, so callers read it just before the load and pass it in.
    EXPECT_EQ(dict.poolDataSize, poolDataSize);
    // Both checks compare addresses, not characters. An idle cursor is the shared kEmptyString
    // itself, so a pointer left on the terminator of some other text fails here.
    EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
    EXPECT_EQ(dict.matchText, korvex::stringdict::kEmptyString);
    // The name is recorded even though its file was refused.
    EXPECT_STREQ(dict.path, fileName.c_str());
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
}

// fileSize counts the header and the records too. The pool gets that whole capacity although only
// the text area ends up in it, at its start.
void ExpectLoaded(const TVHStringDict& dict, uint32_t n, uint32_t fileSize) {
    // This one is an ASSERT because the zero check below reads through the pool.
    ASSERT_NE(dict.pool, nullptr);
    EXPECT_EQ(dict.count, n);
    // The table is exactly full after a load, so the next addition has to grow it.
    EXPECT_EQ(dict.entryCapacity, n);
    EXPECT_NE(dict.entries, nullptr);
    EXPECT_EQ(dict.entries, dict.entryBlock);
    EXPECT_EQ(dict.poolCapacity, fileSize);
    EXPECT_EQ(dict.poolUsed, fileSize);
    EXPECT_EQ(dict.poolDataSize, fileSize);
    EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
    EXPECT_EQ(dict.matchText, korvex::stringdict::kEmptyString);
    // Beyond the text area the pool is zero: the header, the records and 4.
    const uint32_t tableEnd = korvex::stringdict::kImageHeaderBytes + korvex::stringdict::kImageRecordBytes * n;
    // Two records and 8 bytes of text make a file of 64 bytes: tableEnd is 56 and textArea 8, so
    // the check below covers pool[8] to pool[67], 60 zero bytes. The last four lie beyond
    // poolCapacity, so the allocation has to be at least that much larger than the capacity says.
    const uint32_t textArea = fileSize - tableEnd;
    EXPECT_EQ(std::string(dict.pool + textArea, dict.pool + fileSize + 4), std::string(tableEnd + 4, '\0'));
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(dict), "");
}

TEST(DictImage, WriterLayoutIsByteExact) {
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("small.img");
    TVHStringDict dict;
    ASSERT_NE(dict.AddEntryA("b", "B", ""), nullptr);
    // The result is the new count. The blank entry pushes "b" to index 1, so its texts come first
    // in the image although it was added last.
    ASSERT_EQ(dict.InsertBlankEntry(0), 2u);
    // 8 bytes of header, 2 records of 24 and 8 bytes of text give 64.
    ASSERT_EQ(WriteDictImageFileA(dict, file.c_str()), 64u);
    // The blank entry's three terminators take offsets 0 to 2, then "b" starts at 3, "B" at 5 and
    // the empty remark at 7. The explicit length 8 is needed because the literal contains NULs.
    const std::string expected =
        Image(1, 2, {{0, 1, 2, 0, 0, 0}, {3, 5, 7, 1, 1, 0}}, std::string("\0\0\0b\0B\0\0", 8));
    EXPECT_EQ(korvex::testsupport::ReadBytes(file), expected);

    // An existing file is replaced, not appended to.
    ASSERT_EQ(WriteDictImageFileA(dict, file.c_str()), 64u);
    EXPECT_EQ(korvex::testsupport::ReadBytes(file), expected);
    // The writer does not create a missing directory; 0 is its failure result.
    EXPECT_EQ(WriteDictImageFileA(dict, dir.File("missing/dir.img").c_str()), 0u);
}

TEST(DictImage, WrittenImageLoadsBackEntryForEntry) {
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("dict.img");
    TVHStringDict source;
    ASSERT_EQ(source.InsertBlankEntry(0), 1u);
    // The key is stored without its outer blanks, which is why it is looked up as "open file"
    // below.
    ASSERT_NE(source.AddEntryA("  open file ", "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE", "menu"), nullptr);
    ASSERT_NE(source.AddEntryA("save", "", nullptr), nullptr);
    // The first byte 0x81 sorts after every ASCII key, so this entry stays last. The line break
    // inside its Chinese text has to survive the round trip.
    ASSERT_NE(source.AddEntryA("\x81\x40 high", "line one\r\nline two", "r"), nullptr);
    ASSERT_EQ(source.SetChiA(1, "x"), 1);  // replaced texts stay behind in the pool
    const uint32_t size = WriteDictImageFileA(source, file.c_str());
    ASSERT_NE(size, 0u);

    TVHStringDict loaded;
    // The target starts out filled, so the checks below also show that a load replaces the old
    // entries and does not merge with them.
    Fill(loaded);
    ASSERT_EQ(loaded.LoadFromImageFileA(file.c_str()), 4u);
    ExpectLoaded(loaded, 4, size);
    EXPECT_STREQ(loaded.path, file.c_str());
    EXPECT_EQ(loaded.GetPoolDataSize(), size);
    EXPECT_TRUE(korvex::dictcheck::Entries(loaded) == korvex::dictcheck::Entries(source));
    // Index 1, because the blank entry with its empty key holds index 0.
    EXPECT_EQ(loaded.FindEntryA("open file"), &loaded.entries[1]);
    EXPECT_EQ(loaded.FindEntryA("previous entry"), nullptr);

    // Its first addition grows both the pool and the table; the new texts
    // follow the zero bytes after the loaded ones.
    StringDictEntry* added = loaded.AddEntryA("zebra", "Z", "z");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(loaded.entryCapacity, 4u + 10000);
    // 5, 1 and 1 are the lengths of "zebra", "Z" and "z".
    EXPECT_EQ(loaded.poolCapacity, size + 5 + 1 + 1 + 12 + 0x100000);
    // After a load poolUsed is the file size, not the size of the text area, so new texts start at
    // pool + size.
    EXPECT_EQ(added->eng, loaded.pool + size);
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(loaded, {false, true}), "");

    // And a dictionary that came from an image writes the same image again.
    const std::string again = dir.File("again.img");
    TVHStringDict reloaded;
    ASSERT_EQ(reloaded.LoadFromImageFileA(file.c_str()), 4u);
    // Equal size and equal bytes show that writing depends on nothing that a load loses.
    ASSERT_EQ(WriteDictImageFileA(reloaded, again.c_str()), size);
    EXPECT_EQ(korvex::testsupport::ReadBytes(again), korvex::testsupport::ReadBytes(file));
}

TEST(DictImage, AcceptedShapes) {
    struct Shape {
        const char* name;
        std::string bytes;
        uint32_t n;
    };
    // In the third shape the text area is 3 bytes: eng runs from 0 to 3, and its terminator is the
    // zero byte the pool holds at index 3. The chi text starts at that same index with length 0.
    // The last shape shows that order is not one of the format's checked rules.
    const Shape shapes[] = {
        {"no entries, no text area", Image(1, 0, {}, ""), 0},
        {"all three offsets 0", Image(1, 1, {{0, 0, 0, 2, 2, 2}}, std::string("ab\0", 3)), 1},
        {"a last text without NUL ends on the pool's zero bytes", Image(1, 1, {{0, 3, 0, 3, 0, 3}}, "abc"), 1},
        {"an empty text at the end of the text area", Image(1, 1, {{3, 3, 0, 0, 0, 3}}, "abc"), 1},
        {"records out of key order", Image(1, 2, {{0, 0, 0, 1, 1, 1}, {2, 2, 2, 1, 1, 1}}, std::string("b\0a\0", 4)), 2},
    };
    korvex::testsupport::TempDir dir;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string file = dir.File("accepted.img");
        korvex::testsupport::WriteBytes(file, shape.bytes);
        TVHStringDict dict;
        Fill(dict);
        // For the shape without entries the result is 0, the same value a refusal gives. Only the
        // pool, which ExpectLoaded requires to be non-null, tells the two apart.
        EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), shape.n);
        ExpectLoaded(dict, shape.n, static_cast<uint32_t>(shape.bytes.size()));
    }

    korvex::testsupport::WriteBytes(dir.File("zeros.img"), Image(1, 1, {{0, 0, 0, 2, 2, 2}}, std::string("ab\0", 3)));
    TVHStringDict same;
    ASSERT_EQ(same.LoadFromImageFileA(dir.File("zeros.img").c_str()), 1u);
    // Three records' offsets of 0 mean the text at the start, not a missing text, and the texts of
    // one entry may share the same bytes.
    EXPECT_EQ(same.entries[0].eng, same.pool);
    EXPECT_EQ(same.entries[0].chi, same.pool);
    EXPECT_EQ(same.entries[0].remark, same.pool);

    // Taken by position: a shape inserted before the fifth one changes what this part tests.
    korvex::testsupport::WriteBytes(dir.File("order.img"), shapes[4].bytes);
    TVHStringDict unordered;
    ASSERT_EQ(unordered.LoadFromImageFileA(dir.File("order.img").c_str()), 2u);
    // The load keeps the order of the file and does not sort.
    EXPECT_STREQ(unordered.entries[0].eng, "b");
    EXPECT_STREQ(unordered.entries[1].eng, "a");
    EXPECT_EQ(unordered.FindEntryA("a"), nullptr);  // the search goes the wrong way
}

TEST(DictImage, RefusedShapes) {
    // Four bytes with the NUL at index 3: offsets up to 4 are inside, 5 is the first outside, and
    // a text starting at 0 is well formed with length 3.
    const std::string text("abc\0", 4);
    struct Shape {
        const char* name;
        std::string bytes;
    };
    // 178956971 records of 24 bytes make 4294967304, which is 8 in 32 bits, so a wrapped product
    // would look tiny. 8333334 records and the header need 200000024 bytes, just over the load
    // limit of 200000000. The remark with offset 1 and length 0xFFFFFFFF would end at 0 after
    // wrapping. In the last shape two good records do not save the file: it is refused as a whole.
    const Shape shapes[] = {
        {"empty file", ""},
        {"marker cut short", std::string("\x01\x00", 2)},
        {"marker 0", Image(0, 0, {}, "")},
        {"marker 2", Image(2, 0, {}, "")},
        {"count cut short", Le32(1) + std::string("\x00\x00", 2)},
        {"table too large for 32 bits", Image(1, 178956971u, {}, text)},
        {"more records than any file within the limit holds", Image(1, 8333334u, {}, text)},
        {"shorter than its records", Image(1, 2, {{0, 0, 0, 0, 0, 0}}, "")},
        {"last record cut short", Image(1, 1, {}, std::string(20, '\0'))},
        {"eng offset outside the text area", Image(1, 1, {{5, 0, 0, 0, 0, 0}}, text)},
        {"chi offset outside the text area", Image(1, 1, {{0, 5, 0, 0, 0, 0}}, text)},
        {"remark offset outside the text area", Image(1, 1, {{0, 0, 0xFFFFFFFFu, 0, 0, 0}}, text)},
        {"eng length past the text area", Image(1, 1, {{0, 0, 0, 5, 0, 0}}, text)},
        {"chi length past the text area", Image(1, 1, {{0, 1, 0, 0, 4, 0}}, text)},
        {"remark length that wraps 32 bits", Image(1, 1, {{0, 0, 1, 0, 0, 0xFFFFFFFFu}}, text)},
        {"eng length not followed by NUL", Image(1, 1, {{0, 0, 0, 2, 0, 0}}, text)},
        {"chi length not followed by NUL", Image(1, 1, {{0, 0, 0, 0, 1, 0}}, text)},
        {"remark length not followed by NUL", Image(1, 1, {{0, 0, 0, 0, 0, 1}}, text)},
        {"a bad record after good ones", Image(1, 3, {{0, 0, 0, 3, 3, 3}, {0, 0, 0, 3, 3, 3}, {0, 0, 0, 1, 1, 1}}, text)},
    };
    korvex::testsupport::TempDir dir;
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        const std::string file = dir.File("refused.img");
        korvex::testsupport::WriteBytes(file, shape.bytes);
        TVHStringDict dict;
        Fill(dict);
        const uint32_t before = dict.poolDataSize;
        EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), 0u);
        ExpectRefused(dict, before, file);
    }

    // A file that cannot be opened counts as a refused file: the old contents go and the new name
    // stays.
    TVHStringDict missing;
    Fill(missing);
    const uint32_t before = missing.poolDataSize;
    const std::string name = dir.File("no such file.img");
    EXPECT_EQ(missing.LoadFromImageFileA(name.c_str()), 0u);
    ExpectRefused(missing, before, name);
}

// Each text's offset may equal the size of the text area: an empty text read
// from the zero bytes after it. One past that is refused.
TEST(DictImage, OffsetsRunUpToTheTextAreaSizeInclusive) {
    const std::string text = "abc";
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("edge.img");
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE("text " + std::to_string(t));
        // Elements 0 to 2 are the offsets and 3 to 5 the lengths, so text t has its length at t +
        // 3. For t = 1 the record becomes {0, 3, 0, 3, 0, 3}, with the other two texts still a
        // valid "abc".
        Record atEnd = {0, 0, 0, 3, 3, 3};
        atEnd[t] = static_cast<uint32_t>(text.size());
        atEnd[t + 3] = 0;
        korvex::testsupport::WriteBytes(file, Image(1, 1, {atEnd}, text));
        TVHStringDict dict;
        ASSERT_EQ(dict.LoadFromImageFileA(file.c_str()), 1u);
        const StringDictEntry& entry = dict.entries[0];
        const char* const texts[3] = {entry.eng, entry.chi, entry.remark};
        // The pointer itself is compared, so a load that substituted some other empty string would
        // fail.
        EXPECT_EQ(texts[t], dict.pool + text.size());
        EXPECT_STREQ(texts[t], "");

        // Offset 4 in a text area of 3 bytes; the length stays 0, so the offset alone is at fault.
        Record pastEnd = atEnd;
        pastEnd[t] = static_cast<uint32_t>(text.size()) + 1;
        korvex::testsupport::WriteBytes(file, Image(1, 1, {pastEnd}, text));
        // The dictionary still holds the image loaded above; this adds an entry and opens a match
        // for the refusal to clear.
        Fill(dict);
        const uint32_t before = dict.poolDataSize;
        EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), 0u);
        ExpectRefused(dict, before, file);
    }

    // Without a text area, records whose offsets are all 0 are empty entries.
    const Record empty = {0, 0, 0, 0, 0, 0};
    korvex::testsupport::WriteBytes(file, Image(1, 3, {empty, empty, empty}, ""));
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromImageFileA(file.c_str()), 3u);
    ExpectLoaded(dict, 3, korvex::stringdict::kImageHeaderBytes + 3 * korvex::stringdict::kImageRecordBytes);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(dict.entries[i].eng, dict.pool);
        EXPECT_EQ(dict.entries[i].chi, dict.pool);
        EXPECT_EQ(dict.entries[i].remark, dict.pool);
        EXPECT_EQ(korvex::dictcheck::Entries(dict)[i], (korvex::dictcheck::EntryTexts{"", "", ""}));
    }
}

// A count that the file has no room for is refused from the file's size,
// before the table for it is allocated.
TEST(DictImage, CountBeyondTheFileIsRefusedBeforeAllocating) {
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("claims.img");
    TVHStringDict dict;
    // 8333333 records and the header come to exactly 200000000 bytes, so that claim passes the
    // load limit and is refused only because the file itself has 8 bytes.
    for (uint32_t claimed : {1u, 1000u, 8333333u}) {
        SCOPED_TRACE("records claimed: " + std::to_string(claimed));
        korvex::testsupport::WriteBytes(file, Image(1, claimed, {}, ""));
        // Read after the trace and the file are set up, so that only the load is measured. A
        // difference of 0 means that not even the pool was allocated.
        const uint64_t before = korvex::testsupport::AllocationsSoFar();
        EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), 0u);
        EXPECT_EQ(korvex::testsupport::AllocationsSoFar() - before, 0u);
    }
}

TEST(DictImage, UnusableNameChangesNothing) {
    TVHStringDict dict;
    Fill(dict);
    const char* pool = dict.pool;
    const std::string tooLong = "/" + std::string(300, 'n');
    // The cast gives both list elements the same type; with a plain nullptr the list's type could
    // not be deduced.
    for (const char* name : {static_cast<const char*>(nullptr), tooLong.c_str()}) {
        EXPECT_EQ(dict.LoadFromImageFileA(name), 0u);
        EXPECT_EQ(dict.pool, pool);
        // Unlike a missing file, a name that cannot be used is turned down before anything is
        // cleared: pool, entries, open match and path all stay.
        EXPECT_EQ(dict.count, 1u);
        EXPECT_NE(*dict.matchKey, '\0');
        EXPECT_STREQ(dict.path, "");
    }
}

TEST(DictImage, LoadLimit) {
    // Sparse files: an image without entries whose text area is all zero.
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("limit.img");
    korvex::testsupport::WriteBytes(file, Image(1, 0, {}, ""));
    // One byte over the limit. Growing the file this way fills it with zeros, so the marker and
    // count written above stay valid and only the size can be the reason for the refusal.
    std::filesystem::resize_file(file, 200000001u);
    TVHStringDict dict;
    EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), 0u);
    ExpectRefused(dict, 0, file);

    std::filesystem::resize_file(file, 200000000u);
    EXPECT_EQ(dict.LoadFromImageFileA(file.c_str()), 0u);  // N = 0 loads, and gives 0
    EXPECT_EQ(dict.poolDataSize, 200000000u);
    EXPECT_NE(dict.pool, nullptr);
    EXPECT_EQ(dict.poolCapacity, 200000000u);
}

TEST(DictImage, BareNameResolvesAgainstTheCurrentDirectory) {
    korvex::testsupport::TempDir dir;
    korvex::testsupport::WriteBytes(dir.File("bare.img"), Image(1, 1, {{0, 2, 0, 1, 1, 1}}, std::string("a\0b\0", 4)));
    // The current directory belongs to the whole process. The result and path are copied and the
    // directory is put back before any check, so a failing ASSERT cannot leave later tests in the
    // temporary directory.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    TVHStringDict dict;
    const uint32_t result = dict.LoadFromImageFileA("bare.img");
    const std::string path = dict.path;
    std::filesystem::current_path(previous);

    EXPECT_EQ(result, 1u);
    // The directory with exactly one backslash before the name.
    ASSERT_GE(path.size(), 9u);
    // The name with its backslash is 9 characters; the size check above keeps the subtraction from
    // wrapping.
    EXPECT_EQ(path.substr(path.size() - 9), "\\bare.img");
    EXPECT_NE(path[path.size() - 10], '\\');
    EXPECT_STREQ(dict.entries[0].chi, "b");
}

TEST(DictImage, AllocationFailureRefusesTheFile) {
    korvex::testsupport::TempDir dir;
    const std::string file = dir.File("dict.img");
    TVHStringDict source;
    ASSERT_NE(source.AddEntryA("key", "text", "remark"), nullptr);
    ASSERT_NE(WriteDictImageFileA(source, file.c_str()), 0u);

    // Fail each allocation the load makes in turn, until none is left to fail.
    for (uint64_t k = 1;; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k));
        TVHStringDict dict;
        Fill(dict);
        const uint32_t before = dict.poolDataSize;
        // Armed only after Fill, so that k counts the load's own allocations.
        korvex::testsupport::AllocationFault fault(k);
        const uint32_t result = dict.LoadFromImageFileA(file.c_str());
        const bool fired = fault.Fired();
        // The checks below allocate too, and when the load made fewer than k allocations the fault
        // is still waiting; it must be off before they run.
        fault.Disarm();
        // The load got through without reaching the k-th allocation, so every earlier one has been
        // failed once and the loop is complete.
        if (!fired) {
            EXPECT_EQ(result, 1u);
            EXPECT_TRUE(korvex::dictcheck::Entries(dict) == korvex::dictcheck::Entries(source));
            break;
        }
        EXPECT_EQ(result, 0u);
        ExpectRefused(dict, before, file);
        // Ends the test if the fault keeps firing, which would otherwise loop forever.
        ASSERT_LT(k, 100u);
    }
}

}  // namespace
