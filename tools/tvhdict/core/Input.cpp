/*
 * Decides what kind of file a run of bytes is. KindOf asks the content first, then the name's
 * ending, and takes the caller's fallback when both are silent. The content tests run from the
 * most certain mark to the loosest, and the first that matches wins. Input runs this once, over
 * the bytes it has just read.
 */
#include "Input.h"

#include <cctype>
#include <cstring>

#include <korvex/stringdict/DictFormat.h>

namespace korvex::tvhdict {

namespace {

// The carriage return counts, so an empty line of a CRLF file is blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A keyword and the string that must follow it: `msgid "`.
bool StartsWithKeyword(std::string_view line, std::string_view keyword) {
    if (line.substr(0, keyword.size()) != keyword) return false;
    line.remove_prefix(keyword.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    // Requiring the quote keeps prose that starts with "domain" from passing, and `msgid_plural "`
    // fails here on its underscore.
    return !line.empty() && line.front() == '"';
}

bool LooksLikePo(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        // The first line that is neither blank nor a comment decides alone; later lines are not
        // looked at.
        return StartsWithKeyword(line, "msgid") || StartsWithKeyword(line, "msgctxt") ||
               StartsWithKeyword(line, "domain");
    }
    return false;
}

// The first line, fields split at commas, each without its quotes, equals
// the header row english,chinese or english,chinese,remark.
bool StartsWithCsvHeader(std::string_view bytes) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    static const char* const kColumns[] = {"english", "chinese", "remark"};
    std::size_t column = 0;
    while (true) {
        const std::size_t comma = line.find(',');
        std::string_view field = line.substr(0, comma);
        if (field.size() >= 2 && field.front() == '"' && field.back() == '"') field = field.substr(1, field.size() - 2);
        // The column test comes first because kColumns has no fourth entry; a fourth field means
        // this is no header row.
        if (column == 3 || field.size() != std::strlen(kColumns[column])) return false;
        for (std::size_t i = 0; i < field.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(field[i])) != kColumns[column][i]) return false;
        ++column;
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
    }
    // A lone "english" is not enough for a header.
    return column >= 2;
}

bool EndsWith(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

const char* InputKindName(InputKind kind) {
    switch (kind) {
    case InputKind::DictImage: return "dictionary image";
    case InputKind::DictText: return "dictionary text file";
    case InputKind::Po: return "PO file";
    case InputKind::Csv: return "CSV file";
    case InputKind::KeyList: return "list of keys";
    }
    return "";
}

bool StartsAsImage(std::string_view head) {
    if (head.size() < 4) return false;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[i])); };
    // The marker is put together low byte first, whatever the machine's own byte order: 01 00 00
    // 00 gives 1.
    return (byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24) == stringdict::kImageMarker;
}

std::optional<InputKind> KindByContent(std::string_view bytes) {
    // Tested before the byte order mark comes off, as an image's marker is its very first bytes.
    if (StartsAsImage(bytes)) return InputKind::DictImage;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    // Searched for in the whole text, so a record line anywhere outranks a first line that looks
    // like PO or CSV.
    if (bytes.find(stringdict::kRecordMarker) != std::string_view::npos) return InputKind::DictText;
    if (LooksLikePo(bytes)) return InputKind::Po;
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" || StartsWithCsvHeader(bytes)) {
        return InputKind::Csv;
    }
    // A list of keys has no mark of its own, so KeyList can only come from the caller's fallback.
    return std::nullopt;
}

std::optional<InputKind> KindByName(const std::string& name) {
    if (EndsWith(name, ".po") || EndsWith(name, ".pot")) return InputKind::Po;
    if (EndsWith(name, ".csv")) return InputKind::Csv;
    if (EndsWith(name, ".txt")) return InputKind::DictText;
    if (EndsWith(name, ".img")) return InputKind::DictImage;
    return std::nullopt;
}

InputKind KindOf(std::string_view bytes, const std::string& name, InputKind fallback) {
    if (const std::optional<InputKind> kind = KindByContent(bytes)) return *kind;
    if (const std::optional<InputKind> kind = KindByName(name)) return *kind;
    return fallback;
}

// kind_ is worked out from text_, so text_ must stay declared before it in the class: members are
// initialised in that order.
Input::Input(const std::string& path, InputKind fallback)
    : path_(path), text_(path), kind_(KindOf(text_.bytes(), path, fallback)) {}

}  // namespace korvex::tvhdict
