/*
 * Runs command 8112 on small files in temporary directories and compares its printed text, its
 * callback and the bytes on disk with what each case expects. Most of the checks come from one
 * table, whose cases go through RunCommand. That helper clears the shared callback record,
 * captures standard output around the call and hands back the text. The expected output is the
 * help followed by a single outcome text, so an extra message fails a case just as a missing one
 * does. Further tests cover a null callback, backslash paths, a short read, failing allocations,
 * the hex parser and the GBK texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <korvex/command/Command8112.h>
#include <korvex/command/Texts8112.h>
#include "platform/Win32.h"
#include "tests/support/FailingAllocator.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using korvex::testsupport::GbkToUtf8;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::StdoutCapture;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

// The first part is wrapped in std::string because two C strings cannot be joined with +; the
// other two are then appended to it.
const std::string kHelp = std::string(korvex::command::texts8112::kHelpLine1) + korvex::command::texts8112::kHelpLine2 + korvex::command::texts8112::kHelpLine3;

// One value for each text that can follow the help. OutcomeText must gain a case whenever a value
// is added here, or the new value would be expected to print nothing.
enum class Outcome { Success, SourceRange, NewRange, NewLarger, ReadFailed, WriteFailed, OutOfMemory };

std::string OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::Success: return korvex::command::texts8112::kSuccess;
        case Outcome::SourceRange: return korvex::command::texts8112::kFatalSourceRange;
        case Outcome::NewRange: return korvex::command::texts8112::kFatalNewRange;
        case Outcome::NewLarger: return korvex::command::texts8112::kFatalNewLarger;
        case Outcome::ReadFailed: return korvex::command::texts8112::kFatalReadFailed;
        case Outcome::WriteFailed: return korvex::command::texts8112::kFatalWriteFailed;
        case Outcome::OutOfMemory: return korvex::command::texts8112::kFatalOutOfMemory;
    }
    return {};
}

// What the callback saw. The two arguments are those of the latest call, so they mean something
// only together with the count.
struct Notifications {
    int calls = 0;
    int first = 0;
    int second = 0;
};
// The callback takes just two integers and no context pointer, so its record has to be global. It
// must be cleared before each run of the command, or counts from an earlier case would leak into
// the next.
Notifications gNotified;

// The calling convention is part of the function's type: on 32-bit Windows the callee removes the
// arguments from the stack, so WINAPI must stay for the pointer to fit the command's parameter.
int WINAPI RecordNotify(int first, int second) {
    ++gNotified.calls;
    gNotified.first = first;
    gNotified.second = second;
    return 0;
}

// Runs the command and returns what it printed.
std::string RunCommand(const std::string& source, const std::string& a, const std::string& b, const std::string& newData,
                const std::string& c, const std::string& d, bool withNotify = true) {
    gNotified = Notifications{};
    // Capturing has to begin before the call and end with Take() after it, so that the returned
    // text holds the help as well as the outcome.
    StdoutCapture capture;
    korvex_function_8112_win32_A(source.c_str(), a.c_str(), b.c_str(), newData.c_str(), c.c_str(), d.c_str(),
                                 withNotify ? RecordNotify : nullptr);
    return capture.Take();
}

bool OwnerWritable(const std::string& path) {
    return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

void MakeReadOnly(const std::string& path) {
    // The remove option clears just these three bits and keeps the rest of the mode, so the tests
    // can still read the file back afterwards.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
}

// 32 bytes (F = 0x20) and 16 bytes (G = 0x10).
const std::string kSource = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef";
// No byte occurs twice within either text, and the two have no byte in common. A copy from or to a
// wrong offset therefore always shows in the comparison.
const std::string kNewData = "0123456789!@#$%^";

// How a file of a case exists before the call.
enum class Kind { Bytes, Missing, Directory };

// One call of the command and its expected result. The fields a and b are the offset and size in
// the source, c and d those in the new data file, all as the hexadecimal text the command
// receives.
struct CommandCase {
    const char* name;
    Kind sourceKind;
    Kind newKind;
    const char* a;
    const char* b;
    const char* c;
    const char* d;
    Outcome outcome;
    // Source bytes afterwards; nullopt: unchanged (or still missing).
    std::optional<std::string> sourceAfter;
};

// Overwrites bytes without changing the length, as long as they fit behind the offset.
// Splice(kSource, 0x18, "01234567") replaces the last eight bytes, "YZabcdef". The text is taken
// by value, so the constant passed in stays as it was.
std::string Splice(std::string text, size_t at, const std::string& bytes) {
    return text.replace(at, bytes.size(), bytes);
}

// Sizes are hexadecimal: 18 + 8 = 20 just reaches the end of the 32-byte source, while 19 + 8 = 21
// is one too many. With size 0 the length is what remains of the new data file, so 10 bytes
// hexadecimal do not fit a source range of f. The table must stay below kSource and kNewData,
// because its strings are built from them during static initialization, which follows the order of
// definition.
const CommandCase kCases[] = {
    // Check 1: A + B against F.
    {"RangeEndingAtSourceEndPasses", Kind::Bytes, Kind::Bytes, "18", "8", "0", "8", Outcome::Success,
     Splice(kSource, 0x18, "01234567")},
    {"RangeOneBytePastSourceEndFails", Kind::Bytes, Kind::Bytes, "19", "8", "0", "8", Outcome::SourceRange,
     std::nullopt},
    {"SourceCheckComesFirst", Kind::Bytes, Kind::Bytes, "1F", "2", "11", "0", Outcome::SourceRange, std::nullopt},
    // D = 0: from C to the end of the new data file.
    {"WholeNewFileWhenOffsetAndSizeAreZero", Kind::Bytes, Kind::Bytes, "4", "10", "0", "0", Outcome::Success,
     Splice(kSource, 4, kNewData)},
    {"WholeNewFileLongerThanSourceRangeFails", Kind::Bytes, Kind::Bytes, "4", "f", "0", "0", Outcome::NewLarger,
     std::nullopt},
    {"NewOffsetPastNewFileEndIsNegativeLength", Kind::Bytes, Kind::Bytes, "0", "20", "11", "0", Outcome::NewLarger,
     std::nullopt},
    // Check 2: C + D against G.
    {"NewRangeEndingAtNewFileEndPasses", Kind::Bytes, Kind::Bytes, "0", "8", "8", "8", Outcome::Success,
     Splice(kSource, 0, "89!@#$%^")},
    {"NewRangeOneBytePastNewFileEndFails", Kind::Bytes, Kind::Bytes, "0", "8", "9", "8", Outcome::NewRange,
     std::nullopt},
    {"NewRangeCheckComesBeforeLengthCheck", Kind::Bytes, Kind::Bytes, "0", "8", "9", "20", Outcome::NewRange,
     std::nullopt},
    {"NewRangeSumDoesNotWrap", Kind::Bytes, Kind::Bytes, "0", "8", "FFFFFFFF", "2", Outcome::NewRange, std::nullopt},
    // Check 3 with D given.
    {"NewLengthAboveSourceLengthFails", Kind::Bytes, Kind::Bytes, "0", "3", "0", "4", Outcome::NewLarger,
     std::nullopt},
    // N = 0: nothing written, yet success, callback and attribute reset.
    {"ZeroLengthWhenNewOffsetIsNewFileEnd", Kind::Bytes, Kind::Bytes, "0", "0", "10", "0", Outcome::Success,
     std::nullopt},
    {"ShorterNewDataReplacesOnlyItsLength", Kind::Bytes, Kind::Bytes, "2", "a", "0", "3", Outcome::Success,
     Splice(kSource, 2, "012")},
    // Parsing reaches the checks as it is.
    {"HexPrefixGivesZero", Kind::Bytes, Kind::Bytes, "0x10", "4", "0", "4", Outcome::Success,
     Splice(kSource, 0, "0123")},
    {"NinthDigitIsIgnored", Kind::Bytes, Kind::Bytes, "000000010", "4", "0", "4", Outcome::Success,
     Splice(kSource, 1, "0123")},
    {"UpperAndLowerCaseDigits", Kind::Bytes, Kind::Bytes, "1A", "6", "a", "6", Outcome::Success,
     Splice(kSource, 0x1A, "!@#$%^")},
    {"BlankBeforeDigitsGivesZero", Kind::Bytes, Kind::Bytes, " 5", "2", "", "2", Outcome::Success,
     Splice(kSource, 0, "01")},
    // A source that cannot be opened has F = 0xFFFFFFFF.
    {"MissingSourceIsCreated", Kind::Missing, Kind::Bytes, "10", "4", "0", "4", Outcome::Success,
     std::string(16, '\0') + "0123"},
    {"MissingSourceRangePastFailureValueFails", Kind::Missing, Kind::Bytes, "FFFFFFFF", "1", "0", "1",
     Outcome::SourceRange, std::nullopt},
    {"SourceDirectoryCannotBeWritten", Kind::Directory, Kind::Bytes, "0", "4", "0", "4", Outcome::WriteFailed,
     std::nullopt},
    // A new data file that cannot be opened has G = 0xFFFFFFFF: the checks
    // pass but its read fails.
    {"MissingNewDataCannotBeRead", Kind::Bytes, Kind::Missing, "0", "4", "0", "4", Outcome::ReadFailed, std::nullopt},
    {"NewDataDirectoryCannotBeRead", Kind::Bytes, Kind::Directory, "0", "4", "0", "4", Outcome::ReadFailed,
     std::nullopt},
    {"MissingNewDataWithZeroLengthStillFailsItsRead", Kind::Bytes, Kind::Missing, "0", "0", "FFFFFFFF", "0",
     Outcome::ReadFailed, std::nullopt},
};

// Kind::Missing matches neither condition, so nothing is created and the path stays free.
void Create(const std::string& path, Kind kind, const std::string& bytes) {
    if (kind == Kind::Bytes) WriteBytes(path, bytes);
    if (kind == Kind::Directory) fs::create_directory(path);
}

TEST(Command8112, EachCasePrintsOneOutcomeAndChangesOnlyTheRange) {
    for (const CommandCase& param : kCases) {
        SCOPED_TRACE(param.name);
        // A new directory for each case keeps a file written by one case from turning up as the
        // missing file of another.
        TempDir dir;
        const std::string source = dir.File("source.bin");
        const std::string newData = dir.File("new.bin");
        Create(source, param.sourceKind, kSource);
        Create(newData, param.newKind, kNewData);
        // A read-only source shows whether the attribute reset happened.
        if (param.sourceKind == Kind::Bytes) MakeReadOnly(source);

        const std::string output = RunCommand(source, param.a, param.b, newData, param.c, param.d);

        // The whole output is compared, so the order (help first) and the absence of a second
        // outcome are checked as well.
        EXPECT_EQ(output, kHelp + OutcomeText(param.outcome));
        const bool success = param.outcome == Outcome::Success;
        // The callback belongs to success alone: exactly one call then, and none after a failure.
        EXPECT_EQ(gNotified.calls, success ? 1 : 0);
        if (success) {
            EXPECT_EQ(gNotified.first, 1);
            EXPECT_EQ(gNotified.second, 1);
        }

        // Directories are handled first because their cases also carry nullopt, and there are no
        // file bytes to compare.
        if (param.sourceKind == Kind::Directory) {
            EXPECT_TRUE(fs::is_directory(source));
        } else if (param.sourceAfter) {
            EXPECT_EQ(ReadBytes(source), *param.sourceAfter);
        } else if (param.sourceKind == Kind::Bytes) {
            EXPECT_EQ(ReadBytes(source), kSource);
        } else {
            // Reached by a missing source whose case expects no bytes: a refused call must not
            // leave a newly created file behind.
            EXPECT_FALSE(korvex::testsupport::FileExists(source));
        }
        if (param.sourceKind == Kind::Bytes) {
            // The source began read-only. Success must have made it writable, even when zero bytes
            // were written, and a failure must have left the attribute alone.
            EXPECT_EQ(OwnerWritable(source), success);
        }
        if (param.newKind == Kind::Bytes) {
            EXPECT_EQ(ReadBytes(newData), kNewData);
        }
    }
}

TEST(Command8112, NullNotifyIsNotCalledButSuccessIsPrinted) {
    TempDir dir;
    const std::string source = dir.File("source.bin");
    const std::string newData = dir.File("new.bin");
    WriteBytes(source, kSource);
    WriteBytes(newData, kNewData);

    const std::string output = RunCommand(source, "18", "8", newData, "0", "8", /*withNotify=*/false);

    // Without a callback the file is still changed and the success text still ends the output.
    EXPECT_EQ(output, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(gNotified.calls, 0);
    EXPECT_EQ(ReadBytes(source), Splice(kSource, 0x18, "01234567"));
}

