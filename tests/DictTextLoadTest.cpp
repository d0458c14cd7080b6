// Loading the dictionary text file: layout, leniency, failures and the state
// each one leaves, name resolution, Reload.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using korvex::dictcheck::EntryTexts;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// Checks the text loader from memory, from files and through Reload, including what each failure
// leaves behind. Helpers build files the way the writer lays them out, and the cases then cut,
// reorder or damage those bytes. A load goes through fixed stages: resolve the name, get the size,
// replace the pool, read, count markers, allocate the table, cut out the texts. The stage that
// fails decides whether the old contents survive. The last part runs random texts through both the
// loader and ReferenceLoad, a plain model of the same algorithm, and compares results, tables and
// pool bytes.
constexpr uint32_t kFailed = 0xFFFFFFFFu;

const std::string kHeader = "Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2024-05-06 07:08:09\r\n\r\n\r\n";
const std::string kEndBlock = "\r\n\r\n\r\nzarvo_res_All_End\r\n";

// The marker begins with the line break before it, so a record at the very start of the data, with
// nothing in front of it, is not recognized. Its length, 15, is the step used in ReferenceLoad.
const std::string kMarker = "\r\nzarvo_res_No.";
const std::string kEngStart = "zarvo_res_ENG_Start\r\n";
const std::string kEngEnd = "zarvo_res_ENG_End\r\n";
const std::string kChiStart = "zarvo_res_CHI_Start\r\n";
const std::string kChiEnd = "zarvo_res_CHI_End\r\n";
const std::string kRemarkStart = "zarvo_res_Remark00_Start\r\n";
const std::string kRemarkEnd = "zarvo_res_Remark00_End\r\n";

std::string Number(size_t n) {
    // A 64-bit size_t has at most 20 digits, so 24 bytes hold any number and its terminator.
    // Numbers below 100000000 are padded to 8 digits, which the fixed offsets in FileOf depend on.
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%08zu", n);
    return digits;
}

// One record as the writer lays it out.
std::string Record(const EntryTexts& e, size_t number = 0) {
    return kMarker + Number(number) + "\r\n" + kEngStart + e.eng + "\r\n" + kEngEnd + kChiStart + e.chi + "\r\n" +
           kChiEnd + kRemarkStart + e.remark + "\r\n" + kRemarkEnd;
}

// A whole file as the writer lays it out, with the offset of every text.
struct Layout {
    std::string text;
    // One element per entry, giving the offsets in `text` of its eng, chi and remark, in that
    // order.
    std::vector<std::array<size_t, 3>> offsets;
};

Layout FileOf(const std::vector<EntryTexts>& entries) {
    Layout layout{kHeader, {}};
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t r = layout.text.size();
        const size_t e = entries[i].eng.size();
        const size_t c = entries[i].chi.size();
        // The English text starts after the marker (15), the number (8), a line break (2) and the
        // start line (21): 46. The Chinese text follows 2 + 19 + 21 = 42 bytes after the English
        // one ends, giving 88, and the remark 2 + 19 + 26 = 47 bytes after the Chinese one, giving
        // 135. For the first record of kSample r is 75 and its texts are empty, so they start at
        // 121, 163 and 210. Changing a keyword line means changing these numbers.
        layout.offsets.push_back({r + 46, r + 88 + e, r + 135 + e + c});
        layout.text += Record(entries[i], i);
    }
    layout.text += kEndBlock;
    return layout;
}

// The invariants, and every entry past `count` all zero (the loader clears
// a record it could not complete).
std::string Check(const TVHStringDict& dict) {
    std::string problem = korvex::dictcheck::CheckInvariants(dict);
    if (!problem.empty()) return problem;
    // The table has one slot per marker counted, which can exceed the number of records completed,
    // so the slots from count up to entryCapacity need a check of their own.
    for (uint32_t i = dict.count; i < dict.entryCapacity; ++i) {
        if (!korvex::dictcheck::detail::RecordIsZero(dict.entries[i])) return "entry " + std::to_string(i) + " is not zero";
    }
    return {};
}

// Both pointers must be the address of kEmptyString itself. A pointer to some other empty text,
// for instance one inside a released pool, does not count as idle.
bool Idle(const TVHStringDict& dict) {
    return dict.matchKey == korvex::stringdict::kEmptyString && dict.matchText == korvex::stringdict::kEmptyString;
}

std::string LoadError(const TVHStringDict& dict) {
    // The loader's message is GBK, while the expected texts here are written as UTF-8 bytes.
    return korvex::testsupport::GbkToUtf8(dict.GetLoadErrorA());
}

// The current directory as GetCurrentDirectoryA gives it, backslashes and all.
std::string CurrentDirectoryBackslashed() {
    std::string directory = fs::current_path().string();
    for (char& c : directory) {
        if (c == '/') c = '\\';
    }
    return directory;
}

class CurrentDirectory {
public:
    // The old directory is saved in the initializer list, before the body changes it. Users
    // declare this object after their TempDir, so it is destroyed first and the process has left
    // the directory by the time the TempDir goes.
    explicit CurrentDirectory(const fs::path& directory) : saved_(fs::current_path()) { fs::current_path(directory); }
    ~CurrentDirectory() {
        // The overload taking an error code is used because an exception leaving a destructor
        // would end the process.
        std::error_code error;
        fs::current_path(saved_, error);
    }
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    fs::path saved_;
};

// The three entries cover an entry with only empty texts, one with GBK text and a remark, and one
// whose texts contain a line break, which must not be taken for the end of the text.
const std::vector<EntryTexts> kSample = {
    {"", "", ""},
    // 打开文件(&F)...
    {"Open &File...", "\xb4\xf2\xbf\xaa\xce\xc4\xbc\xfe(&F)...", "IDS_OPEN"},
    // 第一行, 第二行
    {"Line one\r\nLine two", "\xb5\xda\xd2\xbb\xd0\xd0\r\n\xb5\xda\xb6\xfe\xd0\xd0", ""},
};

