#include <korvex/text/Terminal.h>

#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

namespace korvex::text {

bool LocaleIsUtf8() {
    // The locale the environment names, looked at without making it the
    // program's: a library has no business changing that.
    const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, named);
    const bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    freelocale(named);
    return utf8;
}

bool StdoutIsUtf8Terminal() {
    return isatty(STDOUT_FILENO) != 0 && LocaleIsUtf8();
}

}  // namespace korvex::text
