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

namespace korvex::fileio {
// The failure value of every function here.
constexpr uint32_t kFileRangeFailure = 0xFFFFFFFFu;
}  // namespace korvex::fileio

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

// The same two with checked positioning. The functions above do not check
// their seek: after a failed one they read or write wherever the file's
// pointer is. These fail instead, before any transfer, unless the pointer
// landed exactly at `offset` (at the end, for a write at -1).
namespace korvex::fileio {
uint32_t ReadFileRangeAt(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                         CreateFileAProc createFileA = nullptr, ReadFileProc readFile = nullptr,
                         GetFileSizeProc getFileSize = nullptr, SetFilePointerProc setFilePointer = nullptr,
                         CloseHandleProc closeHandle = nullptr);
uint32_t WriteFileRangeAt(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                          uint32_t disposition, CreateFileAProc createFileA = nullptr,
                          WriteFileProc writeFile = nullptr, SetFileAttributesAProc setFileAttributesA = nullptr,
                          SetFilePointerProc setFilePointer = nullptr, CloseHandleProc closeHandle = nullptr);
}  // namespace korvex::fileio

// What all four run, under names that are the same on every target (C
// linkage, nothing mangled), so that a tool or a test can put itself between
// every caller and the file layer at link time (ld --wrap). `checkPosition`
// is nonzero for the checked variants.
extern "C" {
uint32_t korvex_read_file_range(const char* fileName, void* buffer, int64_t offset, uint64_t size,
                                int checkPosition, CreateFileAProc createFileA, ReadFileProc readFile,
                                GetFileSizeProc getFileSize, SetFilePointerProc setFilePointer,
                                CloseHandleProc closeHandle);
uint32_t korvex_write_file_range(const char* fileName, const void* buffer, int64_t offset, uint64_t size,
                                 uint32_t disposition, int checkPosition, CreateFileAProc createFileA,
                                 WriteFileProc writeFile, SetFileAttributesAProc setFileAttributesA,
                                 SetFilePointerProc setFilePointer, CloseHandleProc closeHandle);
}
