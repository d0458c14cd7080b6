#include <korvex/text/StdoutCapture.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <iostream>

namespace korvex::text {

StdoutCapture::StdoutCapture() {
    std::cout.flush();
    std::fflush(stdout);
    char directory[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "kvx", 0, name) == 0) return;
    // Removed when closed; binary, so that the bytes stay as written.
    file_ = _open(name, _O_RDWR | _O_BINARY | _O_TEMPORARY);
    if (file_ < 0) {
        DeleteFileA(name);
        return;
    }
    savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    // Usually descriptor 1 owns the standard handle, and redirecting the
    // descriptor closes it: then the handle that comes back is its copy.
    handleWasDescriptors_ = savedHandle_ == reinterpret_cast<HANDLE>(_get_osfhandle(1));
    saved_ = _dup(1);
    if (saved_ < 0) return;
    if (_dup2(file_, 1) != 0) {
        _close(saved_);
        saved_ = -1;
        return;
    }
    // Writes to the handle (WriteFile, WriteConsole's callers) go there too.
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
    active_ = true;
}

StdoutCapture::~StdoutCapture() {
    Restore();
    if (file_ >= 0) _close(file_);
}

std::string StdoutCapture::Take() {
    Restore();
    std::string bytes;
    if (!active_) return bytes;
    _lseek(file_, 0, SEEK_SET);
    char chunk[65536];
    for (int got; (got = _read(file_, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(got));
    return bytes;
}

void StdoutCapture::Restore() {
    if (saved_ < 0) return;
    std::cout.flush();
    std::fflush(stdout);
    _dup2(saved_, 1);
    _close(saved_);
    saved_ = -1;
    SetStdHandle(STD_OUTPUT_HANDLE, handleWasDescriptors_ ? reinterpret_cast<HANDLE>(_get_osfhandle(1))
                                                          : static_cast<HANDLE>(savedHandle_));
}

}  // namespace korvex::text
