// Times the dictionary text file's load, lookup and save against the plain
// operations they are built on, side by side in one run, and prints the
// ratios:
//   LoadFromTXTFileA  vs  one read of the same file into a new buffer
//   FindEntryA        vs  std::lower_bound with strcmp over the same keys
//   SaveToTXTFileA    vs  one write of the same number of bytes
// The dictionary file (just under the 200,000,000-byte load limit) is
// generated into a temporary directory and removed afterwards.
//
// Usage: dict_text_bench [repetitions] [target bytes]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchDictionary.h"
#include <korvex/fileio/FileRange.h>
#include "bench/BenchMemory.h"
#include <korvex/stringdict/TVHStringDict.h>

using korvex::bench::AdviseLargePages;
using korvex::bench::kLargePageAlignment;

namespace {

namespace fs = std::filesystem;
using namespace korvex::benchdict;

// One read of the whole file into a new block, as the loader's own read.
void ReadOnce(const std::string& fileName, uint32_t size, bool largePages, Timings* timings) {
    PrimeHugePages();
    const Stamp start = Now();
    char* buffer = new char[size];
    if (largePages && size >= kLargePageAlignment) AdviseLargePages(buffer, size);
    const uint32_t got = ReadFileRange(fileName.c_str(), buffer, 0, size);
    const Stamp stop = Now();
    timings->Add(start, stop);
    delete[] buffer;
    if (got != size) {
        std::fprintf(stderr, "short read\n");
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const uint64_t targetBytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 199000000;

    std::error_code error;
    const fs::path dir = fs::temp_directory_path() / ("korvex-dict-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const std::string source = (dir / "dictionary.txt").string();
    const std::string saved = (dir / "saved.txt").string();
    const std::string written = (dir / "written.txt").string();

    const Generated generated = WriteDictionary(source, targetBytes);
    const uint32_t fileSize = static_cast<uint32_t>(generated.bytes);
    std::printf("dictionary: %u bytes, %zu entries; medians of %d runs\n", fileSize, generated.keys.size(),
                repetitions);

    // Load. Each load goes into a new dictionary, as each read into a new
    // block; releasing either is not timed. The pool takes huge pages where
    // the system has them, so the main baseline's block does too.
    Timings load;
    Timings read;
    Timings plainRead;
    for (int r = 0; r < repetitions; ++r) {
        ReadOnce(source, fileSize, true, &read);
        ReadOnce(source, fileSize, false, &plainRead);
        std::unique_ptr<TVHStringDict> fresh(new TVHStringDict);
        PrimeHugePages();
        const Stamp start = Now();
        const uint32_t loaded = fresh->LoadFromTXTFileA(source.c_str());
        const Stamp stop = Now();
        load.Add(start, stop);
        if (loaded != generated.keys.size()) {
            std::fprintf(stderr, "loaded %u entries, expected %zu\n", loaded, generated.keys.size());
            return 1;
        }
    }
    TVHStringDict dict;
    dict.LoadFromTXTFileA(source.c_str());

    // Lookup: half present, half absent keys, in random order; the baseline
    // searches the same key pointers with the C library's comparison.
    std::vector<const char*> sorted(dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) sorted[i] = dict.entries[i].eng;
    std::mt19937_64 random(7);
    std::vector<std::string> queries;
    const size_t queryCount = 1000000;
    queries.reserve(queryCount);
    for (size_t i = 0; i < queryCount; ++i) {
        std::string key = generated.keys[random() % generated.keys.size()];
        if (i % 2 == 1) key.insert(key.size() / 2, 1, static_cast<char>('a' + random() % 26));
        queries.push_back(std::move(key));
    }
    Timings find;
    Timings lowerBound;
    size_t foundBySubject = 0;
    size_t foundByBaseline = 0;
    for (int r = 0; r < repetitions; ++r) {
        {
            size_t found = 0;
            const Stamp start = Now();
            for (const std::string& key : queries) {
                const auto it = std::lower_bound(sorted.begin(), sorted.end(), key.c_str(),
                                                 [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
                if (it != sorted.end() && std::strcmp(*it, key.c_str()) == 0) ++found;
            }
            const Stamp stop = Now();
            lowerBound.Add(start, stop);
            foundByBaseline = found;
        }
        {
            size_t found = 0;
            const Stamp start = Now();
            for (const std::string& key : queries) {
                if (dict.FindEntryA(key.c_str()) != nullptr) ++found;
            }
            const Stamp stop = Now();
            find.Add(start, stop);
            foundBySubject = found;
        }
    }
    if (foundBySubject != foundByBaseline) {
        std::fprintf(stderr, "lookups disagree: %zu vs %zu\n", foundBySubject, foundByBaseline);
        return 1;
    }

    // Save, against one write of as many bytes as the save appends, both
    // into a new file.
    std::vector<char> bytes(generated.bytes, 'x');
    Timings save;
    Timings write;
    for (int r = 0; r < repetitions; ++r) {
        fs::remove(written, error);
        fs::remove(saved, error);
        {
            PrimeHugePages();
            const Stamp start = Now();
            const uint32_t put = WriteFileRange(written.c_str(), bytes.data(), -1, bytes.size(), OPEN_ALWAYS);
            const Stamp stop = Now();
            write.Add(start, stop);
            if (put != bytes.size()) {
                std::fprintf(stderr, "short write\n");
                return 1;
            }
        }
        {
            PrimeHugePages();
            const Stamp start = Now();
            const int32_t put = dict.SaveToTXTFileA(saved.c_str());
            const Stamp stop = Now();
            save.Add(start, stop);
            if (static_cast<uint64_t>(put) != generated.bytes) {
                std::fprintf(stderr, "saved %d bytes, expected %u\n", put, fileSize);
                return 1;
            }
        }
    }

    // The generated file is in the writer's own layout, so apart from the
    // header's time the save must reproduce it.
    {
        std::ifstream a(source, std::ios::binary);
        std::ifstream b(saved, std::ios::binary);
        const std::string original((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
        const std::string copy((std::istreambuf_iterator<char>(b)), std::istreambuf_iterator<char>());
        const size_t headerBytes = 75;
        if (original.size() != copy.size() ||
            original.compare(headerBytes, std::string::npos, copy, headerBytes, std::string::npos) != 0) {
            std::fprintf(stderr, "the saved file differs from the loaded one\n");
            return 1;
        }
    }

    Report("LoadFromTXTFileA", load, "one read into a new block", read);
    Report("LoadFromTXTFileA", load, "one read, block without huge pages", plainRead);
    Report("FindEntryA", find, "std::lower_bound + strcmp", lowerBound);
    Report("SaveToTXTFileA", save, "one write of as many bytes", write);
    std::printf("(%zu lookups per run, half of them absent)\n", queries.size());

    fs::remove_all(dir, error);
    return 0;
}
