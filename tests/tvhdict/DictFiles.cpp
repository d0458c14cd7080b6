/*
 * Loads a dictionary file through TVHStringDict and copies its entries into plain records, so that
 * tests can compare them field by field.
 */
#include "tests/tvhdict/DictFiles.h"

#include "tests/support/TestSupport.h"

namespace korvex::tvhdictest {

std::vector<Record> EntriesOfFile(const std::string& fileName) {
    TVHStringDict dict;
    const std::string bytes = testsupport::ReadBytes(fileName);
    // The length 4 keeps the NUL bytes of the literal; without it the string would end after its
    // first byte and no image would match.
    const bool image = bytes.size() >= 4 && bytes.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0;
    const uint32_t loaded = image ? dict.LoadFromImageFileA(fileName.c_str()) : dict.LoadFromTXTFileA(fileName.c_str());
    std::vector<Record> records;
    if (loaded == 0) return records;
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& e = dict.entries[i];
        records.push_back(Record{std::string(e.eng, e.engLen), std::string(e.chi, e.chiLen),
                                 std::string(e.remark, e.remarkLen)});
    }
    return records;
}

bool operator==(const Record& a, const Record& b) {
    return a.eng == b.eng && a.chi == b.chi && a.remark == b.remark;
}

}  // namespace korvex::tvhdictest
