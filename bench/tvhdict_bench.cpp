// Times the tvhdict program against the class calls it makes, side by side
// in one run, on the generated dictionary just under the 200,000,000-byte
// load limit (the one dict_text_bench uses), and prints the ratios:
//   tvhdict convert TEXT IMG         vs  LoadFromTXTFileA + WriteDictImageFileA
//   tvhdict convert IMG TEXT         vs  LoadFromImageFileA + SaveToTXTFileA
//   tvhdict --utf8 get TEXT KEY...   vs  LoadFromTXTFileA + FindEntryA per key
//   tvhdict --utf8 get IMG KEY...    vs  LoadFromImageFileA + FindEntryA per key
// Both sides run as fresh processes, spawned the same way: the class calls
// in this program started again in a mode that makes only them. A process
// that has made the calls before reuses heap memory that a fresh one must
// fault in page by page, which on a virtual machine costs more than the
// tool's own work. What the tool adds is then everything it does besides
// the calls: its larger start-up (CLI11, libstdc++, libgettextpo), argument
// handling, format detection, encoding, the new file's creation and rename.
// Processor time is the child's user and system time.
//
// Usage: tvhdict_bench [repetitions] [target bytes] [tvhdict program]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "bench/BenchDictionary.h"
#include <korvex/stringdict/ImageWriter.h>
#include <korvex/stringdict/TVHStringDict.h>

using korvex::stringdict::WriteDictImageFileA;

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace korvex::benchdict;

#ifndef TVHDICT_PROGRAM
#define TVHDICT_PROGRAM "tvhdict"
#endif

constexpr int kLookedUpKeys = 10;

double Seconds(const timeval& t) {
    return t.tv_sec + t.tv_usec * 1e-6;
}

void Fail(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::exit(1);
}

