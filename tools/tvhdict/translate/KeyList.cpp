/*
 * Loads the keys of a file after telling its kind from its bytes, and reads a PO file together
 * with each entry's fuzzy state. The KeyList constructor classifies first, takes a plain list from
 * the bytes at hand, and otherwise hands the path to the reader for that kind. Keys keep one index
 * throughout: PlaceOf relies on a key's position matching its record, its catalogue message or the
 * line stored with it.
 */
#include "KeyList.h"

#include <optional>
#include <unordered_set>

#include <korvex/stringdict/DictFormat.h>
#include "ExchangeFiles.h"
#include "Input.h"
#include "PoDocument.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

std::vector<ExchangeEntry> ListKeys(const std::string& path, std::string_view text) {
    CheckTextBytes(path, text);
    std::vector<ExchangeEntry> keys;
    unsigned line = 0;
    for (size_t at = 0; at < text.size();) {
        ++line;
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view key = text.substr(at, end - at);
        // Steps past the newline; without a final one this lands beyond the size and ends the
        // loop.
        at = end + 1;
        if (!key.empty() && key.back() == '\r') key.remove_suffix(1);
        if (key.empty()) continue;
        ExchangeEntry& entry = keys.emplace_back();
        entry.english = std::string(key);
        entry.line = line;
    }
    return keys;
}

}  // namespace

const char* KeyListKindName(KeyListKind kind) {
    switch (kind) {
        case KeyListKind::DictImage: return "dictionary image";
        case KeyListKind::DictText: return "dictionary text file";
        case KeyListKind::Po: return "PO file";
        case KeyListKind::List: return "list of keys";
    }
    return "";
}

KeyListKind KeyListKindOf(std::string_view bytes) {
    switch (KindOf(bytes, "", InputKind::KeyList)) {
    case InputKind::DictImage: return KeyListKind::DictImage;
    case InputKind::DictText: return KeyListKind::DictText;
    case InputKind::Po: return KeyListKind::Po;
    default: return KeyListKind::List;
    }
}

bool IsPoFile(const std::string& file) {
    try {
        const InputText input(file);
        return KindOf(input.bytes(), file, file == "-" ? InputKind::Po : InputKind::DictText) == InputKind::Po;
    } catch (const ExchangeError&) {
        // Its reader, or the dictionary's load, says why it cannot be read.
        return KindByName(file) == InputKind::Po;
    }
}

PoRead ReadPoWithFuzzy(const std::string& file, bool counts) {
    PoReadOptions all;
    all.keepFuzzy = true;
    all.keepUntranslated = true;
    all.keepRepeats = counts;
    PoReadOptions settled = all;
    settled.keepFuzzy = false;
    ImportResult read;
    std::unordered_set<unsigned> settledLines;
    try {
        // Read once, in UTF-8 whatever the header declares; both passes take
        // the same text.
        const InputText input(file);
        std::optional<InputText> converted;
        if (std::optional<std::string> utf8 = PoTextInUtf8(input.bytes(), file)) converted.emplace(file, std::move(*utf8));
        const InputText& text = converted ? *converted : input;
        read = ReadPo(file, text, all);
        for (const ExchangeEntry& entry : ReadPo(file, text, settled).entries) settledLines.insert(entry.line);
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
    PoRead po;
    po.fuzzy.reserve(read.entries.size());
    // This has to run before the entries are moved out below, and keeps `fuzzy` parallel to them.
    for (const ExchangeEntry& entry : read.entries) po.fuzzy.push_back(settledLines.count(entry.line) == 0);
    po.entries = std::move(read.entries);
    po.plurals = std::move(read.plurals);
    return po;
}

KeyList::KeyList(const std::string& path, bool wholePo) : path_(path) {
    try {
        {
            // The block ends the life of `input` before a reader is given the path again.
            const InputText input(path);
            kind_ = KeyListKindOf(input.bytes());
            if (kind_ == KeyListKind::List) keys_ = ListKeys(path, input.bytes());
        }
        if (kind_ == KeyListKind::Po && wholePo) {
            catalogue_ = std::make_unique<PoCatalogue>(path);
            keys_.reserve(catalogue_->messages().size());
            for (const PoCatalogue::Message& message : catalogue_->messages()) {
                // One key per message, with nothing filtered, so that keys_[i] and message i stay
                // paired.
                keys_.push_back(ExchangeEntry{message.english, "", message.remark, message.line});
            }
        } else if (kind_ == KeyListKind::Po) {
            PoReadOptions options;
            options.keepFuzzy = true;
            options.keepUntranslated = true;
            ImportResult read = ReadPo(path, options);
            keys_ = std::move(read.entries);
            for (const std::string& note : read.skipped) notes_.push_back(ExchangeNote(path, note));
        }
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
    // Outside the try block: what LoadDict throws passes on as it is, not through AsInputError.
    // dict_ is declared before places_ and so is destroyed after it.
    if (kind_ == KeyListKind::DictImage || kind_ == KeyListKind::DictText) {
        dict_ = LoadDict(path);
        keys_ = EntriesInUtf8(dict_);
        places_ = std::make_unique<RecordPlaces>(dict_);
    }
}

KeyList::~KeyList() = default;

std::string KeyList::PlaceOf(size_t index) {
    if (places_) return places_->Of(static_cast<uint32_t>(index));
    return Where(path_, keys_[index].line);
}

}  // namespace korvex::tvhdict
