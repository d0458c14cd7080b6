// Saving the dictionary as text: the bytes written, the header's clock, the
// result of the three appends, and the round trip through the loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/Win32.h"
#include <korvex/stringdict/TVHStringDict.h>
#include "stringdict/TextWriter.h"
#include "tests/support/DictInvariants.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using korvex::dictcheck::EntryTexts;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;

// 25 bytes: three line breaks (6), the 17-byte marker and a closing line break (2). The literal 25
// and the total of 100 for an empty dictionary used below rest on this length.
const std::string kEndBlock = "\r\n\r\n\r\nzarvo_res_All_End\r\n";
// 50 bytes of fixed text up to and including the space after the version, 19 for date and time, 6
// for three line breaks. The length is constant because the date and time fields are zero-padded,
// so tests can cut a saved file at this offset.
constexpr size_t kHeaderBytes = 75;

// A record as the layout table gives it.
std::string Record(size_t number, const EntryTexts& e) {
    // The width in the format is a minimum, so larger numbers simply grow. Even a 64-bit size_t
    // has at most 20 digits, which fits with the terminator.
    char digits[24];
    std::snprintf(digits, sizeof(digits), "%08zu", number);
    return "\r\nzarvo_res_No." + std::string(digits) + "\r\nzarvo_res_ENG_Start\r\n" + e.eng +
           "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n" + e.chi +
           "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n" + e.remark + "\r\nzarvo_res_Remark00_End\r\n";
}

// Numbers follow the position in the vector, starting at zero. The result has neither header nor
// end block; Fill still loads it, so the loader needs neither of them.
std::string Body(const std::vector<EntryTexts>& entries) {
    std::string body;
    for (size_t i = 0; i < entries.size(); ++i) body += Record(i, entries[i]);
    return body;
}

// A dictionary holding `entries`, loaded from memory.
void Fill(TVHStringDict& dict, const std::vector<EntryTexts>& entries) {
    // The text is passed as a C string, so entries given here must not contain a zero byte. A
    // failed assertion returns from this helper only; the calling test carries on.
    ASSERT_EQ(dict.LoadFromTXTBufferA(Body(entries).c_str()), entries.size());
}

// "Tarvenholt ... Ver.0.19 YYYY-MM-DD hh:mm:ss" and three line breaks.
bool IsHeader(const std::string& bytes) {
    // Built once and reused. Because regex_match must cover the whole string, extra or missing
    // bytes fail too. Only the shape of the date is tested here, not whether it is a real one.
    static const std::regex pattern(
        "Tarvenholt TVHStringDict::SaveToTXTFileA Ver\\.0\\.19 "
        "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n\r\n\r\n");
    return std::regex_match(bytes, pattern);
}

// Calls the writer's own formatter, so tests can compare headers for a chosen time.
// HeaderShowsUtcPlusEight checks that formatter against literal strings.
std::string HeaderFor(const SYSTEMTIME& utc) {
    char header[1024];
    const size_t length = korvex::stringdict::FormatSaveHeader(utc, header, sizeof(header));
    return std::string(header, length);
}

// Covers empty texts, double-byte characters and line breaks inside a text. The texts add up to 21
// + 31 = 52 bytes, so Body gives 3 * 161 + 52 = 535 bytes and a complete save is 75 + 535 + 25 =
// 635.
const std::vector<EntryTexts> kSample = {
    {"", "", ""},
    // 保存(&S)
    {"&Save", "\xb1\xa3\xb4\xe6(&S)", "IDS_SAVE"},
    {"Two\r\nlines", "\xc1\xbd\xd0\xd0\r\n\xce\xc4\xd7\xd6", "\xb1\xb8\xd7\xa2 remark"},
};

