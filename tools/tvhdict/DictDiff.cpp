#include "DictDiff.h"

#include <algorithm>
#include <memory>
#include <numeric>

#include "DictEntries.h"
#include "Display.h"
#include "KeyList.h"

namespace korvex::tvhdict {

namespace {

struct Texts {
    std::string_view eng;
    std::string_view chi;
    std::string_view remark;
};

// One file's entries as compared: a dictionary's GBK as stored, or, when
// either file is PO, both files' texts in UTF-8.
struct Side {
    std::string file;
    std::unique_ptr<LoadedDict> dict;
    std::unique_ptr<RecordPlaces> places;
    std::vector<ExchangeEntry> owned;  // the texts in UTF-8, when compared so
    std::vector<Texts> texts;          // in file or table order

    std::string PlaceOf(size_t i) const {
        return places != nullptr ? places->Of(static_cast<uint32_t>(i)) : Where(file, owned[i].line);
    }
};

Side Load(const std::string& file, bool po, bool inUtf8) {
    Side side;
    side.file = file;
    if (po) {
        PoRead read = ReadPoWithFuzzy(file, false);
        side.owned = std::move(read.entries);
        // A proposal is no translation, as msgfmt, `import` and `stats` take it.
        for (size_t i = 0; i < side.owned.size(); ++i) {
            if (read.fuzzy[i]) side.owned[i].chinese.clear();
        }
    } else {
        side.dict = std::make_unique<LoadedDict>(LoadDict(file));
        side.places = std::make_unique<RecordPlaces>(*side.dict);
        const TVHStringDict& dict = *side.dict->dict;
        if (!inUtf8) {
            side.texts.reserve(dict.count);
            for (uint32_t i = 0; i < dict.count; ++i) {
                const StringDictEntry& entry = dict.entries[i];
                side.texts.push_back(Texts{TextOf(entry.eng, entry.engLen), TextOf(entry.chi, entry.chiLen),
                                           TextOf(entry.remark, entry.remarkLen)});
            }
            return side;
        }
        side.owned.reserve(dict.count);
        for (uint32_t i = 0; i < dict.count; ++i) {
            const StringDictEntry& entry = dict.entries[i];
            side.owned.push_back(ExchangeEntry{GbkToUtf8Lossy(TextOf(entry.eng, entry.engLen)),
                                               GbkToUtf8Lossy(TextOf(entry.chi, entry.chiLen)),
                                               GbkToUtf8Lossy(TextOf(entry.remark, entry.remarkLen)), 0, false});
        }
    }
    side.texts.reserve(side.owned.size());
    for (const ExchangeEntry& entry : side.owned) side.texts.push_back(Texts{entry.english, entry.chinese, entry.remark});
    return side;
}

// The entries in key order, each key once (its first entry).
std::vector<uint32_t> ByKey(const std::vector<Texts>& texts) {
    std::vector<uint32_t> records(texts.size());
    std::iota(records.begin(), records.end(), 0u);
    const auto key = [&](uint32_t record) { return texts[record].eng; };
    std::stable_sort(records.begin(), records.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    records.erase(std::unique(records.begin(), records.end(), [&](uint32_t a, uint32_t b) { return key(a) == key(b); }),
                  records.end());
    return records;
}

}  // namespace

int RunDiff(const Context& context, const DiffOptions& options) {
    const bool oldPo = IsPoFile(options.old);
    const bool nowPo = IsPoFile(options.now);
    const bool inUtf8 = oldPo || nowPo;
    const Side old = Load(options.old, oldPo, inUtf8);
    const Side now = Load(options.now, nowPo, inUtf8);
    const bool utf8 = context.modes.utf8Out;
    const auto quote = [&](std::string_view text) {
        return inUtf8 ? QuotedAsIs(ShownUtf8(text, utf8)) : Quoted(text, utf8);
    };
    const auto remark = [&](std::string_view text) { return text.empty() ? std::string() : " (remark " + quote(text) + ")"; };

    const std::vector<uint32_t> before = ByKey(old.texts);
    const std::vector<uint32_t> after = ByKey(now.texts);
    size_t added = 0;
    size_t removed = 0;
    size_t changed = 0;
    std::string text;
    for (size_t i = 0, j = 0; i < before.size() || j < after.size();) {
        const bool inOld = i < before.size();
        const bool inNew = j < after.size();
        const Texts a = inOld ? old.texts[before[i]] : Texts{};
        const Texts b = inNew ? now.texts[after[j]] : Texts{};
        if (!inNew || (inOld && a.eng < b.eng)) {
            ++removed;
            if (!options.stat) text += old.PlaceOf(before[i]) + "removed " + quote(a.eng) + " " + quote(a.chi) + remark(a.remark) + "\n";
            ++i;
        } else if (!inOld || b.eng < a.eng) {
            ++added;
            if (!options.stat) text += now.PlaceOf(after[j]) + "added " + quote(b.eng) + " " + quote(b.chi) + remark(b.remark) + "\n";
            ++j;
        } else {
            if (a.chi != b.chi || a.remark != b.remark) {
                ++changed;
                if (!options.stat) {
                    text += now.PlaceOf(after[j]) + "changed " + quote(b.eng) + ":";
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
    return added + removed + changed == 0 ? 0 : 1;
}

}  // namespace korvex::tvhdict
