/*
 * Takes text across the tool's edges by the modes in Context. Input passes unchanged unless utf8In
 * is set; then it becomes GBK, and a failed conversion throws InputError, so callers never see
 * half-converted text.
 */
#include <cstdio>

#include "tools/tvhdict/Commands.h"
#include "tools/tvhdict/Display.h"
#include "tools/tvhdict/ToolError.h"

namespace tvhdict {

std::string Context::FromUser(const std::string& text, const std::string& what) const {
    if (!modes.utf8In) return text;
    std::optional<std::string> gbk = Utf8ToGbk(text);
    if (!gbk) throw InputError(what + " is not UTF-8, or holds characters GBK cannot hold (--raw passes bytes as they are)");
    return *gbk;
}

std::string Context::ToUser(std::string_view gbk) const {
    return Shown(gbk, modes.utf8Out);
}

void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace tvhdict
