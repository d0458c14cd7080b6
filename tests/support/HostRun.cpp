#include "tests/support/HostRun.h"

#include <exception>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace korvex::testsupport {

#ifndef _WIN32
std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
#endif

HostRun RunHost(const std::vector<std::string>& arguments, const std::string& program) {
    TempDir io;
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    const std::string host = program.empty() ? BuiltProgram("brennvart") : program;
    HostRun run;
    // A host that cannot start fails the test but leaves its other checks to
    // run, on exit code -1.
    try {
        ChildProcess child(host, arguments, out, err);
        run.exitCode = child.Wait();
    } catch (const std::exception& failure) {
        ADD_FAILURE() << failure.what();
    }
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    return run;
}

}  // namespace korvex::testsupport
