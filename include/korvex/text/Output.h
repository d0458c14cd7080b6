// Text for the user on standard output and error, written so that a
// console shows it whole, and the habits of a program started from
// Explorer.
#pragma once

#include <string_view>

namespace korvex::text {

enum class Stream { Out, Err };

// Writes the bytes, after whatever the C and C++ streams still hold for the
// same stream. To a Windows console, one write per line: the console
// converts each write by its output code page on its own, so a GBK or UTF-8
// character cut between two writes would show as '?' or U+FFFD. Elsewhere
// (a file, a pipe, a POSIX terminal), the bytes go out as they are, with no
// newline translation.
void WriteText(Stream stream, std::string_view bytes);

// The stream is a terminal that shows UTF-8, as StdoutIsUtf8Terminal()
// (<korvex/text/Terminal.h>) tells for standard output.
bool IsUtf8Terminal(Stream stream);

// A program started from Explorer has a console of its own, which closes
// with it: after an error (a status other than 0) it would close before
// anyone read the message. Windows: when the console belongs to this
// process alone and standard input and output are that console, asks for a
// key and waits for it. Elsewhere, and when started from a shell or with a
// redirection, does nothing. Returns `status`.
int HoldConsoleAfterError(int status);

}  // namespace korvex::text