TEST(DictTextLoad, CutsEveryTextOutOfThePoolInPlace) {
    const Layout file = FileOf(kSample);
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(file.text.c_str()), 3u);
    ASSERT_EQ(Check(dict), "");
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
    EXPECT_EQ(korvex::testsupport::GbkToUtf8(dict.entries[1].chi), "\xe6\x89\x93\xe5\xbc\x80\xe6\x96\x87\xe4\xbb\xb6(&F)...");

    const uint32_t size = static_cast<uint32_t>(file.text.size());
    EXPECT_EQ(dict.GetPoolDataSize(), size);
    // Capacity and use are exactly the size of the data. The CR LF NUL the loader adds lies past
    // both, which is why the last comparison reads size + 3 bytes.
    EXPECT_EQ(dict.poolCapacity, size);
    EXPECT_EQ(dict.poolUsed, size);
    EXPECT_EQ(dict.count, 3u);
    EXPECT_EQ(dict.entryCapacity, 3u);
    EXPECT_EQ(dict.entries, dict.entryBlock);
    EXPECT_EQ(dict.path[0], '\0');
    EXPECT_TRUE(Idle(dict));
    EXPECT_STREQ(dict.GetLoadErrorA(), "");

    // Each text lies where the file holds it; the CR before each end line
    // (or, for an end line right after its start line, the end line's first
    // byte) became NUL, and CR LF NUL follow the data.
    std::string expectedPool = file.text + std::string("\r\n\0", 3);
    for (uint32_t i = 0; i < 3; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const char* texts[3] = {entry.eng, entry.chi, entry.remark};
        const uint32_t lengths[3] = {entry.engLen, entry.chiLen, entry.remarkLen};
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(texts[s], dict.pool + file.offsets[i][s]) << "entry " << i << " section " << s;
            // The expected pool is the original file with one NUL put at the end of each text,
            // nine in all for three entries. Any other byte the loader changed would show in the
            // comparison below.
            expectedPool[file.offsets[i][s] + lengths[s]] = '\0';
        }
    }
    EXPECT_EQ(std::string(dict.pool, size + 3), expectedPool);
}

TEST(DictTextLoad, FileLoadMatchesBufferLoadAndKeepsThePath) {
    TempDir dir;
    const std::string name = dir.File("dict.txt");
    const Layout file = FileOf(kSample);
    WriteBytes(name, file.text);

    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTFileA(name.c_str()), 3u);
    EXPECT_EQ(Check(dict), "");
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
    EXPECT_STREQ(dict.path, name.c_str());
    EXPECT_EQ(dict.GetPoolDataSize(), file.text.size());
    // 75 is the length of kHeader. The loader writes its terminators only inside records, so the
    // header must come through unchanged.
    EXPECT_EQ(std::memcmp(dict.pool, file.text.data(), 75), 0);
    // The file is only read.
    EXPECT_EQ(korvex::testsupport::ReadBytes(name), file.text);
}

struct LenientCase {
    const char* name;
    std::string text;
    uint32_t result;
    // This can be larger than `result`, since markers are counted in a pass of their own before
    // any record is cut out.
    uint32_t markers;  // entryCapacity; 0 when no table is made
    std::vector<EntryTexts> entries;
};

std::string Without(std::string text, const std::string& part) {
    // Only the first occurrence is removed, and a text that does not contain the part comes back
    // unchanged.
    const size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    // The search continues after the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, because an empty string matches at every position.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

TEST(DictTextLoad, AcceptsWhatTheLayoutLeavesOpen) {
    const EntryTexts a{"A", "\xb0\xa1", "ra"};
    const EntryTexts b{"B", "\xb0\xa2", "rb"};
    const EntryTexts c{"C", "\xb0\xa3", "rc"};
    const std::string ra = Record(a);
    const std::string rb = Record(b, 1);
    const std::string rc = Record(c, 2);
    // Record a without its Chinese section.
    const std::string aWithoutChinese = Without(ra, kChiStart + a.chi + "\r\n" + kChiEnd);
    // An English start line followed at once by its end line; then one byte
    // apart, with no room for the CR LF; then three letters with none.
    const std::string direct =
        kMarker + "00000000\r\n" + kEngStart + kEngEnd + kChiStart + "X" + kChiEnd + kRemarkStart + "abc" + kRemarkEnd;

    // Two rules explain most rows. Each keyword line is searched for from where the last one
    // ended, so a missing Chinese section is filled from the next record: three markers, two
    // entries. A text's length is the distance to its end line less 2 for the line break, and
    // never below 0: distances 0 and 1 give an empty text, and "abc" directly before its end line
    // has distance 3 and becomes "a".
    const std::vector<LenientCase> cases = {
        {"HeaderAndEndBlockAroundRecords", kHeader + ra + rb + kEndBlock, 2, 2, {a, b}},
        {"LineFeedOnlyLinesHoldNoMarker", Replace(kHeader + ra + kEndBlock, "\r\n", "\n"), 0, 0, {}},
        {"RecordAtOffsetZeroIsNotSeen", ra.substr(2) + rb, 1, 1, {b}},
        {"MissingSectionIsTakenFromTheNextRecord", aWithoutChinese + rb + rc, 2, 3, {{"A", b.chi, b.remark}, c}},
        {"MarkerInsideATextIsCountedButSkipped",
         Record({"x\r\nzarvo_res_No.7\r\ny", "c", "r"}) + rb, 2, 3, {{"x\r\nzarvo_res_No.7\r\ny", "c", "r"}, b}},
        {"EndLineRightAfterStartLineOrOneByteAfterIsEmpty", direct, 1, 1, {{"", "", "a"}}},
        {"MarkerMayShareTheRemarkEndLineBreak", ra + rb.substr(2), 2, 2, {a, b}},
        {"LastLineBreakMayBeMissing", ra.substr(0, ra.size() - 2), 1, 1, {a}},
        {"NumberAndAnythingBeforeTheEnglishStartAreSkipped",
         kMarker + "junk, no number\r\nmore\r\n" + ra.substr(25) + rb, 2, 2, {a, b}},
        {"KeywordLookalikesStayInTheText",
         Record({"zarvo_res_ENG_Endless zarvo_res_CHI_End\r\nzz", "\xb0z\xb0zz zarvo_res_", "zarvo_res_Remark00_En"}),
         1, 1, {{"zarvo_res_ENG_Endless zarvo_res_CHI_End\r\nzz", "\xb0z\xb0zz zarvo_res_", "zarvo_res_Remark00_En"}}},
        {"ATextHoldingItsEndLineEndsThere", Record({"a\r\nzarvo_res_ENG_End\r\nb", "c", "r"}), 1, 1, {{"a", "c", "r"}}},
        {"OnlyHeaderAndEndBlock", kHeader + kEndBlock, 0, 0, {}},
    };
    for (const LenientCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVHStringDict dict;
        EXPECT_EQ(dict.LoadFromTXTBufferA(c.text.c_str()), c.result);
        ASSERT_EQ(Check(dict), "");
        // Markers inside a text or in a record that was swallowed are counted too, so capacity is
        // checked against the marker count and not against the number of entries.
        EXPECT_EQ(dict.entryCapacity, c.markers);
        EXPECT_EQ(dict.entries != nullptr, c.markers != 0);
        EXPECT_EQ(korvex::dictcheck::Entries(dict), c.entries);
        EXPECT_EQ(dict.GetPoolDataSize(), c.text.size());
        EXPECT_STREQ(dict.GetLoadErrorA(), "");
    }
}

TEST(DictTextLoad, NulEndsTheDataOfAFile) {
    TempDir dir;
    const std::string name = dir.File("dict.txt");
    const EntryTexts a{"A", "a", ""};
    // The NUL is added as a counted string, because a literal containing it would be cut off there
    // when converted to std::string.
    const std::string text = kHeader + Record(a) + std::string(1, '\0') + Record({"B", "b", ""}, 1) + kEndBlock;
    WriteBytes(name, text);
    TVHStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 1u);
    EXPECT_EQ(Check(dict), "");
    EXPECT_EQ(dict.entryCapacity, 1u);
    EXPECT_EQ(korvex::dictcheck::Entries(dict), std::vector<EntryTexts>{a});
    // The size is that of the whole file and the bytes after the NUL are in the pool as well. Only
    // the searches stop at the NUL, so the second marker is not even counted.
    EXPECT_EQ(dict.GetPoolDataSize(), text.size());
    EXPECT_EQ(std::memcmp(dict.pool + text.size() - kEndBlock.size(), kEndBlock.data(), kEndBlock.size()), 0);
}

