// Other charsets through iconv, which names them as glibc does.
#include <cerrno>
#include <iconv.h>
#include <stdexcept>
#include <string>

#include "Backend.h"

namespace korvex::text::detail {

Conversion ConvertToUtf8(std::string_view bytes, const std::string& /*canonical*/, std::string_view name) {
    const std::string from(name);
    const iconv_t handle = iconv_open("UTF-8", from.c_str());
    if (handle == reinterpret_cast<iconv_t>(-1)) throw std::invalid_argument("unknown charset " + from);
    Conversion result;
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t used = 0;
    // East Asian double-byte charsets make three bytes of two.
    result.text.resize(bytes.size() + bytes.size() / 2 + 16);
    bool failed = false;
    while (inLeft != 0) {
        char* out = &result.text[used];
        std::size_t outLeft = result.text.size() - used;
        const std::size_t status = iconv(handle, &in, &inLeft, &out, &outLeft);
        used = static_cast<std::size_t>(out - result.text.data());
        if (status != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            result.text.resize(result.text.size() + inLeft * 4 + 16);
            continue;
        }
        failed = true;  // EILSEQ, or EINVAL: a sequence cut by the end
        break;
    }
    iconv_close(handle);
    result.text.resize(used);
    result.ok = !failed;
    result.badOffset = failed ? bytes.size() - inLeft : 0;
    return result;
}

}  // namespace korvex::text::detail
