/*
 * Carries the texts of an old dictionary, OLD, over to a new set of keys, KEYS, and writes the
 * result as a dictionary or a PO file, then prints a report. Merger tables both sides by trimmed
 * key, matches equal keys, proposes texts of similar keys for the rest, and lists what no key used
 * as obsolete. Each of these steps fills members that the next ones read, so their order in Run is
 * fixed. When KEYS is a PO catalogue kept whole, its messages are matched and written in place of
 * the table of new keys. An OLD that is itself a PO file is handed to RunPoMerge.
 */
#include "Merge.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <unordered_map>

#include "DictEntries.h"
#include "Display.h"
#include "Encoding.h"
#include "ExchangeFiles.h"
#include "FuzzyMatch.h"
#include "KeyList.h"
#include "LineBreaks.h"
#include "ReplaceFile.h"
#include "SortedBuild.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// The dictionary's blanks: lookups trim spaces only.
std::string_view Trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(' ');
    // Text of spaces alone, or none, gives an empty view, which callers take as a blank key.
    // Otherwise the result points into the argument and lives no longer than it; tabs and line
    // breaks at the edges stay.
    if (first == std::string_view::npos) return std::string_view();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The size test comes first because the subtraction would wrap for a text shorter than the suffix.
// Case counts: ".PO" does not end with ".po".
bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The dictionary's key order is that of the GBK bytes. A key of ASCII alone
// is its own GBK; a key GBK cannot hold (it can go only to a PO file) sorts
// by its UTF-8 bytes.
class KeyOrder {
public:
    // The view returned points either into the argument or into converted_, so both the key's text
    // and this object must outlive the sort that uses it.
    std::string_view Of(std::string_view utf8) {
        if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
            return utf8;
        }
        std::optional<std::string> gbk = Utf8ToGbk(utf8);
        return converted_.emplace_back(gbk ? std::move(*gbk) : std::string(utf8));
    }

private:
    // A deque, because adding at its end leaves earlier strings where they are; a growing vector
    // would move them and break the views already handed out.
    std::deque<std::string> converted_;
};

// Report uses these values as indexes into its counts, so their order must match the order in
// which it prints them.
enum class Outcome { Kept, Proposed, New };

// One line of the result. The key is a view, so the KEYS entries it was cut from must stay unmoved
// while this lives.
struct Merged {
    size_t item;           // index into KEYS' keys
    std::string_view key;  // trimmed
    Outcome outcome = Outcome::New;
    uint32_t old = 0;  // OLD's record, when kept or proposed
    Similarity similarity;
    // Kept, but marked fuzzy: a plural entry, which gets OLD's one text in every form.
    bool review = false;
};

// Of the entries that trim to one key, the one written exactly so wins,
// else the first: as `import` and `sort` choose.
template <typename Entries>
struct KeyTable {
    // The map's keys are views too: the entries given to Add must stay in place for as long as the
    // table is used.
    std::unordered_map<std::string_view, size_t> first;
    // (left out, the one that stays)
    std::vector<std::pair<size_t, size_t>> repeats;

    void Add(std::string_view key, size_t index, const Entries& entries) {
        const auto [at, added] = first.emplace(key, index);
        if (added) return;
        // The key is already trimmed, so equal lengths mean that the entry had no spaces at its
        // edges. With " Open" as entry 0 and "Open" as entry 1, entry 1 takes the place and (0, 1)
        // is noted; in the other order the first stays and (1, 0) is noted.
        const auto exact = [&](size_t i) { return entries[i].english.size() == key.size(); };
        if (exact(index) && !exact(at->second)) {
            repeats.emplace_back(at->second, index);
            at->second = index;
        } else {
            repeats.emplace_back(index, at->second);
        }
    }
};

// "FILE:LINE" or "FILE: record N", from a place that ends in ": ".
std::string Bare(std::string place) {
    // The last two characters are cut unchecked, so the place must have its ": ", as in
    // "keys.txt:12: ", which becomes "keys.txt:12".
    place.resize(place.size() - 2);
    return place;
}

// Owns the bytes that WriteDictionary's SourceEntry pointers refer to.
struct GbkTexts {
    std::string eng;
    std::string chi;
    std::string remark;
};