// The records completed before a missing keyword line stay; the message
// names the line and the failing record's index.
TEST(DictTextLoad, MissingKeywordLineKeepsTheRecordsBeforeIt) {
    const char* const messages[6] = {
        // 没有找到 ENG 段起始关键字，第%d个资源 and the other five.
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 ENG \xe6\xae\xb5\xe8\xb5\xb7\xe5\xa7\x8b"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 ENG \xe6\xae\xb5\xe7\xbb\x93\xe6\x9d\x9f"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 CHI \xe6\xae\xb5\xe8\xb5\xb7\xe5\xa7\x8b"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 CHI \xe6\xae\xb5\xe7\xbb\x93\xe6\x9d\x9f"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 Remark00 \xe6\xae\xb5\xe8\xb5\xb7\xe5\xa7\x8b"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
        "\xe6\xb2\xa1\xe6\x9c\x89\xe6\x89\xbe\xe5\x88\xb0 Remark00 \xe6\xae\xb5\xe7\xbb\x93\xe6\x9d\x9f"
        "\xe5\x85\xb3\xe9\x94\xae\xe5\xad\x97\xef\xbc\x8c\xe7\xac\xac%d\xe4\xb8\xaa\xe8\xb5\x84\xe6\xba\x90",
    };
    // In the order the loader looks for them, matching `messages`, so failure number n uses index
    // n - 1 in both arrays.
    const std::string lines[6] = {kEngStart, kEngEnd, kChiStart, kChiEnd, kRemarkStart, kRemarkEnd};
    const std::vector<EntryTexts> good = {{"A", "a", "1"}, {"B", "b", "2"}};
    const EntryTexts broken{"C", "c", "3"};

    for (int failure = 1; failure <= 6; ++failure) {
        // Takes the values 0 and 2 only: the broken record comes first, or after both good ones.
        for (size_t before = 0; before <= good.size(); before += good.size()) {
            SCOPED_TRACE("failure " + std::to_string(failure) + " after " + std::to_string(before) + " records");
            std::string text = kHeader;
            for (size_t i = 0; i < before; ++i) text += Record(good[i], i);
            // Nothing after the broken record contains a keyword line. If another record followed,
            // the missing line would be found there and the load would not fail.
            text += Without(Record(broken, before), lines[failure - 1]) + kEndBlock;

            TVHStringDict dict;
            // Old contents are loaded first, so that an entry left over from them would show up in
            // the comparisons below.
            dict.LoadFromTXTBufferA(Record({"old", "old", "old"}).c_str());
            // The result is 0 even when two records were kept. A caller has to look at count or at
            // the message to tell this from a text without records.
            EXPECT_EQ(dict.LoadFromTXTBufferA(text.c_str()), 0u);
            ASSERT_EQ(Check(dict), "");
            EXPECT_EQ(dict.count, before);
            // The broken record's marker was counted, so it has a slot, which must have been
            // cleared again.
            EXPECT_EQ(dict.entryCapacity, before + 1);
            ASSERT_NE(dict.entries, nullptr);
            EXPECT_EQ(korvex::dictcheck::Entries(dict), std::vector<EntryTexts>(good.begin(), good.begin() + before));
            EXPECT_TRUE(korvex::dictcheck::detail::RecordIsZero(dict.entries[before]));
            EXPECT_EQ(std::memcmp(dict.pool, text.data(), kHeader.size()), 0);
            EXPECT_EQ(dict.GetPoolDataSize(), text.size());
            EXPECT_TRUE(Idle(dict));

            char expected[256];
            // The format uses %d, so the size_t has to be converted to int before it is passed as
            // a variable argument. The index is zero-based: after two good records the message
            // names 2.
            std::snprintf(expected, sizeof(expected), messages[failure - 1], static_cast<int>(before));
            EXPECT_EQ(LoadError(dict), expected);
            // Kept until the next load, which clears it.
            EXPECT_EQ(dict.LoadFromTXTBufferA(Record(good[0]).c_str()), 1u);
            EXPECT_STREQ(dict.GetLoadErrorA(), "");
        }
    }
}