TEST(Command8112, BackslashPathsReachTheFiles) {
    TempDir dir;
    fs::create_directory(dir.path() / "sub");
    WriteBytes(dir.File("sub/source.bin"), kSource);
    WriteBytes(dir.File("sub/new.bin"), kNewData);
    // The base mixes the directory's own separators with backslashes, while the files themselves
    // were created through ordinary paths. The command has to arrive at the same files.
    const std::string base = dir.path().string() + "\\sub\\";

    // Offset e with size 0 takes bytes 14 and 15 of the new data, "%^", and they replace the two
    // source bytes at offset 1.
    const std::string output = RunCommand(base + "source.bin", "1", "2", base + "new.bin", "e", "0");

    EXPECT_EQ(output, kHelp + korvex::command::texts8112::kSuccess);
    EXPECT_EQ(ReadBytes(dir.File("sub/source.bin")), Splice(kSource, 1, "%^"));
}

#ifndef _WIN32
// A file whose reported size is larger than what it delivers: the read comes
// back short, and nothing of the unfilled buffer may reach the source.
TEST(Command8112, ShortReadWritesNothing) {
    const std::string shortFile = "/sys/kernel/mm/transparent_hugepage/enabled";
    std::error_code error;
    // The overload with an error code does not throw, so a system without this file skips the test
    // instead of failing it.
    const uintmax_t reported = fs::file_size(shortFile, error);
    if (error || reported == 0 || reported > 0x10000) GTEST_SKIP() << "no sysfs file to read short from";
    const std::string content = ReadBytes(shortFile);
    // The test needs a real gap between the reported size and the delivered bytes; without one the
    // read would succeed.
    if (content.size() >= reported) GTEST_SKIP() << shortFile << " delivers all it reports";

    TempDir dir;
    const std::string source = dir.File("source.bin");
    // The source is as long as the reported size, so 0 + size equals its length and the range
    // checks pass. Only then does the command get as far as the read.
    const std::string before(static_cast<size_t>(reported), 'S');
    WriteBytes(source, before);
    MakeReadOnly(source);

    char size[16];
    // The command reads its numbers as hexadecimal, hence %X.
    std::snprintf(size, sizeof size, "%X", static_cast<unsigned>(reported));
    const std::string output = RunCommand(source, "0", size, shortFile, "0", "0");

    EXPECT_EQ(output, kHelp + korvex::command::texts8112::kFatalReadFailed);
    EXPECT_EQ(gNotified.calls, 0);
    EXPECT_EQ(ReadBytes(source), before);
    EXPECT_FALSE(OwnerWritable(source));
}
#endif

