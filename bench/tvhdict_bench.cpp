// Times the tvhdict program against the class calls it makes, side by side
// in one run, on the generated dictionary just under the 200,000,000-byte
// load limit (the one dict_text_bench uses), and prints the ratios:
//   tvhdict convert TEXT IMG   vs  LoadFromTXTFileA + WriteDictImageFileA
//   tvhdict convert IMG TEXT   vs  LoadFromImageFileA + SaveToTXTFileA
//   tvhdict --utf8 get TEXT KEY...  vs  LoadFromTXTFileA + FindEntryA per key
//   tvhdict --utf8 get IMG KEY...   vs  LoadFromImageFileA + FindEntryA per key
// The program is timed as a whole process (start-up, arguments, format
// detection, encoding, the new file's rename, exit); the class calls
// include the dictionary's construction and release, as in the program.
// Processor time of the process is its user and system time; of the calls,
// that of the calling thread.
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
#include "stringdict/ImageWriter.h"
#include "stringdict/TVHStringDict.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace benchdict;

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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Fail("tvhdict failed: " + arguments[1]);
    timings->wall.push_back(stop.wall - start.wall);
    timings->cpu.push_back(Seconds(usage.ru_utime) + Seconds(usage.ru_stime));
}

template <class Calls>
void RunCalls(Calls calls, Timings* timings) {
    PrimeHugePages();
    const Stamp start = Now();
    calls();
    const Stamp stop = Now();
    timings->Add(start, stop);
}

void Check(bool ok, const char* what) {
    if (!ok) Fail(std::string("class call failed: ") + what);
}

}  // namespace

int main(int argc, char** argv) {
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
    for (int r = 0; r < repetitions; ++r) {
        RunProgram({program, "--version"}, &startTool);
        fs::remove(outImage, error);
        RunCalls(
            [&] {
                std::unique_ptr<TVHStringDict> dict(new TVHStringDict);
                Check(dict->LoadFromTXTFileA(text.c_str()) != 0, "text load");
                Check(WriteDictImageFileA(*dict, outImage.c_str()) != 0, "image write");
            },
            &toImageCalls);
        // Each writes a new file; replacing one would add the old one's release.
        fs::remove(outImage, error);
        RunProgram({program, "convert", text, outImage}, &toImageTool);

        fs::remove(outText, error);
        RunCalls(
            [&] {
                std::unique_ptr<TVHStringDict> dict(new TVHStringDict);
                Check(dict->LoadFromImageFileA(image.c_str()) != 0, "image load");
                Check(dict->SaveToTXTFileA(outText.c_str()) > 0, "text save");
            },
            &toTextCalls);
        fs::remove(outText, error);
        RunProgram({program, "convert", image, outText}, &toTextTool);

        for (int format = 0; format < 2; ++format) {
            const bool isText = format == 0;
            RunCalls(
                [&] {
                    std::unique_ptr<TVHStringDict> dict(new TVHStringDict);
                    const std::string& file = isText ? text : image;
                    Check((isText ? dict->LoadFromTXTFileA(file.c_str()) : dict->LoadFromImageFileA(file.c_str())) != 0,
                          "load");
                    for (const std::string& key : keys) Check(dict->FindEntryA(key.c_str()) != nullptr, "lookup");
                },
                isText ? &getTextCalls : &getImageCalls);
            RunProgram(isText ? getText : getImage, isText ? &getTextTool : &getImageTool);
        }
    }

    std::printf("tvhdict --version (start-up and exit alone): cpu median %.1f ms, wall median %.1f ms\n",
                Median(startTool.cpu) * 1e3, Median(startTool.wall) * 1e3);
    Report("tvhdict convert text -> image", toImageTool, "LoadFromTXTFileA + WriteDictImageFileA", toImageCalls);
    Report("tvhdict convert image -> text", toTextTool, "LoadFromImageFileA + SaveToTXTFileA", toTextCalls);
    Report("tvhdict get (text)", getTextTool, "LoadFromTXTFileA + FindEntryA", getTextCalls);
    Report("tvhdict get (image)", getImageTool, "LoadFromImageFileA + FindEntryA", getImageCalls);

    fs::remove_all(dir, error);
    return 0;
}
