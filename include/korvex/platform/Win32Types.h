// The Win32 types and constants that a caller of the file range functions
// needs to write a replacement file function. On Windows they are the
// system's own; elsewhere they are ours, with their Windows widths (DWORD is
// 32 bits everywhere). This header defines no macro of those names and, off
// Windows, declares no function: the constants are typed and our POSIX
// versions of the functions stay inside the library (platform/Win32.h), so
// that including it changes nothing else in a consumer's code or link.
#pragma once

#ifdef _WIN32
#include <windows.h>

// The calling conventions of the Win32 API, spelled without its macros.
#define KORVEX_WINAPI __stdcall
#define KORVEX_CDECL __cdecl
#else
#include <cstdint>

#define KORVEX_WINAPI
#define KORVEX_CDECL

typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef LONG* PLONG;
typedef void* HANDLE;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef DWORD* LPDWORD;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
typedef SYSTEMTIME* LPSYSTEMTIME;

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;

constexpr DWORD CREATE_NEW = 1u;
constexpr DWORD CREATE_ALWAYS = 2u;
constexpr DWORD OPEN_EXISTING = 3u;
constexpr DWORD OPEN_ALWAYS = 4u;
constexpr DWORD TRUNCATE_EXISTING = 5u;

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;

constexpr DWORD FILE_BEGIN = 0u;
constexpr DWORD FILE_CURRENT = 1u;
constexpr DWORD FILE_END = 2u;

#endif
