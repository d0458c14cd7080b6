// The PO document's reader and writer on the catalogues named on the command
// line, read into memory first: processor time (median of the runs) to
// parse, to write at width 79 and unfolded, and the bytes per second of
// the parse. msgcat on the same files is timed by the caller
// (bench/README.md).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchTiming.h"
#include "PoDocument.h"

int main(int argc, char** argv) {
    using korvex::bench::Median;
    using korvex::bench::Now;
    using korvex::bench::Timings;
    if (argc < 2) {
        std::fprintf(stderr, "usage: po_document_bench [--runs N] FILE.po...\n");
        return 2;
    }
    int runs = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::stoi(argv[++i]);
        } else {
            files.push_back(arg);
        }
    }
    std::vector<std::string> texts;
    std::size_t bytes = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        texts.push_back(read.str());
        bytes += texts.back().size();
    }
    Timings parse;
    Timings folded;
    Timings unfolded;
    std::size_t messages = 0;
    for (int run = 0; run < runs; ++run) {
        std::vector<korvex::tvhdict::PoDocument> documents;
        documents.reserve(texts.size());
        const auto start = Now();
        for (std::size_t i = 0; i < texts.size(); ++i) documents.push_back(korvex::tvhdict::ParsePoDocument(texts[i], files[i]));
        const auto parsed = Now();
        std::size_t written = 0;
        for (const auto& document : documents) written += korvex::tvhdict::FormatPoDocument(document).size();
        const auto wrote = Now();
        korvex::tvhdict::PoWriteOptions noWrap;
        noWrap.width = 0;
        for (const auto& document : documents) written += korvex::tvhdict::FormatPoDocument(document, noWrap).size();
        const auto end = Now();
        parse.Add(start, parsed);
        folded.Add(parsed, wrote);
        unfolded.Add(wrote, end);
        messages = 0;
        for (const auto& document : documents)
            for (const auto& domain : document.domains) messages += domain.messages.size();
        if (written == 0) return 1;
    }
    const double parseCpu = Median(parse.cpu);
    std::printf("%zu files, %zu bytes, %zu messages, %d runs (median processor time)\n", files.size(), bytes, messages,
                runs);
    std::printf("parse            %8.3f s  (%.0f MB/s)\n", parseCpu, parseCpu > 0 ? bytes / parseCpu / 1e6 : 0.0);
    std::printf("write, width 79  %8.3f s\n", Median(folded.cpu));
    std::printf("write, unfolded  %8.3f s\n", Median(unfolded.cpu));
    return 0;
}
