// Standard output sent into a temporary file, to be converted (by the host)
// or checked (by tests) before it is shown.
#pragma once

#include <string>

namespace korvex::text {

// Captures every byte written to standard output, through the C and C++
// streams or descriptor 1 and, on Windows, the process's standard output
// handle, from construction until Take() or destruction, whichever comes
// first. The bytes are kept as written, with no newline translation.
// Captures nest when they end in the reverse order of their start.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    // False when standard output could not be redirected (no temporary
    // file, or no standard output to begin with): writes then go out as
    // usual and Take() returns nothing.
    bool active() const { return active_; }

    // Ends the capture if it is still going and returns every byte it got;
    // the same bytes when called again.
    std::string Take();

private:
    void Restore();

    int file_ = -1;
    int saved_ = -1;
    bool active_ = false;
#ifdef _WIN32
    void* savedHandle_ = nullptr;
    bool handleWasDescriptors_ = false;
#endif
};

}  // namespace korvex::text
