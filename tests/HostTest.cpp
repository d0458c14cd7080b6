// The built host, run as a process on real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "command/Texts8112.h"
#include "host/ModuleExports.h"
#include "korvex/Version.h"
#include "tests/TestSupport.h"

#ifndef _WIN32
#include <cerrno>
#include <clocale>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::GbkToUtf8;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::string kHelp = std::string(texts8112::kHelpLine1) + texts8112::kHelpLine2 + texts8112::kHelpLine3;

#ifdef _WIN32
const char* const kHostName = "brennvart.exe";
const char* const kModuleExtension = ".dll";
#else
const char* const kHostName = "brennvart";
const char* const kModuleExtension = ".so";
#endif

fs::path BuiltHost() {
    return fs::path(KORVEX_BIN_DIR) / kHostName;
}

std::string Quote(const std::string& text) {
#ifdef _WIN32
    return "\"" + text + "\"";
#else
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

struct HostRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Standard output and error go to files, so the host sees no terminal.
HostRun RunHost(const std::vector<std::string>& arguments, const fs::path& host = BuiltHost()) {
    TempDir io;
    const std::string out = io.File("stdout");
    const std::string err = io.File("stderr");
    std::string command = Quote(host.string());
    for (const std::string& argument : arguments) command += " " + Quote(argument);
    command += " > " + Quote(out) + " 2> " + Quote(err);
#ifdef _WIN32
    command = "\"" + command + "\"";  // cmd /c strips one pair of outer quotes
#endif
    const int status = std::system(command.c_str());
    HostRun run;
#ifdef _WIN32
    run.exitCode = status;
#else
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    run.out = ReadBytes(out);
    run.err = ReadBytes(err);
    return run;
}

bool IsOneLine(const std::string& text) {
    return !text.empty() && text.find('\n') == text.size() - 1;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteBytes(source_, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
        WriteBytes(newData_, "0123456789");
    }

    TempDir dir_;
    const std::string source_ = dir_.File("source.bin");
    const std::string newData_ = dir_.File("new.bin");
};

TEST_F(HostTest, CompletedCommandExitsZeroAndPassesBytesUnchanged) {
    const HostRun run = RunHost({"8112", source_, "4", "8", newData_, "2", "0"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kHelp + texts8112::kSuccess);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(source_), "ABCD23456789MNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, FatalMessageExitsOne) {
    const HostRun run = RunHost({"8112", source_, "1F", "2", newData_, "0", "1"});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kHelp + texts8112::kFatalSourceRange);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadBytes(source_), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, OutputModesForcedByOption) {
    const HostRun utf8 = RunHost({"--utf8", "8112", source_, "0", "2", newData_, "0", "2"});
    EXPECT_EQ(utf8.exitCode, 0) << utf8.err;
    EXPECT_EQ(utf8.out, GbkToUtf8(kHelp + texts8112::kSuccess));
    EXPECT_EQ(utf8.out.rfind("case 8112:// 通用二进制数据修改（等于是dravik中ctrl+b的功能）。\r\n", 0), 0u);
    EXPECT_EQ(ReadBytes(source_), "01CDEFGHIJKLMNOPQRSTUVWXYZabcdef");

    const HostRun utf8Fatal = RunHost({"--utf8", "8112", source_, "0", "2", newData_, "9", "2"});
    EXPECT_EQ(utf8Fatal.exitCode, 1);
    EXPECT_EQ(utf8Fatal.out, GbkToUtf8(kHelp + texts8112::kFatalNewRange));

    const HostRun raw = RunHost({"--raw", "8112", source_, "0", "2", newData_, "2", "2"});
    EXPECT_EQ(raw.exitCode, 0) << raw.err;
    EXPECT_EQ(raw.out, kHelp + texts8112::kSuccess);
    EXPECT_EQ(ReadBytes(source_), "23CDEFGHIJKLMNOPQRSTUVWXYZabcdef");
}

TEST_F(HostTest, UsageErrorsExitTwoWithOneLineAndRunNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"8112", source_, "0", "2", newData_, "0"},                // five arguments
        {"8112", source_, "0", "2", newData_, "0", "2", "extra"},  // seven
        {"8112"},
        {"9999", source_, "0", "2", newData_, "0", "2"},  // no such command
        {"81120", source_, "0", "2", newData_, "0", "2"},
        {"eighty", source_, "0", "2", newData_, "0", "2"},
        {"--bogus", "8112", source_, "0", "2", newData_, "0", "2"},
    };
    for (const auto& arguments : cases) {
        const HostRun run = RunHost(arguments);
        SCOPED_TRACE(arguments[0] + " with " + std::to_string(arguments.size()) + " words");
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_EQ(run.err.compare(0, 11, "brennvart: "), 0) << run.err;
    }
    EXPECT_EQ(ReadBytes(source_), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef");
    const HostRun count = RunHost({"8112", "a", "b"});
    EXPECT_NE(count.err.find("takes 6 arguments, got 2"), std::string::npos) << count.err;
}

