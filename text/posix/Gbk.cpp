// GBK through glibc's iconv. glibc's GBK is code page 936 without the
// user-defined areas; those few runs are added here, both ways.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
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
    // Output is made room for at `growthTimesTwo` / 2 bytes per input byte
    // at first, and more as it needs.
    Iconv(const char* to, const char* from, std::size_t growthTimesTwo)
        : handle_(iconv_open(to, from)), growthTimesTwo_(growthTimesTwo) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
        }
    }
    ~Iconv() { iconv_close(handle_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts `in` into the end of `out` up to its end or the first sequence
    // iconv refuses; returns the bytes converted.
    std::size_t Convert(std::string_view in, std::string& out) {
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        std::size_t used = out.size();
        out.resize(used + inLeft * growthTimesTwo_ / 2 + 16);
        for (;;) {
            char* outPtr = &out[used];
            std::size_t outLeft = out.size() - used;
            const std::size_t status = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
            used = static_cast<std::size_t>(outPtr - out.data());
            if (status != static_cast<std::size_t>(-1) || errno != E2BIG) break;
            out.resize(out.size() + inLeft * 3 + 16);
        }
        out.resize(used);
        return in.size() - inLeft;
    }

private:
    iconv_t handle_;
    std::size_t growthTimesTwo_;
};

Iconv& FromGbk() {
    thread_local Iconv converter("UTF-8", "GBK", 3);  // two bytes make three (0x80 alone three)
    return converter;
}

Iconv& ToGbk() {
    thread_local Iconv converter("GBK", "UTF-8", 2);  // never more bytes than it reads
    return converter;
}

// Where the first byte F0-FF of `text` is, or its size: a word at a time.
std::size_t FourByteLeadOrEnd(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        // A byte F0-FF has its four high bits set: AND them into its top bit.
        const std::uint64_t high = word & 0xF0F0F0F0F0F0F0F0u;
        const std::uint64_t full = high & (high << 1) & (high << 2) & (high << 3) & 0x8080808080808080u;
        if (full != 0) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0xF0) ++i;
    return i;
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

// glibc converts in steps through a buffer of its own. When a later step
// refuses a character or runs out of room, it converts that buffer's input
// again to find where: a refusal costs up to some 16 KiB of text, and so
// does an output buffer that fills. So the input goes to iconv in pieces,
// each with room for all it can make; they start small and double while
// they convert, so that a text with many refusals costs little more than
// one without, and a piece of a line costs nothing more.
constexpr std::size_t kFirstPiece = 256;
constexpr std::size_t kLargestPiece = std::size_t{1} << 20;

// Converts `in` piece by piece, ending each where `cut` says (at most where
// it is asked to), up to the end or the first sequence that neither iconv
// nor `added` converts; `added` returns the bytes it took, or 0.
template <typename Cut, typename Added>
std::size_t ConvertInPieces(Iconv& converter, std::string_view in, std::string& out, Cut cut, Added added) {
    std::size_t piece = kFirstPiece;
    std::size_t done = 0;
    while (done < in.size()) {
        const std::size_t end = cut(in, done, std::min(in.size(), done + piece));
        const std::size_t stop = done + converter.Convert(in.substr(done, end - done), out);
        if (stop == end && end > done) {
            done = end;
            piece = std::min(piece * 2, kLargestPiece);
            continue;
        }
        // A character cut at the piece's end: the next piece starts with it.
        const bool cutCharacter = stop > done && stop + 1 == end && end < in.size();
        done = stop;
        if (cutCharacter) continue;
        const std::size_t taken = added(in.substr(done), out);
        if (taken == 0) return done;
        done += taken;
        piece = kFirstPiece;
    }
    return done;
}

}  // namespace

std::size_t DecodeGbkPrefix(std::string_view gbk, std::string& out) {
    // A piece may end after a lead byte: iconv stops before it, and the next
    // piece starts there.
    const auto cut = [](std::string_view, std::size_t, std::size_t end) { return end; };
    const auto userDefined = [](std::string_view rest, std::string& text) -> std::size_t {
        if (rest.size() < 2) return 0;
        const char32_t code =
            UserDefinedCode(static_cast<unsigned char>(rest[0]) << 8 | static_cast<unsigned char>(rest[1]));
        if (code == 0) return 0;
        AppendUtf8(code, text);
        return 2;
    };
    return ConvertInPieces(FromGbk(), gbk, out, cut, userDefined);
}

std::size_t EncodeGbkPrefix(std::string_view utf8, std::string& out) {
    // iconv refuses what is not well-formed, just where Unicode's reading
    // does (the test of every short sequence holds it to that), but takes
    // the tag characters U+E0000-U+E007F and writes nothing for them. GBK
    // has nothing beyond U+FFFF: a piece ends before any byte F0-FF.
    const auto cut = [](std::string_view text, std::size_t start, std::size_t end) {
        for (int back = 0; back < 3 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;
             ++back) {
            --end;
        }
        return start + FourByteLeadOrEnd(text.substr(start, end - start));
    };
    const auto userDefined = [](std::string_view rest, std::string& text) -> std::size_t {
        std::size_t bad = 0;
        if (WellFormedLength(rest, bad) != 3) return 0;
        const unsigned cell = UserDefinedCell(ReadUtf8(rest));
        if (cell == 0) return 0;
        text += static_cast<char>(cell >> 8);
        text += static_cast<char>(cell & 0xFF);
        return 3;
    };
    return ConvertInPieces(ToGbk(), utf8, out, cut, userDefined);
}

}  // namespace korvex::text::detail