// What survives each failure that comes before the previous contents are
// released, and each that comes after.
class DictTextLoadFailure : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(previous_.LoadFromTXTBufferA(FileOf(kOld).text.c_str()), 2u);
        // Both match pointers are aimed into the old pool, the key one even into the middle of a
        // text. A load that releases the pool must reset them, and a load that keeps it must leave
        // them alone.
        previous_.matchKey = previous_.entries[1].eng + 1;
        previous_.matchText = previous_.entries[1].chi;
        pool_ = previous_.pool;
    }

    // For failures found before anything is released. The pool must be the same block at the same
    // address; an equal copy elsewhere would leave the match pointers dangling.
    void ExpectPreviousKept() {
        EXPECT_EQ(Check(previous_), "");
        EXPECT_EQ(previous_.pool, pool_);
        EXPECT_EQ(korvex::dictcheck::Entries(previous_), kOld);
        EXPECT_EQ(previous_.matchKey, previous_.entries[1].eng + 1);
    }

    // For failures found after the release. The pool is left to each test, because it depends on
    // the stage: null if its allocation failed, otherwise the new one without a table.
    void ExpectReleased() {
        EXPECT_EQ(Check(previous_), "");
        EXPECT_EQ(previous_.entries, nullptr);
        EXPECT_EQ(previous_.entryBlock, nullptr);
        EXPECT_EQ(previous_.count, 0u);
        EXPECT_EQ(previous_.entryCapacity, 0u);
        EXPECT_TRUE(Idle(previous_));
    }

    const std::vector<EntryTexts> kOld = {{"old one", "1", "r1"}, {"old two", "2", "r2"}};
    TVHStringDict previous_;
    // Not owned. It is kept only to compare addresses, and a test that loads again before its
    // failing call has to update it.
    char* pool_ = nullptr;
    TempDir dir_;
};

// Nothing but the message, which every load empties first.
TEST_F(DictTextLoadFailure, NullTextChangesNothingButTheMessage) {
    // A load that kept its completed records and left a message.
    const std::string text =
        kHeader + Record(kOld[0]) + Record(kOld[1], 1) + Without(Record({"x", "y", "z"}, 2), kEngStart);
    ASSERT_EQ(previous_.LoadFromTXTBufferA(text.c_str()), 0u);
    ASSERT_EQ(previous_.count, 2u);
    std::strcpy(previous_.path, "kept");
    previous_.matchKey = previous_.entries[1].eng + 1;
    // The load above replaced the pool that SetUp recorded.
    pool_ = previous_.pool;
    const std::string message = previous_.GetLoadErrorA();
    ASSERT_NE(message, "");

    EXPECT_EQ(previous_.LoadFromTXTBufferA(nullptr), 0u);
    ExpectPreviousKept();
    EXPECT_STREQ(previous_.path, "kept");
    EXPECT_EQ(previous_.GetPoolDataSize(), text.size());
    EXPECT_STREQ(previous_.GetLoadErrorA(), "");
}

TEST_F(DictTextLoadFailure, EmptyTextKeepsContentsAndEmptiesThePath) {
    std::strcpy(previous_.path, "something");
    // Unlike a null text, an empty one is a load of size 0: the size and the path are updated, and
    // the entries stay only because the load stops before releasing them.
    EXPECT_EQ(previous_.LoadFromTXTBufferA(""), 0u);
    ExpectPreviousKept();
    EXPECT_EQ(previous_.GetPoolDataSize(), 0u);
    EXPECT_EQ(previous_.path[0], '\0');
}

TEST_F(DictTextLoadFailure, MissingFileKeepsContentsAndRemembersItsPath) {
    const std::string name = dir_.File("missing.txt");
    EXPECT_EQ(previous_.LoadFromTXTFileA(name.c_str()), 0u);
    ExpectPreviousKept();
    // The failed size query is stored as the data size, so after a failed load this value
    // describes the attempt and not the pool that was kept.
    EXPECT_EQ(previous_.GetPoolDataSize(), kFailed);
    EXPECT_STREQ(previous_.path, name.c_str());

    // A later Reload tries that path, after releasing everything.
    EXPECT_EQ(previous_.Reload(), 0u);
    ExpectReleased();
    EXPECT_EQ(previous_.pool, nullptr);
    EXPECT_STREQ(previous_.path, name.c_str());
}

TEST_F(DictTextLoadFailure, EmptyFileKeepsContents) {
    const std::string name = dir_.File("empty.txt");
    WriteBytes(name, "");
    EXPECT_EQ(previous_.LoadFromTXTFileA(name.c_str()), 0u);
    ExpectPreviousKept();
    EXPECT_EQ(previous_.GetPoolDataSize(), 0u);
    EXPECT_STREQ(previous_.path, name.c_str());
}

TEST_F(DictTextLoadFailure, NoRecordMarkerLeavesTheNewDataWithoutATable) {
    const std::string text = kHeader + kEndBlock;
    // By the time the markers are counted the old contents are already gone, so a valid text
    // without records replaces them with a pool and no table.
    EXPECT_EQ(previous_.LoadFromTXTBufferA(text.c_str()), 0u);
    ExpectReleased();
    ASSERT_NE(previous_.pool, nullptr);
    EXPECT_EQ(std::string(previous_.pool, text.size() + 3), text + std::string("\r\n\0", 3));
    EXPECT_EQ(previous_.poolCapacity, text.size());
    EXPECT_EQ(previous_.GetPoolDataSize(), text.size());
}

TEST_F(DictTextLoadFailure, PoolAllocationFailureLeavesNoPoolAndNoTable) {
    // The text is built before the fault is set, so that allocation 1 is the load's own first one,
    // the pool.
    const std::string text = FileOf({{"new", "n", "r"}}).text;
    uint32_t result;
    {
        korvex::testsupport::AllocationFault fault(1);
        result = previous_.LoadFromTXTBufferA(text.c_str());
        ASSERT_TRUE(fault.Fired());
    }
    EXPECT_EQ(result, 0u);
    ExpectReleased();
    EXPECT_EQ(previous_.pool, nullptr);
    EXPECT_EQ(previous_.poolCapacity, 0u);
    EXPECT_EQ(previous_.poolUsed, 0u);
    // The size was stored before the pool was requested, so it is set even though there is no
    // pool.
    EXPECT_EQ(previous_.GetPoolDataSize(), text.size());
}

TEST_F(DictTextLoadFailure, TableAllocationFailureLeavesThePoolWithoutATable) {
    const std::string text = FileOf({{"new", "n", "r"}}).text;
    uint32_t result;
    {
        korvex::testsupport::AllocationFault fault(2);
        // Allocation 2 of a load is the table. The data had already been copied into the pool and
        // stays there.
        result = previous_.LoadFromTXTBufferA(text.c_str());
        ASSERT_TRUE(fault.Fired());
    }
    EXPECT_EQ(result, 0u);
    ExpectReleased();
    ASSERT_NE(previous_.pool, nullptr);
    EXPECT_EQ(std::memcmp(previous_.pool, text.data(), text.size()), 0);
}

