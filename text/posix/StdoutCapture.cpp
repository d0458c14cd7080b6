/*
 * Points descriptor 1 at an unnamed temporary file until Take or the destructor, whichever comes
 * first, and hands back what was written there. Restore does nothing once saved_ is negative, so
 * Take followed by the destructor puts the old stdout back only once.
 */
#include <korvex/text/StdoutCapture.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <unistd.h>

namespace korvex::text {

namespace {

// An unnamed file in the temporary directory ($TMPDIR or /tmp): nothing is
// left behind, whatever becomes of the process.
int OpenUnnamedTemporary() {
    std::error_code error;
    std::string name = std::filesystem::temp_directory_path(error).string();
    if (error) name = "/tmp";
    name += "/korvex-stdout-XXXXXX";
    const int fd = mkstemp(&name[0]);
    if (fd >= 0) unlink(name.c_str());
    return fd;
}

}  // namespace

StdoutCapture::StdoutCapture() {
    // Text buffered before the capture belongs to the old stdout; left unflushed, it would end up
    // in the file.
    std::cout.flush();
    std::fflush(stdout);
    file_ = OpenUnnamedTemporary();
    if (file_ < 0) return;
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0) return;
    if (dup2(file_, STDOUT_FILENO) < 0) {
        close(saved_);
        saved_ = -1;
        return;
    }
    active_ = true;
}

StdoutCapture::~StdoutCapture() {
    Restore();
    if (file_ >= 0) close(file_);
}

std::string StdoutCapture::Take() {
    Restore();
    std::string bytes;
    if (!active_) return bytes;
    char chunk[65536];
    for (off_t at = 0;;) {
        // pread takes its own offset, so it does not matter that writing left the file's position
        // at the end.
        const ssize_t got = pread(file_, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
        at += got;
    }
    return bytes;
}

void StdoutCapture::Restore() {
    if (saved_ < 0) return;
    // Flushed while descriptor 1 is still the file, so that buffered text counts as captured.
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    saved_ = -1;
}

}  // namespace korvex::text
