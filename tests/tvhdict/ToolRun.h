// Running the built tvhdict as a process, and dictionary files to run it on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvex::tvhdictest {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// On Windows the tool runs without a shell, always as this user and never
// on a terminal: tests that need shellPrefix, asUnprivileged or onTerminal
// are POSIX-only. The locale says only how the arguments are encoded.
struct RunOptions {
    std::string input;         // standard input
    std::string shellPrefix;   // shell commands run before the tool, in the same shell
    bool asUnprivileged = false;  // drop root, so that permission bits apply
    std::string locale = "C";  // LC_ALL for the tool
    bool onTerminal = false;   // standard output a pseudo-terminal (which ends lines in CR LF)
    // On Windows the tool ends the lines of a redirected report in CR LF;
    // the tests compare them as on Linux, with --lf, unless they ask for
    // the line ends the tool chooses itself.
    bool nativeLineEnds = false;
};

// Standard output and error go to files, so the tool sees no terminal
// unless it is asked for.
ToolRun RunTool(const std::vector<std::string>& arguments, const RunOptions& options = RunOptions());

// A file name as the tool shows it in UTF-8 output: the tests' names are in
// the ANSI code page on Windows (936, GBK, in the Windows stage), UTF-8
// elsewhere.
std::string NameInUtf8(const std::string& name);

// True when the text is exactly one line ending in a line break.
bool IsOneLine(const std::string& text);

// One record of a dictionary text file, laid out as the class writes it.
struct Record {
    std::string eng;
    std::string chi;  // GBK
    std::string remark;
};

// A whole dictionary text file: header line, the records numbered from 0,
// end block.
std::string TextFile(const std::vector<Record>& records);
std::string RecordText(uint32_t number, const Record& record);

// The lines at which each record of TextFile(records) starts.
unsigned RecordLine(const std::vector<Record>& records, size_t index);

// A text file's bytes after its header line (which holds the time of saving).
std::string AfterHeader(const std::string& text);

// Every file in a directory, by name, to see that nothing was left behind.
std::vector<std::string> FilesIn(const std::string& directory);

}  // namespace korvex::tvhdictest
