// What the dictionary benchmarks share: the generated dictionary text file
// just under the load limit and the report of two timings side by side (the
// clocks are BenchTiming.h's).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "bench/BenchMemory.h"

namespace korvex::benchdict {

using bench::Least;
using bench::Median;
using bench::Now;
using bench::Stamp;
using bench::Timings;

// Text of the kinds a resource dictionary holds: English interface strings,
// their GBK translations and short remarks, some of them empty or multi-line.
class TextGenerator {
public:
    explicit TextGenerator(uint64_t seed) : random_(seed) {}

    std::string English() {
        static const char* const kPunctuation[] = {"", "", "", "", "...", ":", ".", " %s", " (%d)", "?"};
        std::string text;
        const int words = Pick(1, 7);
        for (int w = 0; w < words; ++w) {
            if (w > 0) text += ' ';
            const int letters = Pick(2, 9);
            for (int i = 0; i < letters; ++i) text += static_cast<char>('a' + Pick(0, 25));
            if (w == 0) text[0] = static_cast<char>(text[0] - 'a' + 'A');
        }
        text += kPunctuation[Pick(0, 9)];
        if (Pick(0, 99) == 0) text += "\r\n" + text;
        return text;
    }

    std::string Chinese() {
        std::string text;
        const int characters = Pick(1, 12);
        for (int i = 0; i < characters; ++i) text += Gbk();
        if (Pick(0, 99) == 0) text += "\r\n" + Gbk() + Gbk();
        if (Pick(0, 49) == 0) text.clear();
        return text;
    }

    std::string Remark() {
        switch (Pick(0, 3)) {
            case 0:
                return "IDS_" + std::to_string(Pick(100, 99999));
            case 1:
                return Gbk() + Gbk() + Gbk();
            default:
                return std::string();
        }
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }

    // A GB2312 character: the region every GBK decoder knows.
    std::string Gbk() {
        std::string c(2, '\0');
        c[0] = static_cast<char>(Pick(0xB0, 0xD7));
        c[1] = static_cast<char>(Pick(0xA1, 0xFE));
        return c;
    }

    std::mt19937_64 random_;
};

struct Generated {
    std::vector<std::string> keys;
    uint64_t bytes = 0;
};

inline Generated WriteDictionary(const std::string& fileName, uint64_t targetBytes) {
    TextGenerator generator(20261217);
    // Enough distinct keys for the target, in the key order of the lookups.
    std::vector<std::string> keys;
    const size_t wanted = static_cast<size_t>(targetBytes / 190);
    keys.reserve(wanted);
    for (size_t i = 0; i < wanted; ++i) keys.push_back(generator.English());
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    const std::string header = "Tarvenholt TVHStringDict::SaveToTXTFileA Ver.0.19 2026-01-01 00:00:00\r\n\r\n\r\n";
    const std::string endBlock = "\r\n\r\n\r\nzarvo_res_All_End\r\n";
    std::string out = header;
    out.reserve(static_cast<size_t>(targetBytes) + 4096);
    size_t records = 0;
    for (const std::string& key : keys) {
        char number[16];
        std::snprintf(number, sizeof(number), "%08zu", records);
        std::string record = "\r\nzarvo_res_No." + std::string(number) + "\r\nzarvo_res_ENG_Start\r\n" + key +
                             "\r\nzarvo_res_ENG_End\r\nzarvo_res_CHI_Start\r\n" + generator.Chinese() +
                             "\r\nzarvo_res_CHI_End\r\nzarvo_res_Remark00_Start\r\n" + generator.Remark() +
                             "\r\nzarvo_res_Remark00_End\r\n";
        if (out.size() + record.size() + endBlock.size() > targetBytes) break;
        out += record;
        ++records;
    }
    out += endBlock;
    keys.resize(records);

    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", fileName.c_str());
        std::exit(1);
    }
    Generated result;
    result.keys = std::move(keys);
    result.bytes = out.size();
    return result;
}

// Medians and minimums of both clocks, and their ratios. On a busy machine
// the minimums are the steadier figures.
inline void Report(const char* subjectName, const Timings& subject, const char* baselineName, const Timings& baseline) {
    std::printf("%s vs %s\n", subjectName, baselineName);
    const struct {
        const char* name;
        const std::vector<double>& s;
        const std::vector<double>& b;
    } clocks[2] = {{"cpu ", subject.cpu, baseline.cpu}, {"wall", subject.wall, baseline.wall}};
    for (const auto& clock : clocks) {
        std::printf("  %s median %8.1f / %8.1f ms = %5.2f    best %8.1f / %8.1f ms = %5.2f\n", clock.name,
                    Median(clock.s) * 1e3, Median(clock.b) * 1e3, Median(clock.s) / Median(clock.b),
                    Least(clock.s) * 1e3, Least(clock.b) * 1e3, Least(clock.s) / Least(clock.b));
    }
}

// Touches and frees a large block in huge pages before each timed operation,
// so that each finds free huge pages ready: otherwise whichever follows an
// operation in small pages pays for the kernel's compaction, and on a virtual
// machine memory first touched since it was returned to the host costs
// many times more.
inline void PrimeHugePages() {
    const size_t bytes = size_t(512) << 20;
    std::unique_ptr<char[]> block(new char[bytes]);
    korvex::bench::AdviseLargePages(block.get(), bytes);
    std::memset(block.get(), 1, bytes);
}

}  // namespace korvex::benchdict