TEST(DictTextSave, WritesHeaderRecordsAndEndBlockByteForByte) {
    TempDir dir;
    const std::string name = dir.File("saved.txt");
    TVHStringDict dict;
    Fill(dict, kSample);

    SYSTEMTIME before;
    SYSTEMTIME after;
    GetSystemTime(&before);
    const int32_t written = dict.SaveToTXTFileA(name.c_str());
    GetSystemTime(&after);

    // The first record spelled out from the layout table: 161 bytes.
    const std::string first =
        "\r\nzarvo_res_No.00000000\r\n"
        "zarvo_res_ENG_Start\r\n\r\nzarvo_res_ENG_End\r\n"
        "zarvo_res_CHI_Start\r\n\r\nzarvo_res_CHI_End\r\n"
        "zarvo_res_Remark00_Start\r\n\r\nzarvo_res_Remark00_End\r\n";
    // Pins the size of a record's fixed parts on a hand-written literal, independent of Record.
    // Other tests add their text lengths to this 161.
    ASSERT_EQ(first.size(), 161u);
    const std::string body = first + Record(1, kSample[1]) + Record(2, kSample[2]);

    const std::string file = ReadBytes(name);
    // Must stop the test on a mismatch: the substr calls below throw if the file is shorter than
    // their start offset.
    ASSERT_EQ(file.size(), kHeaderBytes + body.size() + kEndBlock.size());
    EXPECT_EQ(written, static_cast<int32_t>(file.size()));
    const std::string header = file.substr(0, kHeaderBytes);
    EXPECT_TRUE(IsHeader(header)) << header;
    // Fixed-width fields: the time written lies between the two readings.
    EXPECT_LE(HeaderFor(before), header);
    // Comparing as strings is enough: both headers share the same leading text, and the
    // zero-padded fields run from year down to second, so byte order is time order. Equality is
    // allowed since all three readings may fall in the same second.
    EXPECT_GE(HeaderFor(after), header);
    EXPECT_EQ(file.substr(kHeaderBytes, body.size()), body);
    EXPECT_EQ(file.substr(kHeaderBytes + body.size()), kEndBlock);

    // Saving changes nothing in the dictionary.
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
}

TEST(DictTextSave, ResultIsTheSumOfTheThreeWrites) {
    struct Case {
        const char* name;
        std::vector<EntryTexts> entries;
        int32_t result;
    };
    // Each result is 75 + 25 plus the records: nothing gives 100, one empty record gives 100 + 161
    // = 261, and texts of 2, 3 and 1 bytes raise that to 267.
    const std::vector<Case> cases = {
        {"EmptyDictionaryWritesHeaderAndEndBlockOnly", {}, 100},
        {"OneEntryWithEmptyTexts", {{"", "", ""}}, 261},
        {"TextsAddTheirLengths", {{"ab", "cde", "f"}}, 267},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string name = dir.File("saved.txt");
        TVHStringDict dict;
        // The empty case skips loading altogether, so it saves a dictionary that is freshly
        // constructed.
        if (!c.entries.empty()) Fill(dict, c.entries);
        EXPECT_EQ(dict.SaveToTXTFileA(name.c_str()), c.result);
        const std::string file = ReadBytes(name);
        EXPECT_EQ(file.size(), static_cast<size_t>(c.result));
        EXPECT_TRUE(IsHeader(file.substr(0, kHeaderBytes)));
        EXPECT_EQ(file.substr(kHeaderBytes), Body(c.entries) + kEndBlock);
    }
}

TEST(DictTextSave, NumbersRecordsFromZeroWithEightDigits) {
    std::vector<EntryTexts> entries;
    // Eleven entries, 'a' to 'k', are the fewest that reach number 10. Entry 9 is 'j' and entry 10
    // is 'k', which shows the carry into a second digit.
    for (char c = 'a'; c <= 'k'; ++c) entries.push_back({std::string(1, c), "", ""});
    TempDir dir;
    const std::string name = dir.File("saved.txt");
    TVHStringDict dict;
    Fill(dict, entries);
    ASSERT_GT(dict.SaveToTXTFileA(name.c_str()), 0);
    const std::string file = ReadBytes(name);
    EXPECT_NE(file.find("\r\nzarvo_res_No.00000000\r\nzarvo_res_ENG_Start\r\na\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nzarvo_res_No.00000009\r\nzarvo_res_ENG_Start\r\nj\r\n"), std::string::npos);
    EXPECT_NE(file.find("\r\nzarvo_res_No.00000010\r\nzarvo_res_ENG_Start\r\nk\r\n"), std::string::npos);
}

