// The PO-to-PO merge at scale, on documents made in memory (no file read or
// written: the merge alone): a catalogue of N translated entries and a
// template that keeps them all but edits half of them (a word changed,
// added or dropped, or the punctuation), so that every edited msgid needs a
// fuzzy proposal. Prints the wall and processor time of the merge and what
// it did.
//
//   po_merge_scale_bench [entries] [edited]      (default 600000 300000)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "PoMerge.h"
#include "bench/BenchTiming.h"

namespace {

using korvex::tvhdict::PoDocument;
using korvex::tvhdict::PoMessage;

// Words of a game's texts, the first ones the most common.
const char* const kWords[] = {
    "the",    "a",      "of",     "to",     "and",    "your",   "game",   "level",  "player", "item",  "save",
    "load",   "open",   "close",  "menu",   "sword",  "shield", "gold",   "quest",  "map",    "enemy", "attack",
    "defend", "magic",  "spell",  "potion", "health", "mana",   "skill",  "points", "world",  "city",  "castle",
    "forest", "river",  "door",   "key",    "chest",  "trade",  "buy",    "sell",   "cannot", "now",   "here",
    "with",   "from",   "into",   "over",   "under",  "after",  "before", "new",    "old",    "great", "small",
    "red",    "blue",   "dark",   "light",  "north",  "south",  "east",   "west",   "king",   "queen", "guard",
    "dragon", "ship",   "horse",  "wall",   "tower",  "bridge", "gate",   "stone",  "fire",   "water", "wind",
};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

class Texts {
public:
    explicit Texts(unsigned seed) : random_(seed) {}

    std::string Word() {
        const double u = std::uniform_real_distribution<double>(0, 1)(random_);
        return kWords[static_cast<size_t>(static_cast<double>(kWordCount) * u * u)];
    }

    // 2 to 14 words and a number, so that most texts are unique.
    std::string Sentence(size_t number) {
        const size_t words = 2 + random_() % 13;
        std::string text = Word();
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        for (size_t i = 1; i < words; ++i) text += " " + Word();
        return text + " " + std::to_string(number) + (random_() % 3 == 0 ? "..." : ".");
    }

    std::string Edited(const std::string& text) {
        std::string edited = text;
        switch (random_() % 3) {
            case 0: {
                const size_t blank = edited.find(' ');
                edited.insert(blank, " " + Word());
                break;
            }
            case 1:
                edited.replace(0, edited.find(' '), "Then");
                break;
            default:
                edited += "!";
                break;
        }
        return edited;
    }

private:
    std::mt19937 random_;
};

PoMessage Message(std::string id, std::string translation) {
    PoMessage message;
    message.id = std::move(id);
    message.translations.push_back(std::move(translation));
    return message;
}

}  // namespace

int main(int argc, char** argv) {
    const size_t entries = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600000;
    const size_t edited = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : entries / 2;
    Texts texts(12345);
    PoDocument old;
    PoDocument pot;
    auto& oldMessages = old.domains.emplace_back().messages;
    auto& potMessages = pot.domains.emplace_back().messages;
    oldMessages.push_back(Message("", "Content-Type: text/plain; charset=UTF-8\nPlural-Forms: nplurals=1; plural=0;\n"));
    potMessages.push_back(Message("", "Content-Type: text/plain; charset=CHARSET\nPOT-Creation-Date: 2026\n"));
    for (size_t i = 0; i < entries; ++i) {
        std::string id = texts.Sentence(i);
        oldMessages.push_back(Message(id, "译文 " + std::to_string(i)));
        // `edited` of them, spread evenly.
        const bool edit = i * edited / entries != (i + 1) * edited / entries;
        potMessages.push_back(Message(edit ? texts.Edited(id) : id, ""));
    }
    const korvex::bench::Stamp start = korvex::bench::Now();
    const korvex::tvhdict::PoMergeResult result = korvex::tvhdict::MergePo(old, pot, {});
    const korvex::bench::Stamp end = korvex::bench::Now();
    std::printf("%zu entries, %zu edited: %.1f s wall, %.1f s processor; %zu kept, %zu proposed, %zu new, %zu obsolete\n",
                entries, edited, end.wall - start.wall, end.cpu - start.cpu, result.counts.kept, result.counts.proposed,
                result.counts.untranslated, result.counts.obsolete);
    return 0;
}