// Refuses the whole merge instead of dropping or replacing characters. It is called while the
// texts are gathered, before SaveDict, which is why the message can say that nothing was written.
std::string GbkOrFail(std::string_view utf8, const std::string& place, const char* what) {
    std::optional<std::string> gbk = Utf8ToGbk(utf8);
    if (!gbk) {
        throw InputError(place + what + " " + QuotedAsIs(utf8) +
                         " holds characters GBK cannot hold, so a dictionary cannot take it; nothing written");
    }
    return std::move(*gbk);
}

// Does one merge, and Run is meant to be called once: its steps append to notes_, merged_ and
// obsolete_ without clearing them. The context and options are held by reference and must outlive
// it.
class Merger {
public:
    Merger(const Context& context, const MergeOptions& options, bool toPo)
        : context_(context),
          options_(options),
          old_(LoadDict(options.old)),
          oldEntries_(EntriesInUtf8(old_)),
          oldPlaces_(old_),
          keys_(options.keys, toPo),
          catalogue_(keys_.catalogue()),
          toPo_(toPo) {}

    // A dictionary format selects the dictionary writer; without one, the catalogue is written if
    // KEYS has one, else a plain PO file. The report comes last, so a write that throws prints no
    // counts.
    int Run(std::optional<DictFormat> dictFormat) {
        TableOld();
        TableKeys();
        MatchExactly();
        if (!options_.noFuzzy) Propose();
        FindObsolete();
        std::string changes;
        if (dictFormat) {
            changes = WriteDictionary(*dictFormat);
        } else if (catalogue_ != nullptr) {
            WriteCatalogue();
        } else {
            WritePoFile();
        }
        Print(Report(changes));
        return 0;
    }

private:
    // A UTF-8 text quoted in the encoding standard output takes.
    std::string Quote(std::string_view utf8) const {
        if (context_.modes.utf8Out) return QuotedAsIs(utf8);
        // Text that GBK cannot hold is shown in its UTF-8 bytes instead of failing, since this
        // only serves messages.
        std::optional<std::string> gbk = Utf8ToGbk(utf8);
        return QuotedAsIs(gbk ? *gbk : std::string(utf8));
    }

    // Blank and repeated keys, listed in the order of their file.
    void NoteLeftOut(std::vector<std::pair<size_t, std::string>>& leftOut) {
        // Callers gather the blank keys first and the repeats after them; sorting by index puts
        // the two kinds back into one file order.
        std::sort(leftOut.begin(), leftOut.end());
        for (const auto& [index, note] : leftOut) notes_ += note;
    }

    void TableOld() {
        std::vector<std::pair<size_t, std::string>> leftOut;
        // Sized to all of OLD and indexed by record number, so blank and repeated records keep a
        // slot and the numbers stay usable in every later step.
        oldKeys_.resize(oldEntries_.size());
        oldTable_.first.reserve(oldEntries_.size());
        for (size_t i = 0; i < oldEntries_.size(); ++i) {
            oldKeys_[i] = Trimmed(oldEntries_[i].english);
            if (oldKeys_[i].empty()) {
                leftOut.emplace_back(i, oldPlaces_.Of(static_cast<uint32_t>(i)) + "blank key " +
                                            Quote(oldEntries_[i].english) + ", left out\n");
                continue;
            }
            // The index stored is OLD's record number, which later steps use both for oldEntries_
            // and for the dictionary's own entries.
            oldTable_.Add(oldKeys_[i], i, oldEntries_);
        }
        for (const auto& [dropped, stays] : oldTable_.repeats) {
            leftOut.emplace_back(dropped, oldPlaces_.Of(static_cast<uint32_t>(dropped)) + "key " +
                                              Quote(oldEntries_[dropped].english) + " repeats that of " +
                                              Bare(oldPlaces_.Of(static_cast<uint32_t>(stays))) + ", left out\n");
        }
        NoteLeftOut(leftOut);
    }

    void TableKeys() {
        if (catalogue_ != nullptr) return;  // every message goes to OUT
        for (const std::string& note : keys_.notes()) notes_ += note + "\n";
        const std::vector<ExchangeEntry>& items = keys_.keys();
        std::vector<std::pair<size_t, std::string>> leftOut;
        // The same tabling as for OLD, but PlaceOf gives the places, and the indexes are positions
        // in KEYS, later held as Merged::item.
        newTable_.first.reserve(items.size());
        for (size_t i = 0; i < items.size(); ++i) {
            const std::string_view key = Trimmed(items[i].english);
            if (key.empty()) {
                leftOut.emplace_back(i, keys_.PlaceOf(i) + "blank key " + Quote(items[i].english) + ", left out\n");
                continue;
            }
            newTable_.Add(key, i, items);
        }
        for (const auto& [dropped, stays] : newTable_.repeats) {
            leftOut.emplace_back(dropped, keys_.PlaceOf(dropped) + "key " + Quote(items[dropped].english) +
                                              " repeats that of " + Bare(keys_.PlaceOf(stays)) + ", left out\n");
        }
        NoteLeftOut(leftOut);
    }

