/*
 * Checks how exchange text is validated and how files are read and written. CheckTextBytes gets
 * byte strings directly: well-formed UTF-8 at the limits of its lengths, then bad input whose line
 * and byte the error must name. InputText and OutputFile then work on files in a temporary folder,
 * first on plain cases and then with a chosen file-system call made to fail. Failures must arrive
 * as ExchangeError, with the path at the front of the message.
 */
#include "ExchangeFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/support/FailingFileSystem.h"
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"

namespace {

using korvex::exchangetest::ExpectExchangeError;
using korvex::tvhdict::CheckTextBytes;

TEST(ExchangeFiles, AcceptsWellFormedUtf8) {
    const std::string texts[] = {
        "",
        "plain ASCII, longer than one eight-byte step\r\n",
        "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",  // 2 and 3 bytes at their limits
        "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF 😀",                                      // 4 bytes at their limits
        "中文 at the end: 打开",
    };
    for (const std::string& text : texts) EXPECT_NO_THROW(CheckTextBytes("f", text)) << testing::PrintToString(text);
}

TEST(ExchangeFiles, NamesTheLineOfTheFirstBadByte) {
    // Lines count from 1 by the LFs before the bad byte, so "a\nb\n\x80" gives 3. A broken
    // sequence is named by its lead byte, not by the byte that breaks it: E6 89 followed by 'z' is
    // reported as 0xE6.
    const struct {
        // A std::string with an explicit length keeps the NUL at the end of the last two cases: 8
        // + 1 + 8 + 1 bytes make the 18 given.
        std::string text;
        unsigned line;
        const char* words;
    } cases[] = {
        {"ok\n\xC0\x80", 2, "byte 0xC0"},               // overlong
        {"ok\n\xE0\x9F\xBF", 2, "byte 0xE0"},           // overlong
        {"ok\n\xF0\x8F\xBF\xBF", 2, "byte 0xF0"},       // overlong
        {"\xED\xA0\x80", 1, "byte 0xED"},               // a surrogate
        {"\xF4\x90\x80\x80", 1, "byte 0xF4"},           // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 1, "byte 0xF5"},
        {"a\nb\n\x80", 3, "byte 0x80"},                 // a continuation byte alone
        {"a\n\xE6\x89", 2, "byte 0xE6"},                // cut short at the end
        {"a\n\xE6\x89z", 2, "byte 0xE6"},
        {"eight by\ntes then\n\xFF", 3, "byte 0xFF"},
        {std::string("12345678\n12345678\0", 18), 2, "NUL byte"},
        {std::string("\xE6\x89\x93\0", 4), 1, "NUL byte"},
    };
    for (const auto& c : cases) {
        ExpectExchangeError([&] { CheckTextBytes("f", c.text); }, "f", c.line, c.words);
    }
}

TEST(ExchangeFiles, ReadsFilesDevicesAndEmptyFiles) {
    korvex::testsupport::TempDir dir;
    korvex::testsupport::WriteBytes(dir.File("bom"), "\xEF\xBB\xBFtext");
    const korvex::tvhdict::InputText withMark(dir.File("bom"));
    EXPECT_EQ(withMark.bytes(), "text");
    EXPECT_TRUE(withMark.hadByteOrderMark());

    korvex::testsupport::WriteBytes(dir.File("empty"), "");
    const korvex::tvhdict::InputText empty(dir.File("empty"));
    EXPECT_EQ(empty.bytes(), "");
    EXPECT_FALSE(empty.hadByteOrderMark());

#ifdef _WIN32
    const korvex::tvhdict::InputText pipe("NUL");  // a device: through the C stream
#else
    const korvex::tvhdict::InputText pipe("/dev/null");  // a device: through the C stream
#endif
    EXPECT_EQ(pipe.bytes(), "");

    ExpectExchangeError([&] { korvex::tvhdict::InputText folder(dir.Folder()); }, dir.Folder(), 0,
                        "cannot read: Is a directory");
}

// Files are read and written through the file seam: each failing open,
// read or write there becomes the file's message, and a write that failed
// leaves no file behind.
TEST(ExchangeFiles, SeamFailuresNameTheFileAndLeaveNoPartialFile) {
    korvex::testsupport::TempDir dir;
    const std::string input = dir.File("in.po");
    korvex::testsupport::WriteBytes(input, "msgid \"\"\n");
    const std::string output = dir.File("out.po");
    const std::string big(3u << 20, 'x');  // more than the buffer: written at once, then the tail

    const struct {
        korvex::Step step;
        bool write;
        int calls;  // of that step in one run
    } cases[] = {
        {korvex::Step::kOpen, false, 1},
        {korvex::Step::kRead, false, 2},  // the bytes, then the end
        {korvex::Step::kCreate, true, 1},
        {korvex::Step::kWrite, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(korvex::StepVerb(c.step));
        const int failed = korvex::testsupport::ForEachFailingCall(c.step, [&](int call, korvex::testsupport::FailingFileSystem& files) {
            SCOPED_TRACE(call);
            std::string message;
            std::string read;
            try {
                if (c.write) {
                    korvex::tvhdict::OutputFile file(output);
                    file.Write(big);
                    file.Write("tail");
                    // Close stands inside the try, so that an error raised while the buffered tail
                    // goes out is caught like one from Write.
                    file.Close();
                } else {
                    // The text is copied within this statement because the InputText is a
                    // temporary that is gone after it.
                    read = std::string(korvex::tvhdict::InputText(input).bytes());
                }
            } catch (const korvex::tvhdict::ExchangeError& error) {
                message = error.what();
            }
            // A message must appear exactly when the planned failure happened, so both a swallowed
            // failure and an error without a cause are caught here.
            ASSERT_EQ(!message.empty(), files.fired()) << message;
            const std::string path = c.write ? output : input;
            if (files.fired()) {
                EXPECT_EQ(message.rfind(path + (c.write ? ": cannot write: " : ": cannot read: "), 0), 0u) << message;
                if (c.write) {
                    EXPECT_FALSE(korvex::testsupport::FileExists(output));
                }
            } else if (c.write) {
                // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both texts of over 3 MB
                // on a mismatch.
                EXPECT_TRUE(korvex::testsupport::ReadBytes(output) == big + "tail");
            } else {
                EXPECT_EQ(read, "msgid \"\"\n");
            }
        });
        EXPECT_EQ(failed, c.calls);
    }
}

}  // namespace
