// Writes tests/data/cp936.txt: what Windows' own code page 936 functions
// read from every sequence of one or two bytes, and a check that exactly
// those characters, and no others, are written back as the same bytes.
// Windows program; run it once under Windows or Wine:
//   cmake --build build-windows --target cp936_table_maker
//   wine build-windows/bin/cp936_table_maker.exe tests/data/cp936.txt
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The one character that `bytes` make, or -1.
long ReadOne(const std::string& bytes) {
    // Four units are more than two bytes can yield, so a pair that reads as two characters comes
    // back with its real length: 41 42 gives 2 and is rejected, as is the 0 that
    // MB_ERR_INVALID_CHARS gives for a malformed sequence.
    wchar_t wide[4];
    const int length = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           wide, 4);
    return length == 1 ? static_cast<long>(static_cast<unsigned short>(wide[0])) : -1;
}

// The bytes that `code` is written as, without any look-alike; empty if none.
std::string WriteOne(unsigned code) {
    const wchar_t wide = static_cast<wchar_t>(code);
    char bytes[8];
    BOOL usedDefault = FALSE;
    // With best fit off, a character the code page lacks becomes the default character and sets
    // usedDefault; without that flag it would pass for a genuine one.
    const int length = WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, &wide, 1, bytes, sizeof bytes, nullptr,
                                           &usedDefault);
    return length > 0 && !usedDefault ? std::string(bytes, static_cast<size_t>(length)) : std::string();
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    // The unsigned loop variable keeps bytes from 80 up from being sign-extended, which would
    // print more than the two digits that fit.
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", byte);
        hex += digits;
    }
    return hex;
}

std::string SystemName() {
    using Version = const char*(__cdecl*)();
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and Windows' does not, so a null result means Windows.
    const FARPROC found = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
    const auto wine = reinterpret_cast<Version>(reinterpret_cast<void*>(found));
    return wine ? std::string("Wine ") + wine() : std::string("Windows");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp936_table_maker OUTPUT\n");
        return 2;
    }
    // All 256 single bytes, then all 65536 pairs; the output lines keep this order.
    std::vector<std::string> sequences;
    for (unsigned first = 0; first < 256; ++first) {
        sequences.push_back(std::string(1, static_cast<char>(first)));
    }
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            // The braces make a string of these two characters; parentheses would choose the
            // constructor taking a count and a character.
            sequences.push_back(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
    std::vector<std::string> lines;
    std::vector<bool> read(0x10000, false);
    int problems = 0;
    for (const std::string& bytes : sequences) {
        const long code = ReadOne(bytes);
        if (code < 0) continue;
        char line[32];
        std::snprintf(line, sizeof line, "%s %04lX\n", Hex(bytes).c_str(), code);
        lines.push_back(line);
        read[static_cast<size_t>(code)] = true;
        // Two sequences that read as the same character cannot both pass, since WriteOne gives one
        // answer per character. The loop goes on after a mismatch so that each one is reported.
        if (WriteOne(static_cast<unsigned>(code)) != bytes) {
            std::fprintf(stderr, "U+%04lX is read from %s but not written back so\n", code, Hex(bytes).c_str());
            ++problems;
        }
    }
    std::vector<std::string> writtenOnly;
    for (unsigned code = 1; code < 0x10000; ++code) {
        // Surrogates are halves of a pair, not characters on their own.
        if (code >= 0xD800 && code < 0xE000) continue;
        if (read[code]) continue;
        const std::string bytes = WriteOne(code);
        if (bytes.empty()) continue;
        char line[64];
        std::snprintf(line, sizeof line, "#   U+%04X as %s\n", code, Hex(bytes).c_str());
        // These characters do not count as problems; they are only listed in the output's header.
        writtenOnly.push_back(line);
    }
    // Leaving before the output is opened keeps an existing table from being truncated.
    if (problems != 0) return 1;

    // Binary mode keeps each line end a single LF, where text mode on Windows would write CR LF.
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "# Code page 936 as %s reads it: every sequence of one or two bytes\n"
                 "# that is one character, and that character. Each line: the bytes, then\n"
                 "# the code point, both in hex. Every character listed is written back as\n"
                 "# the same bytes. A sequence not listed is no character (a two-byte one\n"
                 "# may be two); a character not listed has no bytes.\n"
                 "#\n"
                 "# Made by tests/programs/Cp936TableMaker.cpp, which tells how to run it, from\n"
                 "# MultiByteToWideChar and WideCharToMultiByte (no best fit) alone.\n",
                 SystemName().c_str());
    if (!writtenOnly.empty()) {
        std::fprintf(out, "# Left out: what the system writes but does not read back:\n");
        for (const std::string& line : writtenOnly) std::fputs(line.c_str(), out);
    }
    for (const std::string& line : lines) std::fputs(line.c_str(), out);
    // Buffered text may reach the disk only here, so a failed close must also fail the program.
    return std::fclose(out) == 0 ? 0 : 1;
}
