// Command 8112: overwrite a byte range of a source file, in place, with a
// byte range of a new data file.
#pragma once

#include <cstdint>

#include <korvex/command/OverwritePlan.h>
#include <korvex/platform/Win32Types.h>

#if defined(_WIN32)
#define KORVEX_EXPORT __declspec(dllexport)
#else
#define KORVEX_EXPORT __attribute__((visibility("default")))
#endif

typedef int(KORVEX_WINAPI* NotifyProc)(int, int);

extern "C" KORVEX_EXPORT void KORVEX_CDECL korvex_function_8112_win32_A(const char* sourcePath, const char* sourceOffset,
                                                                   const char* sourceSize, const char* newDataPath,
                                                                   const char* newOffset, const char* newSize,
                                                                   NotifyProc notify);