// Numbers past 99,999,999 need more digits; the writer counts them up in
// place and sizes the body for them. (A table that large does not fit a
// test, so the pieces are checked on their own.)
TEST(DictTextSave, RecordNumbersBeyondEightDigits) {
    // Each start is followed for three numbers to cross a carry: 9 to 10, 99999999 to 100000000
    // (nine digits), 999999999 to 1000000000 (ten digits). The last start ends exactly at the
    // largest 32-bit value.
    for (uint32_t first : {0u, 9u, 99999998u, 999999998u, 4294967293u}) {
        korvex::stringdict::RecordNumber number(first);
        // Counted in 64 bits: for the last start, first + 3 is 4294967296, which would wrap to 0
        // in 32 bits and leave the loop without a single pass.
        for (uint64_t value = first; value < uint64_t{first} + 3 && value <= 0xFFFFFFFFu; ++value) {
            char out[16] = {};
            const char* const end = number.PutTo(out);
            char expected[16];
            std::snprintf(expected, sizeof(expected), "%08llu", static_cast<unsigned long long>(value));
            // PutTo returns the position after the last digit, and that pointer alone sets the
            // length compared here, so a wrong end fails even when the digits are right.
            EXPECT_EQ(std::string(static_cast<const char*>(out), end), expected);
            number.Next();
        }
    }
    struct Case {
        uint64_t records;
        uint64_t extra;
    };
    // Counts the digits beyond eight over all numbers from 0 to records - 1. With 100000000
    // records the highest number is 99999999, so nothing is added. With 1000000001 there are
    // 900000000 nine-digit numbers with one extra byte each, and one ten-digit number with two.
    // The last total, 7489934590, needs 64 bits.
    for (const Case& c : {Case{0, 0}, Case{100000000, 0}, Case{100000001, 1}, Case{100000005, 5},
                          Case{1000000000, 900000000}, Case{1000000001, 900000002},
                          Case{4294967295u, 900000000 + 2 * (uint64_t{4294967295u} - 1000000000)}}) {
        EXPECT_EQ(korvex::stringdict::LongRecordNumberBytes(c.records), c.extra) << c.records << " records";
    }
}

// The header's clock: UTC plus eight hours, the date moving on past
// midnight through month and year ends and leap days.
TEST(DictTextSave, HeaderShowsUtcPlusEight) {
    struct Case {
        WORD year, month, day, hour, minute, second;
        const char* shown;
    };
    // For the first row, 20:30 plus eight hours is 28:30, so the clock shows 04:30 and the day,
    // month and year all move on.
    const Case cases[] = {
        {2023, 12, 31, 20, 30, 0, "2024-01-01 04:30:00"},   // year end
        {2024, 3, 5, 15, 59, 59, "2024-03-05 23:59:59"},    // the last second of the same day
        {2024, 3, 5, 16, 0, 0, "2024-03-06 00:00:00"},      // the first of the next
        {2024, 3, 5, 0, 0, 0, "2024-03-05 08:00:00"},
        {2024, 1, 31, 23, 59, 59, "2024-02-01 07:59:59"},   // 31-day month
        {2024, 4, 30, 16, 0, 0, "2024-05-01 00:00:00"},     // 30-day month
        {2024, 2, 28, 16, 0, 0, "2024-02-29 00:00:00"},     // leap year
        {2024, 2, 29, 16, 0, 0, "2024-03-01 00:00:00"},
        {2023, 2, 28, 16, 0, 0, "2023-03-01 00:00:00"},     // common year
        {2000, 2, 28, 16, 0, 0, "2000-02-29 00:00:00"},     // divisible by 400: leap
        {2100, 2, 28, 16, 0, 0, "2100-03-01 00:00:00"},     // by 100 only: common
        {999, 7, 9, 1, 2, 3, "0999-07-09 09:02:03"},        // the year is padded to four digits
    };
    for (const Case& c : cases) {
        SYSTEMTIME utc{};
        utc.wYear = c.year;
        utc.wMonth = c.month;
        utc.wDay = c.day;
        utc.wHour = c.hour;
        utc.wMinute = c.minute;
        utc.wSecond = c.second;
        // The largest millisecond value shows that the fraction is dropped: rounding up would turn
        // 23:59:59 into the next day.
        utc.wMilliseconds = 999;
        const std::string header = HeaderFor(utc);
        EXPECT_EQ(header, std::string("Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 ") + c.shown + "\r\n\r\n\r\n");
        EXPECT_EQ(header.size(), kHeaderBytes) << c.shown;
    }
}

