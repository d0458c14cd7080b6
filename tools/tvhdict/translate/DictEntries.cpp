/*
 * Turns a loaded dictionary's GBK records into UTF-8 exchange entries and words the messages that
 * name a file, line or record. The conversion throws at the first text that is not valid GBK, so
 * callers get all entries or none. A RecordPlaces object keeps its source lines between calls.
 */
#include "DictEntries.h"

#include "Display.h"
#include "Encoding.h"
#include "SourceLines.h"
#include "ToolError.h"

namespace korvex::tvhdict {

// An error without a path carries only its message; otherwise a non-empty namedAs replaces the
// path, and the error's line is kept.
InputError AsInputError(const ExchangeError& error, const std::string& namedAs) {
    const bool utf8 = OutputUtf8();
    if (error.path().empty()) return InputError(ShownUtf8(error.what(), utf8));
    return InputError(Where(namedAs.empty() ? error.path() : namedAs, error.line()) + ShownUtf8(error.reason(), utf8));
}

std::string ExchangeNote(const std::string& file, const std::string& note) {
    return Where(file) + ShownUtf8(note, OutputUtf8());
}

std::vector<ExchangeEntry> EntriesInUtf8(const LoadedDict& loaded) {
    const TVHStringDict& dict = *loaded.dict;
    std::vector<ExchangeEntry> entries;
    entries.reserve(dict.count);
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        const char* const texts[3] = {entry.eng, entry.chi, entry.remark};
        const uint32_t lengths[3] = {entry.engLen, entry.chiLen, entry.remarkLen};
        static const char* const kNames[3] = {"English text", "Chinese text", "remark"};
        ExchangeEntry out;
        // Same order as texts, lengths and kNames: one index t picks from all four.
        std::string* const fields[3] = {&out.english, &out.chinese, &out.remark};
        for (int t = 0; t < 3; ++t) {
            std::optional<std::string> utf8 = GbkToUtf8IfValid(TextOf(texts[t], lengths[t]));
            if (utf8) {
                *fields[t] = std::move(*utf8);
                continue;
            }
            // Stays 0 for an image, which has no lines; SourceLines is built only once a text has
            // failed.
            unsigned line = 0;
            if (loaded.format == DictFormat::Text) line = SourceLines(loaded.fileName).LineOf(dict, texts[t]);
            throw InputError(Where(loaded.fileName, line) + "record " + std::to_string(i) + ": " + kNames[t] + " of key " +
                             Quoted(TextOf(entry.eng, entry.engLen), true) + " is not valid GBK; nothing written");
        }
        entries.push_back(std::move(out));
    }
    return entries;
}

// Only a reference is kept, so loaded must outlive this object.
RecordPlaces::RecordPlaces(const LoadedDict& loaded) : loaded_(loaded) {}

// Defined here because unique_ptr needs the complete SourceLines type to delete it.
RecordPlaces::~RecordPlaces() = default;

unsigned RecordPlaces::LineOf(uint32_t record) {
    if (loaded_.format != DictFormat::Text) return 0;
    if (!lines_) lines_ = std::make_unique<SourceLines>(loaded_.fileName);
    return lines_->LineOf(*loaded_.dict, loaded_.dict->entries[record].eng);
}

std::string RecordPlaces::Of(uint32_t record) {
    const unsigned line = LineOf(record);
    return line != 0 ? Where(loaded_.fileName, line) : Where(loaded_.fileName) + "record " + std::to_string(record) + ": ";
}

}  // namespace korvex::tvhdict
