/*
 * Lists the names a module exports by reading its ELF or PE tables straight from the file, and
 * picks the command number out of such a name. The first bytes choose the parser, and both parsers
 * read through one ModuleFile. Its failure flag is never reset, so they can follow offsets freely
 * and drop their names at the end if a read went wrong.
 */
#include "host/ModuleExports.h"

#include <cstdint>
#include <memory>

#include <korvex/platform/FileSystem.h>

namespace korvex::host {

namespace {

// Little-endian field reads at absolute file offsets. Any read outside the
// file marks the whole parse as failed, so a damaged module yields nothing
// instead of garbage.
class ModuleFile {
public:
    // When opening or sizing fails, file_ stays null and ok_ is false; Read tests ok_ first and so
    // does not reach the null pointer.
    explicit ModuleFile(const std::string& fileName) {
        korvex::Result<std::unique_ptr<korvex::platform::File>> file =
            korvex::platform::Files().Open(fileName, korvex::platform::OpenMode::kRead);
        korvex::Result<uint64_t> size = file ? (*file)->Size() : korvex::Result<uint64_t>(file.failure());
        if (!size) {
            ok_ = false;
            return;
        }
        file_ = std::move(file).value();
        size_ = *size;
    }

    bool ok() const { return ok_; }
    uint64_t size() const { return size_; }

    // `width` may be at most 8, the size of the buffer. A failed read gives 0, so callers test
    // ok() before they use a result. The bytes 50 45 00 00 give 0x4550.
    uint64_t Get(uint64_t offset, unsigned width) {
        unsigned char bytes[8] = {};
        if (!Read(offset, bytes, width)) return 0;
        uint64_t value = 0;
        for (unsigned i = width; i-- > 0;) value = (value << 8) | bytes[i];
        return value;
    }

    std::string Text(uint64_t offset) {
        // Export names are short; a longer run is no name of ours anyway.
        constexpr unsigned kLongest = 256;
        std::string text;
        // A failed read looks like the closing zero and cuts the name short, which is why the
        // parsers clear their lists when ok() is false. A run of 256 bytes without a zero gives an
        // empty name but no failure.
        for (unsigned i = 0; i < kLongest && ok_; ++i) {
            const char c = static_cast<char>(Get(offset + i, 1));
            if (c == '\0') return text;
            text += c;
        }
        return {};
    }

private:
    bool Read(uint64_t offset, unsigned char* bytes, unsigned count) {
        // Subtracting, where a sum could wrap, keeps a huge offset from passing: with size 100,
        // offset 98 and count 4, 4 > 2 fails.
        if (!ok_ || offset > size_ || count > size_ - offset) {
            ok_ = false;
            return false;
        }
        const korvex::Result<size_t> got = file_->ReadAt(offset, bytes, count);
        if (!got || *got != count) ok_ = false;
        return ok_;
    }

