/*
 * Compares two dictionaries with a merge over their sorted keys. ByKey reduces each one to record
 * numbers in key order without duplicates, and RunDiff walks both lists with an index each,
 * handling the smaller key first. Both lists must be sorted by the same comparison the walk uses,
 * or a shared key could be reported as removed and added. The lines are gathered in one string and
 * printed once, with the counts last.
 */
#include "DictDiff.h"

#include <algorithm>
#include <numeric>

#include "DictEntries.h"
#include "Display.h"

namespace korvex::tvhdict {

namespace {

// The views own nothing, so the dictionary they were taken from must outlive them.
struct Texts {
    std::string_view eng;
    std::string_view chi;
    std::string_view remark;
};

Texts TextsOf(const TVHStringDict& dict, uint32_t record) {
    const StringDictEntry& entry = dict.entries[record];
    return Texts{TextOf(entry.eng, entry.engLen), TextOf(entry.chi, entry.chiLen), TextOf(entry.remark, entry.remarkLen)};
}

// The records in key order, each key once (its first record).
std::vector<uint32_t> ByKey(const TVHStringDict& dict) {
    std::vector<uint32_t> records(dict.count);
    std::iota(records.begin(), records.end(), 0u);
    const auto key = [&](uint32_t record) { return TextsOf(dict, record).eng; };
    // Stability keeps records with equal keys in file order, and unique keeps the front of each
    // run, so the lowest record number survives. Keys b, a, b in records 0 to 2 sort to 1, 0, 2
    // and leave 1, 0.
    std::stable_sort(records.begin(), records.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    records.erase(std::unique(records.begin(), records.end(), [&](uint32_t a, uint32_t b) { return key(a) == key(b); }),
                  records.end());
    return records;
}

}  // namespace

int RunDiff(const Context& context, const DiffOptions& options) {
    const LoadedDict old = LoadDict(options.old);
    const LoadedDict now = LoadDict(options.now);
    RecordPlaces oldPlaces(old);
    RecordPlaces nowPlaces(now);
    const bool utf8 = context.modes.utf8Out;
    const auto quote = [&](std::string_view gbk) { return Quoted(gbk, utf8); };
    const auto remark = [&](std::string_view gbk) { return gbk.empty() ? std::string() : " (remark " + quote(gbk) + ")"; };

    const std::vector<uint32_t> before = ByKey(*old.dict);
    const std::vector<uint32_t> after = ByKey(*now.dict);
    size_t added = 0;
    size_t removed = 0;
    size_t changed = 0;
    std::string text;
    // Each pass advances at least one index, so the walk ends. With keys a, c before and b, c
    // after, a is removed, b is added, and c is compared by its texts.
    for (size_t i = 0, j = 0; i < before.size() || j < after.size();) {
        const bool inOld = i < before.size();
        const bool inNew = j < after.size();
        const Texts a = inOld ? TextsOf(*old.dict, before[i]) : Texts{};
        const Texts b = inNew ? TextsOf(*now.dict, after[j]) : Texts{};
        // The inNew test must come first: once NEW is used up, b is empty and would sort before
        // every other key, sending the walk past the end of after.
        if (!inNew || (inOld && a.eng < b.eng)) {
            ++removed;
            if (!options.stat) text += oldPlaces.Of(before[i]) + "removed " + quote(a.eng) + " " + quote(a.chi) + remark(a.remark) + "\n";
            ++i;
        } else if (!inOld || b.eng < a.eng) {
            ++added;
            if (!options.stat) text += nowPlaces.Of(after[j]) + "added " + quote(b.eng) + " " + quote(b.chi) + remark(b.remark) + "\n";
            ++j;
        } else {
            if (a.chi != b.chi || a.remark != b.remark) {
                ++changed;
                if (!options.stat) {
                    text += nowPlaces.Of(after[j]) + "changed " + quote(b.eng) + ":";
                    if (a.chi != b.chi) text += " " + quote(a.chi) + " -> " + quote(b.chi);
                    if (a.chi != b.chi && a.remark != b.remark) text += ";";
                    if (a.remark != b.remark) text += " remark " + quote(a.remark) + " -> " + quote(b.remark);
                    text += "\n";
                }
            }
            ++i;
            ++j;
        }
    }
    text += std::to_string(added) + " added, " + std::to_string(removed) + " removed, " + std::to_string(changed) +
            " changed\n";
    Print(text);
    // The --stat option drops the lines but not the counting, so the status is the same with and
    // without it.
    return added + removed + changed == 0 ? 0 : 1;
}

}  // namespace korvex::tvhdict
