// The command prints GBK bytes; the host shows them as they are or, for a
// UTF-8 terminal (or on request), converted.
#pragma once

#include <string>

// A terminal whose code page or locale is UTF-8.
bool StdoutWantsUtf8();

// A byte that is no GBK character becomes U+FFFD; the conversion never fails.
std::string GbkToUtf8(const std::string& gbk);

void WriteStdout(const std::string& bytes);

// Sends standard output (descriptor 1, and on Windows the process's standard
// output handle too) into a temporary file until Take(), so that the module's
// bytes can be converted before they are shown.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    bool active() const { return active_; }
    std::string Take();

private:
    void Restore();

    int file_ = -1;
    int saved_ = -1;
    bool active_ = false;
#ifdef _WIN32
    void* savedHandle_ = nullptr;
#endif
};
