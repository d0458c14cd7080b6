#include "tests/support/ChildProcess.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace korvex::testsupport {

std::string BuiltProgram(const std::string& name) {
    // KORVEX_TEST_BIN_DIR: the programs copied elsewhere (the Windows stage
    // runs them from a folder with a Chinese name), in the ANSI code page.
    const char* moved = std::getenv("KORVEX_TEST_BIN_DIR");
    const std::string folder = moved != nullptr && *moved != '\0' ? moved : KORVEX_BIN_DIR;
#ifdef _WIN32
    return folder + "\\" + name + ".exe";
#else
    return folder + "/" + name;
#endif
}

#ifdef _WIN32

namespace {

// The exit status TerminateProcess gives: no program of the tests exits so.
constexpr UINT kKilledStatus = 0xDEADu;

// A file the child inherits as a standard stream, created or emptied.
HANDLE CreateInheritedFile(const std::string& path) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot create " + path + " (error " + std::to_string(GetLastError()) + ")");
    }
    return file;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& output, const std::string& errors) {
    // Started directly, not through cmd: under Wine every program started
    // costs seconds. The A call passes the command line through the ANSI
    // code page, as a console would. No argument of the tests holds a quote
    // or ends in a backslash.
    std::string commandLine = "\"" + program + "\"";
    for (const std::string& argument : arguments) commandLine += " \"" + argument + "\"";
    const HANDLE out = CreateInheritedFile(output);
    HANDLE err = out;
    if (!errors.empty()) {
        try {
            err = CreateInheritedFile(errors);
        } catch (...) {
            CloseHandle(out);
            throw;
        }
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION information{};
    const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &information);
    const DWORD error = GetLastError();
    CloseHandle(out);
    if (err != out) CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + program + " (error " + std::to_string(error) + ")");
    CloseHandle(information.hThread);
    process_ = information.hProcess;
}

ChildProcess::~ChildProcess() {
    Kill();
    Wait();
    CloseHandle(process_);
}

int ChildProcess::Wait() {
    if (!waited_) {
        WaitForSingleObject(process_, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        status_ = code == kKilledStatus ? -1 : static_cast<int>(code);
        waited_ = true;
    }
    return status_;
}

bool ChildProcess::Kill() {
    if (waited_ || WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return false;
    return TerminateProcess(process_, kKilledStatus) != 0;
}

#else

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::string& output, const std::string& errors) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errors.empty()) {
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) throw std::runtime_error("cannot start " + program);
    pid_ = pid;
}

ChildProcess::~ChildProcess() {
    Kill();
    Wait();
}

int ChildProcess::Wait() {
    if (!waited_) {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        waited_ = true;
    }
    return status_;
}

bool ChildProcess::Kill() {
    if (waited_) return false;
    // A child that has exited but is not yet reaped still takes a signal.
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        waited_ = true;
        return false;
    }
    return kill(pid_, SIGKILL) == 0;
}

#endif

}  // namespace korvex::testsupport