TEST_F(DictTextLoadFailure, FailedReadLeavesTheNewPoolWithoutATable) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    const std::string name = dir_.File("dict.txt");
    WriteBytes(name, FileOf({{"new", "n", "r"}}).text);
    uint32_t result;
    {
        // Call 1 asks for the size, call 2 reads.
        korvex::filefaults::SeamSession seam(2, {korvex::filefaults::Slot::kReadFile, korvex::filefaults::Kind::kFail});
        result = previous_.LoadFromTXTFileA(name.c_str());
        ASSERT_EQ(seam.Calls().size(), 2u);
        EXPECT_TRUE(seam.Calls()[0].sizeQuery);
        EXPECT_EQ(seam.Calls()[1].fileName, name);
    }
    EXPECT_EQ(result, 0u);
    ExpectReleased();
    // The pool is allocated before the read, so a failed read leaves it in place, with neither old
    // nor new entries.
    EXPECT_NE(previous_.pool, nullptr);
}

TEST_F(DictTextLoadFailure, ShortReadEndsTheDataWhereTheReadStopped) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    const std::string name = dir_.File("dict.txt");
    const EntryTexts a{"A", "a", "r"};
    // Record a takes 164 bytes, the blanks 174 and the second record 164, 502 in all. The
    // shortened read delivers the first 251 bytes, which end among the blanks, so record a is
    // complete and the second marker at 338 was never read.
    const std::string text = Record(a) + std::string(Record(a).size() + 10, ' ') + Record({"B", "b", "r"}, 1);
    WriteBytes(name, text);
    uint32_t result;
    {
        korvex::filefaults::SeamSession seam(2, {korvex::filefaults::Slot::kReadFile, korvex::filefaults::Kind::kShort});
        result = previous_.LoadFromTXTFileA(name.c_str());
    }
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Check(previous_), "");
    EXPECT_EQ(korvex::dictcheck::Entries(previous_), std::vector<EntryTexts>{a});
    // The size remains the 502 bytes that were asked for. The part that was not read is zero, and
    // the searches stop at its first NUL.
    EXPECT_EQ(previous_.GetPoolDataSize(), text.size());
    EXPECT_EQ(std::string(previous_.pool + text.size() / 2, text.size() - text.size() / 2),
              std::string(text.size() - text.size() / 2, '\0'));
}

// The load limit, with a sparse file: the file at the limit is read into a
// pool of that size, the one past it is refused before any allocation.
TEST_F(DictTextLoadFailure, SizeLimitIsTwoHundredMillionBytesExactly) {
    constexpr uint32_t kLimit = 200000000;
    const std::string name = dir_.File("big.txt");
    const EntryTexts a{"first", "f", ""};
    WriteBytes(name, Record(a));
    // The bytes added by the resize read as zero, so the data ends after the one record however
    // long the file is. This lets the same file serve both sides of the limit.
    fs::resize_file(name, kLimit + 1);

    EXPECT_EQ(previous_.LoadFromTXTFileA(name.c_str()), 0u);
    ExpectPreviousKept();
    // A refused file still leaves its size and path behind, while the entries and the pool are
    // untouched.
    EXPECT_EQ(previous_.GetPoolDataSize(), kLimit + 1);
    EXPECT_STREQ(previous_.path, name.c_str());

    fs::resize_file(name, kLimit);
    EXPECT_EQ(previous_.LoadFromTXTFileA(name.c_str()), 1u);
    EXPECT_EQ(Check(previous_), "");
    EXPECT_EQ(korvex::dictcheck::Entries(previous_), std::vector<EntryTexts>{a});
    EXPECT_EQ(previous_.GetPoolDataSize(), kLimit);
    EXPECT_EQ(previous_.poolCapacity, kLimit);
}

TEST_F(DictTextLoadFailure, TextAboveTheSizeLimitKeepsContents) {
    // One byte of the vector is the terminator, so the text is 200000001 bytes long, just one
    // above the limit.
    std::vector<char> text(200000002, 'x');
    text.back() = '\0';
    EXPECT_EQ(previous_.LoadFromTXTBufferA(text.data()), 0u);
    ExpectPreviousKept();
    EXPECT_EQ(previous_.GetPoolDataSize(), 200000001u);
    EXPECT_EQ(previous_.path[0], '\0');
}

// Every allocation that can fail inside a load, one at a time: the load
// catches it, gives 0 and leaves a consistent dictionary.
TEST(DictTextLoad, EveryAllocationFailureIsCaught) {
    TempDir dir;
    const std::string name = dir.File("dict.txt");
    const std::string text = FileOf(kSample).text;
    WriteBytes(name, text);
    for (int method = 0; method < 3; ++method) {
        // k moves the failure one allocation further each round. The first round in which no fault
        // fires has passed the last allocation, so that load must succeed, and the loop ends
        // there.
        for (uint64_t k = 1;; ++k) {
            SCOPED_TRACE("method " + std::to_string(method) + ", allocation " + std::to_string(k));
            // A fresh, loaded dictionary for every k, so that each failure meets the same starting
            // state and has old contents to release.
            TVHStringDict dict;
            ASSERT_EQ(dict.LoadFromTXTFileA(name.c_str()), 3u);
            uint32_t result;
            bool fired;
            {
                korvex::testsupport::AllocationFault fault(k);
                result = method == 0   ? dict.LoadFromTXTFileA(name.c_str())
                         : method == 1 ? dict.LoadFromTXTBufferA(text.c_str())
                                       : dict.Reload();
                fired = fault.Fired();
            }
            EXPECT_EQ(Check(dict), "");
            if (!fired) {
                EXPECT_EQ(result, 3u);
                EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
                break;
            }
            EXPECT_EQ(result, 0u);
            // Stops the loop if a fault were to fire in every round; a load is expected to need
            // far fewer than 100 allocations.
            ASSERT_LT(k, 100u);
        }
    }
}

TEST(DictTextReload, ReadsTheRememberedFileAgain) {
    TempDir dir;
    const std::string name = dir.File("dict.txt");
    WriteBytes(name, FileOf({kSample[0]}).text);
    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTFileA(name.c_str()), 1u);

    WriteBytes(name, FileOf(kSample).text);
    // Points into the pool that Reload is about to release, so the idle check below shows that it
    // was reset.
    dict.matchKey = dict.pool;
    EXPECT_EQ(dict.Reload(), 3u);
    EXPECT_EQ(Check(dict), "");
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
    EXPECT_STREQ(dict.path, name.c_str());
    EXPECT_TRUE(Idle(dict));

    // A failing record in the file: the records before it stay.
    WriteBytes(name, kHeader + Record(kSample[1]) + Without(Record(kSample[2], 1), kRemarkEnd));
    // The result is 0 although one record was kept, the same as for a direct load of such a file.
    EXPECT_EQ(dict.Reload(), 0u);
    EXPECT_EQ(Check(dict), "");
    EXPECT_EQ(korvex::dictcheck::Entries(dict), std::vector<EntryTexts>{kSample[1]});
}

