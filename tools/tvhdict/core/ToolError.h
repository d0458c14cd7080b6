// The errors that stop a subcommand: input it cannot use or output it
// cannot write. main() prints the message as one line and exits 2.
#pragma once

#include <stdexcept>
#include <string>

#include <korvex/platform/Result.h>

namespace korvex::tvhdict {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file name as given on the command line, in the encoding of the tool's
// output (Display.h).
std::string ShownName(const std::string& name);

// "FILE: message" or "FILE:LINE: message", the form compilers use.
inline std::string Where(const std::string& file, unsigned line = 0) {
    const std::string name = ShownName(file);
    return line == 0 ? name + ": " : name + ":" + std::to_string(line) + ": ";
}

// The tool's one wording of a failed file call (the facts the file seam
// returns), on `fileName` as the user gave it:
// "FILE: <doing>: <the system's reason>[; <outcome>]". `doing` is what the
// tool was at ("cannot sync the new file"); empty, the reason stands alone
// ("FILE: No such file or directory").
InputError FileCallError(const std::string& fileName, const std::string& doing, const korvex::Failure& failure,
                     const std::string& outcome = std::string());

}  // namespace korvex::tvhdict