    void MatchExactly() {
        // Set before either way of matching, as FindObsolete reads a flag for each tabled record.
        used_.assign(oldEntries_.size(), false);
        if (catalogue_ != nullptr) {
            MatchMessages();
            return;
        }
        merged_.reserve(newTable_.first.size());
        // A hash map gives its keys in no useful order, so the result is sorted below once all are
        // matched.
        for (const auto& [key, item] : newTable_.first) {
            Merged entry{item, key, Outcome::New, 0, Similarity{}};
            const auto found = oldTable_.first.find(key);
            if (found != oldTable_.first.end()) {
                entry.outcome = Outcome::Kept;
                entry.old = static_cast<uint32_t>(found->second);
                used_[found->second] = true;
            }
            merged_.push_back(entry);
        }
        KeyOrder keyOrder;
        // Indexed by KEYS position and not by place in merged_, because the sort moves the entries
        // while it compares them. Slots of keys that were left out stay empty and are not read.
        std::vector<std::string_view> order(keys_.keys().size());
        for (const Merged& entry : merged_) order[entry.item] = keyOrder.Of(entry.key);
        std::sort(merged_.begin(), merged_.end(), [&](const Merged& a, const Merged& b) {
            // Two different keys could share their sort bytes, for instance when one falls back to
            // UTF-8; the trimmed keys differ, so comparing them settles the tie the same way on
            // every run.
            return order[a.item] != order[b.item] ? order[a.item] < order[b.item] : a.key < b.key;
        });
    }

    // In the catalogue's order. OLD has no msgctxt, so a message with one is
    // no key of OLD's (msgmerge proposes the same msgid for it). Nor is a
    // msgid that only trims to OLD's key: blanks at its edges may mean
    // something (a help tree's nesting), so it gets OLD's text as a
    // proposal, as msgmerge proposes it.
    void MatchMessages() {
        const std::vector<PoCatalogue::Message>& messages = catalogue_->messages();
        merged_.reserve(messages.size());
        for (size_t i = 0; i < messages.size(); ++i) {
            // The message index serves as item, so the catalogue's messages and keys_.keys() must
            // run in step: WriteCatalogue uses one number for both.
            Merged entry{i, Trimmed(messages[i].english), Outcome::New, 0, Similarity{}};
            auto found = messages[i].hasContext ? oldTable_.first.end() : oldTable_.first.find(entry.key);
            // A message " Open" finds OLD's "Open" by its trimmed key, but the full texts differ,
            // so the match is dropped and the message stays New for Propose to look at.
            if (found != oldTable_.first.end() && oldEntries_[found->second].english != messages[i].english) {
                found = oldTable_.first.end();
            }
            if (found != oldTable_.first.end()) {
                entry.outcome = Outcome::Kept;
                entry.old = static_cast<uint32_t>(found->second);
                entry.review = messages[i].plural;
                // Several messages may keep the same record, as messages are not tabled and
                // repeats among them are not left out.
                used_[found->second] = true;
            }
            merged_.push_back(entry);
        }
    }

