// A loaded dictionary's entries in UTF-8, for the commands that hand them
// to translators' files or compare them with texts from such files.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DictFile.h"
#include "Exchange.h"

namespace korvex::tvhdict {

class SourceLines;

// Every entry in table order (line 0). A text that is not valid GBK is an
// InputError naming its record, and its line in a text file.
std::vector<ExchangeEntry> EntriesInUtf8(const LoadedDict& loaded);

// Where a dictionary's record is, for a report: "FILE:LINE: " in a text
// file, "FILE: record N: " in an image. The text file's lines are read on
// first use.
class RecordPlaces {
public:
    explicit RecordPlaces(const LoadedDict& loaded);
    ~RecordPlaces();
    RecordPlaces(const RecordPlaces&) = delete;
    RecordPlaces& operator=(const RecordPlaces&) = delete;

    std::string Of(uint32_t record);
    // The line of the record in a text file, else 0.
    unsigned LineOf(uint32_t record);

private:
    const LoadedDict& loaded_;
    std::unique_ptr<SourceLines> lines_;
};

}  // namespace korvex::tvhdict