TEST(DictTextSave, AppendsToAnExistingFile) {
    TempDir dir;
    const std::string name = dir.File("saved.txt");
    korvex::testsupport::WriteBytes(name, "earlier content");
    TVHStringDict first;
    Fill(first, {{"b", "2", ""}});
    TVHStringDict second;
    Fill(second, {{"a", "1", ""}});
    const int32_t one = first.SaveToTXTFileA(name.c_str());
    const int32_t two = second.SaveToTXTFileA(name.c_str());
    const std::string file = ReadBytes(name);
    // "earlier content" is 15 bytes. The first save adds 75 + 163 + 25 = 263, so the second header
    // starts at offset 278 and its record at 353.
    ASSERT_EQ(file.size(), 15u + one + two);
    EXPECT_EQ(file.substr(0, 15), "earlier content");
    EXPECT_EQ(file.substr(15 + kHeaderBytes, one - kHeaderBytes), Record(0, {"b", "2", ""}) + kEndBlock);
    EXPECT_EQ(file.substr(15 + one + kHeaderBytes), Record(0, {"a", "1", ""}) + kEndBlock);

    // Loading it gives the old records, then the new: out of key order.
    TVHStringDict both;
    // Both records carry number 00000000 and an end block and a second header lie between them. A
    // count of 2 shows that the loader neither merges equal numbers nor stops at the first end
    // block.
    EXPECT_EQ(both.LoadFromTXTFileA(name.c_str()), 2u);
    EXPECT_EQ(korvex::dictcheck::Entries(both), (std::vector<EntryTexts>{{"b", "2", ""}, {"a", "1", ""}}));
}