// Runs the program with standard output to /dev/null and adds its wall time
// and processor time (user + system of the child).
void RunProgram(const std::vector<std::string>& arguments, Timings* timings) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    PrimeHugePages();
    const Stamp start = Now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) Fail("cannot run " + arguments[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) Fail("wait failed");
    const Stamp stop = Now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("failed: " + arguments[0] + " " + arguments[1]);
    timings->wall.push_back(stop.wall - start.wall);
    timings->cpu.push_back(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
}

// The class calls alone, as the tool makes them: `--calls MODE FILE ...`.
int MakeCalls(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string mode = argv[2];
    const char* file = argv[3];
    TVHStringDict dict;
    if (mode == "to-image") {
        return dict.LoadFromTXTFileA(file) != 0 && argc > 4 && WriteDictImageFileA(dict, argv[4]) != 0 ? 0 : 1;
    }
    if (mode == "to-text") {
        return dict.LoadFromImageFileA(file) != 0 && argc > 4 && dict.SaveToTXTFileA(argv[4]) > 0 ? 0 : 1;
    }
    const bool loaded = mode == "get-text" ? dict.LoadFromTXTFileA(file) != 0 : dict.LoadFromImageFileA(file) != 0;
    if (!loaded) return 1;
    for (int i = 4; i < argc; ++i) {
        if (dict.FindEntryA(argv[i]) == nullptr) return 1;
    }
    return 0;
}

// Each run of the tool is timed right after the calls it is compared with,
// so the ratio within each pair is steadier, on a machine that others
// share, than the ratio of two medians.
void ReportPaired(const char* name, const Timings& tool, const Timings& calls) {
    std::vector<double> cpu;
    std::vector<double> wall;
    for (size_t i = 0; i < tool.cpu.size(); ++i) {
        cpu.push_back(tool.cpu[i] / calls.cpu[i]);
        wall.push_back(tool.wall[i] / calls.wall[i]);
    }
    std::printf("  %s: paired ratio, median (range): cpu %.2f (%.2f-%.2f), wall %.2f (%.2f-%.2f)\n", name,
                Median(cpu), *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()),
                Median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()));
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(std::string("class call failed: ") + what);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--calls") return MakeCalls(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const uint64_t targetBytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 199000000;
    const std::string program = argc > 3 ? argv[3] : TVHDICT_PROGRAM;

    std::error_code error;
    const fs::path dir = fs::temp_directory_path() / ("korvex-tvhdict-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const std::string text = (dir / "dictionary.txt").string();
    const std::string image = (dir / "dictionary.img").string();
    const std::string outImage = (dir / "out.img").string();
    const std::string outText = (dir / "out.txt").string();

    const Generated generated = WriteDictionary(text, targetBytes);
    {
        TVHStringDict dict;
        Check(dict.LoadFromTXTFileA(text.c_str()) == generated.keys.size(), "load");
        Check(WriteDictImageFileA(dict, image.c_str()) != 0, "image");
    }
    std::vector<std::string> keys;
    keys.reserve(kLookedUpKeys);
    for (int i = 0; i < kLookedUpKeys; ++i) {
        keys.push_back(generated.keys[(generated.keys.size() / kLookedUpKeys) * i + 7]);
    }
    std::printf("dictionary: %llu bytes, %zu entries; %d runs; %d keys looked up\n",
                static_cast<unsigned long long>(generated.bytes), generated.keys.size(), repetitions, kLookedUpKeys);

    Timings startTool;
    Timings toImageTool, toImageCalls, toTextTool, toTextCalls, getTextTool, getTextCalls, getImageTool, getImageCalls;
    std::vector<std::string> getText = {program, "--utf8", "get", text};
    std::vector<std::string> getImage = {program, "--utf8", "get", image};
    for (const std::string& key : keys) {
        getText.push_back(key);
        getImage.push_back(key);
    }
    const std::string self = "/proc/self/exe";
    std::vector<std::string> getTextCallsArguments = {self, "--calls", "get-text", text};
    std::vector<std::string> getImageCallsArguments = {self, "--calls", "get-image", image};
    for (const std::string& key : keys) {
        getTextCallsArguments.push_back(key);
        getImageCallsArguments.push_back(key);
    }
    for (int r = 0; r < repetitions; ++r) {
        RunProgram({program, "--version"}, &startTool);
        // Each writes a new file; replacing one would add the old one's release.
        fs::remove(outImage, error);
        RunProgram({self, "--calls", "to-image", text, outImage}, &toImageCalls);
        fs::remove(outImage, error);
        RunProgram({program, "convert", text, outImage}, &toImageTool);

        fs::remove(outText, error);
        RunProgram({self, "--calls", "to-text", image, outText}, &toTextCalls);
        fs::remove(outText, error);
        RunProgram({program, "convert", image, outText}, &toTextTool);

        RunProgram(getTextCallsArguments, &getTextCalls);
        RunProgram(getText, &getTextTool);
        RunProgram(getImageCallsArguments, &getImageCalls);
        RunProgram(getImage, &getImageTool);
    }

    std::printf("tvhdict --version (start-up and exit alone): cpu median %.1f ms, wall median %.1f ms\n",
                Median(startTool.cpu) * 1e3, Median(startTool.wall) * 1e3);
    Report("tvhdict convert text -> image", toImageTool, "LoadFromTXTFileA + WriteDictImageFileA", toImageCalls);
    ReportPaired("convert text -> image", toImageTool, toImageCalls);
    Report("tvhdict convert image -> text", toTextTool, "LoadFromImageFileA + SaveToTXTFileA", toTextCalls);
    ReportPaired("convert image -> text", toTextTool, toTextCalls);
    Report("tvhdict get (text)", getTextTool, "LoadFromTXTFileA + FindEntryA", getTextCalls);
    ReportPaired("get (text)", getTextTool, getTextCalls);
    Report("tvhdict get (image)", getImageTool, "LoadFromImageFileA + FindEntryA", getImageCalls);
    ReportPaired("get (image)", getImageTool, getImageCalls);

    fs::remove_all(dir, error);
    return 0;
}
