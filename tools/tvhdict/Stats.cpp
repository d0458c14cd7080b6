/*
 * Measures how far PO files and dictionaries are translated, in entries, words and Chinese
 * characters, and prints it as text or JSON. Every file is counted into its own record first and
 * the output is built from those records, so a file that cannot be read stops the run before
 * anything is printed. Texts are measured as UTF-8, for which a dictionary's GBK texts are
 * converted. Only the text form adds a total, and only for more than one file.
 */
#include "Stats.h"

#include <cstdio>
#include <unordered_map>

#include "DictFile.h"
#include "Display.h"
#include "Encoding.h"
#include "Exchange.h"
#include "KeyList.h"
#include "ToolError.h"
#include "WordCount.h"

namespace korvex::tvhdict {

namespace {

struct Counts {
    std::string file;
    uint64_t entries = 0;
    uint64_t translated = 0;
    uint64_t fuzzy = 0;
    uint64_t sourceWords = 0;
    uint64_t translatedWords = 0;
    uint64_t chineseCharacters = 0;  // of the translated texts

    // Each entry is added to translated or to fuzzy or to neither, so the difference cannot fall
    // below zero: 10 entries with 6 translated and 1 fuzzy leave 3.
    uint64_t untranslated() const { return entries - translated - fuzzy; }

    // Every sum must be added here, or the total line would show it as zero. The file name is left
    // alone, as the total is given its own.
    void Add(const Counts& other) {
        entries += other.entries;
        translated += other.translated;
        fuzzy += other.fuzzy;
        sourceWords += other.sourceWords;
        translatedWords += other.translatedWords;
        chineseCharacters += other.chineseCharacters;
    }
};

// CJK ideographs in a UTF-8 text (the unified blocks, their extensions and
// the compatibility ones): how Chinese translation work is measured.
uint64_t ChineseCharacters(std::string_view utf8) {
    uint64_t count = 0;
    for (size_t at = 0; at < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[at]);
        // The lead byte alone gives the length; continuation bytes are not checked, so the text is
        // expected to be valid UTF-8.
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // A character cut off at the end stops the count instead of being read past the text.
        if (at + length > utf8.size()) break;
        // The mask drops the length bits of the lead, and each further byte adds six bits: E4 B8
        // AD gives 4, then 0x138, then 0x4E2D, which lies in the first range and is counted.
        uint32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (size_t i = 1; i < length; ++i) code = code << 6 | (static_cast<uint8_t>(utf8[at + i]) & 0x3F);
        if ((code >= 0x4E00 && code <= 0x9FFF) || (code >= 0x3400 && code <= 0x4DBF) ||
            (code >= 0xF900 && code <= 0xFAFF) || (code >= 0x20000 && code <= 0x323AF)) {
            ++count;
        }
        at += length;
    }
    return count;
}

// As msgfmt --statistics counts: the header and obsolete entries are no
// entries; one with an empty msgstr is untranslated, fuzzy or not; another
// fuzzy one is fuzzy.
Counts CountPo(const std::string& file) {
    const PoRead read = ReadPoWithFuzzy(file, true);
    // As pocount, a plural entry's words are those of both its msgids.
    std::unordered_map<unsigned, size_t> pluralWords;
    // Plurals are matched to their entries by line number, and their words are counted once before
    // the loop.
    for (const auto& [line, english] : read.plurals) pluralWords[line] = CountWords(english);
    Counts counts;
    counts.file = file;
    for (size_t i = 0; i < read.entries.size(); ++i) {
        const ExchangeEntry& entry = read.entries[i];
        const auto plural = pluralWords.find(entry.line);
        const size_t words = CountWords(entry.english) + (plural != pluralWords.end() ? plural->second : 0);
        ++counts.entries;
        counts.sourceWords += words;
        // Tested before the fuzzy flag, so that a fuzzy entry without text stays untranslated. Its
        // words are already in sourceWords, as are those of a fuzzy entry below, but neither reach
        // translatedWords.
        if (entry.chinese.empty()) continue;
        // The flags run parallel to the entries, one for each index.
        if (read.fuzzy[i]) {
            ++counts.fuzzy;
            continue;
        }
        ++counts.translated;
        counts.translatedWords += words;
        counts.chineseCharacters += ChineseCharacters(entry.chinese);
    }
    return counts;
}

// A dictionary has no fuzzy mark, so that count stays zero and an entry is either translated or
// not.
Counts CountFile(const std::string& file) {
    if (IsPoFile(file)) return CountPo(file);
    const LoadedDict loaded = LoadDict(file);
    Counts counts;
    counts.file = file;
    const TVHStringDict& dict = *loaded.dict;
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const size_t words = CountWords(GbkToUtf8Lossy(TextOf(entry.eng, entry.engLen)));
        ++counts.entries;
        counts.sourceWords += words;
        // The length alone decides, so a Chinese text of nothing but blanks counts as translated.
        if (entry.chiLen > 0) {
            ++counts.translated;
            counts.translatedWords += words;
            counts.chineseCharacters += ChineseCharacters(GbkToUtf8Lossy(TextOf(entry.chi, entry.chiLen)));
        }
    }
    return counts;
}