    std::unique_ptr<korvex::platform::File> file_;
    uint64_t size_ = 0;
    bool ok_ = true;
};

// Symbols that a loader can resolve: defined, global or weak, and visible
// (default or protected).
std::vector<std::string> ElfExports(ModuleFile& file) {
    std::vector<std::string> names;
    const uint64_t elfClass = file.Get(4, 1);
    if (file.Get(5, 1) != 1 || (elfClass != 1 && elfClass != 2)) return names;  // little-endian only
    // The two ELF classes keep the same fields at different offsets, with file offsets 4 or 8
    // bytes wide, so `wide` picks each place.
    const bool wide = elfClass == 2;
    const unsigned word = wide ? 8 : 4;

    const uint64_t sectionTable = file.Get(wide ? 0x28 : 0x20, word);
    const uint64_t sectionSize = file.Get(wide ? 0x3A : 0x2E, 2);
    const uint64_t sectionCount = file.Get(wide ? 0x3C : 0x30, 2);
    const unsigned offsetField = wide ? 0x18 : 0x10;
    const unsigned sizeField = wide ? 0x20 : 0x14;
    const unsigned linkField = wide ? 0x28 : 0x18;
    const unsigned entrySizeField = wide ? 0x38 : 0x24;
    constexpr uint64_t kDynamicSymbols = 11;

    for (uint64_t i = 0; i < sectionCount && file.ok(); ++i) {
        const uint64_t section = sectionTable + i * sectionSize;
        if (file.Get(section + 4, 4) != kDynamicSymbols) continue;
        const uint64_t symbols = file.Get(section + offsetField, word);
        const uint64_t symbolsSize = file.Get(section + sizeField, word);
        const uint64_t entrySize = file.Get(section + entrySizeField, word);
        // The link field is the index of the section that holds the names; that section's header
        // gives their place in the file.
        const uint64_t strings = file.Get(sectionTable + file.Get(section + linkField, 4) * sectionSize + offsetField, word);
        // An entry size of 0 would keep the loop below from advancing, and a table that reaches
        // past the end of the file is given up.
        if (entrySize == 0 || symbols > file.size() || symbolsSize > file.size() - symbols) break;

        for (uint64_t s = symbols; s + entrySize <= symbols + symbolsSize && file.ok(); s += entrySize) {
            const uint64_t info = file.Get(s + (wide ? 4 : 12), 1);
            const uint64_t visibility = file.Get(s + (wide ? 5 : 13), 1) & 3;
            const uint64_t sectionIndex = file.Get(s + (wide ? 6 : 14), 2);
            const uint64_t binding = info >> 4;
            // Section index 0 marks a symbol the module needs from elsewhere. An info of 0x12 has
            // binding 1, global, and passes; 0x02 is local and does not.
            if (sectionIndex == 0 || (binding != 1 && binding != 2) || (visibility != 0 && visibility != 3)) continue;
            std::string name = file.Text(strings + file.Get(s, 4));
            if (!name.empty()) names.push_back(std::move(name));
        }
        break;  // a module has one dynamic symbol table
    }
    if (!file.ok()) names.clear();
    return names;
}

std::vector<std::string> PeExports(ModuleFile& file) {
    std::vector<std::string> names;
    const uint64_t pe = file.Get(0x3C, 4);
    if (file.Get(pe, 4) != 0x00004550) return names;  // "PE\0\0"
    const uint64_t sectionCount = file.Get(pe + 6, 2);
    const uint64_t optional = pe + 24;
    const uint64_t sectionTable = optional + file.Get(pe + 20, 2);
    const uint64_t magic = file.Get(optional, 2);
    uint64_t directories = 0;
    if (magic == 0x10B) {
        directories = optional + 96;
    } else if (magic == 0x20B) {
        directories = optional + 112;
    } else {
        return names;
    }
    // In both layouts the number of directory slots stands in the four bytes before the first
    // slot.
    if (file.Get(directories - 4, 4) < 1) return names;  // no export directory slot
    const uint64_t exportRva = file.Get(directories, 4);
    if (exportRva == 0) return names;

    // Relative virtual addresses point into sections; find the file bytes.
    bool mapped = true;
    // A section at address 0x2000 whose bytes start at 0x600 turns 0x2010 into 0x610. An address
    // outside the sections gives 0 and clears `mapped`, which has to be tested because 0 alone
    // does not tell a failure.
    auto toOffset = [&](uint64_t rva) -> uint64_t {
        for (uint64_t i = 0; i < sectionCount && file.ok(); ++i) {
            const uint64_t section = sectionTable + i * 40;
            const uint64_t start = file.Get(section + 12, 4);
            const uint64_t virtualSize = file.Get(section + 8, 4);
            const uint64_t rawSize = file.Get(section + 16, 4);
            const uint64_t extent = virtualSize > rawSize ? virtualSize : rawSize;
            if (rva >= start && rva < start + extent) return file.Get(section + 20, 4) + (rva - start);
        }
        mapped = false;
        return 0;
    };

    const uint64_t exports = toOffset(exportRva);
    const uint64_t nameCount = file.Get(exports + 24, 4);
    const uint64_t nameTable = toOffset(file.Get(exports + 32, 4));
    // Each name takes a 4-byte table entry, so a count above a quarter of the file size cannot be
    // true; refusing it bounds the loop.
    if (!mapped || nameCount > file.size() / 4) return names;
    for (uint64_t i = 0; i < nameCount && file.ok() && mapped; ++i) {
        std::string name = file.Text(toOffset(file.Get(nameTable + 4 * i, 4)));
        if (mapped && !name.empty()) names.push_back(std::move(name));
    }
    if (!file.ok() || !mapped) names.clear();
    return names;
}

}  // namespace

std::vector<std::string> ListExportedNames(const std::string& fileName) {
    ModuleFile file(fileName);
    if (!file.ok()) return {};
    if (file.Get(0, 4) == 0x464C457F) return ElfExports(file);  // "\x7F" "ELF"
    if (file.ok() && file.Get(0, 2) == 0x5A4D) return PeExports(file);  // "MZ"
    return {};
}

std::string CommandNumberOfExport(const std::string& name) {
    static const std::string kPrefix = "korvex_function_";
    static const std::string kSuffix = "_win32_A";
    // The length test leaves room for at least one digit and keeps prefix and suffix from
    // overlapping. "korvex_function_8112_win32_A" has 28 characters; less 16 and 8, the four of
    // "8112" remain.
    if (name.size() <= kPrefix.size() + kSuffix.size()) return {};
    if (name.compare(0, kPrefix.size(), kPrefix) != 0) return {};
    if (name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) return {};
    std::string number = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    for (char c : number) {
        if (c < '0' || c > '9') return {};
    }
    return number;
}

}  // namespace korvex::host
