/*
 * Judges UTF-8 by code pages: the process's ANSI page for the locale, the output page for a
 * standard output that is a console.
 */
#include <korvex/text/Terminal.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvex::text {

bool LocaleIsUtf8() {
    return GetACP() == CP_UTF8;
}

bool StdoutIsUtf8Terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0 && GetConsoleOutputCP() == CP_UTF8;
}

}  // namespace korvex::text
