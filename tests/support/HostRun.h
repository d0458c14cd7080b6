// The built host run as a process, as the host tests start it.
#pragma once

#include <string>
#include <vector>

namespace korvex::testsupport {

#ifndef _WIN32
// `text` as one word of a command line that sh reads.
std::string Quote(const std::string& text);
#endif

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `host` (the built one by default) with `arguments`, its standard
// output and error going to files, so the host sees no terminal.
HostRun RunHost(const std::vector<std::string>& arguments, const std::string& host = "");

}  // namespace korvex::testsupport
