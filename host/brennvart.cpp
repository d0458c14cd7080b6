// brennvart: runs one numbered command from the modules that lie beside this
// executable. A module offers command <n> by exporting
// korvex_function_<n>_win32_A; the command reports completion through a
// callback, and a call of it with (1, 1) is what counts as success.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/ModuleExports.h"
#include "korvex/Version.h"
#include "platform/Win32.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The commands whose argument lists this host knows. Each takes six texts
// followed by the completion callback.
struct KnownCommand {
    const char* number;
    const char* arguments;
};
constexpr KnownCommand kKnownCommands[] = {
    {"8112", "<source file> <source offset> <source size> <new data file> <new data offset> <new data size>"},
};
constexpr int kArgumentCount = 6;

typedef int(WINAPI* NotifyProc)(int, int);
typedef void(__cdecl* SixTextCommand)(const char*, const char*, const char*, const char*, const char*, const char*,
                                       NotifyProc);

bool g_done = false;

int WINAPI OnNotify(int first, int second) {
    if (first == 1 && second == 1) g_done = true;
    return 0;
}

struct FoundCommand {
    std::string number;
    fs::path module;
    std::string symbol;
};

const KnownCommand* Known(const std::string& number) {
    for (const KnownCommand& known : kKnownCommands) {
        if (number == known.number) return &known;
    }
    return nullptr;
}

fs::path ExecutableDirectory() {
#ifdef _WIN32
    std::vector<char> name(MAX_PATH);
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) return fs::current_path();
        if (length < name.size()) return fs::path(std::string(name.data(), length)).parent_path();
        name.resize(name.size() * 2);
    }
#else
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
#endif
}

bool IsModuleFile(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
#ifdef _WIN32
    return extension == ".dll";
#else
    return extension == ".so";
#endif
}

// Where modules are looked for: beside the host (the build folder), then in
// an installed tree's lib/korvex/ next to its bin/.
std::vector<fs::path> ModuleDirectories(const fs::path& executableDirectory) {
    return {executableDirectory, executableDirectory / ".." / "lib" / "korvex"};
}

// Numeric order; with several modules offering one number, the first
// directory, then the first module in name order, wins.
std::vector<FoundCommand> FindCommands(const std::vector<fs::path>& directories) {
    std::vector<FoundCommand> found;
    for (const fs::path& directory : directories) {
        std::vector<fs::path> modules;
        std::error_code error;
        for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
            if (it->is_regular_file(error) && IsModuleFile(it->path())) modules.push_back(it->path());
        }
        std::sort(modules.begin(), modules.end());
        for (const fs::path& module : modules) {
            for (const std::string& name : ListExportedNames(module.string())) {
                const std::string number = CommandNumberOfExport(name);
                if (number.empty()) continue;
                const bool taken = std::any_of(found.begin(), found.end(),
                                               [&](const FoundCommand& other) { return other.number == number; });
                if (!taken) found.push_back({number, module, name});
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const FoundCommand& x, const FoundCommand& y) {
        return x.number.size() != y.number.size() ? x.number.size() < y.number.size() : x.number < y.number;
    });
    return found;
}

std::string DescribeDirectories(const std::vector<fs::path>& directories) {
    std::string text;
    for (const fs::path& directory : directories) {
        text += (text.empty() ? "" : " or ") + directory.lexically_normal().string();
    }
    return text;
}

void PrintListing(std::FILE* out, const std::string& where, const std::vector<FoundCommand>& found) {
    std::fprintf(out,
                 "usage: brennvart [--raw | --utf8] <number> <arguments...>\n"
                 "       brennvart --help | --version\n"
                 "\n");
    if (found.empty()) {
        std::fprintf(out, "no commands found in %s\n", where.c_str());
    } else {
        std::fprintf(out, "commands found in %s:\n", where.c_str());
        for (const FoundCommand& command : found) {
            const KnownCommand* known = Known(command.number);
            std::fprintf(out, "  %s %s  (%s)\n", command.number.c_str(),
                         known != nullptr ? known->arguments : "[arguments unknown to this host]",
                         command.module.filename().string().c_str());
        }
    }
    std::fprintf(out,
                 "\n"
                 "options:\n"
                 "  --raw   pass the command's output bytes unchanged (GBK); the default\n"
                 "          when standard output is not a terminal\n"
                 "  --utf8  convert the command's output to UTF-8; the default on a\n"
                 "          terminal with a UTF-8 locale\n"
                 "  --help  show this list\n"
                 "  --version  show the version\n"
                 "\n"
                 "exit status: 0 the command completed, 1 it ended without completing,\n"
                 "             2 usage error\n");
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "brennvart: %s\n", message.c_str());
    return kExitUsage;
}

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

