#include "tests/support/HostRun.h"

#include <cstdlib>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

namespace testsupport {

std::string Quote(const std::string& text) {
#ifdef _WIN32
    return "\"" + text + "\"";
#else
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& program) {
    TempDir io;
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    const std::string host = program.empty() ? BuiltProgram("brennvart") : program;
    HostRun run;
#ifdef _WIN32
    // Started directly, not through cmd: under Wine every program started
    // costs seconds. The A call passes the command line through the ANSI
    // code page, as a console would.
    std::string commandLine = Quote(host);
    for (const std::string& argument : arguments) commandLine += " " + Quote(argument);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE outFile = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    const HANDLE errFile = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_TRUE(outFile != INVALID_HANDLE_VALUE && errFile != INVALID_HANDLE_VALUE)
        << "cannot create " << out << " (error " << GetLastError() << ")";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = outFile;
    startup.hStdError = errFile;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(host.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    CloseHandle(outFile);
    CloseHandle(errFile);
    EXPECT_TRUE(started) << "cannot start " << host << " (error " << GetLastError() << ")";
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
#else
    std::string command = Quote(host);
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    command += " > " + Quote(out) + " 2> " + Quote(err);
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    return run;
}

}  // namespace testsupport
