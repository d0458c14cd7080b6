// The one include through which module code reaches the Win32 file API.
// On Windows it is the real API; elsewhere our POSIX layer with the same names.
#pragma once

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include "platform/posix/Win32Api.h"
#endif