TEST(DictTextSave, FailuresOfTheNameAndTheWrites) {
    TempDir dir;
    TVHStringDict dict;
    Fill(dict, kSample);

    // A null name: nothing is allocated or written.
    const uint64_t allocations = korvex::testsupport::AllocationsSoFar();
    EXPECT_EQ(dict.SaveToTXTFileA(nullptr), 0);
    EXPECT_EQ(korvex::testsupport::AllocationsSoFar(), allocations);

    // A directory that does not exist: all three writes fail.
    const std::string nowhere = (dir.path() / "missing" / "saved.txt").string();
    // Each failed write counts as -1, which keeps this result distinct from the 0 returned for a
    // null name. The save does not create the directory either.
    EXPECT_EQ(dict.SaveToTXTFileA(nowhere.c_str()), -3);
    EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

TEST(DictTextSave, AFailedWriteCountsMinusOneAndTheOthersAreStillMade) {
    if (!korvex::filefaults::SeamAvailable()) GTEST_SKIP() << "this build has no file call seam";
    TVHStringDict dict;
    Fill(dict, kSample);
    const std::string body = Body(kSample);
    for (int failing = 1; failing <= 3; ++failing) {
        SCOPED_TRACE("write " + std::to_string(failing) + " fails");
        TempDir dir;
        const std::string name = dir.File("saved.txt");
        int32_t result;
        {
            // The failure is aimed at one of the three writes. The session lasts only for this
            // block, so the log must be examined inside it.
            korvex::filefaults::SeamSession seam(failing, {korvex::filefaults::Slot::kWriteFile, korvex::filefaults::Kind::kFail});
            result = dict.SaveToTXTFileA(name.c_str());
            const std::vector<korvex::filefaults::FileCall>& calls = seam.Calls();
            // The failing write is logged as well, so there are three calls whichever one fails.
            // The first call's bytes are not compared because they contain the current time.
            ASSERT_EQ(calls.size(), 3u);
            for (const korvex::filefaults::FileCall& call : calls) {
                EXPECT_TRUE(call.write);
                EXPECT_EQ(call.fileName, name);
                EXPECT_EQ(call.offset, -1);
            }
            EXPECT_EQ(calls[1].bytes, body);
            EXPECT_EQ(calls[2].bytes, kEndBlock);
        }
        // The time cannot be predicted, so the expected header is taken from the file and checked
        // for shape below. When the first write fails, these 75 bytes belong to the body instead,
        // and neither the loop nor the shape check uses them.
        const std::string header = kHeaderBytes <= ReadBytes(name).size() ? ReadBytes(name).substr(0, kHeaderBytes) : "";
        const std::string pieces[3] = {header, body, kEndBlock};
        int32_t expected = 0;
        std::string expectedFile;
        for (int i = 0; i < 3; ++i) {
            // With kSample the results are -1 + 535 + 25 = 559, 75 - 1 + 25 = 99 and 75 + 535 - 1
            // = 609. The file holds just the two pieces that succeeded, joined without a gap.
            if (i + 1 == failing) {
                expected -= 1;
            } else {
                expected += static_cast<int32_t>(i == 0 ? kHeaderBytes : pieces[i].size());
                expectedFile += pieces[i];
            }
        }
        EXPECT_EQ(result, expected);
        EXPECT_EQ(ReadBytes(name), expectedFile);
        if (failing != 1) {
            EXPECT_TRUE(IsHeader(header));
        }
    }
}

TEST(DictTextSave, AllocationFailureReachesTheCallerBeforeAnyWrite) {
    TempDir dir;
    const std::string name = dir.File("saved.txt");
    TVHStringDict dict;
    Fill(dict, kSample);
    bool threw = false;
    {
        // Set up after the name and the dictionary, which need memory themselves, and ended before
        // the assertions, so the fault covers the save alone.
        korvex::testsupport::AllocationFault fault(1);
        try {
            dict.SaveToTXTFileA(name.c_str());
        } catch (const std::bad_alloc&) {
            threw = true;
        }
    }
    EXPECT_TRUE(threw);
    // A missing file proves the order: the allocation comes before the header is written, so
    // running out of memory leaves no half-written save behind.
    EXPECT_FALSE(fs::exists(name));
    EXPECT_EQ(korvex::dictcheck::Entries(dict), kSample);
}

// The body is sized from the entries themselves: after a load that failed
// its size checks poolDataSize no longer covers them.
TEST(DictTextSave, BodyFitsWhateverPoolDataSizeSays) {
    TempDir dir;
    // The texts add up to 10001 bytes, so the body is 2 * 161 + 10001 = 10323 bytes. A buffer
    // sized from a poolDataSize of 0 would be far too small for it.
    const std::vector<EntryTexts> entries = {
        {std::string(5000, 'e'), std::string(3000, '\xb0'), std::string(2000, 'r')},
        {"x", "", ""},
    };
    const std::string body = Body(entries);
    TVHStringDict dict;
    Fill(dict, entries);

    // A missing file, then an empty text, then an oversized file.
    EXPECT_EQ(dict.LoadFromTXTFileA(dir.File("missing.txt").c_str()), 0u);
    EXPECT_EQ(dict.GetPoolDataSize(), 0xFFFFFFFFu);
    // Every pass saves after a different failed load. The expected body never changes, because a
    // failed load leaves the old entries in place while poolDataSize takes the value checked in
    // that step.
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step == 1) {
            EXPECT_EQ(dict.LoadFromTXTBufferA(""), 0u);
            EXPECT_EQ(dict.GetPoolDataSize(), 0u);
        } else if (step == 2) {
            const std::string big = dir.File("big.txt");
            korvex::testsupport::WriteBytes(big, "x");
            // Extends the one-byte file to the wanted size without the test having to build 200 MB
            // of content.
            fs::resize_file(big, 200000001);
            EXPECT_EQ(dict.LoadFromTXTFileA(big.c_str()), 0u);
            EXPECT_EQ(dict.GetPoolDataSize(), 200000001u);
        }
        const std::string name = dir.File("saved" + std::to_string(step) + ".txt");
        EXPECT_EQ(dict.SaveToTXTFileA(name.c_str()), static_cast<int32_t>(kHeaderBytes + body.size() + 25));
        EXPECT_EQ(ReadBytes(name).substr(kHeaderBytes), body + kEndBlock);
    }
}

