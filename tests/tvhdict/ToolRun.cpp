/*
 * Runs the tvhdict program as a separate process and builds the dictionary text files that its
 * tests compare with. RunTool puts the input into a temporary file, connects the three standard
 * streams to files, waits for the end and returns the exit code with the bytes of both outputs.
 * Windows starts the process directly with a quoted command line, other systems go through the
 * shell. The record helpers share one layout, so the text they build and the line numbers they
 * compute agree.
 */
#include "tests/tvhdict/ToolRun.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#ifdef _WIN32
#include <windows.h>

#include <korvex/text/Encoding.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "tests/support/TestSupport.h"

namespace korvex::tvhdictest {

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32

// An argument as the C runtime's command-line parser reads it back.
std::wstring QuotedArgument(const std::wstring& argument) {
    // An empty argument needs the quotes too, or it would vanish from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, where they are doubled and one more escapes
        // the quote: a\"b is written as a\\\"b, one backslash becoming three. Before other
        // characters they stay as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // These stand before the closing quote, so they are doubled as well; a folder name that ends
    // in a backslash would otherwise escape it and run on into the next argument.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The first call only measures and the second converts. As the length is passed, no terminator is
// counted or written, and an empty text gives an empty result.
std::wstring Wide(const std::string& utf8) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

// The handle is made inheritable, without which the child process could not use it as a standard
// stream.
HANDLE Inherited(const std::string& name, DWORD access, DWORD disposition) {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    return CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// KORVEX_TEST_TMP (the Windows stage gives a folder with a Chinese name)
// is the tool's %TEMP% too, where libgettextpo's files go, as a user's own
// folder often has such a name. Wine sets TEMP from its registry.
void TemporaryFolderForTheTool() {
    const wchar_t* chosen = _wgetenv(L"KORVEX_TEST_TMP");
    if (chosen == nullptr || *chosen == 0) return;
    // Changes this process's own environment, which the tool inherits, so it has to happen before
    // CreateProcessW.
    SetEnvironmentVariableW(L"TEMP", chosen);
    SetEnvironmentVariableW(L"TMP", chosen);
}

// The tool beside this test program (both are in the build's bin/).
std::wstring ToolPath() {
    wchar_t self[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, length);
    // Keeps the last separator, so the tool's name can follow directly.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"tvhdict.exe";
}

#else

// Between single quotes the shell treats only the quote itself as special, so it is closed,
// escaped and reopened: it's becomes 'it'\''s'.
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

#endif

}  // namespace

#ifdef _WIN32

// The arguments are bytes in the encoding the POSIX locale would give them
// (UTF-8 for a UTF-8 locale, GBK otherwise); the tool gets them as
// characters, through the UTF-16 command line.
ToolRun RunTool(const std::vector<std::string>& arguments, const RunOptions& options) {
    testsupport::TempDir io;
    const std::string in = io.File("stdin");
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    testsupport::WriteBytes(in, options.input);
    const bool utf8 = options.locale.find("UTF-8") != std::string::npos;
    const std::wstring program = ToolPath();
    std::wstring commandLine = QuotedArgument(program);
    // "/?" is read only in the first two places: --lf would move it.
    const bool helpAsked = std::find(arguments.begin(), arguments.end(), "/?") != arguments.end();
    if (!options.nativeLineEnds && !helpAsked) commandLine += L" --lf";
    for (const std::string& argument : arguments) {
        commandLine += L" " + QuotedArgument(Wide(utf8 ? argument : korvex::text::GbkToUtf8Lossy(argument)));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inherited(in, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = Inherited(out, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = Inherited(err, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    TemporaryFolderForTheTool();
    ToolRun run;
    // Handle inheritance has to be switched on here as well. The command line is passed as a
    // writable buffer because CreateProcessW may change it. If the start fails, exitCode keeps its
    // initial value.
    if (CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    // Closed before the outputs are read, as an open write handle can keep a reader from opening
    // the file.
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) CloseHandle(handle);
    run.out = testsupport::ReadBytes(out);
    run.err = testsupport::ReadBytes(err);
    return run;
}

#else

ToolRun RunTool(const std::vector<std::string>& arguments, const RunOptions& options) {
    testsupport::TempDir io;
    // Readable by the unprivileged user too.
    fs::permissions(io.path(), fs::perms::all);
    const std::string in = io.File("stdin");
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    testsupport::WriteBytes(in, options.input);
    std::string tool;
    // Root is not stopped by file permissions, so a test of refused access has to give up that
    // identity first. Other users run the tool as they are.
    if (options.asUnprivileged && geteuid() == 0) tool += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    tool += Quote(TVHDICT_PROGRAM);
    for (const std::string& argument : arguments) tool += " " + Quote(argument);
    // script(1) runs the tool on a pseudo-terminal and copies what it shows.
    if (options.onTerminal) tool = "script -qec " + Quote(tool + " 2> " + Quote(err)) + " /dev/null";
    // The prefix runs in the same shell, so limits it sets apply to the tool. exec replaces that
    // shell, so the tool's own end is what std::system reports.
    std::string command = "LC_ALL=" + options.locale + "; export LC_ALL; " + options.shellPrefix + " exec " + tool;
    command += " < " + Quote(in) + " > " + Quote(out) + (options.onTerminal ? "" : " 2> " + Quote(err));
    const int status = std::system(command.c_str());
    ToolRun run;
    // A tool ended by a signal has no exit code and gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = testsupport::ReadBytes(out);
    run.err = testsupport::ReadBytes(err);
    return run;
}

#endif

// Names are GBK bytes on Windows and are converted for comparison; elsewhere they are taken as
// they are.
std::string NameInUtf8(const std::string& name) {
#ifdef _WIN32
    return korvex::text::GbkToUtf8Lossy(name);
#else
    return name;
#endif
}

// The first line break must be the last character: "a\n" passes, "a" and "a\nb\n" do not. The
// check for empty is needed because size() - 1 would wrap round to npos, which is also what find
// returns.
bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

namespace {

const char kHeader[] = "Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2026-12-17 08:00:00\r\n\r\n\r\n";
const char kEnd[] = "\r\n\r\n\r\nzarvo_res_All_End\r\n";

}  // namespace

// Starts and ends with a line break, so a blank line separates two records. The number is padded
// to eight digits; the largest 32-bit value has ten, which still fits the buffer.
std::string RecordText(uint32_t number, const Record& record) {
    char numberText[16];
    std::snprintf(numberText, sizeof(numberText), "%08u", number);
    return std::string("\r\nzarvo_res_No.") + numberText + "\r\nzarvo_res_ENG_Start\r\n" + record.eng +
           "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n" + record.chi +
           "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n" + record.remark + "\r\nzarvo_res_Remark00_End\r\n";
}

// Numbers the records from 0 in list order, as RecordLine does.
std::string TextFile(const std::vector<Record>& records) {
    std::string text = kHeader;
    for (size_t i = 0; i < records.size(); ++i) text += RecordText(static_cast<uint32_t>(i), records[i]);
    return text + kEnd;
}

unsigned RecordLine(const std::vector<Record>& records, size_t index) {
    std::string before = kHeader;
    for (size_t i = 0; i < index; ++i) before += RecordText(static_cast<uint32_t>(i), records[i]);
    // The record's marker begins with the line break before its number line.
    return static_cast<unsigned>(std::count(before.begin(), before.end(), '\n')) + 2;
}

// Drops the first line, so texts can be compared whatever it says. A text without a line break
// gives an empty result.
std::string AfterHeader(const std::string& text) {
    const size_t lineEnd = text.find('\n');
    return lineEnd == std::string::npos ? std::string() : text.substr(lineEnd + 1);
}

std::vector<std::string> FilesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(testsupport::NativePath(directory))) {
        names.push_back(testsupport::NativeText(item.path().filename()));
    }
    // A directory is listed in no particular order, so the names are sorted to compare with a
    // fixed list. Subfolders appear by name but are not entered.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace korvex::tvhdictest
