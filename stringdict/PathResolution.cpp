#include <cstring>

#include "platform/Win32.h"
#include <korvex/stringdict/TVHStringDict.h>

namespace {

bool TakenUnchanged(const char* fileName) {
    if (std::strchr(fileName, '\\') != nullptr) return true;
#ifndef _WIN32
    // An absolute POSIX path: joining it to the working directory would name
    // a file that cannot exist.
    if (fileName[0] == '/') return true;
#endif
    return false;
}

}  // namespace

bool TVHStringDict::ResolvePath(const char* fileName) {
    if (fileName == nullptr) return false;
    const size_t nameLength = std::strlen(fileName);
    char resolved[sizeof(path)] = {};

    if (TakenUnchanged(fileName)) {
        if (nameLength >= sizeof(resolved)) return false;
        std::memcpy(resolved, fileName, nameLength + 1);
    } else {
        const DWORD length = GetCurrentDirectoryA(sizeof(resolved), resolved);
        if (length == 0 || length >= sizeof(resolved)) return false;
        size_t directoryLength = length;
        // A drive root already ends in a backslash; keep exactly one.
        if (resolved[directoryLength - 1] == '\\') --directoryLength;
        if (directoryLength + 1 + nameLength >= sizeof(resolved)) return false;
        resolved[directoryLength] = '\\';
        std::memcpy(resolved + directoryLength + 1, fileName, nameLength + 1);
    }
    std::memcpy(path, resolved, sizeof(path));
    return true;
}
