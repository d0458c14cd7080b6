/*
 * Writes text to standard output or error, by one of two routes chosen by whether the handle
 * behind the stream is a console. A file or pipe gets the bytes unchanged in any charset; a
 * console gets them line by line, as raw bytes for Charset::Bytes and otherwise as UTF-16
 * characters. The C++ and C buffers are flushed first to keep the order of output.
 */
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

#include <korvex/text/Encoding.h>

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
    // GetConsoleMode succeeds only on a console handle, so its failure marks a file, a pipe or no
    // handle; the mode itself is not used.
    DWORD mode = 0;
    return GetConsoleMode(handle, &mode) != 0;
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, which a size_t can exceed, so at most 1 GiB goes at a time:
        // 2.5 GiB are offered as 1, 1 and 0.5.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD put = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &put, nullptr) || put == 0) return false;
        bytes.remove_prefix(put);
    }
    return true;
}

// A whole line, as its characters: the console's code page does not enter.
bool WriteLineAsCharacters(HANDLE handle, std::string_view line, Charset charset) {
    const std::string utf8 = charset == Charset::Gbk ? GbkToUtf8Lossy(line) : std::string(line);
    if (utf8.empty()) return true;
    // The first call has no buffer and only measures. With flags 0, malformed bytes become
    // replacement characters instead of failing the line.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    const wchar_t* at = wide.data();
    size_t left = wide.size();
    while (left > 0) {
        // Large writes fail on older consoles: a few thousand cells at a time.
        DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
        // Never between the two halves of a surrogate pair.
        if (chunk < left && at[chunk - 1] >= 0xD800 && at[chunk - 1] <= 0xDBFF) --chunk;
        DWORD put = 0;
        if (!WriteConsoleW(handle, at, chunk, &put, nullptr) || put == 0) return false;
        // put counts UTF-16 units and may be less than chunk; the next round starts at the first
        // unit not yet written.
        at += put;
        left -= put;
    }
    return true;
}

}  // namespace

void WriteText(Stream stream, std::string_view bytes) {
    WriteText(stream, bytes, Charset::Bytes);
}

void WriteText(Stream stream, std::string_view bytes, Charset charset) {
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
        // The newline stays with its line: "ab\ncd" goes out as "ab\n", then "cd". No GBK or UTF-8
        // character has 0x0A as a later byte, so the cut never splits one.
        const size_t line = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view piece = bytes.substr(0, line);
        if (!(charset == Charset::Bytes ? WriteAll(handle, piece) : WriteLineAsCharacters(handle, piece, charset))) {
            return;
        }
        bytes.remove_prefix(line);
    }
}

bool IsConsole(Stream stream) {
    return IsConsole(StreamHandle(stream));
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
    // The call returns the number of processes on the console even when the array is too small.
    // Only 1, this process alone, goes on to wait; 0 means the call failed.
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
        // Mouse, focus and resize events and the release of a key are read and dropped; only a key
        // going down counts.
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const WORD key = record.Event.KeyEvent.wVirtualKeyCode;
        // Shift, Ctrl or Alt alone does not end the wait, so a combination ends it with its other
        // key.
        if (key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU) break;
    }
    return status;
}

}  // namespace korvex::text
