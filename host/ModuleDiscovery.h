// Where the host finds its commands: the modules beside it (and in an
// installed tree's lib/korvex/), what each offers, and loading one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Win32.h"

namespace korvex::host {

// The commands whose argument lists this host knows. Each takes six texts
// followed by the completion callback.
struct KnownCommand {
    const char* number;
    const char* arguments;
};
constexpr int kKnownArgumentCount = 6;
const KnownCommand* Known(const std::string& number);

typedef int(WINAPI* HostNotifyProc)(int, int);
typedef void(__cdecl* SixTextCommand)(const char*, const char*, const char*, const char*, const char*, const char*,
                                       HostNotifyProc);

struct FoundCommand {
    std::string number;
    std::filesystem::path module;
    std::string symbol;
};

std::filesystem::path ExecutableDirectory();

// Beside the host (the build folder), then an installed tree's lib/korvex/
// next to its bin/.
std::vector<std::filesystem::path> ModuleDirectories(const std::filesystem::path& executableDirectory);

// Numeric order; with several modules offering one number, the first
// directory, then the first module in name order, wins.
std::vector<FoundCommand> FindCommands(const std::vector<std::filesystem::path>& directories);

// "dir1 or dir2", for messages.
std::string DescribeDirectories(const std::vector<std::filesystem::path>& directories);

// Loads the module and resolves the command; the module stays loaded for the
// rest of the process. Null with `error` set when either step fails.
SixTextCommand ResolveCommand(const FoundCommand& command, std::string& error);

}  // namespace korvex::host
