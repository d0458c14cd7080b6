#include "KeyList.h"

#include <unordered_set>

#include <korvex/stringdict/DictFormat.h>
#include "ExchangeFiles.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A keyword and the string that must follow it: `msgid "`.
bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword) return false;
    line.remove_prefix(keyword.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return !line.empty() && line.front() == '"';
}

std::vector<ExchangeEntry> ListKeys(const std::string& path, std::string_view text) {
    CheckTextBytes(path, text);
    std::vector<ExchangeEntry> keys;
    unsigned line = 0;
    for (size_t at = 0; at < text.size();) {
        ++line;
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view key = text.substr(at, end - at);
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
    if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("\x01\0\0\0", 4)) return KeyListKind::DictImage;
    if (bytes.find(stringdict::kRecordMarker) != std::string_view::npos) return KeyListKind::DictText;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        return StartsWithKeyword(line, "msgid") || StartsWithKeyword(line, "msgctxt") ||
                       StartsWithKeyword(line, "domain")
                   ? KeyListKind::Po
                   : KeyListKind::List;
    }
    return KeyListKind::List;
}

bool IsPoFile(const std::string& file) {
    const auto endsWith = [&](std::string_view suffix) {
        return file.size() >= suffix.size() && file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".po") || endsWith(".pot") || file == "-") return true;
    try {
        return KeyListKindOf(InputText(file).bytes()) == KeyListKind::Po;
    } catch (const ExchangeError&) {
        return false;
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
        read = ReadPo(file, all);
        for (const ExchangeEntry& entry : ReadPo(file, settled).entries) settledLines.insert(entry.line);
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
    PoRead po;
    po.fuzzy.reserve(read.entries.size());
    for (const ExchangeEntry& entry : read.entries) po.fuzzy.push_back(settledLines.count(entry.line) == 0);
    po.entries = std::move(read.entries);
    po.plurals = std::move(read.plurals);
    return po;
}

KeyList::KeyList(const std::string& path, bool wholePo) : path_(path) {
    try {
        {
            const InputText input(path);
            kind_ = KeyListKindOf(input.bytes());
            if (kind_ == KeyListKind::List) keys_ = ListKeys(path, input.bytes());
        }
        if (kind_ == KeyListKind::Po && wholePo) {
            catalogue_ = std::make_unique<PoCatalogue>(path);
            keys_.reserve(catalogue_->messages().size());
            for (const PoCatalogue::Message& message : catalogue_->messages()) {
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