// Fails each allocation of the call in turn. Whichever fails, no exception
// leaves the command, it prints the help and exactly one outcome, and the
// source is either left alone or correctly written. Failing the working
// buffer gives the out-of-memory text with nothing written.
TEST(Command8112, EveryAllocationFailureIsReported) {
    TempDir dir;
    // Names this long do not fit the internal buffer of a std::string, so copies of the paths
    // allocate and become points where a failure can be injected.
    const std::string source = dir.File("a-source-file-name-longer-than-small-strings.bin");
    const std::string newData = dir.File("a-new-data-file-name-longer-than-small-strings.bin");
    const std::string written = Splice(kSource, 4, "0123456789");

    bool sawOutOfMemory = false;
    for (uint64_t k = 1; k < 1000; ++k) {
        // Both files are written anew in each round, because an earlier round may have changed the
        // source and the next comparison starts from kSource.
        WriteBytes(source, kSource);
        WriteBytes(newData, kNewData);
        gNotified = Notifications{};
        // The capture is set up before the fault is armed, so its own allocations are not counted.
        StdoutCapture capture;
        bool fired = false;
        {
            // The inner scope ends the fault before Take() and the assertions run, since these
            // allocate too.
            korvex::testsupport::AllocationFault fault(k);
            korvex_function_8112_win32_A(source.c_str(), "4", "a", newData.c_str(), "0", "a", RecordNotify);
            fired = fault.Fired();
        }
        const std::string output = capture.Take();
        // If the fault did not fire, the call made fewer than k allocations. Each of them has then
        // failed once in an earlier round, and this undisturbed run must simply succeed.
        if (!fired) {
            EXPECT_EQ(output, kHelp + korvex::command::texts8112::kSuccess) << "no fault";
            EXPECT_EQ(ReadBytes(source), written);
            break;
        }
        SCOPED_TRACE("failing allocation " + std::to_string(k));
        // This must stop the test when the help is incomplete, because the substr below needs at
        // least that many characters.
        ASSERT_EQ(output.compare(0, kHelp.size(), kHelp), 0);
        const std::string outcome = output.substr(kHelp.size());
        // A failed allocation may be absorbed without harm to the result. The command must then
        // have done all its work, callback included.
        if (outcome == korvex::command::texts8112::kSuccess) {
            EXPECT_EQ(ReadBytes(source), written);
            EXPECT_EQ(gNotified.calls, 1);
            continue;
        }
        EXPECT_TRUE(outcome == korvex::command::texts8112::kFatalOutOfMemory || outcome == korvex::command::texts8112::kFatalReadFailed ||
                    outcome == korvex::command::texts8112::kFatalWriteFailed)
            << GbkToUtf8(outcome);
        EXPECT_EQ(gNotified.calls, 0);
        // After a write failure the source bytes are not compared. With the other two outcomes
        // nothing may have been written yet.
        if (outcome != korvex::command::texts8112::kFatalWriteFailed) {
            EXPECT_EQ(ReadBytes(source), kSource);
        }
        if (outcome == korvex::command::texts8112::kFatalOutOfMemory) sawOutOfMemory = true;
    }
    // Without this check the loop could pass even if no round had ever produced the out-of-memory
    // text.
    EXPECT_TRUE(sawOutOfMemory);
}

