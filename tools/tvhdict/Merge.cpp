#include "tools/tvhdict/Merge.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <unordered_map>

#include "tools/tvhdict/DictEntries.h"
#include "tools/tvhdict/Display.h"
#include "tools/tvhdict/Encoding.h"
#include "tools/tvhdict/FuzzyMatch.h"
#include "tools/tvhdict/KeyList.h"
#include "tools/tvhdict/LineBreaks.h"
#include "tools/tvhdict/ReplaceFile.h"
#include "tools/tvhdict/SortedBuild.h"
#include "tools/tvhdict/ToolError.h"

namespace tvhdict {

namespace {

// The dictionary's blanks: lookups trim spaces only.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The dictionary's key order is that of the GBK bytes; a key GBK cannot
// hold (it can go only to a PO file) sorts by its UTF-8 bytes.
std::string OrderKey(std::string_view utf8) {
    std::optional<std::string> gbk = Utf8ToGbk(utf8);
    return gbk ? std::move(*gbk) : std::string(utf8);
}

enum class Outcome { Kept, Proposed, New };

struct Merged {
    size_t item;           // index into KEYS' keys
    std::string_view key;  // trimmed
    Outcome outcome = Outcome::New;
    uint32_t old = 0;  // OLD's record, when kept or proposed
    Similarity similarity;
};

// Of the entries that trim to one key, the one written exactly so wins,
// else the first: as `import` and `sort` choose.
template <typename Entries>
struct KeyTable {
    std::unordered_map<std::string_view, size_t> first;
    // (left out, the one that stays)
    std::vector<std::pair<size_t, size_t>> repeats;

    void Add(std::string_view key, size_t index, const Entries& entries) {
        const auto [at, added] = first.emplace(key, index);
        if (added) return;
        const auto exact = [&](size_t i) { return entries[i].english.size() == key.size(); };
        if (exact(index) && !exact(at->second)) {
            repeats.emplace_back(at->second, index);
            at->second = index;
        } else {
            repeats.emplace_back(index, at->second);
        }
    }
};

class Report {
public:
    explicit Report(const Context& context) : utf8_(context.modes.utf8Out) {}
    // A UTF-8 text quoted in the encoding standard output takes.
    std::string Quote(std::string_view utf8) const {
        if (utf8_) return QuotedAsIs(utf8);
        std::optional<std::string> gbk = Utf8ToGbk(utf8);
        return QuotedAsIs(gbk ? *gbk : std::string(utf8));
    }
    std::string text;

private:
    bool utf8_;
};

// "FILE:LINE" or "FILE: record N", from a place that ends in ": ".
std::string Bare(std::string place) {
    place.resize(place.size() - 2);
    return place;
}

std::string Fixed2(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", value);
    return text;
}

struct GbkTexts {
    std::string eng;
    std::string chi;
    std::string remark;
};

std::string GbkOrFail(std::string_view utf8, const std::string& place, const char* what) {
    std::optional<std::string> gbk = Utf8ToGbk(utf8);
    if (!gbk) {
        throw InputError(place + what + " " + QuotedAsIs(utf8) +
                         " holds characters GBK cannot hold, so a dictionary cannot take it; nothing written");
    }
    return std::move(*gbk);
}

}  // namespace

int RunMerge(const Context& context, const MergeOptions& options) {
    const bool toPo = EndsWith(options.out, ".po");
    const std::optional<DictFormat> dictFormat = FormatOfName(options.out);
    if (!toPo && !dictFormat) {
        throw InputError(Where(options.out) + "cannot tell the format from the name (.po, .txt or .img)");
    }

    const LoadedDict old = LoadDict(options.old);
    const std::vector<ExchangeEntry> oldEntries = EntriesInUtf8(old);
    RecordPlaces oldPlaces(old);
    KeyFile keyFile(options.keys);
    const std::vector<ExchangeEntry>& items = keyFile.keys();
    Report report(context);
    std::string notes;
    for (const std::string& note : keyFile.notes()) notes += note + "\n";
    // Blank and repeated keys, each file's in its order.
    std::vector<std::pair<size_t, std::string>> leftOut;
    const auto flush = [&] {
        std::sort(leftOut.begin(), leftOut.end());
        for (const auto& [index, note] : leftOut) notes += note;
        leftOut.clear();
    };

    // OLD's entry for each key.
    std::vector<std::string_view> oldKeys(oldEntries.size());
    KeyTable<std::vector<ExchangeEntry>> oldTable;
    oldTable.first.reserve(oldEntries.size());
    for (size_t i = 0; i < oldEntries.size(); ++i) {
        oldKeys[i] = Trimmed(oldEntries[i].english);
        if (oldKeys[i].empty()) {
            leftOut.emplace_back(i, oldPlaces.Of(static_cast<uint32_t>(i)) + "blank key " +
                                        report.Quote(oldEntries[i].english) + ", left out\n");
            continue;
        }
        oldTable.Add(oldKeys[i], i, oldEntries);
    }
    for (const auto& [dropped, stays] : oldTable.repeats) {
        leftOut.emplace_back(dropped, oldPlaces.Of(static_cast<uint32_t>(dropped)) + "key " +
                                          report.Quote(oldEntries[dropped].english) + " repeats that of " +
                                          Bare(oldPlaces.Of(static_cast<uint32_t>(stays))) + ", left out\n");
    }
    flush();

    // KEYS' keys, each once.
    KeyTable<std::vector<ExchangeEntry>> newTable;
    newTable.first.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string_view key = Trimmed(items[i].english);
        if (key.empty()) {
            leftOut.emplace_back(i, keyFile.PlaceOf(i) + "blank key " + report.Quote(items[i].english) + ", left out\n");
            continue;
        }
        newTable.Add(key, i, items);
    }
    for (const auto& [dropped, stays] : newTable.repeats) {
        leftOut.emplace_back(dropped, keyFile.PlaceOf(dropped) + "key " + report.Quote(items[dropped].english) +
                                          " repeats that of " + Bare(keyFile.PlaceOf(stays)) + ", left out\n");
    }
    flush();