// Sends standard output (descriptor 1, and on Windows the process's standard
// output handle too) into a temporary file until Take(), so that the module's
// bytes can be converted before they are shown.
class StdoutCapture {
public:
    StdoutCapture() {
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

    ~StdoutCapture() {
        Restore();
        if (file_ >= 0) Close(file_);
    }

    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    bool active() const { return active_; }

    std::string Take() {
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

private:
    static void Close(int fd) {
#ifdef _WIN32
        _close(fd);
#else
        close(fd);
#endif
    }

    void Restore() {
        std::fflush(stdout);
        if (saved_ < 0) return;
#ifdef _WIN32
        _dup2(saved_, 1);
        SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
#else
        dup2(saved_, STDOUT_FILENO);
#endif
        Close(saved_);
        saved_ = -1;
    }

    int file_ = -1;
    int saved_ = -1;
    bool active_ = false;
#ifdef _WIN32
    HANDLE savedHandle_ = nullptr;
#endif
};

// Loads the module and resolves the command; the module stays loaded for the
// rest of the process.
void* ResolveCommand(const FoundCommand& command, std::string& error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(command.module.string().c_str());
    if (module == nullptr) {
        error = "cannot load " + command.module.string() + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC entry = GetProcAddress(module, command.symbol.c_str());
    if (entry == nullptr) error = command.module.string() + " has no " + command.symbol;
    return reinterpret_cast<void*>(entry);
#else
    void* module = dlopen(command.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + command.module.string() + ": " + (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }
    void* entry = dlsym(module, command.symbol.c_str());
    if (entry == nullptr) error = command.module.string() + " has no " + command.symbol;
    return entry;
#endif
}

enum class OutputMode { Automatic, Raw, Utf8 };

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The module's texts carry their own CR LF; no translation on the way out.
    // The host's own messages then end the same on both streams and targets.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    OutputMode mode = OutputMode::Automatic;
    bool help = false;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "-", 1) == 0; ++first) {
        const std::string option = argv[first];
        if (option == "--help" || option == "-h") {
            help = true;
        } else if (option == "--version") {
            std::printf("brennvart %s\n", KORVEX_VERSION);
            return kExitDone;
        } else if (option == "--raw") {
            mode = OutputMode::Raw;
        } else if (option == "--utf8") {
            mode = OutputMode::Utf8;
        } else {
            return UsageError("unknown option " + option + " (see brennvart --help)");
        }
    }

    const std::vector<fs::path> directories = ModuleDirectories(ExecutableDirectory());
    const std::string where = DescribeDirectories(directories);
    const std::vector<FoundCommand> found = FindCommands(directories);
    if (help) {
        PrintListing(stdout, where, found);
        return kExitDone;
    }
    if (first >= argc) {
        PrintListing(stderr, where, found);
        return kExitUsage;
    }

    const std::string number = argv[first];
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const FoundCommand& command) { return command.number == number; });
    if (match == found.end()) {
        std::string names;
        for (const FoundCommand& command : found) names += (names.empty() ? "" : ", ") + command.number;
        return UsageError("no command " + number + " in " + where +
                          (names.empty() ? " (no commands found)" : " (commands found: " + names + ")"));
    }
    const KnownCommand* known = Known(number);
    if (known == nullptr) return UsageError("command " + number + " takes arguments this host does not know");
    const int given = argc - first - 1;
    if (given != kArgumentCount) {
        return UsageError("command " + number + " takes " + std::to_string(kArgumentCount) + " arguments, got " +
                          std::to_string(given) + ": " + number + " " + known->arguments);
    }

    std::string error;
    void* entry = ResolveCommand(*match, error);
    if (entry == nullptr) {
        std::fprintf(stderr, "brennvart: %s\n", error.c_str());
        return kExitFailed;
    }
    const SixTextCommand command = reinterpret_cast<SixTextCommand>(entry);
    char** arguments = argv + first + 1;

    const bool utf8 = mode == OutputMode::Utf8 || (mode == OutputMode::Automatic && StdoutWantsUtf8());
    std::fflush(stdout);
    if (utf8) {
        StdoutCapture capture;
        if (!capture.active()) {
            std::fprintf(stderr, "brennvart: cannot capture the command's output\n");
            return kExitFailed;
        }
        command(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5], OnNotify);
        WriteStdout(GbkToUtf8(capture.Take()));
    } else {
        command(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5], OnNotify);
        std::fflush(stdout);
    }
    return g_done ? kExitDone : kExitFailed;
}
