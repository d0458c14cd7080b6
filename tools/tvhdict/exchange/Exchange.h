// Entries on their way between a dictionary and the files translators use
// (gettext PO, CSV). This layer speaks UTF-8 only; converting to and from
// the dictionary's GBK is the caller's job.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tvhdict {

// One entry in UTF-8. Line breaks inside a text are the dictionary's own
// (CR LF); the PO and CSV readers and writers map them to their formats.
struct ExchangeEntry {
    std::string english;
    std::string chinese;
    std::string remark;
    unsigned line = 0;  // where the entry starts in the file read; 0 when not read from a file
    bool cFormat = false;  // a PO entry flagged "c-format"
};

// How an entry of a merged catalogue is marked, as msgmerge marks them.
struct PoMarks {
    bool fuzzy = false;           // "#, fuzzy": the Chinese text is a proposal
    std::string previousEnglish;  // "#| msgid": the key the proposal translates
    bool obsolete = false;        // "#~": a key the program no longer has
};

struct ImportResult {
    std::vector<ExchangeEntry> entries;  // in file order
    // Entries left out, one line each ("line 12: plural entry 'x', kept the first form").
    std::vector<std::string> skipped;
    unsigned untranslated = 0;  // entries with an empty translation, skipped and counted
};

struct PoReadOptions {
    bool keepFuzzy = false;
    bool keepUntranslated = false;  // as entries with an empty Chinese text, instead of counting them
};

// A file that cannot be read at all: not found, not UTF-8, a syntax error.
class ExchangeError : public std::runtime_error {
public:
    ExchangeError(const std::string& message, unsigned line) : std::runtime_error(message), line_(line) {}
    unsigned line() const { return line_; }  // 0 when no line applies

private:
    unsigned line_;
};

ImportResult ReadPo(const std::string& path, const PoReadOptions& options);
void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries);
// As WritePo, marking entries[i] with marks[i].
void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries, const std::vector<PoMarks>& marks);

// A CSV file's text to UTF-8 from GBK, or null when it is not GBK. This
// layer has no GBK of its own; the tool passes its converter.
using GbkDecoder = std::optional<std::string> (*)(std::string_view gbk);

// A CSV file in UTF-8 (a byte order mark allowed), UTF-16 with its byte
// order mark, or, given `fromGbk`, GBK; anything else is refused with what
// it looks like and how to save it as UTF-8. Its header row names the
// columns english,chinese[,remark].
ImportResult ReadCsv(const std::string& path, GbkDecoder fromGbk = nullptr);
void WriteCsv(const std::string& path, const std::vector<ExchangeEntry>& entries, bool byteOrderMark);

}  // namespace tvhdict
