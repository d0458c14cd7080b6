// lookup <dictionary text file> <English key>: prints the key's Chinese text
// (GBK bytes) and its remark, one per line. Exit status 1 when the file does
// not load or has no such key.
#include <cstdio>

#include <korvex/Version.h>
#include <korvex/stringdict/TVHStringDict.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: lookup <dictionary text file> <English key>  (korvex %s)\n", KORVEX_VERSION);
        return 2;
    }
    TVHStringDict dict;
    if (dict.LoadFromTXTFileA(argv[1]) == 0) {
        std::fprintf(stderr, "%s: not loaded (size %u)\n", argv[1], dict.GetPoolDataSize());
        return 1;
    }
    const StringDictEntry* entry = dict.FindEntryA(argv[2]);
    if (entry == nullptr) {
        std::fprintf(stderr, "%s: no entry for \"%s\" among %u\n", argv[1], argv[2], dict.count);
        return 1;
    }
    std::fwrite(entry->chi, 1, entry->chiLen, stdout);
    std::fputc('\n', stdout);
    std::fwrite(entry->remark, 1, entry->remarkLen, stdout);
    std::fputc('\n', stdout);
    return 0;
}