// One decimal, so 1 of 3 gives 33.3%. An empty whole gives 0.0% instead of a division by zero, as
// for a file without entries.
std::string Share(uint64_t part, uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

// The two shares have different bases: the first is of the entries, the second of the source
// words, so a few long untranslated texts can pull them far apart.
std::string Line(const std::string& name, const Counts& c) {
    return name + ": " + std::to_string(c.entries) + " entries, " + std::to_string(c.translated) + " translated (" +
           Share(c.translated, c.entries) + "), " + std::to_string(c.fuzzy) + " fuzzy, " +
           std::to_string(c.untranslated()) + " untranslated; " + std::to_string(c.sourceWords) + " words, " +
           std::to_string(c.translatedWords) + " translated (" + Share(c.translatedWords, c.sourceWords) + "); " +
           std::to_string(c.chineseCharacters) + " Chinese characters\n";
}

// A JSON string of UTF-8 text.
std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
        } else if (byte < 0x20) {
            // Holds the six characters of the escape and the closing null.
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04x", byte);
            json += escape;
        } else {
            json += static_cast<char>(byte);
        }
    }
    return json + "\"";
}

}  // namespace

int RunStats(const Context&, const StatsOptions& options) {
    std::vector<Counts> files;
    files.reserve(options.files.size());
    for (const std::string& file : options.files) files.push_back(CountFile(file));

    std::string text;
    if (options.json) {
        text = "[";
        for (size_t i = 0; i < files.size(); ++i) {
            const Counts& c = files[i];
            // JSON has to be UTF-8, so the file name is converted for it; the text lines use
            // ShownName instead.
            text += std::string(i == 0 ? "\n" : ",\n") + "  {\"file\": " + JsonString(NameAsUtf8(c.file)) +
                    ", \"entries\": " + std::to_string(c.entries) + ", \"translated\": " + std::to_string(c.translated) +
                    ", \"fuzzy\": " + std::to_string(c.fuzzy) + ", \"untranslated\": " + std::to_string(c.untranslated()) +
                    ", \"source_words\": " + std::to_string(c.sourceWords) +
                    ", \"translated_words\": " + std::to_string(c.translatedWords) +
                    ", \"chinese_characters\": " + std::to_string(c.chineseCharacters) + "}";
        }
        // Without files the array closes on the same line, as "[]"; otherwise the bracket stands
        // on a line of its own.
        text += files.empty() ? "]\n" : "\n]\n";
    } else {
        Counts total;
        for (const Counts& c : files) {
            text += Line(ShownName(c.file), c);
            total.Add(c);
        }
        if (files.size() > 1) text += Line("total of " + std::to_string(files.size()) + " files", total);
    }
    if (options.json) {
        PrintUtf8(text);
    } else {
        Print(text);
    }
    return 0;
}

}  // namespace korvex::tvhdict
