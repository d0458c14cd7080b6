// The one include through which module code reaches the Win32 API. On
// Windows it is the real API; elsewhere our POSIX layer with the same names,
// plus the few macros of the API that the code is written with. These stay
// inside the project: the installed headers use <korvex/platform/Win32Types.h>.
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
#endif