TEST(DictTextSave, ANullTextOrAZeroLengthIsWrittenAsAnEmptyLine) {
    TempDir dir;
    const std::string name = dir.File("saved.txt");
    TVHStringDict dict;
    Fill(dict, {{"key", "chinese", "remark"}});
    // The two halves of the rule, one field each: a length without a text, and a text without a
    // length. Only "key" still counts, hence 161 + 3 bytes for the record.
    dict.entries[0].chi = nullptr;  // its length, 7, stays
    dict.entries[0].remarkLen = 0;  // its text stays
    EXPECT_EQ(dict.SaveToTXTFileA(name.c_str()), static_cast<int32_t>(kHeaderBytes + 161 + 3 + 25));
    EXPECT_EQ(ReadBytes(name).substr(kHeaderBytes), Record(0, {"key", "", ""}) + kEndBlock);
}

TEST(DictTextSave, SavedDictionaryLoadsBackEntryForEntry) {
    std::vector<EntryTexts> entries = kSample;
    // Texts that resemble the format. In GBK 'z' can be the second byte of a character, so the
    // middle text has two such bytes directly before a real "zarvo_res_", and the remark stops
    // just short of a record marker.
    entries.push_back({"Bytes \x80\xff", "\xb0z\xb0zzarvo_res_", "zarvo_res_No"});
    // Only the line break that the writer adds before an end marker may be removed on loading;
    // those belonging to the text must survive.
    entries.push_back({"Ends with CR LF\r\n", "\r\n", "\r\n\r\n"});
    // A few hundred more with random texts, kept in key order.
    std::mt19937 random(11);
    std::vector<std::string> keys;
    for (int i = 0; i < 300; ++i) {
        std::string key;
        // One to twenty characters from space to '~', the printable ASCII range. The fixed seed
        // makes the data the same on every run.
        for (int n = 1 + static_cast<int>(random() % 20); n > 0; --n) key += static_cast<char>(' ' + random() % 95);
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    // unique removes only neighbouring duplicates, so the sort has to come first.
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const std::string& key : keys) {
        std::string chi;
        for (int n = static_cast<int>(random() % 12); n > 0; --n) {
            // Lead bytes run from 0xB0 to 0xD7 and second bytes from 0xA1 to 0xFE, which are valid
            // GBK pairs. Zero pairs are possible, giving an empty text.
            chi += static_cast<char>(0xB0 + random() % 0x28);
            chi += static_cast<char>(0xA1 + random() % 0x5E);
        }
        // The '~' prefix puts these keys after the five fixed ones in byte order and keeps them
        // from matching any of those. About one entry in three gets a remark.
        entries.push_back({"~" + key, chi, random() % 3 ? "" : "remark " + key});
    }

    TempDir dir;
    const std::string name = dir.File("saved.txt");
    TVHStringDict original;
    Fill(original, entries);
    ASSERT_GT(original.SaveToTXTFileA(name.c_str()), 0);

    TVHStringDict loaded;
    EXPECT_EQ(loaded.LoadFromTXTFileA(name.c_str()), entries.size());
    EXPECT_EQ(korvex::dictcheck::CheckInvariants(loaded), "");
    EXPECT_EQ(korvex::dictcheck::Entries(loaded), entries);
    for (uint32_t i = 0; i < loaded.count; ++i) {
        EXPECT_EQ(loaded.entries[i].engLen, original.entries[i].engLen);
        EXPECT_EQ(loaded.entries[i].chiLen, original.entries[i].chiLen);
        EXPECT_EQ(loaded.entries[i].remarkLen, original.entries[i].remarkLen);
    }
    EXPECT_EQ(korvex::testsupport::GbkToUtf8(loaded.entries[1].chi), "\xe4\xbf\x9d\xe5\xad\x98(&S)");  // 保存(&S)

    // Saved again, the records come out the same.
    const std::string again = dir.File("again.txt");
    ASSERT_GT(loaded.SaveToTXTFileA(again.c_str()), 0);
    // The headers are left out because the two saves may fall in different seconds.
    EXPECT_EQ(ReadBytes(again).substr(kHeaderBytes), ReadBytes(name).substr(kHeaderBytes));
}

}  // namespace
