/*
 * Writes bytes straight to descriptor 1 or 2, after flushing the C++ and C buffers of that stream
 * so that earlier buffered output comes out first. Whether a stream is a terminal is asked of
 * isatty, and the UTF-8 question also needs the locale to agree.
 */
#include <korvex/text/Output.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include <korvex/text/Terminal.h>

namespace korvex::text {

void WriteText(Stream stream, std::string_view bytes) {
    const bool out = stream == Stream::Out;
    if (out) std::cout.flush(); else std::cerr.flush();
    std::fflush(out ? stdout : stderr);
    const int fd = out ? STDOUT_FILENO : STDERR_FILENO;
    while (!bytes.empty()) {
        // One write may take only part: if 4 of 10 bytes go out, the loop offers the other 6.
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return;  // nowhere to report a broken stream
        }
        bytes.remove_prefix(static_cast<size_t>(put));
    }
}

void WriteText(Stream stream, std::string_view bytes, Charset) {
    WriteText(stream, bytes);
}

bool IsConsole(Stream) {
    return false;
}

bool IsUtf8Terminal(Stream stream) {
    return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0 && LocaleIsUtf8();
}

bool IsTerminal(Stream stream) {
    return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

int HoldConsoleAfterError(int status) {
    return status;
}

}  // namespace korvex::text
