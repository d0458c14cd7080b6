#include "Stats.h"

#include <cstdio>

#include "DictFile.h"
#include "Display.h"
#include "ToolError.h"
#include "WordCount.h"

namespace tvhdict {

namespace {

struct Counts {
    std::string file;
    uint64_t entries = 0;
    uint64_t translated = 0;
    uint64_t sourceWords = 0;
    uint64_t translatedWords = 0;

    void Add(const Counts& other) {
        entries += other.entries;
        translated += other.translated;
        sourceWords += other.sourceWords;
        translatedWords += other.translatedWords;
    }
};

Counts CountFile(const std::string& file) {
    const LoadedDict loaded = LoadDict(file);
    Counts counts;
    counts.file = file;
    const TVHStringDict& dict = *loaded.dict;
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const size_t words = CountWords(TextOf(entry.eng, entry.engLen));
        ++counts.entries;
        counts.sourceWords += words;
        if (entry.chiLen > 0) {
            ++counts.translated;
            counts.translatedWords += words;
        }
    }
    return counts;
}

std::string Share(uint64_t part, uint64_t whole) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

std::string Line(const std::string& name, const Counts& c) {
    return name + ": " + std::to_string(c.entries) + " entries, " + std::to_string(c.translated) + " translated (" +
           Share(c.translated, c.entries) + "), " + std::to_string(c.entries - c.translated) + " untranslated; " +
           std::to_string(c.sourceWords) + " words, " + std::to_string(c.translatedWords) + " translated (" +
           Share(c.translatedWords, c.sourceWords) + ")\n";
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
            text += std::string(i == 0 ? "\n" : ",\n") + "  {\"file\": " + JsonString(NameAsUtf8(c.file)) +
                    ", \"entries\": " + std::to_string(c.entries) + ", \"translated\": " + std::to_string(c.translated) +
                    ", \"untranslated\": " + std::to_string(c.entries - c.translated) +
                    ", \"source_words\": " + std::to_string(c.sourceWords) +
                    ", \"translated_words\": " + std::to_string(c.translatedWords) + "}";
        }
        text += files.empty() ? "]\n" : "\n]\n";
    } else {
        Counts total;
        for (const Counts& c : files) {
            text += Line(ShownName(c.file), c);
            total.Add(c);
        }
        if (files.size() > 1) text += Line("total of " + std::to_string(files.size()) + " files", total);
    }
    Print(text);
    return 0;
}

}  // namespace tvhdict