// Parsing keeps the digits before the first character that is not one: 12g4 gives 0x12, and 0x1F
// gives 0 because x follows the first 0. The characters ':', '@' and 'G' are direct neighbours of
// the digit ranges in ASCII, so they catch a range test that is off by one.
TEST(ParseHexDword, ReadsUpToEightDigits) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"", 0},
        {"0", 0},
        {"7f", 0x7F},
        {"7F", 0x7F},
        {"DeadBeef", 0xDEADBEEF},
        {"ffffffff", 0xFFFFFFFF},
        {"100000000", 0x10000000},  // the ninth digit is never looked at
        {"123456789abc", 0x12345678},
        {"0x1F", 0},
        {" 1", 0},
        {"-1", 0},
        {"+1", 0},
        {"12g4", 0x12},
        {"9:", 9},
        {"aG", 0xA},
        {"@", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHexDword(c.text), c.value) << '"' << c.text << '"';
}

// Each stored text, decoded as GBK, is exactly the text the command is meant
// to show.
TEST(Command8112, TextsAreTheirGbkCharacters) {
    // The right-hand column is UTF-8 text, so this source file has to be saved and compiled as
    // UTF-8.
    const struct {
        const char* gbk;
        const char* utf8;
    } texts[] = {
        {korvex::command::texts8112::kHelpLine1, "case 8112:// 通用二进制数据修改（等于是dravik中ctrl+b的功能）。\r\n"},
        {korvex::command::texts8112::kHelpLine2,
         "命令行：brennvart.exe 8112 <来源文件路径> <起始偏移> <数据大小> <新数据文件路径> <起始偏移> <数据大小>\r\n"},
        {korvex::command::texts8112::kHelpLine3, "特别注意：新数据会直接覆盖到来源文件中！！！请自行备份原始文件！！！\r\n"},
        {korvex::command::texts8112::kFatalSourceRange, "致命错误：来源数据 起始偏移 + 大小 比 文件大小还大！入参有误了吧！！！\r\n"},
        {korvex::command::texts8112::kFatalNewRange, "致命错误：新数据 起始偏移 + 大小 比 文件大小还大！入参有误了吧！！！\r\n"},
        {korvex::command::texts8112::kFatalNewLarger, "致命错误：新数据 大小 比 原始的大！入参有误了吧！！！\r\n"},
        {korvex::command::texts8112::kFatalWriteFailed, "致命错误：写入来源文件失败！\r\n"},
        {korvex::command::texts8112::kFatalReadFailed, "致命错误：读取新数据失败！\r\n"},
        {korvex::command::texts8112::kFatalOutOfMemory, "致命错误：内存不足！\r\n"},
        {korvex::command::texts8112::kSuccess, "\r\nok!!!\r\n\r\n"},
    };
    for (const auto& text : texts) EXPECT_EQ(GbkToUtf8(text.gbk), text.utf8);
}

}  // namespace
