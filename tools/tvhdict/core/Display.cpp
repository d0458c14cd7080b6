#include "Display.h"

#include "Encoding.h"

namespace tvhdict {

std::string Shown(std::string_view gbk, bool utf8) {
    return utf8 ? GbkToUtf8Lossy(gbk) : std::string(gbk);
}

std::string Quoted(std::string_view gbk, bool utf8) {
    return QuotedAsIs(Shown(gbk, utf8));
}

std::string QuotedAsIs(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        switch (c) {
            case '\r':
                quoted += "\\r";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace tvhdict
