#include "SortedBuild.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <string_view>

#include "Display.h"
#include "SourceLines.h"

namespace korvex::tvhdict {

namespace {

std::string_view TrimmedKey(const char* eng) {
    std::string_view key(eng);
    const size_t first = key.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    return key.substr(first, key.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::vector<std::string> BuildSorted(const std::vector<SourceEntry>& entries, TVHStringDict& dict, bool utf8) {
    std::vector<std::string_view> keys;
    keys.reserve(entries.size());
    for (const SourceEntry& entry : entries) keys.push_back(TrimmedKey(entry.eng));
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // string_view compares bytes as unsigned values, a proper prefix first:
    // the class's key order.
    // Of the entries that trim to one key, one whose text is exactly the key
    // goes in first and is kept: it is the one written for that key, and the
    // one a lookup in a dictionary that holds both finds.
    const auto exact = [&](size_t index) { return keys[index].size() == std::strlen(entries[index].eng); };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return keys[a] != keys[b] ? keys[a] < keys[b] : exact(a) && !exact(b);
    });

    // By position in the source, not in key order.
    std::vector<std::pair<size_t, std::string>> changes;
    size_t kept = 0;
    for (size_t index : order) {
        const SourceEntry& entry = entries[index];
        const uint32_t before = dict.count;
        if (dict.AddEntryA(entry.eng, entry.chi, entry.remark) == nullptr) throw std::bad_alloc();
        if (dict.count == before) {
            changes.emplace_back(index, entry.place + ": dropped: duplicate key " + Quoted(keys[index], utf8) + " (kept " +
                             entries[kept].place + ")");
            continue;
        }
        kept = index;
        if (keys[index].size() != std::string_view(entry.eng).size()) {
            changes.emplace_back(index, entry.place + ": key " + Quoted(entry.eng, utf8) + " trimmed to " + Quoted(keys[index], utf8));
        }
    }
    std::sort(changes.begin(), changes.end());
    std::vector<std::string> report;
    report.reserve(changes.size());
    for (auto& change : changes) report.push_back(std::move(change.second));
    return report;
}

std::vector<SourceEntry> EntriesOf(const TVHStringDict& dict, const SourceLines* lines) {
    std::vector<SourceEntry> entries;
    entries.reserve(dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const unsigned line = lines != nullptr ? lines->LineOf(dict, entry.eng) : 0;
        entries.push_back(SourceEntry{entry.eng != nullptr ? entry.eng : "", entry.chi != nullptr ? entry.chi : "",
                                      entry.remark != nullptr ? entry.remark : "",
                                      line != 0 ? "line " + std::to_string(line) : "record " + std::to_string(i)});
    }
    return entries;
}

}  // namespace korvex::tvhdict
