// Prints the version resource of each file named on the command line as
// Windows reads it (GetFileVersionInfoW, VerQueryValueW), one
// "<file>: <key>=<value>" line each, in UTF-8. The Windows stage runs it
// under Wine on the release's programs and module and checks the lines
// against the project's version and LICENSE. Then the first icon group, as
// Explorer picks it, as "<file>: icon=<w>x<h>x<bits>,..." with each image
// made into an icon by user32, or "icon=none". Exit status 1 if a file has
// no readable version resource or an icon user32 cannot make.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], size, nullptr, nullptr);
    bytes.resize(static_cast<size_t>(size - 1));
    return bytes;
}

bool Dump(const wchar_t* path) {
    const std::string name = Utf8(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) {
        std::printf("%s: no version resource (error %lu)\n", name.c_str(), GetLastError());
        return false;
    }
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(path, 0, size, data.data())) {
        std::printf("%s: GetFileVersionInfoW failed (error %lu)\n", name.c_str(), GetLastError());
        return false;
    }

    void* found = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", &found, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("%s: no fixed file information\n", name.c_str());
        return false;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
    std::printf("%s: signature=%08lX\n", name.c_str(), fixed->dwSignature);
    std::printf("%s: file version=%lu.%lu.%lu.%lu\n", name.c_str(), fixed->dwFileVersionMS >> 16,
                fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    std::printf("%s: product version=%lu.%lu.%lu.%lu\n", name.c_str(), fixed->dwProductVersionMS >> 16,
                fixed->dwProductVersionMS & 0xFFFF, fixed->dwProductVersionLS >> 16,
                fixed->dwProductVersionLS & 0xFFFF);
    std::printf("%s: file type=%lu\n", name.c_str(), fixed->dwFileType);

    // The strings are read in the first language and code page the resource
    // declares, as Explorer shows them.
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &found, &length) || length < 4) {
        std::printf("%s: no translation\n", name.c_str());
        return false;
    }
    const auto* translation = static_cast<const WORD*>(found);
    wchar_t block[16];
    std::swprintf(block, sizeof block / sizeof block[0], L"%04x%04x", translation[0], translation[1]);
    std::printf("%s: translation=%s\n", name.c_str(), Utf8(block).c_str());
    for (const wchar_t* key : {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
                               L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
        const std::wstring query = std::wstring(L"\\StringFileInfo\\") + block + L"\\" + key;
        if (VerQueryValueW(data.data(), query.c_str(), &found, &length) && length > 0) {
            // The length counts characters, with the terminating zero if
            // the resource holds one.
            std::wstring value(static_cast<const wchar_t*>(found), length);
            value.resize(std::wcslen(value.c_str()));
            std::printf("%s: %s=%s\n", name.c_str(), Utf8(key).c_str(), Utf8(value.c_str()).c_str());
        }
    }
    return true;
}

// RT_GROUP_ICON and RT_ICON as the W calls take them, whatever UNICODE says.
const LPCWSTR kGroupIcon = MAKEINTRESOURCEW(14);
const LPCWSTR kIcon = MAKEINTRESOURCEW(3);

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
    // A name that is a number is kept as it is; a string would be freed with
    // the enumeration, and our programs have none.
    if (IS_INTRESOURCE(name)) {
        *reinterpret_cast<LPWSTR*>(first) = name;
    }
    return FALSE;
}

// The group's entries are 14 bytes, packed: width, height, colours,
// reserved, planes, bits per pixel, size, then the RT_ICON resource's id.
bool DumpIcon(const wchar_t* path, const std::string& name) {
    HMODULE module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        std::printf("%s: icon=cannot load (error %lu)\n", name.c_str(), GetLastError());
        return false;
    }
    LPWSTR group = nullptr;
    EnumResourceNamesW(module, kGroupIcon, FirstName, reinterpret_cast<LONG_PTR>(&group));
    HRSRC found = group == nullptr ? nullptr : FindResourceW(module, group, kGroupIcon);
    if (found == nullptr) {
        std::printf("%s: icon=none\n", name.c_str());
        FreeLibrary(module);
        return true;
    }
    const auto* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    bool ok = bytes != nullptr && size >= 6;
    const unsigned count = ok ? bytes[4] | (bytes[5] << 8) : 0;
    ok = ok && size >= 6 + 14 * count;
    std::string images;
    for (unsigned i = 0; ok && i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 14 * i;
        const unsigned width = entry[0] == 0 ? 256 : entry[0];
        const unsigned height = entry[1] == 0 ? 256 : entry[1];
        const unsigned bits = entry[6] | (entry[7] << 8);
        const WORD id = static_cast<WORD>(entry[12] | (entry[13] << 8));
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(id), kIcon);
        void* data = image == nullptr ? nullptr : LockResource(LoadResource(module, image));
        HICON icon = data == nullptr ? nullptr
                                     : CreateIconFromResourceEx(static_cast<PBYTE>(data), SizeofResource(module, image),
                                                                TRUE, 0x00030000, static_cast<int>(width),
                                                                static_cast<int>(height), LR_DEFAULTCOLOR);
        if (icon == nullptr) {
            ok = false;
            break;
        }
        DestroyIcon(icon);
        images += (images.empty() ? "" : ",") + std::to_string(width) + "x" + std::to_string(height) + "x" +
                  std::to_string(bits);
    }
    std::printf("%s: icon=%s\n", name.c_str(), ok ? images.c_str() : "unreadable");
    FreeLibrary(module);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: version_info_dump FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (!Dump(argv[i]) || !DumpIcon(argv[i], Utf8(argv[i]))) {
            status = 1;
        }
    }
    return status;
}
