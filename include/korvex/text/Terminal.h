// Whether text for the user is UTF-8 rather than the stored GBK bytes.
// Neither function changes the program's locale or console.
#pragma once

namespace korvex::text {

// POSIX: the character type locale that the environment names (LC_ALL,
// LC_CTYPE, LANG) exists and its code set is UTF-8. Windows: the ANSI code
// page, that of the program's arguments, is 65001.
bool LocaleIsUtf8();

// Standard output is a terminal that shows UTF-8. POSIX: a terminal, and
// LocaleIsUtf8(). Windows: a console whose output code page is 65001.
bool StdoutIsUtf8Terminal();

}  // namespace korvex::text