    // Gives each key still New the text of the closest OLD key, if the index finds one. It must
    // follow MatchExactly, since an exact match is not looked at again, and precede FindObsolete,
    // which reads the flags it sets.
    void Propose() {
        if (std::none_of(merged_.begin(), merged_.end(), [](const Merged& e) { return e.outcome == Outcome::New; })) {
            return;
        }
        // Records start as not proposable; only those in the table with a text become so. That
        // keeps out blank keys, repeats and entries with nothing to propose.
        std::vector<bool> proposable(oldEntries_.size(), false);
        for (const auto& [key, record] : oldTable_.first) proposable[record] = !oldEntries_[record].chinese.empty();
        // Compared as a PO file holds them, a line break as one LF, the way
        // msgmerge compares them.
        std::deque<std::string> swapped;
        const auto poForm = [&](std::string_view key) {
            if (!HasLineBreak(key)) return key;
            // The deque keeps each converted key in place while views of it are in use, and it is
            // declared before the index so that it outlives it.
            return std::string_view(swapped.emplace_back(SwapLineBreaks(key)));
        };
        std::vector<std::string_view> fuzzyKeys(oldKeys_.size());
        // Keys that cannot be proposed still take their slot, so that a match's key number is
        // OLD's record number. Converting them would be wasted work.
        for (size_t i = 0; i < oldKeys_.size(); ++i) fuzzyKeys[i] = proposable[i] ? poForm(oldKeys_[i]) : oldKeys_[i];
        FuzzyIndex index(std::move(fuzzyKeys), proposable);
        for (Merged& entry : merged_) {
            // Blank keys reach this point only from a catalogue, as TableKeys leaves them out
            // otherwise. They stay New and WriteCatalogue keeps them as they are.
            if (entry.outcome != Outcome::New || entry.key.empty()) continue;
            // Nothing here marks a record as taken, so one OLD text may be proposed for several
            // keys, even when another key has kept it.
            if (const std::optional<FuzzyIndex::Match> match = index.Closest(poForm(entry.key))) {
                entry.outcome = Outcome::Proposed;
                entry.old = static_cast<uint32_t>(match->key);
                entry.similarity = match->similarity;
                // As msgmerge: an old key a proposal uses is not obsolete.
                if (catalogue_ != nullptr) used_[match->key] = true;
            }
        }
    }

    // Only tabled records are looked at; blank and repeated ones were already reported as left out
    // and are not counted again.
    void FindObsolete() {
        for (const auto& [key, record] : oldTable_.first) {
            if (!used_[record]) obsolete_.push_back(static_cast<uint32_t>(record));
        }
        KeyOrder keyOrder;
        // Sized to all of OLD because it is indexed by record number, though only the obsolete
        // slots are filled.
        std::vector<std::string_view> order(oldEntries_.size());
        for (uint32_t record : obsolete_) order[record] = keyOrder.Of(oldKeys_[record]);
        std::sort(obsolete_.begin(), obsolete_.end(), [&](uint32_t a, uint32_t b) { return order[a] < order[b]; });
    }

    void WritePoFile() {
        std::vector<ExchangeEntry> out;
        std::vector<PoMarks> marks;
        out.reserve(merged_.size() + (options_.keepObsolete ? obsolete_.size() : 0));
        marks.reserve(out.capacity());
        for (const Merged& entry : merged_) {
            ExchangeEntry& written = out.emplace_back();
            // Entries and marks are matched by position, so each entry added to out needs its mark
            // added here or in the obsolete loop below.
            PoMarks& mark = marks.emplace_back();
            written.english = std::string(entry.key);
            // A kept key brings OLD's remark with its text. A proposed or new one has the remark
            // KEYS gives, even where the text comes from OLD.
            written.remark = (entry.outcome == Outcome::Kept ? oldEntries_[entry.old] : keys_.keys()[entry.item]).remark;
            // A new key is left with an empty text, to be translated.
            if (entry.outcome != Outcome::New) written.chinese = oldEntries_[entry.old].chinese;
            if (entry.outcome == Outcome::Proposed) {
                mark.fuzzy = true;
                // The old key goes along with the fuzzy mark, so a translator can see which
                // wording the proposed text belonged to.
                mark.previousEnglish = std::string(oldKeys_[entry.old]);
            }
        }
        if (options_.keepObsolete) {
            for (uint32_t record : obsolete_) {
                ExchangeEntry& written = out.emplace_back();
                written.english = std::string(oldKeys_[record]);
                written.chinese = oldEntries_[record].chinese;
                written.remark = oldEntries_[record].remark;
                marks.emplace_back().obsolete = true;
            }
        }
        // The file is built under the name WriteReplacing supplies, not under OUT's, so an error
        // thrown inside leaves through WriteReplacing.
        WriteReplacing(options_.out, [&](const std::string& newFile) {
            WriteNamed(newFile, [&] { WritePo(newFile, out, marks); });
            return true;
        }, korvex::text::Charset::Utf8);
    }