    std::vector<Merged> merged;
    merged.reserve(newTable.first.size());
    std::vector<bool> used(oldEntries.size(), false);
    for (const auto& [key, item] : newTable.first) {
        Merged entry{item, key, Outcome::New, 0, Similarity{}};
        const auto found = oldTable.first.find(key);
        if (found != oldTable.first.end()) {
            entry.outcome = Outcome::Kept;
            entry.old = static_cast<uint32_t>(found->second);
            used[found->second] = true;
        }
        merged.push_back(entry);
    }
    {
        std::vector<std::string> order(items.size());
        for (const Merged& entry : merged) order[entry.item] = OrderKey(entry.key);
        std::sort(merged.begin(), merged.end(),
                  [&](const Merged& a, const Merged& b) {
                      return order[a.item] != order[b.item] ? order[a.item] < order[b.item] : a.key < b.key;
                  });
    }

    const bool anyUnmatched =
        std::any_of(merged.begin(), merged.end(), [](const Merged& entry) { return entry.outcome == Outcome::New; });
    if (!options.noFuzzy && anyUnmatched) {
        std::vector<bool> proposable(oldEntries.size(), false);
        for (const auto& [key, record] : oldTable.first) proposable[record] = !oldEntries[record].chinese.empty();
        // Compared as a PO file holds them, a line break as one LF, the way
        // msgmerge compares them.
        std::deque<std::string> swapped;
        const auto poForm = [&](std::string_view key) {
            if (!HasLineBreak(key)) return key;
            return std::string_view(swapped.emplace_back(SwapLineBreaks(key)));
        };
        std::vector<std::string_view> fuzzyKeys(oldKeys.size());
        for (size_t i = 0; i < oldKeys.size(); ++i) fuzzyKeys[i] = proposable[i] ? poForm(oldKeys[i]) : oldKeys[i];
        FuzzyIndex index(std::move(fuzzyKeys), proposable);
        for (Merged& entry : merged) {
            if (entry.outcome != Outcome::New) continue;
            if (const std::optional<FuzzyIndex::Match> match = index.Closest(poForm(entry.key))) {
                entry.outcome = Outcome::Proposed;
                entry.old = static_cast<uint32_t>(match->key);
                entry.similarity = match->similarity;
            }
        }
    }

    std::vector<uint32_t> obsolete;
    for (const auto& [key, record] : oldTable.first) {
        if (!used[record]) obsolete.push_back(static_cast<uint32_t>(record));
    }
    {
        std::vector<std::string> order(oldEntries.size());
        for (uint32_t record : obsolete) order[record] = OrderKey(oldKeys[record]);
        std::sort(obsolete.begin(), obsolete.end(), [&](uint32_t a, uint32_t b) { return order[a] < order[b]; });
    }

