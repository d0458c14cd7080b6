// Times the dictionary's editing, prefix matching and image loading:
//   AddEntryA        building a 1,000,000-entry dictionary in key order: time,
//                    peak memory, and what the fixed growth steps cost
//   MatchNextA       a long text fed in pieces, vs one FindEntryA per piece
//   LoadFromImageFileA  the image of a dictionary just under the load limit,
//                    vs one read of the same file into a new buffer
// The image file is written into a temporary directory and removed afterwards.
//
// Usage: dict_edit_bench [repetitions] [build|match|image]  (all three by default)
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "bench/BenchTiming.h"
#include <korvex/fileio/FileRange.h>
#include "bench/BenchMemory.h"
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/ImageWriter.h>
#include <korvex/stringdict/TVHStringDict.h>

using korvex::bench::AdviseLargePages;
using korvex::stringdict::WriteDictImageFileA;

// Every allocation of this program is counted, for the peak of the heap in
// use. A header in front of each block keeps its size.
namespace {

std::atomic<uint64_t> gHeapInUse{0};
std::atomic<uint64_t> gHeapPeak{0};
constexpr size_t kHeader = 16;

void* CountedAlloc(size_t size) {
    void* raw = std::malloc(size + kHeader);
    if (raw == nullptr) return nullptr;
    *static_cast<size_t*>(raw) = size;
    const uint64_t inUse = gHeapInUse.fetch_add(size, std::memory_order_relaxed) + size;
    uint64_t peak = gHeapPeak.load(std::memory_order_relaxed);
    while (inUse > peak && !gHeapPeak.compare_exchange_weak(peak, inUse, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(raw) + kHeader;
}

void CountedFree(void* block) {
    if (block == nullptr) return;
    void* raw = static_cast<char*>(block) - kHeader;
    gHeapInUse.fetch_sub(*static_cast<size_t*>(raw), std::memory_order_relaxed);
    std::free(raw);
}

void* CountedNew(size_t size) {
    void* block = CountedAlloc(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

}  // namespace

void* operator new(size_t size) { return CountedNew(size); }
void* operator new[](size_t size) { return CountedNew(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, size_t) noexcept { CountedFree(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { CountedFree(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { CountedFree(block); }

namespace {

namespace fs = std::filesystem;
using korvex::bench::Median;
using korvex::bench::Now;
using korvex::bench::Stamp;
using korvex::bench::Timings;

void Report(const char* subject, const Timings& s, const char* baseline, const Timings& b, const char* target) {
    const double sc = Median(s.cpu), bc = Median(b.cpu), sw = Median(s.wall), bw = Median(b.wall);
    std::printf("  %s vs %s: cpu %.1f / %.1f ms = %.2f; wall %.1f / %.1f ms = %.2f%s\n", subject, baseline, sc * 1e3,
                bc * 1e3, sc / bc, sw * 1e3, bw * 1e3, sw / bw, target);
}

double MiB(uint64_t bytes) {
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

class Random {
public:
    explicit Random(uint64_t seed) : engine_(seed) {}
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine_); }

    std::string Word() {
        std::string word;
        const int letters = Pick(2, 9);
        for (int i = 0; i < letters; ++i) word += static_cast<char>('a' + Pick(0, 25));
        return word;
    }

    // Interface strings: a few words.
    std::string Phrase(int minWords, int maxWords) {
        std::string text;
        const int words = Pick(minWords, maxWords);
        for (int w = 0; w < words; ++w) {
            if (w > 0) text += ' ';
            text += Word();
        }
        return text;
    }

    // GBK characters (lead 0xB0-0xF7, trail 0xA1-0xFE: the common hanzi).
    std::string Chinese(int minCharacters, int maxCharacters) {
        std::string text;
        const int characters = Pick(minCharacters, maxCharacters);
        for (int i = 0; i < characters; ++i) {
            text += static_cast<char>(Pick(0xB0, 0xF7));
            text += static_cast<char>(Pick(0xA1, 0xFE));
        }
        return text;
    }

private:
    std::mt19937_64 engine_;
};

struct Texts {
    std::string eng, chi, remark;
};

// `count` entries in ascending key order: a running number keeps the keys
// apart and in order, the words after it give them realistic lengths.
std::vector<Texts> SortedEntries(uint32_t count, uint64_t seed, int chiMin, int chiMax) {
    Random random(seed);
    std::vector<Texts> entries(count);
    char number[16];
    for (uint32_t i = 0; i < count; ++i) {
        std::snprintf(number, sizeof(number), "%08u ", i);
        entries[i].eng = number + random.Phrase(1, 4);
        entries[i].chi = random.Chinese(chiMin, chiMax);
        entries[i].remark = random.Pick(0, 2) == 0 ? "IDS_" + std::to_string(i) : std::string();
    }
    return entries;
}

// ---------------------------------------------------------------------------

void BuildBenchmark() {
    const uint32_t kEntries = 1000000;
    const std::vector<Texts> entries = SortedEntries(kEntries, 1, 2, 16);
    uint64_t textBytes = 0;
    for (const Texts& t : entries) textBytes += t.eng.size() + t.chi.size() + t.remark.size();

    const uint64_t heapBefore = gHeapInUse.load();
    gHeapPeak.store(heapBefore);
    int poolGrowths = 0, tableGrowths = 0;
    uint64_t poolBytesCopied = 0, tableBytesCopied = 0;
    double growthSeconds = 0;

    auto dict = std::make_unique<TVHStringDict>();
    const Stamp start = Now();
    for (const Texts& t : entries) {
        const uint32_t poolCapacity = dict->poolCapacity;
        const uint32_t entryCapacity = dict->entryCapacity;
        const uint32_t count = dict->count;
        const double callStart = korvex::bench::WallSeconds();
        if (dict->AddEntryA(t.eng.c_str(), t.chi.c_str(), t.remark.c_str()) == nullptr) {
            std::printf("AddEntryA failed\n");
            std::exit(1);
        }
        const bool grewPool = dict->poolCapacity != poolCapacity;
        const bool grewTable = dict->entryCapacity != entryCapacity;
        if (grewPool || grewTable) growthSeconds += korvex::bench::WallSeconds() - callStart;
        if (grewPool) {
            ++poolGrowths;
            if (poolCapacity > 0) poolBytesCopied += uint64_t(poolCapacity) + 4;
        }
        if (grewTable) {
            ++tableGrowths;
            tableBytesCopied += uint64_t(count) * sizeof(StringDictEntry);
        }
    }
    const Stamp stop = Now();
    const double total = stop.wall - start.wall;
    const double cpu = stop.cpu - start.cpu;
    const uint64_t heapPeak = gHeapPeak.load() - heapBefore;
    const uint64_t poolBytes = uint64_t(dict->poolCapacity) + 4;
    const uint64_t tableBytes = uint64_t(dict->entryCapacity) * sizeof(StringDictEntry);

    std::printf("AddEntryA, %u entries in key order (%.1f MiB of text):\n", kEntries, MiB(textBytes));
    std::printf("  total %.3f s wall, %.3f s cpu, %.0f ns per entry (wall)\n", total, cpu, total * 1e9 / kEntries);
    std::printf("  pool   %d growths, %.1f MiB copied; final capacity %.1f MiB\n", poolGrowths,
                MiB(poolBytesCopied), MiB(poolBytes));
    std::printf("  table  %d growths, %.1f MiB copied; final %u records, %.1f MiB\n", tableGrowths,
                MiB(tableBytesCopied), dict->entryCapacity, MiB(tableBytes));
    std::printf("  the calls that grew: %.3f s (%.0f%% of the total)\n", growthSeconds, 100 * growthSeconds / total);
    std::printf("  peak heap of the dictionary %.1f MiB (final pool + table %.1f MiB)\n", MiB(heapPeak),
                MiB(poolBytes + tableBytes));
}

// ---------------------------------------------------------------------------

// Cuts a phrase the way running text arrives: mostly whole words, sometimes
// two words together, sometimes a word split in two.
std::vector<std::string> Pieces(const std::string& phrase, Random& random) {
    std::vector<std::string> words;
    size_t from = 0;
    while (from <= phrase.size()) {
        size_t blank = phrase.find(' ', from);
        if (blank == std::string::npos) blank = phrase.size();
        words.push_back(phrase.substr(from, blank - from));
        from = blank + 1;
    }
    std::vector<std::string> pieces;
    for (size_t w = 0; w < words.size(); ++w) {
        const int how = random.Pick(0, 9);
        if (how == 0 && w + 1 < words.size()) {
            pieces.push_back(words[w] + " " + words[w + 1]);
            ++w;
        } else if (how == 1 && words[w].size() >= 4) {
            const size_t cut = words[w].size() / 2;
            pieces.push_back(words[w].substr(0, cut));
            pieces.push_back(words[w].substr(cut) + " ");
        } else {
            pieces.push_back(words[w]);
        }
    }
    return pieces;
}

void MatchBenchmark(int repetitions) {
    const uint32_t kKeys = 200000;
    const uint32_t kPhrases = 200000;
    Random random(2);
    std::vector<std::string> keys;
    keys.reserve(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) keys.push_back(random.Phrase(2, 6));
    TVHStringDict dict;
    for (const std::string& key : keys) dict.AddEntryA(key.c_str(), random.Chinese(2, 16).c_str(), "");

    // The text: phrases of the dictionary, one after the other, in pieces.
    std::vector<std::string> pieces;
    for (uint32_t i = 0; i < kPhrases; ++i) {
        for (std::string& piece : Pieces(keys[random.Pick(0, kKeys - 1)], random)) pieces.push_back(std::move(piece));
    }

    Timings match, find;
    uint64_t completed = 0, started = 0, found = 0;
    char output[256];
    for (int r = 0; r < repetitions; ++r) {
        completed = started = 0;
        Stamp start = Now();
        for (const std::string& piece : pieces) {
            const int result = dict.MatchNextA(piece.c_str(), output, sizeof(output));
            if (result == 2) ++completed;
            if (result != 0) ++started;
        }
        match.Add(start, Now());

        found = 0;
        start = Now();
        for (const std::string& piece : pieces) {
            if (dict.FindEntryA(piece.c_str()) != nullptr) ++found;
        }
        find.Add(start, Now());
    }
    std::printf("MatchNextA, %zu pieces of %u phrases, %u keys; medians of %d runs:\n", pieces.size(), kPhrases, kKeys,
                repetitions);
    std::printf("  %.2f M pieces/s (cpu); %llu pieces gave a Chinese piece, %llu phrases completed\n",
                pieces.size() / Median(match.cpu) / 1e6, static_cast<unsigned long long>(started),
                static_cast<unsigned long long>(completed));
    std::printf("  (one FindEntryA per piece found %llu)\n", static_cast<unsigned long long>(found));
    Report("MatchNextA", match, "one FindEntryA per piece", find, " (target <= 1.5)");
}

// ---------------------------------------------------------------------------

// Touches and frees a large block in huge pages, so that the next timed
// operation finds free huge pages as every other one does: otherwise whoever
// follows a run in small pages pays for the kernel's compaction.
void FreeHugePages() {
    const size_t bytes = size_t(512) << 20;
    std::unique_ptr<char[]> block(new char[bytes]);
    AdviseLargePages(block.get(), bytes);
    std::memset(block.get(), 1, bytes);
}

// Drops the file's pages from the page cache, so that the next read comes
// from the disk. Returns false where that cannot be done.
bool EvictFromCache(const std::string& file) {
#if defined(_WIN32) || !defined(POSIX_FADV_DONTNEED)
    (void)file;
    return false;
#else
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const bool done = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return done;
#endif
}

void ImageBenchmark(int repetitions) {
    // Entries until the image would pass 199.5 million bytes.
    const uint64_t kTarget = 199500000;
    Random random(3);
    TVHStringDict source;
    uint64_t imageBytes = 8;
    char number[16];
    for (uint32_t i = 0; imageBytes < kTarget; ++i) {
        std::snprintf(number, sizeof(number), "%08u ", i);
        const std::string eng = number + random.Phrase(1, 5);
        const std::string chi = random.Chinese(2, 30);
        const std::string remark = random.Pick(0, 2) == 0 ? "IDS_" + std::to_string(i) : std::string();
        const uint64_t bytes = korvex::stringdict::kImageRecordBytes + eng.size() + chi.size() + remark.size() + 3;
        if (imageBytes + bytes > kTarget) break;
        source.AddEntryA(eng.c_str(), chi.c_str(), remark.c_str());
        imageBytes += bytes;
    }

    const fs::path dir = fs::temp_directory_path() / ("korvex-edit-bench-" + std::to_string(std::random_device()()));
    fs::create_directories(dir);
    const std::string file = (dir / "dict.img").string();
    const uint32_t size = WriteDictImageFileA(source, file.c_str());
    const uint32_t entries = source.count;
    if (size == 0) {
        std::printf("writing the image failed\n");
        std::exit(1);
    }

    // Each load goes into a new dictionary, each read into a new block;
    // releasing either is not timed. The loader's blocks take huge pages
    // where the system has them, so the main baseline's block does too.
    Timings load, read, plainRead;
    for (int r = 0; r < repetitions + 1; ++r) {
        FreeHugePages();
        auto dict = std::make_unique<TVHStringDict>();
        Stamp start = Now();
        const uint32_t loaded = dict->LoadFromImageFileA(file.c_str());
        const Stamp stop = Now();
        if (loaded != entries) {
            std::printf("LoadFromImageFileA gave %u, not %u\n", loaded, entries);
            std::exit(1);
        }
        dict.reset();
        // The first round warms the page cache.
        if (r > 0) load.Add(start, stop);
        for (bool largePages : {true, false}) {
            FreeHugePages();
            start = Now();
            const uint32_t fileSize = ReadFileRange(file.c_str(), nullptr, 0, 0);
            std::unique_ptr<char[]> buffer(new char[fileSize]);
            if (largePages) AdviseLargePages(buffer.get(), fileSize);
            const uint32_t got = ReadFileRange(file.c_str(), buffer.get(), 0, fileSize);
            const Stamp end = Now();
            if (got != size) {
                std::printf("the plain read gave %u bytes, not %u\n", got, size);
                std::exit(1);
            }
            if (r > 0) (largePages ? read : plainRead).Add(start, end);
        }
    }
    // The same from the disk: the file leaves the page cache before each run.
    Timings coldLoad, coldRead;
    bool cold = true;
    for (int r = 0; r < repetitions && cold; ++r) {
        FreeHugePages();
        cold = EvictFromCache(file);
        auto dict = std::make_unique<TVHStringDict>();
        Stamp start = Now();
        dict->LoadFromImageFileA(file.c_str());
        coldLoad.Add(start, Now());
        dict.reset();

        FreeHugePages();
        cold = cold && EvictFromCache(file);
        start = Now();
        std::unique_ptr<char[]> buffer(new char[size]);
        AdviseLargePages(buffer.get(), size);
        ReadFileRange(file.c_str(), buffer.get(), 0, size);
        coldRead.Add(start, Now());
    }

    std::printf("LoadFromImageFileA, %u bytes, %u entries; medians of %d runs:\n", size, entries, repetitions);
    std::printf(" file in the page cache:\n");
    Report("LoadFromImageFileA", load, "one read into a new block", read, " (target <= 1.3)");
    Report("LoadFromImageFileA", load, "the same without huge pages", plainRead, "");
    if (cold) {
        std::printf(" file read from the disk:\n");
        Report("LoadFromImageFileA", coldLoad, "one read into a new block", coldRead, " (target <= 1.3)");
    }
    std::error_code error;
    fs::remove_all(dir, error);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string only = argc > 2 ? argv[2] : "";
    // The build first: its peak heap is measured from a quiet start.
    if (only.empty() || only == "build") BuildBenchmark();
    if (only.empty() || only == "match") MatchBenchmark(repetitions);
    if (only.empty() || only == "image") ImageBenchmark(repetitions);
    return 0;
}
