#include "host/OutputConversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Win32.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#endif

namespace {

void CloseDescriptor(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

}  // namespace

bool StdoutWantsUtf8() {
#ifdef _WIN32
    DWORD mode = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    return GetConsoleMode(out, &mode) != 0 && GetConsoleOutputCP() == CP_UTF8;
#else
    if (!isatty(STDOUT_FILENO)) return false;
    if (setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
#endif
}

void WriteStdout(const std::string& bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

std::string GbkToUtf8(const std::string& gbk) {
    if (gbk.empty()) return gbk;
#ifdef _WIN32
    const int wideLength = MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    if (wideLength <= 0) return gbk;
    std::wstring wide(static_cast<size_t>(wideLength), L'\0');
    MultiByteToWideChar(936, 0, gbk.data(), static_cast<int>(gbk.size()), &wide[0], wideLength);
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return gbk;
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], length, nullptr, nullptr);
    return utf8;
#else
    iconv_t converter = iconv_open("UTF-8", "GBK");
    if (converter == reinterpret_cast<iconv_t>(-1)) return gbk;
    std::string utf8;
    std::string in = gbk;
    char* inPtr = &in[0];
    size_t inLeft = in.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* outPtr = chunk;
        size_t outLeft = sizeof chunk;
        const size_t status = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
        utf8.append(chunk, static_cast<size_t>(outPtr - chunk));
        if (status == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that is no GBK character shows as the replacement character.
            utf8 += "\xEF\xBF\xBD";
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(converter);
    return utf8;
#endif
}

StdoutCapture::StdoutCapture() {
    std::fflush(stdout);
#ifdef _WIN32
    char directory[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (GetTempPathA(sizeof directory, directory) == 0 || GetTempFileNameA(directory, "brv", 0, name) == 0) return;
    file_ = _open(name, _O_RDWR | _O_BINARY | _O_TEMPORARY);
    savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    saved_ = _dup(1);
    if (file_ < 0 || saved_ < 0 || _dup2(file_, 1) != 0) return;
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
#else
    std::FILE* temporary = std::tmpfile();
    if (temporary == nullptr) return;
    file_ = dup(fileno(temporary));
    std::fclose(temporary);  // the descriptor keeps the unnamed file alive
    saved_ = dup(STDOUT_FILENO);
    if (file_ < 0 || saved_ < 0 || dup2(file_, STDOUT_FILENO) < 0) return;
#endif
    active_ = true;
}

StdoutCapture::~StdoutCapture() {
    Restore();
    if (file_ >= 0) CloseDescriptor(file_);
}

std::string StdoutCapture::Take() {
    Restore();
    std::string bytes;
    if (file_ < 0) return bytes;
    char chunk[4096];
#ifdef _WIN32
    _lseek(file_, 0, SEEK_SET);
    for (int got; (got = _read(file_, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(got));
#else
    lseek(file_, 0, SEEK_SET);
    for (ssize_t got; (got = read(file_, chunk, sizeof chunk)) > 0;) bytes.append(chunk, static_cast<size_t>(got));
#endif
    return bytes;
}

void StdoutCapture::Restore() {
    std::fflush(stdout);
    if (saved_ < 0) return;
#ifdef _WIN32
    _dup2(saved_, 1);
    SetStdHandle(STD_OUTPUT_HANDLE, static_cast<HANDLE>(savedHandle_));
#else
    dup2(saved_, STDOUT_FILENO);
#endif
    CloseDescriptor(saved_);
    saved_ = -1;
}