    void WriteCatalogue() {
        const std::vector<ExchangeEntry>& items = keys_.keys();
        for (const Merged& entry : merged_) {
            // As msgmerge: a message no key of OLD's matches stays as KEYS has it.
            if (entry.outcome == Outcome::New) {
                catalogue_->Keep(entry.item);
                continue;
            }
            PoMarks mark;
            const ExchangeEntry& old = oldEntries_[entry.old];
            // A kept plural message is marked like a proposal, since one text put into every form
            // needs a look by a translator.
            if (entry.outcome == Outcome::Proposed || entry.review) {
                mark.fuzzy = true;
                mark.previousEnglish = std::string(oldKeys_[entry.old]);
            }
            // msgmerge takes extracted comments from the template alone; OLD's
            // remark stays where the template has none, so that an import
            // gives it back.
            const bool oldRemark = entry.outcome == Outcome::Kept && items[entry.item].remark.empty();
            // The remark is passed by pointer, null meaning that the template's own is left alone.
            // It points into oldEntries_, which lives as long as this object.
            catalogue_->Translate(entry.item, old.chinese, mark, oldRemark ? &old.remark : nullptr);
        }
        if (options_.keepObsolete) {
            for (uint32_t record : obsolete_) {
                // Without its remark, as msgmerge writes an obsolete entry.
                catalogue_->AddObsolete(ExchangeEntry{std::string(oldKeys_[record]), oldEntries_[record].chinese, "", 0});
            }
        }
        WriteReplacing(options_.out, [&](const std::string& newFile) {
            WriteNamed(newFile, [&] { catalogue_->Write(newFile); });
            return true;
        }, korvex::text::Charset::Utf8);
    }

    // Runs `write` to newFile, its errors named after the file it will become.
    template <typename Write>
    void WriteNamed(const std::string& newFile, Write write) {
        try {
            write();
        } catch (const ExchangeError& error) {
            // The user never gave the working file's name, so an error about that path is shown as
            // one about OUT; for any other path an empty name is passed.
            const std::string named = error.path() == newFile ? options_.out : std::string();
            throw InputError(AsInputError(error, named).what() + std::string("; nothing written"));
        }
    }

    // Returns what the sorted insertion reported (nothing, with keys
    // already trimmed and each once).
    std::string WriteDictionary(DictFormat format) {
        const TVHStringDict& oldDict = *old_.dict;
        // Takes the bytes straight from the loaded dictionary, so kept and obsolete texts do not
        // go through UTF-8 and back. Only the key is trimmed.
        const auto stored = [&](uint32_t record) {
            const StringDictEntry& entry = oldDict.entries[record];
            return GbkTexts{std::string(Trimmed(TextOf(entry.eng, entry.engLen))),
                            std::string(TextOf(entry.chi, entry.chiLen)),
                            std::string(TextOf(entry.remark, entry.remarkLen))};
        };
        std::vector<GbkTexts> texts;
        texts.reserve(merged_.size() + obsolete_.size());
        for (const Merged& entry : merged_) {
            const std::string place = keys_.PlaceOf(entry.item);
            if (entry.outcome == Outcome::Kept) {
                texts.push_back(stored(entry.old));
            } else {
                // New and proposed keys alike get an empty text: nothing is set here to mark a
                // text as fuzzy, so a proposal appears only in the report.
                texts.push_back(GbkTexts{"", "", GbkOrFail(keys_.keys()[entry.item].remark, place, "remark")});
            }
            // Filled in for kept keys as well, so the key written is the one KEYS gives, trimmed.
            texts.back().eng = GbkOrFail(entry.key, place, "key");
        }
        if (options_.keepObsolete) {
            // Added after the merged keys without regard to order, as BuildSorted does the
            // sorting.
            for (uint32_t record : obsolete_) texts.push_back(stored(record));
        }
        if (texts.empty() && format == DictFormat::Text) {
            // The text loader takes a file only with records in it.
            throw InputError(Where(options_.out) + "would hold no entry, and a text dictionary of none does not load; "
                                                   "nothing written");
        }
        std::vector<SourceEntry> sources;
        sources.reserve(texts.size());
        for (const GbkTexts& gbk : texts) {
            // These pointers refer to the strings in texts, so texts must not grow or change from
            // here until BuildSorted is done.
            sources.push_back(SourceEntry{gbk.eng.c_str(), gbk.chi.c_str(), gbk.remark.c_str(), ""});
        }
        TVHStringDict dict;
        std::string changes;
        for (const std::string& change : BuildSorted(sources, dict, context_.modes.utf8Out)) changes += change + "\n";
        SaveDict(dict, options_.out, format);
        return changes;
    }