TEST(DictTextReload, WithoutAFileReleasesEverythingAndFails) {
    TempDir dir;
    CurrentDirectory cwd(dir.path());
    // An empty path is resolved like any bare name: the current directory, a backslash and then
    // nothing. That names a directory, so the size query fails.
    const std::string expectedPath = CurrentDirectoryBackslashed() + "\\";

    TVHStringDict fresh;
    EXPECT_EQ(fresh.Reload(), 0u);
    // Even the placeholders of a new dictionary are released, so both pointers are null here and
    // not just empty.
    EXPECT_EQ(fresh.pool, nullptr);
    EXPECT_EQ(fresh.entryBlock, nullptr);
    EXPECT_EQ(Check(fresh), "");
    EXPECT_EQ(fresh.path, expectedPath);
    EXPECT_EQ(fresh.GetPoolDataSize(), kFailed);

    TVHStringDict fromMemory;
    // A load from memory leaves no path, so Reload cannot bring these entries back and they are
    // lost.
    ASSERT_EQ(fromMemory.LoadFromTXTBufferA(FileOf(kSample).text.c_str()), 3u);
    fromMemory.matchText = fromMemory.entries[2].chi;
    EXPECT_EQ(fromMemory.Reload(), 0u);
    EXPECT_EQ(fromMemory.pool, nullptr);
    EXPECT_EQ(fromMemory.entries, nullptr);
    EXPECT_EQ(fromMemory.count, 0u);
    EXPECT_TRUE(Idle(fromMemory));
    EXPECT_EQ(Check(fromMemory), "");
    EXPECT_EQ(fromMemory.path, expectedPath);
}

// The message of a failed record lasts until the next load of any kind,
// whether that load succeeds, fails on its data or fails before reading.
TEST(DictLoadError, EveryLoadStartsWithoutAMessage) {
    TempDir dir;
    const std::string broken = dir.File("broken.txt");
    const std::string good = dir.File("good.txt");
    const std::string image = dir.File("empty.img");
    const std::string missing = dir.File("missing");
    WriteBytes(good, FileOf(kSample).text);
    // The length is given explicitly because the bytes contain NULs.
    WriteBytes(image, std::string("\x01\0\0\0\0\0\0\0", 8));
    // 301 characters, more than the 259 that fit in path, so the name is refused before any file
    // is looked for.
    const std::string tooLong = "/" + std::string(300, 'n');

    struct LoadCase {
        const char* name;
        std::function<uint32_t(TVHStringDict&)> load;
        uint32_t result;
    };
    const LoadCase cases[] = {
        {"text file", [&](TVHStringDict& d) { return d.LoadFromTXTFileA(good.c_str()); }, 3},
        {"text file, missing", [&](TVHStringDict& d) { return d.LoadFromTXTFileA(missing.c_str()); }, 0},
        {"text file, null name", [](TVHStringDict& d) { return d.LoadFromTXTFileA(nullptr); }, 0},
        {"text file, name too long", [&](TVHStringDict& d) { return d.LoadFromTXTFileA(tooLong.c_str()); }, 0},
        {"text in memory", [](TVHStringDict& d) { return d.LoadFromTXTBufferA(FileOf(kSample).text.c_str()); }, 3},
        {"text in memory, empty", [](TVHStringDict& d) { return d.LoadFromTXTBufferA(""); }, 0},
        {"text in memory, null", [](TVHStringDict& d) { return d.LoadFromTXTBufferA(nullptr); }, 0},
        {"reload of the file, mended",
         [&](TVHStringDict& d) {
             // Writes over the file whose path the dictionary remembers, so that Reload now finds
             // good data under the same name.
             WriteBytes(broken, FileOf(kSample).text);
             return d.Reload();
         },
         3},
        {"reload of a file now missing",
         [&](TVHStringDict& d) {
             std::filesystem::remove(broken);
             return d.Reload();
         },
         0},
        {"empty image", [&](TVHStringDict& d) { return d.LoadFromImageFileA(image.c_str()); }, 0},
        {"image, missing", [&](TVHStringDict& d) { return d.LoadFromImageFileA(missing.c_str()); }, 0},
        {"image, null name", [](TVHStringDict& d) { return d.LoadFromImageFileA(nullptr); }, 0},
        {"image, name too long", [&](TVHStringDict& d) { return d.LoadFromImageFileA(tooLong.c_str()); }, 0},
    };
    // The broken file is written anew for every case, because the two reload cases overwrite it or
    // delete it.
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(broken, kHeader + Record(kSample[0]) + Without(Record(kSample[1], 1), kChiEnd));
        TVHStringDict dict;
        ASSERT_EQ(dict.LoadFromTXTFileA(broken.c_str()), 0u);
        ASSERT_STRNE(dict.GetLoadErrorA(), "");
        // In most of these cases the load gives 0, and the message must be gone all the same: it
        // belongs to the latest load only.
        EXPECT_EQ(c.load(dict), c.result);
        EXPECT_STREQ(dict.GetLoadErrorA(), "");
    }

    // The case: a text whose only record lacks its first keyword
    // line, then the empty image, which loads.
    TVHStringDict dict;
    // This text is a marker and nothing else, so one record is counted and the search for its
    // English start line fails at once.
    ASSERT_EQ(dict.LoadFromTXTBufferA("\r\nzarvo_res_No."), 0u);
    ASSERT_STRNE(dict.GetLoadErrorA(), "");
    EXPECT_EQ(dict.LoadFromImageFileA(image.c_str()), 0u);
    // The image also gives 0, but it has loaded: there is a pool and no message. A result of 0
    // alone does not mean failure.
    EXPECT_NE(dict.pool, nullptr);
    EXPECT_STREQ(dict.GetLoadErrorA(), "");
}

