// GBK through glibc's iconv. glibc's GBK is code page 936 without the
// user-defined areas; those few runs are added here, both ways.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>
#include <string>

#include "Backend.h"

namespace korvex::text::detail {

namespace {

// One descriptor per direction and thread, kept for the thread's life:
// opening one costs more than converting a line.
class Iconv {
public:
    Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Iconv() { iconv_close(handle_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts `in` into the end of `out` up to its end or the first sequence
    // iconv refuses; returns the bytes converted. Through a buffer of its
    // own, so that a call costs what it converts, not what `out` may need.
    std::size_t Convert(std::string_view in, std::string& out) {
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char buffer[16384];
        for (;;) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t status = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
            if (status != static_cast<std::size_t>(-1) || errno != E2BIG) break;
        }
        return in.size() - inLeft;
    }

private:
    iconv_t handle_;
};

Iconv& FromGbk() {
    thread_local Iconv converter("UTF-8", "GBK");
    return converter;
}

Iconv& ToGbk() {
    thread_local Iconv converter("GBK", "UTF-8");
    return converter;
}

// The cells of code page 936 that glibc's GBK leaves out, all private-use
// characters, as runs of consecutive cells within one lead byte's row for
// consecutive code points. Found by converting every two-byte sequence on
// both systems (tests/data/cp936.txt tells how); the table test holds them
// to it.
struct Run {
    std::uint16_t gbk;
    std::uint16_t code;
    std::uint16_t count;
};

constexpr Run kUserDefined[] = {
    {0xA140, 0xE4C6, 63}, {0xA180, 0xE505, 33}, {0xA240, 0xE526, 63}, {0xA280, 0xE565, 33},
    {0xA2AB, 0xE766, 6},  {0xA2E3, 0xE76C, 2},  {0xA2EF, 0xE76E, 2},  {0xA2FD, 0xE770, 2},
    {0xA340, 0xE586, 63}, {0xA380, 0xE5C5, 33}, {0xA440, 0xE5E6, 63}, {0xA480, 0xE625, 33},
    {0xA4F4, 0xE772, 11}, {0xA540, 0xE646, 63}, {0xA580, 0xE685, 33}, {0xA5F7, 0xE77D, 8},
    {0xA640, 0xE6A6, 63}, {0xA680, 0xE6E5, 33}, {0xA6B9, 0xE785, 8},  {0xA6D9, 0xE78D, 7},
    {0xA6EC, 0xE794, 2},  {0xA6F3, 0xE796, 1},  {0xA6F6, 0xE797, 9},  {0xA740, 0xE706, 63},
    {0xA780, 0xE745, 33}, {0xA7C2, 0xE7A0, 15}, {0xA7F2, 0xE7AF, 13}, {0xA896, 0xE7BC, 11},
    {0xA8BC, 0xE7C7, 1},  {0xA8BF, 0xE7C8, 1},  {0xA8C1, 0xE7C9, 4},  {0xA8EA, 0xE7CD, 21},
    {0xA958, 0xE7E2, 1},  {0xA95B, 0xE7E3, 1},  {0xA95D, 0xE7E4, 3},  {0xA989, 0xE7E7, 13},
    {0xA997, 0xE7F4, 13}, {0xA9F0, 0xE801, 15}, {0xAAA1, 0xE000, 94}, {0xABA1, 0xE05E, 94},
    {0xACA1, 0xE0BC, 94}, {0xADA1, 0xE11A, 94}, {0xAEA1, 0xE178, 94}, {0xAFA1, 0xE1D6, 94},
    {0xD7FA, 0xE810, 5},  {0xF8A1, 0xE234, 94}, {0xF9A1, 0xE292, 94}, {0xFAA1, 0xE2F0, 94},
    {0xFBA1, 0xE34E, 94}, {0xFCA1, 0xE3AC, 94}, {0xFDA1, 0xE40A, 94}, {0xFE50, 0xE815, 47},
    {0xFE80, 0xE844, 33}, {0xFEA1, 0xE468, 94},
};

// The code point of the user-defined cell `gbk`, or 0.
char32_t UserDefinedCode(unsigned gbk) {
    for (const Run& run : kUserDefined) {
        if (gbk - run.gbk < run.count) return run.code + (gbk - run.gbk);
    }
    return 0;
}

// The cell of the user-defined character `code`, or 0.
unsigned UserDefinedCell(char32_t code) {
    for (const Run& run : kUserDefined) {
        if (code - run.code < run.count) return run.gbk + (code - run.code);
    }
    return 0;
}

}  // namespace

std::size_t DecodeGbkPrefix(std::string_view gbk, std::string& out) {
    std::size_t done = 0;
    for (;;) {
        done += FromGbk().Convert(gbk.substr(done), out);
        if (gbk.size() - done < 2) return done;
        const unsigned cell = static_cast<unsigned char>(gbk[done]) << 8 | static_cast<unsigned char>(gbk[done + 1]);
        const char32_t code = UserDefinedCode(cell);
        if (code == 0) return done;
        AppendUtf8(code, out);
        done += 2;
    }
}

std::size_t EncodeGbkPrefix(std::string_view utf8, std::string& out) {
    // glibc finds a character it refuses only after converting ahead, and
    // then converts again to find it: a refusal costs up to some 16 KiB of
    // text. The pieces given to it start small and double while they
    // convert, so that a text with many refusals costs little more.
    constexpr std::size_t kFirstPiece = 256;
    constexpr std::size_t kLargestPiece = std::size_t{1} << 20;
    std::size_t piece = kFirstPiece;
    std::size_t done = 0;
    while (done < utf8.size()) {
        std::size_t end = std::min(utf8.size(), done + piece);
        while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
        done += ToGbk().Convert(utf8.substr(done, end - done), out);
        if (done == end) {
            piece = std::min(piece * 2, kLargestPiece);
            continue;
        }
        const unsigned cell = UserDefinedCell(ReadUtf8(utf8.substr(done)));
        if (cell == 0) return done;
        out += static_cast<char>(cell >> 8);
        out += static_cast<char>(cell & 0xFF);
        done += Utf8CharLength(static_cast<unsigned char>(utf8[done]));
        piece = kFirstPiece;
    }
    return done;
}

}  // namespace korvex::text::detail