    std::string buildReport;
    if (toPo) {
        std::vector<ExchangeEntry> out;
        std::vector<PoMarks> marks;
        out.reserve(merged.size() + (options.keepObsolete ? obsolete.size() : 0));
        marks.reserve(out.capacity());
        for (const Merged& entry : merged) {
            ExchangeEntry& written = out.emplace_back();
            PoMarks& mark = marks.emplace_back();
            written.english = std::string(entry.key);
            if (entry.outcome == Outcome::Kept) {
                written.chinese = oldEntries[entry.old].chinese;
                written.remark = oldEntries[entry.old].remark;
            } else {
                written.remark = items[entry.item].remark;
            }
            if (entry.outcome == Outcome::Proposed) {
                written.chinese = oldEntries[entry.old].chinese;
                mark.fuzzy = true;
                mark.previousEnglish = std::string(oldKeys[entry.old]);
            }
        }
        if (options.keepObsolete) {
            for (uint32_t record : obsolete) {
                ExchangeEntry& written = out.emplace_back();
                written.english = std::string(oldKeys[record]);
                written.chinese = oldEntries[record].chinese;
                written.remark = oldEntries[record].remark;
                marks.emplace_back().obsolete = true;
            }
        }
        WriteReplacing(options.out, [&](const std::string& newFile) {
            try {
                WritePo(newFile, out, marks);
            } catch (const ExchangeError& error) {
                std::string message = error.what();
                for (size_t at; (at = message.find(newFile)) != std::string::npos;) {
                    message.replace(at, newFile.size(), options.out);
                }
                throw InputError(message + "; nothing written");
            }
            return true;
        });
    } else {
        const TVHStringDict& oldDict = *old.dict;
        const auto stored = [&](uint32_t record) {
            const StringDictEntry& entry = oldDict.entries[record];
            return GbkTexts{"", std::string(TextOf(entry.chi, entry.chiLen)),
                            std::string(TextOf(entry.remark, entry.remarkLen))};
        };
        std::vector<GbkTexts> texts;
        texts.reserve(merged.size() + obsolete.size());
        for (const Merged& entry : merged) {
            GbkTexts gbk = entry.outcome == Outcome::Kept ? stored(entry.old) : GbkTexts{};
            gbk.eng = GbkOrFail(entry.key, keyFile.PlaceOf(entry.item), "key");
            if (entry.outcome != Outcome::Kept) gbk.remark = GbkOrFail(items[entry.item].remark, keyFile.PlaceOf(entry.item), "remark");
            texts.push_back(std::move(gbk));
        }
        if (options.keepObsolete) {
            for (uint32_t record : obsolete) {
                GbkTexts gbk = stored(record);
                gbk.eng = *Utf8ToGbk(oldKeys[record]);
                texts.push_back(std::move(gbk));
            }
        }
        if (texts.empty() && *dictFormat == DictFormat::Text) {
            // The text loader takes a file only with records in it.
            throw InputError(Where(options.out) + "would hold no entry, and a text dictionary of none does not load; "
                                                  "nothing written");
        }
        std::vector<SourceEntry> sources;
        sources.reserve(texts.size());
        for (const GbkTexts& gbk : texts) sources.push_back(SourceEntry{gbk.eng.c_str(), gbk.chi.c_str(), gbk.remark.c_str(), ""});
        TVHStringDict dict;
        for (const std::string& change : BuildSorted(sources, dict, context.modes.utf8Out)) buildReport += change + "\n";
        SaveDict(dict, options.out, *dictFormat);
    }

    size_t counts[3] = {0, 0, 0};
    for (const Merged& entry : merged) ++counts[static_cast<int>(entry.outcome)];
    std::string& text = report.text;
    text = options.out + ": " + std::to_string(counts[0]) + " kept, " + std::to_string(counts[1]) + " proposed, " +
           std::to_string(counts[2]) + " new, " + std::to_string(obsolete.size()) + " obsolete" +
           (options.keepObsolete && !obsolete.empty() ? " (kept)" : "") + "\n";
    text += notes + buildReport;
    for (const Merged& entry : merged) {
        if (entry.outcome != Outcome::Proposed) continue;
        text += keyFile.PlaceOf(entry.item) + report.Quote(entry.key) + ": proposed " + report.Quote(oldKeys[entry.old]) +
                " = " + report.Quote(oldEntries[entry.old].chinese) + " (similarity " + Fixed2(entry.similarity.value()) +
                ", " + Bare(oldPlaces.Of(entry.old)) + ")\n";
    }
    for (uint32_t record : obsolete) text += oldPlaces.Of(record) + report.Quote(oldKeys[record]) + ": obsolete\n";
    Print(text);
    return 0;
}

}  // namespace tvhdict