TEST(DictPathResolution, AbsoluteAndBackslashNamesAreTakenUnchanged) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteBytes((dir.path() / "sub" / "dict.txt").string(), FileOf(kSample).text);
    CurrentDirectory cwd(dir.path());

    TVHStringDict dict;
    const std::string absolute = dir.File("sub") + (fs::path::preferred_separator == '\\' ? "\\" : "/") + "dict.txt";
    EXPECT_EQ(dict.LoadFromTXTFileA(absolute.c_str()), 3u);
    EXPECT_EQ(dict.path, absolute);

    // A relative name with a backslash stays relative.
    EXPECT_EQ(dict.LoadFromTXTFileA("sub\\dict.txt"), 3u);
    EXPECT_STREQ(dict.path, "sub\\dict.txt");
}

TEST(DictPathResolution, OtherNamesJoinTheCurrentDirectoryWithOneBackslash) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteBytes(dir.File("dict.txt"), FileOf(kSample).text);
    // One entry here against three in the other file, so the result shows which of the two was
    // opened.
    WriteBytes((dir.path() / "sub" / "dict.txt").string(), FileOf({kSample[1]}).text);
    CurrentDirectory cwd(dir.path());
    const std::string directory = CurrentDirectoryBackslashed();

    TVHStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTFileA("dict.txt"), 3u);
    EXPECT_EQ(dict.path, directory + "\\dict.txt");
    // A forward slash does not make a name a path.
    EXPECT_EQ(dict.LoadFromTXTFileA("sub/dict.txt"), 1u);
    EXPECT_EQ(dict.path, directory + "\\sub/dict.txt");
}

TEST(DictPathResolution, DriveRootKeepsOneBackslash) {
    TempDir dir;
    const fs::path root = dir.path().root_path();
    CurrentDirectory cwd(root);
    TVHStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTFileA("korvex-no-such-dictionary.txt"), 0u);
    // The current directory of a drive root already ends in a backslash, as in "C:\", and no
    // second one may be added. Where roots have no name, the expected path is just the backslash
    // and the file name. The path is stored although the file does not exist.
    EXPECT_EQ(dict.path, root.root_name().string() + "\\korvex-no-such-dictionary.txt");
}

// A resolved name of 259 characters fits `path` with its terminator; one
// more, or a null name, leaves the dictionary as it was.
TEST(DictPathResolution, NamesThatDoNotFitChangeNothing) {
    TempDir dir;
    CurrentDirectory cwd(dir.path());
    const size_t directoryLength = CurrentDirectoryBackslashed().size();
    ASSERT_LT(directoryLength + 2, 259u);

    TVHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBufferA(FileOf(kSample).text.c_str()), 3u);
    std::strcpy(dict.path, "before");
    char* const pool = dict.pool;

    // Directory, backslash and name come to exactly 259. With a directory of 20 characters the
    // name has 238: 20 + 1 + 238. The other name contains a backslash and is not joined to the
    // directory, so it has all 259 characters itself.
    const std::string bare(259 - directoryLength - 1, 'n');
    const std::string withBackslash = "x\\" + std::string(257, 'n');
    for (const std::string& name : {bare + "n", withBackslash + "n"}) {
        EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 0u);
        EXPECT_STREQ(dict.path, "before");
        EXPECT_EQ(dict.pool, pool);
        // A name that is too long is turned away before the size query, so even the data size is
        // still that of the earlier load. The missing files below do change it.
        EXPECT_EQ(dict.GetPoolDataSize(), FileOf(kSample).text.size());
        EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
    }
    EXPECT_EQ(dict.LoadFromTXTFileA(nullptr), 0u);
    EXPECT_STREQ(dict.path, "before");
    EXPECT_EQ(dict.pool, pool);

    // The longest names that fit are taken (the files do not exist).
    EXPECT_EQ(dict.LoadFromTXTFileA(bare.c_str()), 0u);
    EXPECT_EQ(std::strlen(dict.path), 259u);
    EXPECT_EQ(dict.GetPoolDataSize(), kFailed);
    EXPECT_EQ(dict.LoadFromTXTFileA(withBackslash.c_str()), 0u);
    EXPECT_EQ(dict.path, withBackslash);
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
}

// ---------------------------------------------------------------------------
// The loader against a literal reading of its algorithm: every search a plain
// substring search from where the algorithm says, ending at the first NUL of
// the pool as it is at that moment.

struct Reference {
    uint32_t result = 0;
    bool table = false;
    uint64_t markers = 0;
    uint32_t count = 0;
    std::vector<std::array<size_t, 6>> entries;  // offset and length of eng, chi, remark
    // 0 for none, otherwise 1 to 6 in the order the lines are searched for: odd for a missing
    // start line, even for a missing end line.
    int failure = 0;
    std::string pool;
};

size_t Find(const std::string& pool, const std::string& needle, size_t from) {
    // Searches end at the first NUL at or after `from`. Testing the first match is enough: no
    // needle contains a NUL, so if that match lies beyond it, so do all later ones.
    const size_t nul = pool.find('\0', from);
    const size_t at = pool.find(needle, from);
    if (at == std::string::npos || at + needle.size() > nul) return std::string::npos;
    return at;
}

Reference ReferenceLoad(const std::string& data) {
    Reference ref;
    ref.pool = data + std::string("\r\n\0", 3);
    // Steps over a whole marker, 15 bytes. Markers cannot overlap, since the CR they begin with
    // occurs nowhere else in them.
    for (size_t at = 0; (at = Find(ref.pool, kMarker, at)) != std::string::npos; at += 15) ++ref.markers;
    if (ref.markers == 0) return ref;
    ref.table = true;
    const std::string starts[3] = {kEngStart, kChiStart, kRemarkStart};
    const std::string ends[3] = {kEngEnd, kChiEnd, kRemarkEnd};
    size_t cursor = 0;
    for (;;) {
        const size_t marker = Find(ref.pool, kMarker, cursor);
        if (marker == std::string::npos) break;
        std::array<size_t, 6> entry{};
        size_t from = marker;
        for (int s = 0; s < 3; ++s) {
            // The search is not limited to the current record, which is how a section can come
            // from the next one.
            const size_t start = Find(ref.pool, starts[s], from);
            if (start == std::string::npos) {
                ref.failure = 2 * s + 1;
                break;
            }
            const size_t text = start + starts[s].size();
            const size_t end = Find(ref.pool, ends[s], start);
            if (end == std::string::npos) {
                ref.failure = 2 * s + 2;
                break;
            }
            // The subtraction is guarded because the values are unsigned: distances 0 and 1 would
            // otherwise wrap around to a huge length.
            const size_t length = end - text >= 2 ? end - text - 2 : 0;
            // The terminator is written during the scan and not afterwards, because it can change
            // what later searches see. For an empty text directly before its end line it replaces
            // the first byte of that line.
            ref.pool[text + length] = '\0';
            entry[2 * s] = text;
            entry[2 * s + 1] = length;
            from = end + ends[s].size();
        }
        if (ref.failure != 0) break;
        ref.entries.push_back(entry);
        // Continues one byte after the start of the remark end line. That is past any terminator
        // written for the remark, which would stop the search, but still before the line's closing
        // CR LF, which may serve as the start of the next marker.
        cursor = from - kRemarkEnd.size() + 1;
    }
    ref.count = static_cast<uint32_t>(ref.entries.size());
    ref.result = ref.failure == 0 ? ref.count : 0;
    return ref;
}

