/*
 * Writes whole texts to the text layer's streams. Standard error alone is converted, from GBK to
 * UTF-8, and only on Windows for a UTF-8 terminal.
 */
#include "host/OutputConversion.h"

void WriteStdout(const std::string& bytes) {
    korvex::text::WriteText(korvex::text::Stream::Out, bytes);
}

void WriteStderr(const std::string& bytes) {
    korvex::text::WriteText(korvex::text::Stream::Err, HostText(bytes, StderrWantsUtf8()));
}

bool StderrWantsUtf8() {
    return korvex::text::IsUtf8Terminal(korvex::text::Stream::Err);
}

std::string HostText(const std::string& text, bool utf8) {
#ifdef _WIN32
    return utf8 ? GbkToUtf8(text) : text;
#else
    (void)utf8;
    return text;
#endif
}
