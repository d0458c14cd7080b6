// Text for the user on standard output and error, written so that a
// console shows it whole, and the habits of a program started from
// Explorer.
#pragma once

#include <string>
#include <string_view>

namespace korvex::text {

enum class Stream { Out, Err };

// How a program's text goes out: as the stored GBK bytes (Raw), as UTF-8,
// or as the system decides (Automatic).
enum class OutputMode { Automatic, Raw, Utf8 };

// What Automatic asks. Terminal: standard output is a terminal that shows
// UTF-8; text for a pipe or a file keeps its bytes. Locale: on POSIX, a
// UTF-8 locale, wherever the text goes (a pipe to grep, a report beside a
// UTF-8 file); on Windows, where the ANSI code page is no guide to the
// console, as Terminal.
enum class AutomaticBy { Terminal, Locale };

// Whether text for standard output is to be converted to UTF-8.
bool OutputIsUtf8(OutputMode mode, AutomaticBy automatic);

// A program's own text (its messages, with file names as given) in the
// form a stream of the given kind takes. On Windows that text is in the
// ANSI code page, GBK (936) on the systems these programs are made for, and
// a UTF-8 console gets it converted; elsewhere names are the locale's own
// bytes and go out as they are.
std::string ProgramText(std::string_view text, bool utf8);

// WriteText of ProgramText, converted when the stream is a UTF-8 terminal.
void WriteProgramText(Stream stream, std::string_view text);

// Writes the bytes, after whatever the C and C++ streams still hold for the
// same stream. To a Windows console, one write per line: the console
// converts each write by its output code page on its own, so a GBK or UTF-8
// character cut between two writes would show as '?' or U+FFFD. Elsewhere
// (a file, a pipe, a POSIX terminal), the bytes go out as they are, with no
// newline translation.
void WriteText(Stream stream, std::string_view bytes);

// What the bytes given to WriteText stand for, where a console can show
// characters whatever its code page.
enum class Charset { Bytes, Gbk, Utf8 };

// As WriteText; to a Windows console, GBK or UTF-8 text goes out as its
// characters (one WriteConsoleW per line), so that it shows whole on any
// output code page: UTF-8 on 936, GBK on 65001, and what GBK lacks too.
// Bytes, and every other target, as the two-argument form.
void WriteText(Stream stream, std::string_view bytes, Charset charset);

// The stream is a Windows console. False on POSIX: a terminal there takes
// the bytes as they are.
bool IsConsole(Stream stream);

// Every LF not already after a CR as CR LF: the line end Windows programs
// (Notepad before 1809 among them) expect of a text file.
std::string WithCrLf(std::string_view text);

// The stream is a terminal that shows UTF-8, as StdoutIsUtf8Terminal()
// (<korvex/text/Terminal.h>) tells for standard output.
bool IsUtf8Terminal(Stream stream);

// The stream is a terminal (a console on Windows), whatever it shows: where
// a progress line is for a person, not for a log.
bool IsTerminal(Stream stream);

// A program started from Explorer has a console of its own, which closes
// with it: after an error (a status other than 0) it would close before
// anyone read the message. Windows: when the console belongs to this
// process alone and standard input and output are that console, asks for a
// key and waits for it. Elsewhere, and when started from a shell or with a
// redirection, does nothing. Returns `status`.
int HoldConsoleAfterError(int status);

}  // namespace korvex::text