// Text made of the pieces that matter to the searches: keyword lines whole
// and cut short, line breaks, 'z', GBK characters and other bytes.
std::string RandomDictionaryText(std::mt19937& random, bool withNul) {
    // The first seven must remain the marker and the keyword lines, because the branch that cuts
    // pieces short picks from those only.
    const std::string pieces[] = {kMarker,     kEngStart,  kEngEnd,   kChiStart, kChiEnd, kRemarkStart,
                                  kRemarkEnd,  "\r\n",     "\r",      "\n",      "z",     "zarvo_res_",
                                  "00000001",  "\xb0z",    "\xd6\xd0", " ",       "A",     kEndBlock};
    const size_t pieceCount = sizeof(pieces) / sizeof(pieces[0]);
    std::string text;
    const int parts = std::uniform_int_distribution<int>(1, 60)(random);
    for (int i = 0; i < parts; ++i) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        // Half of the parts are whole pieces, a fifth are cut keyword lines, a fifth are complete
        // records and a tenth are single bytes. Without the complete records, hardly any text
        // would get as far as a second entry.
        if (kind < 5) {
            text += pieces[random() % pieceCount];
        } else if (kind < 7) {
            const std::string& piece = pieces[random() % 7];
            const size_t cut = random() % piece.size();
            text += random() % 2 ? piece.substr(0, cut) : piece.substr(cut);
        } else if (kind < 9) {
            text += Record({std::string(random() % 40, 'e'), std::string(random() % 20, 'c'), std::string(random() % 3, 'r')},
                           random() % 1000);
        } else {
            // Gives 1 to 255, never NUL, so that a text passed from memory is not cut short by
            // accident.
            text += static_cast<char>(1 + random() % 255);
        }
    }
    // Near misses where the loader expects a line: bytes changed, dropped
    // or doubled.
    const int edits = std::uniform_int_distribution<int>(0, 4)(random);
    // Deletions can empty the text, so this is checked before each edit, and callers have to
    // expect an empty result.
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const size_t at = random() % text.size();
        const char replacements[] = {'\r', '\n', 'z', '.', '_', 'x'};
        switch (random() % 3) {
            case 0: text[at] = replacements[random() % sizeof(replacements)]; break;
            case 1: text.erase(at, 1); break;
            default: text.insert(at, 1, text[at]); break;
        }
    }
    if (withNul && !text.empty()) text[random() % text.size()] = '\0';
    return text;
}

void ExpectMatchesReference(const TVHStringDict& dict, uint32_t result, const std::string& data) {
    const Reference ref = ReferenceLoad(data);
    ASSERT_EQ(result, ref.result);
    ASSERT_EQ(Check(dict), "");
    ASSERT_EQ(dict.entries != nullptr, ref.table);
    ASSERT_EQ(dict.entryCapacity, ref.table ? ref.markers : 0u);
    ASSERT_EQ(dict.count, ref.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& e = dict.entries[i];
        // The pointers are turned into offsets in the pool, so that both position and length can
        // be compared with the model.
        const std::array<size_t, 6> actual = {static_cast<size_t>(e.eng - dict.pool),    e.engLen,
                                              static_cast<size_t>(e.chi - dict.pool),    e.chiLen,
                                              static_cast<size_t>(e.remark - dict.pool), e.remarkLen};
        ASSERT_EQ(actual, ref.entries[i]) << "entry " << i;
    }
    // Compares the whole pool, including the added CR LF NUL, so a terminator that is missing or
    // misplaced is found even if the entries agree.
    ASSERT_EQ(std::string(dict.pool, ref.pool.size()), ref.pool);
    ASSERT_EQ(dict.GetLoadErrorA()[0] != '\0', ref.failure != 0);
    if (ref.failure != 0) {
        const std::string message = LoadError(dict);
        const char* const lines[6] = {"ENG", "ENG", "CHI", "CHI", "Remark00", "Remark00"};
        EXPECT_NE(message.find(std::string(" ") + lines[ref.failure - 1] + " "), std::string::npos) << message;
        // The number in the message is the index of the failed record, which equals the number of
        // records completed before it.
        EXPECT_NE(message.find("\xe7\xac\xac" + std::to_string(ref.count) + "\xe4\xb8\xaa"), std::string::npos)
            << message;
    }
}

TEST(DictTextLoadSearch, AgreesWithPlainSubstringSearchesFromMemory) {
    // A fixed seed makes the rounds the same on every run with the same standard library, so the
    // round number in a failure message is enough to find its text again.
    std::mt19937 random(20240506);
    for (int round = 0; round < 5000; ++round) {
        const std::string data = RandomDictionaryText(random, false);
        SCOPED_TRACE("round " + std::to_string(round));
        TVHStringDict dict;
        const uint32_t result = dict.LoadFromTXTBufferA(data.c_str());
        // The loader stops at an empty text before it makes a new pool, so there is nothing the
        // model could be compared with.
        if (data.empty()) {
            EXPECT_EQ(result, 0u);
            continue;
        }
        ExpectMatchesReference(dict, result, data);
        // A fatal check inside the helper returns from the helper only. Without this line the loop
        // would go on and report more rounds.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(DictTextLoadSearch, AgreesWithPlainSubstringSearchesFromFilesWithNul) {
    TempDir dir;
    const std::string name = dir.File("dict.txt");
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // A text with a NUL inside can only be tried through a file, since the load from memory
        // takes its length from the first NUL.
        const std::string data = RandomDictionaryText(random, true);
        if (data.empty()) continue;
        SCOPED_TRACE("round " + std::to_string(round));
        WriteBytes(name, data);
        TVHStringDict dict;
        const uint32_t result = dict.LoadFromTXTFileA(name.c_str());
        ExpectMatchesReference(dict, result, data);
        if (testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
