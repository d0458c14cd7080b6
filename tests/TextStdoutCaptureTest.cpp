#include <korvex/text/StdoutCapture.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using korvex::text::StdoutCapture;

void WriteDescriptor(const std::string& bytes) {
#ifdef _WIN32
    ASSERT_EQ(_write(1, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
#else
    ASSERT_EQ(write(1, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
#endif
}

// What standard output is, to tell that a capture gave it back. On Windows
// the handle's value may change (the descriptor's redirection closes the
// original); it must stay open, of its kind, and the descriptor's.
std::string StdoutIdentity() {
    std::fflush(stdout);
#ifdef _WIN32
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION file;
    const std::string index = GetFileInformationByHandle(handle, &file)
                                  ? std::to_string(file.dwVolumeSerialNumber) + ":" +
                                        std::to_string(file.nFileIndexHigh) + ":" + std::to_string(file.nFileIndexLow)
                                  : "-";
    DWORD flags = 0;
    return std::string(GetHandleInformation(handle, &flags) ? "open" : "closed") + "/type " +
           std::to_string(GetFileType(handle)) + "/file " + index + "/descriptor's " +
           (_get_osfhandle(1) == reinterpret_cast<intptr_t>(handle) ? "yes" : "no");
#else
    struct stat status;
    if (fstat(1, &status) != 0) return "closed";
    return std::to_string(status.st_dev) + "/" + std::to_string(status.st_ino);
#endif
}

TEST(StdoutCapture, TakesEveryWayOfWritingAsRawBytes) {
    std::string block(1 << 20, '\0');  // more than a pipe would hold
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + i / 251);
    const std::string before = StdoutIdentity();

    StdoutCapture capture;
    ASSERT_TRUE(capture.active());
    std::printf("printf %d\n", 1);
    std::fputs("fputs\r\n", stdout);
    std::cout << "cout \xB4\xF2\n" << std::flush;
    std::fwrite("nul\0byte", 1, 8, stdout);
    std::fflush(stdout);  // the descriptor and the handle bypass the stream's buffer
    WriteDescriptor("descriptor\n");
#ifdef _WIN32
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "handle\n", 7, &written, nullptr));
    // A handle made meanwhile may get the number of the one that the
    // redirection closed: the capture must not give that number back.
    const HANDLE meanwhile = CreateEventA(nullptr, FALSE, FALSE, nullptr);
#endif
    std::fwrite(block.data(), 1, block.size(), stdout);
    const std::string got = capture.Take();
#ifdef _WIN32
    EXPECT_EQ(StdoutIdentity(), before);
    CloseHandle(meanwhile);
#endif

    std::string expected = std::string("printf 1\nfputs\r\ncout \xB4\xF2\nnul\0byte", 32) + "descriptor\n";
#ifdef _WIN32
    expected += "handle\n";
#endif
    expected += block;
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(capture.Take() == expected);  // again, the same
    EXPECT_EQ(StdoutIdentity(), before);
}

TEST(StdoutCapture, NestsAndGivesStdoutBack) {
    const std::string before = StdoutIdentity();
    StdoutCapture outer;
    ASSERT_TRUE(outer.active());
    std::printf("outer 1\n");
    {
        StdoutCapture inner;
        ASSERT_TRUE(inner.active());
        std::printf("inner\n");
        EXPECT_EQ(inner.Take(), "inner\n");
        std::printf("outer 2\n");  // after Take(), to the outer one
    }
    {
        StdoutCapture dropped;  // ended by its destructor alone
        std::printf("dropped\n");
    }
    std::printf("outer 3\n");
    EXPECT_EQ(outer.Take(), "outer 1\nouter 2\nouter 3\n");
    EXPECT_EQ(StdoutIdentity(), before);
}

TEST(StdoutCapture, EmptyWhenNothingIsWritten) {
    StdoutCapture capture;
    ASSERT_TRUE(capture.active());
    EXPECT_EQ(capture.Take(), "");
}

}  // namespace