    // Begins with the counts, then the notes and what the build changed, then proposals and
    // obsolete records. A merge with 5 matches, 2 proposals and 1 key without either begins "5
    // kept, 2 proposed, 1 new".
    std::string Report(const std::string& changes) {
        size_t counts[3] = {0, 0, 0};
        for (const Merged& entry : merged_) ++counts[static_cast<int>(entry.outcome)];
        std::string text = ShownName(options_.out) + ": " + std::to_string(counts[0]) + " kept, " + std::to_string(counts[1]) +
                           " proposed, " + std::to_string(counts[2]) + " new, " + std::to_string(obsolete_.size()) +
                           " obsolete" + (options_.keepObsolete && !obsolete_.empty() ? " (kept)" : "") + "\n";
        text += notes_ + changes;
        for (const Merged& entry : merged_) {
            if (entry.outcome != Outcome::Proposed) continue;
            text += keys_.PlaceOf(entry.item) + Quote(entry.key) + ": proposed " + Quote(oldKeys_[entry.old]) + " = " +
                    Quote(oldEntries_[entry.old].chinese) + " (similarity " + SimilarityText(entry.similarity) + ", " +
                    Bare(oldPlaces_.Of(entry.old)) + ")\n";
        }
        for (uint32_t record : obsolete_) text += oldPlaces_.Of(record) + Quote(oldKeys_[record]) + ": obsolete\n";
        // The remaining notes concern plural forms and msgfmt's checks, which have no bearing on a
        // dictionary.
        if (!toPo_) return text;
        for (const Merged& entry : merged_) {
            if (entry.outcome != Outcome::Kept) continue;
            // The msgid written: a message's own, else the trimmed key.
            const std::string key = catalogue_ != nullptr ? keys_.keys()[entry.item].english : std::string(entry.key);
            if (entry.review) {
                text += keys_.PlaceOf(entry.item) + Quote(key) + ": plural entry, OLD's one text in each form, fuzzy\n";
            } else if (EdgeBreaksDisagree(SwapLineBreaks(key), SwapLineBreaks(oldEntries_[entry.old].chinese))) {
                text += keys_.PlaceOf(entry.item) + Quote(key) +
                        ": key and text disagree on a line break at an edge; written as they are, which msgfmt "
                        "--check refuses\n";
            }
        }
        return text;
    }

    const Context& context_;
    const MergeOptions& options_;
    // Members are initialised in the order declared, not in that of the constructor's list: the
    // entries and places are made from old_, and catalogue_ from keys_, so these must stay above
    // what uses them.
    const LoadedDict old_;
    const std::vector<ExchangeEntry> oldEntries_;
    RecordPlaces oldPlaces_;
    KeyList keys_;
    PoCatalogue* catalogue_;  // KEYS kept whole, for a PO OUT; else null
    const bool toPo_;

    // Views into oldEntries_, which is const and so cannot move its strings under them.
    std::vector<std::string_view> oldKeys_;  // trimmed
    KeyTable<std::vector<ExchangeEntry>> oldTable_;
    KeyTable<std::vector<ExchangeEntry>> newTable_;
    std::string notes_;
    std::vector<Merged> merged_;  // in key order
    std::vector<bool> used_;      // OLD's records that a key kept
    std::vector<uint32_t> obsolete_;  // in key order
};

}  // namespace

int RunMerge(const Context& context, const MergeOptions& options) {
    {
        // The content decides; the name only when it could be either (an
        // empty catalogue).
        const InputText old(options.old);
        const KeyListKind kind = KeyListKindOf(old.bytes());
        // A file that reads as a plain list is taken for a PO file only when its name ends in .po
        // or .pot; without such a name it goes on to be loaded as a dictionary.
        if (kind == KeyListKind::Po ||
            (kind == KeyListKind::List && (EndsWith(options.old, ".po") || EndsWith(options.old, ".pot")))) {
            return RunPoMerge(context, options, old.bytes());
        }
    }
    // This covers the dictionary path alone; a PO file as OLD has already returned above, with the
    // options passed on whole. The callback may be unset.
    if (options.backUp) options.backUp();
    if (!options.compendia.empty()) {
        throw InputError(Where(options.old) + "is a dictionary; --compendium takes a PO file as OLD "
                                              "(export it, merge the PO, then import)");
    }
    // No dictionary format is not an error by itself: a name ending in .po, or "-", then selects
    // PO output, and this is what the Merger gets as toPo.
    std::optional<DictFormat> dictFormat = FormatOfName(options.out);
    if (!dictFormat && !EndsWith(options.out, ".po") && options.out != "-") {
        throw InputError(Where(options.out) + "cannot tell the format from the name (.po, .txt or .img)");
    }
    return Merger(context, options, !dictFormat).Run(dictFormat);
}

}  // namespace korvex::tvhdict
