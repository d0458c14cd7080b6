#include "Encoding.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdexcept>
#include <unistd.h>

namespace tvhdict {

namespace {

bool LocaleIsUtf8() {
    if (setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// One iconv descriptor per direction, kept for the life of the program.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(handle_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; on a byte sequence that cannot be converted
    // either stops (null) or, when `replacement` is given, puts it out
    // instead of one byte and goes on.
    std::optional<std::string> Convert(std::string_view in, const char* replacement) {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.reserve(in.size() * 3 / 2 + 8);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char chunk[4096];
        while (inLeft > 0) {
            char* outPtr = chunk;
            size_t outLeft = sizeof(chunk);
            const size_t status = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(chunk, static_cast<size_t>(outPtr - chunk));
            if (status != static_cast<size_t>(-1) || errno == E2BIG) continue;
            if (replacement == nullptr) return std::nullopt;
            out += replacement;
            ++inPtr;
            --inLeft;
        }
        return out;
    }

private:
    iconv_t handle_;
};

Converter& FromGbk() {
    static Converter converter("UTF-8", "GBK");
    return converter;
}

Converter& ToGbk() {
    static Converter converter("GBK", "UTF-8");
    return converter;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

TextModes DecideTextModes(ModeOption option) {
    if (option == ModeOption::Raw) return TextModes{false, false};
    if (option == ModeOption::Utf8) return TextModes{true, true};
    const bool utf8Locale = LocaleIsUtf8();
    return TextModes{utf8Locale && isatty(STDOUT_FILENO) != 0, utf8Locale};
}

// ASCII is the same in both encodings; most keys are ASCII, so skipping
// iconv for them keeps lookups and exports cheap.
std::optional<std::string> GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    return FromGbk().Convert(gbk, nullptr);
}

std::string GbkToUtf8Lossy(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    return *FromGbk().Convert(gbk, "\xEF\xBF\xBD");
}

std::optional<std::string> Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    return ToGbk().Convert(utf8, nullptr);
}

bool IsValidGbk(std::string_view text) {
    return GbkToUtf8(text).has_value();
}

}  // namespace tvhdict
