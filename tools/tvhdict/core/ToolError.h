// The errors that stop a subcommand: input it cannot use or output it
// cannot write. main() prints the message as one line and exits 2.
#pragma once

#include <stdexcept>
#include <string>

namespace tvhdict {

class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "FILE: message" or "FILE:LINE: message", the form compilers use.
inline std::string Where(const std::string& file, unsigned line = 0) {
    return line == 0 ? file + ": " : file + ":" + std::to_string(line) + ": ";
}

}  // namespace tvhdict
