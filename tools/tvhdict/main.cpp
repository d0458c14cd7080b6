// tvhdict: look up, check, sort, edit, convert and exchange the entries of a
// TVHStringDict dictionary file from the shell.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include <korvex/text/Output.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <vector>

#include "Arguments.h"
#endif

#include <korvex/Version.h>
#include "Subcommand.h"
#include "ToolError.h"
#include "UsageErrors.h"

namespace {

using namespace korvex::tvhdict;

// The subcommands, in the order --help lists them.
constexpr Registration kSubcommands[] = {
    RegisterInfo, RegisterCheck,  RegisterGet,    RegisterAdd,    RegisterSet,
    RegisterSort, RegisterConvert, RegisterExport, RegisterImport, RegisterMatch,
    RegisterMerge, RegisterDiff,   RegisterStats,
    RegisterLint,
};

constexpr int kUsageOrInputError = 2;

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int Fail(const std::string& message) {
    Complain(OneLine(message));
    return kUsageOrInputError;
}

int Run(int argc, char** argv) {
    // "/?" as Windows programs take it, first or after the subcommand (where
    // it can be no file or key): the tool's help or the subcommand's.
    std::vector<char*> words(argv, argv + argc);
    static char help[] = "--help";
    for (int i = 1; i < argc && i <= 2; ++i) {
        if (std::strcmp(words[i], "/?") == 0) words[i] = help;
    }
    argv = words.data();
    // The exit statuses as a headed paragraph of their own, which help2man
    // keeps as one in the manual page (docs/man/).
    CLI::App app("Look up, check, sort, edit, convert and exchange the entries of a TVHStringDict dictionary\n"
                 "file (text or image, told by content).\n"
                 "\n"
                 "Exit status:\n"
                 " 0  done\n"
                 " 1  a problem found or a key missing\n"
                 " 2  a usage or input error\n");
    app.name("tvhdict");
    // CLI11 on Windows would read "/x" as an option: "/?" is taken above, and
    // anything else that starts with a slash is a key or a file.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    // The global options may come after the subcommand's arguments too.
    app.fallthrough();
    app.add_flag_callback(
        "--version",
        [] {
            std::printf("tvhdict %s\n", KORVEX_VERSION);
            throw CLI::Success();
        },
        "Show the version and exit");
    Invocation invocation;
    app.add_flag("--raw", invocation.raw, "Texts as stored (GBK), in and out");
    app.add_flag("--utf8", invocation.utf8,
                 "Texts as UTF-8, in and out (default: out on a terminal with a UTF-8 locale, in with a UTF-8 locale)")
        ->excludes("--raw");
    app.add_flag("--lf", invocation.lf,
                 "Reports to a file or pipe end lines in LF (default: CR LF on Windows, LF elsewhere)");
    for (const Registration add : kSubcommands) add(app, invocation);
    for (CLI::App* subcommand : app.get_subcommands({})) subcommand->allow_windows_style_options(false);

    // The chosen subcommand runs inside parse(), once the whole command line
    // has parsed.
    try {
        app.parse(argc, argv);
        return invocation.status;
    } catch (const CLI::Success& done) {
        // --help, SUBCOMMAND --help and --version.
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // What was parsed of --lf before the error still counts.
        TakeOutputOptions(invocation);
        return Fail(UsageError(app, error));
    } catch (const InputError& error) {
        return Fail(error.what());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define TVHDICT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVHDICT_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TVHDICT_ADDRESS_SANITIZER
// In sanitizer builds, LeakSanitizer's count of the leaks it was told to
// leave out (libgettextpo's, see PoExchange.cpp) would follow an error's one
// line on standard error.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

#ifdef _WIN32
// The UTF-16 command line, so that a key typed in any console code page
// arrives whole; its arguments reach the tool in GBK. Standard output takes
// bytes as written (no CR before LF), as on Linux.
int wmain(int argc, wchar_t** wideArgv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    try {
        std::vector<std::u16string_view> wide;
        for (int i = 1; i < argc; ++i) wide.emplace_back(reinterpret_cast<const char16_t*>(wideArgv[i]));
        std::vector<std::string> arguments;
        try {
            arguments = ArgumentsAsGbk(wide);
        } catch (const InputError& error) {
            return korvex::text::HoldConsoleAfterError(Fail(error.what()));
        }
        std::vector<char*> argv{const_cast<char*>("tvhdict")};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        return korvex::text::HoldConsoleAfterError(Run(static_cast<int>(argv.size() - 1), argv.data()));
    } catch (...) {
        std::fputs("tvhdict: out of memory\n", stderr);
        return kUsageOrInputError;
    }
}
#else
int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (...) {
        // Setting up the command line can fail only for want of memory.
        std::fputs("tvhdict: out of memory\n", stderr);
        return kUsageOrInputError;
    }
}
#endif
