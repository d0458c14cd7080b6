// Line numbers for a dictionary text file. The loader cuts every text out
// of its pool in place, and the pool holds the file's bytes from offset 0,
// so a text's offset in the pool is its offset in the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::tvhdict {

class SourceLines {
public:
    // Reads the file's bytes (the pool has NULs where texts end).
    explicit SourceLines(const std::string& fileName);

    // The 1-based line of a byte offset.
    unsigned LineAt(uint64_t offset) const;
    // The line of a text of the loaded dictionary, or 0 when it does not lie
    // in the pool (a text the class placed there itself, say).
    unsigned LineOf(const TVHStringDict& dict, const char* text) const;
    // The line of the first record's number line at or after `offset`, or 0.
    unsigned NextRecordLine(uint64_t offset) const;
    // Where a failed load stopped: the line of the record it could not read,
    // which starts after the last record it did read.
    unsigned FailedRecordLine(const TVHStringDict& dict) const;

private:
    // Lines before each block of kBlockBytes: a line is then counted within
    // one block, without an index of every line of a 200 MB file.
    static constexpr uint64_t kBlockBytes = 4096;
    std::string bytes_;
    std::vector<unsigned> linesBeforeBlock_;
};

}  // namespace korvex::tvhdict
