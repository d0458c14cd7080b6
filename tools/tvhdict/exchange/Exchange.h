// Entries on their way between a dictionary and the files translators use
// (gettext PO, CSV). This layer speaks UTF-8 only; converting to and from
// the dictionary's GBK is the caller's job.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvex::tvhdict {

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
    // The msgid_plural of each plural entry read, by the entry's line.
    std::vector<std::pair<unsigned, std::string>> plurals;
    std::string pluralForms;  // a PO header's Plural-Forms, "" when it has none
};

struct PoReadOptions {
    bool keepFuzzy = false;
    bool keepUntranslated = false;  // as entries with an empty Chinese text, instead of counting them
    // Every message as msgfmt counts it: also one whose msgid repeats under
    // another msgctxt, or is empty under a msgctxt. No dictionary can hold
    // them; for counts.
    bool keepRepeats = false;
};

// A file that cannot be read at all: not found, not UTF-8, a syntax error.
class ExchangeError : public std::runtime_error {
public:
    ExchangeError(const std::string& message, unsigned line) : std::runtime_error(message), line_(line), reason_(message) {}
    // About a file: "PATH:LINE: reason", or "PATH: reason" when line is 0.
    ExchangeError(const std::string& path, unsigned line, const std::string& reason)
        : std::runtime_error(path + (line != 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason),
          line_(line),
          path_(path),
          reason_(reason) {}
    unsigned line() const { return line_; }  // 0 when no line applies
    // The file as it was named to this layer (its bytes need not be UTF-8),
    // "" when none is; the tool shows it in its output's encoding.
    const std::string& path() const { return path_; }
    // The message without the file and line: UTF-8.
    const std::string& reason() const { return reason_; }

private:
    unsigned line_;
    std::string path_;
    std::string reason_;
};

ImportResult ReadPo(const std::string& path, const PoReadOptions& options);
class InputText;
// The same on a file already read, or made UTF-8 (ExchangeFiles.h).
ImportResult ReadPo(const std::string& path, const InputText& input, const PoReadOptions& options);

// A PO file as lint reads it: every message but the header, fuzzy and
// obsolete ones, with all that its checks need. Texts are UTF-8 as written
// (a line break is "\n"), not in dictionary form.
struct PoLintMessage {
    std::optional<std::string> context;
    std::string id;
    std::optional<std::string> idPlural;
    std::vector<std::string> forms;    // msgstr, or msgstr[0], msgstr[1], ...
    std::vector<std::string> formats;  // the format flags set: "c-format", "python-format", ...
    std::string translatorComments;    // "# " lines
    std::string extractedComments;     // "#." lines
    unsigned line = 0;                 // of its msgid
};
struct PoLintRead {
    std::vector<PoLintMessage> messages;
    std::string pluralForms;  // the header's Plural-Forms, "" when it has none
};
// ExchangeError as ReadPo.
PoLintRead ReadPoForLint(const std::string& path);
void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries);
// As WritePo, marking entries[i] with marks[i].
void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries, const std::vector<PoMarks>& marks);

// A PO or POT file kept whole, to be written again with translations of
// its messages: what `merge` does with a template, as msgmerge does. All
// that a message carries (msgctxt, plural forms, references, extracted
// comments, flags) is kept; its translator comments, previous msgid and
// translation are replaced, and the file's own obsolete entries left out.
class PoCatalogue {
public:
    struct Message {
        std::string english;  // the msgid read as `import` reads it
        std::string remark;   // its extracted comments, read as `import` reads them
        bool hasContext = false;
        bool plural = false;
        unsigned line = 0;  // of its msgid
    };

    // ExchangeError as ReadPo.
    explicit PoCatalogue(const std::string& path);
    ~PoCatalogue();
    PoCatalogue(const PoCatalogue&) = delete;
    PoCatalogue& operator=(const PoCatalogue&) = delete;

    // Every message but the header and the obsolete ones, in file order.
    // Each is written as Translate or Keep leaves it.
    const std::vector<Message>& messages() const { return messages_; }

    // Message i's translation, in every plural form (dictionary form; ""
    // leaves it untranslated); `remark`, when not null, becomes its
    // extracted comments.
    void Translate(size_t i, const std::string& chinese, const PoMarks& marks, const std::string* remark);
    // Message i as the file has it (what msgmerge does with a message it
    // finds no translation for), but with as many plural forms as the
    // header says.
    void Keep(size_t i);
    // An obsolete entry at the end.
    void AddObsolete(const ExchangeEntry& entry);
    // Writes the file; its header (the export's when it has none) gets the
    // revision date of now, charset UTF-8, Language zh_CN when it names
    // none, and one plural form when its Plural-Forms is a template's.
    void Write(const std::string& path);

private:
    struct Library;
    std::unique_ptr<Library> library_;
    std::vector<Message> messages_;
};


// A CSV file's text to UTF-8 from GBK, or null when it is not GBK. This
// layer has no GBK of its own; the tool passes its converter.
using GbkDecoder = std::optional<std::string> (*)(std::string_view gbk);

// A CSV file in UTF-8 (a byte order mark allowed), UTF-16 with its byte
// order mark, or, given `fromGbk`, GBK; anything else is refused with what
// it looks like and how to save it as UTF-8. Its header row names the
// columns english,chinese[,remark].
ImportResult ReadCsv(const std::string& path, GbkDecoder fromGbk = nullptr);
// The same on a file already read.
ImportResult ReadCsv(const std::string& path, const InputText& input, GbkDecoder fromGbk = nullptr);
// What Excel saves as "Unicode Text" (.txt): UTF-16 with its byte order
// mark, fields separated by tabs, quoted as in a CSV file; the same header
// row. Anything else is refused.
ImportResult ReadUnicodeText(const std::string& path);
// As ReadCsv, with fields separated by `delimiter`.
ImportResult ReadSeparated(const std::string& path, GbkDecoder fromGbk, char delimiter);
void WriteCsv(const std::string& path, const std::vector<ExchangeEntry>& entries, bool byteOrderMark);

}  // namespace korvex::tvhdict
