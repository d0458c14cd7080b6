/*
 * Finds the commands that modules near the executable offer, and loads one on request.
 * FindCommands reads export names out of the module files without loading them, so a search runs
 * none of their code. ResolveCommand then loads the chosen module and looks up the symbol that the
 * search stored in its FoundCommand. The order of the directories decides which module wins a
 * number that several offer.
 */
#include "host/ModuleDiscovery.h"

#include <algorithm>

#include <korvex/platform/FileSystem.h>

#include "host/NativePaths.h"
#include "host/ModuleExports.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif

namespace korvex::host {

namespace fs = std::filesystem;

namespace {

constexpr KnownCommand kKnownCommands[] = {
    {"8112", "<source file> <source offset> <source size> <new data file> <new data offset> <new data size>"},
};

bool IsModuleFile(const fs::path& path) {
    // The last extension alone counts, with ASCII capitals lowered: "A.DLL" is a module on
    // Windows, while "liba.so.1" is none elsewhere.
    std::string extension = korvex::host::PathText(path.extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
#ifdef _WIN32
    return extension == ".dll";
#else
    return extension == ".so";
#endif
}

}  // namespace

// The pointer leads into a constant table and stays valid for the whole run; null means that the
// argument list is not known.
const KnownCommand* Known(const std::string& number) {
    for (const KnownCommand& known : kKnownCommands) {
        if (number == known.number) return &known;
    }
    return nullptr;
}

fs::path ExecutableDirectory() {
#ifdef _WIN32
    // The UTF-16 name: the library's narrow conversion would read an ANSI
    // name as Latin-1.
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return fs::current_path();
        // A length equal to the buffer size means the name was cut, so the buffer doubles, from
        // 260 to 520 and on, until name and terminator fit.
        if (length < name.size()) return fs::path(std::wstring(name.data(), length)).parent_path();
        name.resize(name.size() * 2);
    }
#else
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
#endif
}

std::vector<fs::path> ModuleDirectories(const fs::path& executableDirectory) {
    return {executableDirectory, executableDirectory / ".." / "lib" / "korvex"};
}

std::vector<FoundCommand> FindCommands(const std::vector<fs::path>& directories) {
    std::vector<FoundCommand> found;
    for (const fs::path& directory : directories) {
        std::vector<fs::path> modules;
        // A folder that cannot be listed holds no module of ours.
        korvex::Result<std::vector<std::string>> names = korvex::platform::Files().List(korvex::host::PathText(directory));
        for (const std::string& name : names ? *names : std::vector<std::string>()) {
            const fs::path path = directory / korvex::host::NativePath(name);
            if (!IsModuleFile(path)) continue;
            // A folder can carry a module's extension too, so the kind is asked for.
            korvex::Result<korvex::platform::PathStatus> status = korvex::platform::Files().Status(korvex::host::PathText(path));
            if (status && status->kind == korvex::platform::PathStatus::Kind::kFile) modules.push_back(path);
        }
        // Sorting keeps the winner within one folder independent of the order in which the files
        // are listed.
        std::sort(modules.begin(), modules.end());
        for (const fs::path& module : modules) {
            for (const std::string& name : ListExportedNames(korvex::host::PathText(module))) {
                const std::string number = CommandNumberOfExport(name);
                if (number.empty()) continue;
                const bool taken = std::any_of(found.begin(), found.end(),
                                               [&](const FoundCommand& other) { return other.number == number; });
                if (!taken) found.push_back({number, module, name});
            }
        }
    }
    // Shorter numbers come first, then text order. Without leading zeros this is numeric order,
    // "99" before "112", and a long number cannot overflow.
    std::sort(found.begin(), found.end(), [](const FoundCommand& x, const FoundCommand& y) {
        return x.number.size() != y.number.size() ? x.number.size() < y.number.size() : x.number < y.number;
    });
    return found;
}

std::string DescribeDirectories(const std::vector<fs::path>& directories) {
    std::string text;
    for (const fs::path& directory : directories) {
        // Normalizing removes the step up: "/opt/bin/../lib/korvex" reads "/opt/lib/korvex".
        text += (text.empty() ? "" : " or ") + korvex::host::PathText(directory.lexically_normal());
    }
    return text;
}

SixTextCommand ResolveCommand(const FoundCommand& command, std::string& error) {
#ifdef _WIN32
    const std::string name = korvex::host::PathText(command.module);
    HMODULE module = LoadLibraryW(command.module.c_str());
    if (module == nullptr) {
        error = "cannot load " + name + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC entry = GetProcAddress(module, command.symbol.c_str());
    // A null `entry` stays null through the casts, so the caller gets null along with `error`. The
    // casts check no signature: the symbol must be a function that takes the six texts and the
    // callback.
    if (entry == nullptr) error = name + " has no " + command.symbol;
    // Through void(*)(), the type that stands for any function, as GetProcAddress's own type does not.
    return reinterpret_cast<SixTextCommand>(reinterpret_cast<void (*)()>(entry));
#else
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
    // middle of the command; RTLD_LOCAL keeps the module's names out of later loads.
    void* module = dlopen(command.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + command.module.string() + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    void* entry = dlsym(module, command.symbol.c_str());
    if (entry == nullptr) error = command.module.string() + " has no " + command.symbol;
    // Through void(*)(), the type that stands for any function, as GetProcAddress's own type does not.
    return reinterpret_cast<SixTextCommand>(reinterpret_cast<void (*)()>(entry));
#endif
}

}  // namespace korvex::host