TEST(Host, HelpListsTheCommandsFound) {
    const HostRun help = RunHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    const std::string moduleName = std::string("korvex_8112") + kModuleExtension;
    EXPECT_NE(help.out.find("  8112 <source file> <source offset> <source size> <new data file> <new data offset> "
                            "<new data size>  (" + moduleName + ")"),
              std::string::npos)
        << help.out;

    // Bare: the same list, but as a usage error.
    const HostRun bare = RunHost({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err, help.out);
}

// The host looks only beside itself, and skips files that are no modules.
TEST(Host, FindsModulesBesideItself) {
    TempDir dir;
    const fs::path host = dir.path() / kHostName;
    fs::copy_file(BuiltHost(), host);

    const HostRun alone = RunHost({"--help"}, host);
    EXPECT_EQ(alone.exitCode, 0);
    EXPECT_NE(alone.out.find("no commands found"), std::string::npos) << alone.out;
    const HostRun missing = RunHost({"8112", "a", "0", "0", "b", "0", "0"}, host);
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("no command 8112"), std::string::npos) << missing.err;

    for (const auto& entry : fs::directory_iterator(KORVEX_BIN_DIR)) {
        if (entry.path().extension() == kModuleExtension) fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    }
    WriteBytes((dir.path() / (std::string("broken") + kModuleExtension)).string(), "\x7F" "ELF not really");
    WriteBytes((dir.path() / (std::string("empty") + kModuleExtension)).string(), "");

    const HostRun found = RunHost({"--help"}, host);
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_NE(found.out.find("  8112 "), std::string::npos) << found.out;
    EXPECT_EQ(found.out.find("broken"), std::string::npos) << found.out;

    const std::string source = dir.File("s.bin");
    const std::string newData = dir.File("n.bin");
    WriteBytes(source, "xxxx");
    WriteBytes(newData, "yy");
    const HostRun run = RunHost({"8112", source, "1", "2", newData, "0", "0"}, host);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(source), "xyyx");
}

// An installed tree keeps the host in bin/ and the module in lib/korvex/;
// the host finds it from any working folder.
TEST(Host, FindsModulesInAnInstalledTree) {
    TempDir dir;
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "lib" / "korvex");
    const fs::path host = dir.path() / "bin" / kHostName;
    fs::copy_file(BuiltHost(), host);
    const std::string moduleName = std::string("korvex_8112") + kModuleExtension;
    fs::copy_file(fs::path(KORVEX_BIN_DIR) / moduleName, dir.path() / "lib" / "korvex" / moduleName);

    const HostRun help = RunHost({"--help"}, host);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("  8112 "), std::string::npos) << help.out;

    const std::string source = dir.File("s.bin");
    const std::string newData = dir.File("n.bin");
    WriteBytes(source, "abcdef");
    WriteBytes(newData, "XY");
    const HostRun run = RunHost({"8112", source, "2", "2", newData, "0", "0"}, host);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(source), "abXYef");
}

