// The one include through which module code reaches the Win32 API. On
// Windows it is the real API; elsewhere our POSIX layer with the same names,
// plus the few macros of the API that the code is written with. These stay
// inside the project: the installed headers use <korvex/platform/Win32Types.h>.
// Our functions live in korvex::win32, so that a program embedding the
// library gets no global symbols of the system's names; the project's code
// calls them unqualified through the using-declarations below.
#pragma once

#include <korvex/platform/Win32Types.h>

#ifndef _WIN32
#define WINAPI
#ifndef __cdecl
#define __cdecl
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260

namespace korvex::win32 {

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, PLONG distanceToMoveHigh, DWORD moveMethod);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead,
              LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite, LPDWORD numberOfBytesWritten,
               LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE object);
BOOL SetFileAttributesA(LPCSTR fileName, DWORD fileAttributes);
DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
void GetSystemTime(LPSYSTEMTIME systemTime);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);

}  // namespace korvex::win32

using korvex::win32::CloseHandle;
using korvex::win32::CreateFileA;
using korvex::win32::GetCurrentDirectoryA;
using korvex::win32::GetFileSize;
using korvex::win32::GetSystemTime;
using korvex::win32::ReadFile;
using korvex::win32::SetFileAttributesA;
using korvex::win32::SetFilePointer;
using korvex::win32::WriteFile;
using korvex::win32::wsprintfA;
#endif
