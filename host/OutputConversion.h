// The command prints GBK bytes; the host shows them as they are or, for a
// UTF-8 terminal (or on request), converted. The conversion, the terminal
// question and the capture are the text layer's (<korvex/text/...>).
#pragma once

#include <string>

#include <korvex/text/Encoding.h>
#include <korvex/text/StdoutCapture.h>
#include <korvex/text/Terminal.h>

using korvex::text::StdoutCapture;

// A terminal whose code page or locale is UTF-8.
inline bool StdoutWantsUtf8() {
    return korvex::text::StdoutIsUtf8Terminal();
}

// A byte that is no GBK character becomes U+FFFD; the conversion never fails.
inline std::string GbkToUtf8(const std::string& gbk) {
    return korvex::text::GbkToUtf8Lossy(gbk);
}

void WriteStdout(const std::string& bytes);
