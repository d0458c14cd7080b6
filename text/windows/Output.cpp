#include <korvex/text/Output.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

namespace korvex::text {

namespace {

// The handle behind the descriptor, which a capture (dup2) may have
// replaced, else the process's standard handle.
HANDLE StreamHandle(Stream stream) {
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(stream == Stream::Out ? 1 : 2));
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        handle = GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    }
    return handle;
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &put, nullptr) || put == 0) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

}  // namespace

void WriteText(Stream stream, std::string_view bytes) {
    const bool out = stream == Stream::Out;
    if (out) std::cout.flush(); else std::cerr.flush();
    std::fflush(out ? stdout : stderr);
    const HANDLE handle = StreamHandle(stream);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
    if (!IsConsole(handle)) {
        WriteAll(handle, bytes);  // nowhere to report a failure
        return;
    }
    while (!bytes.empty()) {
        const size_t end = bytes.find('\n');
        const size_t line = end == std::string_view::npos ? bytes.size() : end + 1;
        if (!WriteAll(handle, bytes.substr(0, line))) return;
        bytes.remove_prefix(line);
    }
}

bool IsUtf8Terminal(Stream stream) {
    return IsConsole(StreamHandle(stream)) && GetConsoleOutputCP() == CP_UTF8;
}

bool IsTerminal(Stream stream) {
    return IsConsole(StreamHandle(stream));
}

int HoldConsoleAfterError(int status) {
    if (status == 0) return status;
    // From a shell, the console holds the shell too and stays open.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return status;
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!IsConsole(input) || !IsConsole(StreamHandle(Stream::Out)) || !IsConsole(StreamHandle(Stream::Err))) {
        return status;
    }
    // Keys pressed before the question do not answer it.
    FlushConsoleInputBuffer(input);
    WriteText(Stream::Err, "Press a key to close this window.\n");
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) break;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
        if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) break;
    }
    return status;
}

}  // namespace korvex::text
