// The command prints GBK bytes; the host shows them as they are or, for a
// UTF-8 terminal (or on request), converted. The conversion, the terminal
// question, the capture and the writing are the text layer's
// (<korvex/text/...>).
#pragma once

#include <string>

#include <korvex/text/Encoding.h>
#include <korvex/text/Output.h>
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

// The host's own text (its messages, with the file names as given) in the
// form the stream takes. On Windows that text is in the ANSI code page,
// GBK (936) on the Windows this host is made for, and a UTF-8 console
// (chcp 65001) gets it converted; elsewhere names are the locale's own
// bytes and go out as they are.
std::string HostText(const std::string& text, bool utf8);

// Whole texts to standard output and error: never a character cut between
// two writes to a console. WriteStdout writes the bytes as they are;
// WriteStderr takes the host's own text and converts it for a UTF-8
// console (StderrWantsUtf8).
void WriteStdout(const std::string& bytes);
void WriteStderr(const std::string& text);

// Standard error is a terminal that shows UTF-8.
bool StderrWantsUtf8();
