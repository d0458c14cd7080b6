/*
 * Converts paths both ways between the host's narrow text and std::filesystem::path. Windows goes
 * through UTF-16 and the ANSI code page; elsewhere the platform layer's CommandPath prepares the
 * text on the way in, and the path's own string is the way out.
 */
#include "host/NativePaths.h"

#include <korvex/platform/FileSystem.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvex::host {

std::filesystem::path NativePath(const std::string& given) {
#ifdef _WIN32
    if (given.empty()) return std::filesystem::path();
    // The first call has no buffer and only returns the length needed. As the input size is given,
    // no terminating null is counted or written.
    const int length = MultiByteToWideChar(CP_ACP, 0, given.data(), static_cast<int>(given.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, given.data(), static_cast<int>(given.size()), &wide[0], length);
    return std::filesystem::path(wide);
#else
    return std::filesystem::path(platform::CommandPath(given));
#endif
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    if (wide.empty()) return std::string();
    const int length =
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &text[0], length, nullptr, nullptr);
    }
    return text;
#else
    return path.string();
#endif
}

}  // namespace korvex::host