TEST(Host, VersionIsTheProjects) {
    const HostRun version = RunHost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("brennvart ") + KORVEX_VERSION + "\n");
    EXPECT_EQ(version.err, "");
}

TEST(ModuleExports, TheModuleExportsOnlyItsCommand) {
    const fs::path module = fs::path(KORVEX_BIN_DIR) / (std::string("korvex_8112") + kModuleExtension);
    const std::vector<std::string> names = ListExportedNames(module.string());
    std::vector<std::string> commands;
    for (const std::string& name : names) {
        if (!CommandNumberOfExport(name).empty()) commands.push_back(name);
    }
    EXPECT_EQ(commands, std::vector<std::string>{"korvex_function_8112_win32_A"});
}

// Every cut of a real module is either read whole or rejected, never
// misread; no cut crashes the reader.
TEST(ModuleExports, TruncatedModulesYieldNothingWrong) {
    const fs::path module = fs::path(KORVEX_BIN_DIR) / (std::string("korvex_8112") + kModuleExtension);
    const std::string bytes = ReadBytes(module.string());
    const std::vector<std::string> whole = ListExportedNames(module.string());
    ASSERT_FALSE(whole.empty());
    TempDir dir;
    const std::string cut = dir.File("cut");
    for (size_t length = 0; length < bytes.size(); length += 1 + length / 8) {
        WriteBytes(cut, bytes.substr(0, length));
        const std::vector<std::string> names = ListExportedNames(cut);
        EXPECT_TRUE(names.empty() || names == whole) << "cut at " << length;
    }
}

TEST(ModuleExports, CommandNumbers) {
    const struct {
        const char* name;
        const char* number;
    } cases[] = {
        {"korvex_function_8112_win32_A", "8112"},
        {"korvex_function_7_win32_A", "7"},
        {"korvex_function__win32_A", ""},
        {"korvex_function_81x2_win32_A", ""},
        {"korvex_function_8112_win32_W", ""},
        {"korvex_function_8112_win32_A_", ""},
        {"_korvex_function_8112_win32_A", ""},
        {"ParseHexDword", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CommandNumberOfExport(c.name), c.number) << c.name;
}

#ifndef _WIN32
// Runs the host with a terminal as its standard output and the given locale;
// returns what the terminal received.
std::string RunOnTerminal(const std::vector<std::string>& arguments, const char* locale, int& exitCode) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
    const std::string slaveName = ptsname(master);
    const std::string host = BuiltHost().string();
    std::vector<char*> argv{const_cast<char*>(host.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        setsid();
        const int slave = open(slaveName.c_str(), O_RDWR);
        if (slave < 0) _exit(126);
        termios mode;
        tcgetattr(slave, &mode);
        mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // bytes as written, no CR insertion
        tcsetattr(slave, TCSANOW, &mode);
        dup2(slave, STDOUT_FILENO);
        close(slave);
        close(master);
        setenv("LC_ALL", locale, 1);
        execv(host.c_str(), argv.data());
        _exit(127);
    }
    std::string received;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got > 0) {
            received.append(chunk, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the host has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return received;
}

TEST_F(HostTest, TerminalOutputFollowsTheLocale) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    freelocale(utf8);
    const std::string gbk = kHelp + texts8112::kSuccess;
    int exitCode = -1;

    EXPECT_EQ(RunOnTerminal({"8112", source_, "0", "1", newData_, "0", "1"}, "C.UTF-8", exitCode), GbkToUtf8(gbk));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(RunOnTerminal({"8112", source_, "0", "1", newData_, "0", "1"}, "C", exitCode), gbk);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(RunOnTerminal({"--raw", "8112", source_, "0", "1", newData_, "0", "1"}, "C.UTF-8", exitCode), gbk);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(RunOnTerminal({"8112", source_, "20", "1", newData_, "0", "1"}, "C.UTF-8", exitCode),
              GbkToUtf8(kHelp + texts8112::kFatalSourceRange));
    EXPECT_EQ(exitCode, 1);
}
#endif

}  // namespace
