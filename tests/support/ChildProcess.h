// Test programs started as processes of their own, to be waited for or
// killed (SIGKILL, TerminateProcess) at any moment.
#pragma once

#include <string>
#include <vector>

namespace korvex::testsupport {

// The path of a program built beside the tests (KORVEX_BIN_DIR), with the
// target's file extension.
std::string BuiltProgram(const std::string& name);

class ChildProcess {
public:
    // Starts `program` with `arguments`, its standard output going to
    // `output` and its standard error to `errors`, or to `output` as well
    // when `errors` is empty (each file created or emptied). Throws when it
    // cannot start.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments, const std::string& output,
                 const std::string& errors = "");
    // Kills a child still running.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Its exit status; -1 when it did not exit by itself (it was killed).
    int Wait();
    // Ends it at once, wherever it is; false when it had ended already.
    bool Kill();

private:
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
    bool waited_ = false;
    int status_ = -1;
};

}  // namespace korvex::testsupport
