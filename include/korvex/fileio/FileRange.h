// Whole-range file reads and writes. Each call opens the file, does one
// thing and closes it; any of the Win32 file functions it uses can be
// replaced per call (a null slot means the system function).
#pragma once

#include <cstdint>

#include <korvex/platform/Win32Types.h>

typedef HANDLE(KORVEX_WINAPI* CreateFileAProc)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
typedef BOOL(KORVEX_WINAPI* ReadFileProc)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef BOOL(KORVEX_WINAPI* WriteFileProc)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
typedef DWORD(KORVEX_WINAPI* GetFileSizeProc)(HANDLE, LPDWORD);
typedef DWORD(KORVEX_WINAPI* SetFilePointerProc)(HANDLE, LONG, PLONG, DWORD);
typedef BOOL(KORVEX_WINAPI* CloseHandleProc)(HANDLE);
typedef BOOL(KORVEX_WINAPI* SetFileAttributesAProc)(LPCSTR, DWORD);

// The failure value of both functions.
constexpr uint32_t kFileRangeFailure = 0xFFFFFFFFu;

// With a null buffer: the low 32 bits of the file's size. Otherwise reads up
// to the low 32 bits of `size` bytes at `offset` and returns the count read.
uint32_t ReadFileRange(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                       CreateFileAProc createFileA = nullptr, ReadFileProc readFile = nullptr,
                       GetFileSizeProc getFileSize = nullptr, SetFilePointerProc setFilePointer = nullptr,
                       CloseHandleProc closeHandle = nullptr);

// Writes the low 32 bits of `size` bytes at `offset` (-1 appends); a size of
// 0 writes the bytes before the buffer's first NUL. Resets the file's
// attributes to normal first. Returns the count written.
uint32_t WriteFileRange(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                        uint32_t disposition, CreateFileAProc createFileA = nullptr,
                        WriteFileProc writeFile = nullptr, SetFileAttributesAProc setFileAttributesA = nullptr,
                        SetFilePointerProc setFilePointer = nullptr, CloseHandleProc closeHandle = nullptr);
