// Checks shared by the PO and CSV import fuzz targets.
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "Exchange.h"

namespace korvex::fuzzsupport {

// What every import result promises: keys that are not empty and not
// repeated, texts without NUL bytes, entries in file order (records that
// end in a bare CR share a line).
inline void CheckImport(const korvex::tvhdict::ImportResult& result) {
    std::unordered_set<std::string> keys;
    unsigned previousLine = 0;
    for (const korvex::tvhdict::ExchangeEntry& entry : result.entries) {
        if (entry.english.empty()) Fail("an entry with an empty key");
        if (!keys.insert(entry.english).second) Fail("a repeated key");
        for (const std::string* text : {&entry.english, &entry.chinese, &entry.remark}) {
            if (text->find('\0') != std::string::npos) Fail("a text with a NUL byte");
        }
        if (entry.line != 0 && entry.line < previousLine) Fail("entries out of file order");
        previousLine = entry.line;
    }
}

inline bool SameTexts(const std::vector<korvex::tvhdict::ExchangeEntry>& a, const std::vector<korvex::tvhdict::ExchangeEntry>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].english != b[i].english || a[i].chinese != b[i].chinese || a[i].remark != b[i].remark) return false;
    }
    return true;
}

}  // namespace korvex::fuzzsupport
