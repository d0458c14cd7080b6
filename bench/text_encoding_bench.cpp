// Times the text layer's conversions against bare iconv, in turns in one
// run, on generated dictionary lines (an ASCII key, a tab, a Chinese
// text of GB2312 characters with some ASCII, CR LF), and prints the ratios:
//   whole text:   one call on all the lines      vs  one iconv call
//   line by line: one call per line, as `tvhdict get` shows its entries
//                                                vs  one iconv call per line
// for GbkToUtf8, GbkToUtf8Lossy and Utf8ToGbk. Bare iconv keeps one
// descriptor per direction and makes a string large enough for the result
// before one call fills it: the least a caller of iconv does, with no
// offsets of bad sequences and none of the cells glibc lacks.
//
// Usage: text_encoding_bench [repetitions] [megabytes of GBK]
#include <korvex/text/Encoding.h>

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"

namespace {

using namespace korvex::bench;

std::vector<std::string> MakeLines(size_t bytes) {
    std::mt19937 random(8112);
    std::vector<std::string> lines;
    size_t total = 0;
    while (total < bytes) {
        std::string line;
        const int keyLength = 4 + static_cast<int>(random() % 20);
        for (int i = 0; i < keyLength; ++i) line += static_cast<char>('a' + random() % 26);
        line += '\t';
        const int characters = 2 + static_cast<int>(random() % 24);
        for (int i = 0; i < characters; ++i) {
            if (random() % 8 == 0) {
                line += static_cast<char>('(' + random() % 10);
                continue;
            }
            // GB2312's characters, B0A1-F7FE, less the user-defined D7FA-D7FE.
            const unsigned lead = 0xB0 + random() % 0x48;
            const unsigned trail = 0xA1 + random() % (lead == 0xD7 ? 0x59 : 0x5E);
            line += static_cast<char>(lead);
            line += static_cast<char>(trail);
        }
        line += "\r\n";
        total += line.size();
        lines.push_back(std::move(line));
    }
    return lines;
}

class BareIconv {
public:
    BareIconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
        if (handle_ == reinterpret_cast<iconv_t>(-1)) {
            std::fprintf(stderr, "no iconv from %s to %s\n", from, to);
            std::exit(1);
        }
    }
    ~BareIconv() { iconv_close(handle_); }

    std::string Convert(const std::string& in) {
        std::string out(in.size() * 3 / 2 + 16, '\0');
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outPtr = &out[0];
        size_t outLeft = out.size();
        if (iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
            std::fprintf(stderr, "bare iconv failed\n");
            std::exit(1);
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t handle_;
};

// Keeps results alive so that no call is optimized away.
size_t sink = 0;

// Runs the layer's operation and the bare one in turns, so that both see
// the same load of a shared machine, and prints their medians.
template <typename Layer, typename Bare>
void Compare(const char* name, size_t bytes, int repetitions, Layer layer, Bare bare) {
    Timings layerTimes;
    Timings bareTimes;
    for (int i = 0; i < repetitions; ++i) {
        Stamp start = Now();
        layer();
        layerTimes.Add(start, Now());
        start = Now();
        bare();
        bareTimes.Add(start, Now());
    }
    const double layerCpu = Median(layerTimes.cpu);
    const double bareCpu = Median(bareTimes.cpu);
    std::printf("  %-16s %7.1f MB/s vs bare iconv %7.1f MB/s (cpu): %.2f x the time\n", name, bytes / layerCpu / 1e6,
                bytes / bareCpu / 1e6, layerCpu / bareCpu);
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const size_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 32;

    const std::vector<std::string> lines = MakeLines(megabytes * 1000000);
    std::string gbk;
    for (const std::string& line : lines) gbk += line;
    const korvex::text::Conversion whole = korvex::text::GbkToUtf8(gbk);
    if (!whole.ok) {
        std::fprintf(stderr, "the generated text is not GBK at %zu\n", whole.badOffset);
        return 1;
    }
    const std::string& utf8 = whole.text;
    std::vector<std::string> utf8Lines;
    utf8Lines.reserve(lines.size());
    for (const std::string& line : lines) utf8Lines.push_back(korvex::text::GbkToUtf8(line).text);

    BareIconv fromGbk("UTF-8", "GBK");
    BareIconv toGbk("GBK", "UTF-8");

    std::printf("%zu lines, %zu bytes of GBK, %zu of UTF-8; medians of %d runs\n", lines.size(), gbk.size(),
                utf8.size(), repetitions);
    std::printf("whole text:\n");
    Compare("GbkToUtf8", gbk.size(), repetitions, [&] { sink += korvex::text::GbkToUtf8(gbk).text.size(); },
            [&] { sink += fromGbk.Convert(gbk).size(); });
    Compare("GbkToUtf8Lossy", gbk.size(), repetitions, [&] { sink += korvex::text::GbkToUtf8Lossy(gbk).size(); },
            [&] { sink += fromGbk.Convert(gbk).size(); });
    Compare("Utf8ToGbk", utf8.size(), repetitions, [&] { sink += korvex::text::Utf8ToGbk(utf8).text.size(); },
            [&] { sink += toGbk.Convert(utf8).size(); });

    std::printf("line by line:\n");
    Compare("GbkToUtf8", gbk.size(), repetitions,
            [&] { for (const std::string& line : lines) sink += korvex::text::GbkToUtf8(line).text.size(); },
            [&] { for (const std::string& line : lines) sink += fromGbk.Convert(line).size(); });
    Compare("GbkToUtf8Lossy", gbk.size(), repetitions,
            [&] { for (const std::string& line : lines) sink += korvex::text::GbkToUtf8Lossy(line).size(); },
            [&] { for (const std::string& line : lines) sink += fromGbk.Convert(line).size(); });
    Compare("Utf8ToGbk", utf8.size(), repetitions,
            [&] { for (const std::string& line : utf8Lines) sink += korvex::text::Utf8ToGbk(line).text.size(); },
            [&] { for (const std::string& line : utf8Lines) sink += toGbk.Convert(line).size(); });
    return sink == 0 ? 1 : 0;
}
