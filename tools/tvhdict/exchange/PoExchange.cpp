// PO files through gettext's own library, libgettextpo.
#include <gettext-po.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Exchange.h"
#include "ExchangeFiles.h"
#include "LineBreaks.h"

namespace korvex::tvhdict {

namespace {

// libgettextpo reports problems through a handler that must not return on a
// fatal one; the handler records the first error and jumps back to Guarded()
// on a fatal one, instead of letting the library print or exit.
struct Diagnostics {
    bool failed = false;
    unsigned line = 0;
    std::string text;
};

thread_local Diagnostics* currentDiagnostics = nullptr;
thread_local std::jmp_buf* currentEscape = nullptr;

void Record(int severity, size_t line, const char* text) {
    Diagnostics& diagnostics = *currentDiagnostics;
    if (severity < PO_SEVERITY_ERROR || diagnostics.failed) return;
    diagnostics.failed = true;
    diagnostics.line = line > 0 && line < 0xFFFFFFFFu ? static_cast<unsigned>(line) : 0;
    diagnostics.text = text != nullptr ? text : "error";
}

void OnError(int severity, po_message_t, const char*, size_t line, size_t, int, const char* text) {
    Record(severity, line, text);
    // Exceptions cannot cross the C library; it must not return here.
    if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(*currentEscape, 1);  // NOLINT(cert-err52-cpp)
}

void OnError2(int severity, po_message_t, const char*, size_t line, size_t, int, const char* text, po_message_t,
              const char*, size_t, size_t, int, const char*) {
    Record(severity, line, text);
    if (severity == PO_SEVERITY_FATAL_ERROR) std::longjmp(*currentEscape, 1);  // NOLINT(cert-err52-cpp)
}

const po_xerror_handler kHandler = {OnError, OnError2};

// Runs one library call that takes kHandler. Returns false if it stopped on
// a fatal error. Nothing with a destructor lives between here and the jump.
template <typename Call>
bool Guarded(Diagnostics& diagnostics, Call call) {
    std::jmp_buf escape;
    currentDiagnostics = &diagnostics;
    currentEscape = &escape;
    if (setjmp(escape) != 0) {  // NOLINT(cert-err52-cpp): see OnError
        currentDiagnostics = nullptr;
        currentEscape = nullptr;
        return false;
    }
    call();
    currentDiagnostics = nullptr;
    currentEscape = nullptr;
    return true;
}

struct PoFileDeleter {
    void operator()(po_file_t file) const { po_file_free(file); }
};
using PoFile = std::unique_ptr<std::remove_pointer_t<po_file_t>, PoFileDeleter>;

struct IteratorDeleter {
    void operator()(po_message_iterator_t iterator) const { po_message_iterator_free(iterator); }
};
using MessageIterator = std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, IteratorDeleter>;

// The library reads and writes files by name only: an anonymous in-memory
// file hands it a text without its byte order mark, and takes what it writes.
#ifdef _WIN32
// Windows has no name for an anonymous file: a temporary one, removed after.
class MemoryFile {
public:
    MemoryFile() {
        char folder[MAX_PATH + 1];
        char name[MAX_PATH + 1];
        const DWORD length = GetTempPathA(sizeof(folder), folder);
        if (length == 0 || length >= sizeof(folder) || GetTempFileNameA(folder, "tvh", 0, name) == 0) {
            throw ExchangeError("no temporary file (error " + std::to_string(GetLastError()) + ")", 0);
        }
        path_ = name;
        fd_ = _open(name, _O_RDWR | _O_BINARY);
        if (fd_ < 0) {
            const int error = errno;
            DeleteFileA(name);
            throw ExchangeError(std::string("no temporary file: ") + std::strerror(error), 0);
        }
    }
    ~MemoryFile() {
        _close(fd_);
        DeleteFileA(path_.c_str());
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Path() const { return path_; }
    int fd() const { return fd_; }

    void Fill(std::string_view bytes) {
        while (!bytes.empty()) {
            const unsigned piece = static_cast<unsigned>(std::min<size_t>(bytes.size(), 1u << 30));
            const int put = _write(fd_, bytes.data(), piece);
            if (put <= 0) throw ExchangeError(std::string("temporary file: ") + std::strerror(errno), 0);
            bytes.remove_prefix(static_cast<size_t>(put));
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};
#else
class MemoryFile {
public:
    MemoryFile() : fd_(::memfd_create("tvhdict-po", MFD_CLOEXEC)) {
        if (fd_ < 0) throw ExchangeError(std::string("no memory file: ") + std::strerror(errno), 0);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    int fd() const { return fd_; }

    void Fill(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) throw ExchangeError(std::string("memory file: ") + std::strerror(errno), 0);
            bytes.remove_prefix(static_cast<size_t>(put));
        }
    }

private:
    int fd_;
};
#endif

// libgettextpo's reader and writer run iconv on every character of a UTF-8
// text only to learn where each one ends, and open a converter for every
// message they write: half of their time. With OLD_PO_FILE_INPUT and
// OLD_PO_FILE_OUTPUT set they take bytes instead (a mode meant for old
// files with a backslash after each multibyte character that ends in byte
// 0x5C). No byte of a UTF-8 multibyte character is below 0x80, so UTF-8
// reads and writes the same: the read checks its bytes are UTF-8 anyway,
// and the tests compare what is written with msgcat's rewrite of it. Set
// for the call only (the tool is single-threaded).
class ByteWiseCharacters {
public:
    explicit ByteWiseCharacters(const char* name) : name_(name) {
        if (const char* value = std::getenv(name_)) saved_ = value;
        Set(name_, "1");
    }
    ~ByteWiseCharacters() {
        if (saved_) {
            Set(name_, saved_->c_str());
        } else {
            Unset(name_);
        }
    }
    ByteWiseCharacters(const ByteWiseCharacters&) = delete;
    ByteWiseCharacters& operator=(const ByteWiseCharacters&) = delete;

private:
#ifdef _WIN32
    // The C runtime's copy of the environment, which the library reads.
    static void Set(const char* name, const char* value) { _putenv_s(name, value); }
    static void Unset(const char* name) { _putenv_s(name, ""); }
#else
    static void Set(const char* name, const char* value) { ::setenv(name, value, 1); }
    static void Unset(const char* name) { ::unsetenv(name); }
#endif
    const char* name_;
    std::optional<std::string> saved_;
};

// The library opens its files with fopen(name, "r"), which the Windows C
// runtime opens in text mode unless its default says binary: CR LF would
// become LF, and a byte 0x1A would end the file. Binary for the call only.
class BinaryFiles {
public:
#ifdef _WIN32
    BinaryFiles() : saved_(*__p__fmode()) { *__p__fmode() = _O_BINARY; }
    ~BinaryFiles() { *__p__fmode() = saved_; }

private:
    int saved_;
#else
    BinaryFiles() {}  // POSIX opens no file in text mode
    ~BinaryFiles() {}
#endif
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The line of every msgid keyword, obsolete ones included, in file order:
// the library gives no positions, and it lists the messages in that order.
std::vector<unsigned> MsgidLines(std::string_view text) {
    std::vector<unsigned> lines;
    unsigned line = 1;
    for (size_t at = 0; at < text.size(); ++line) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view rest = text.substr(at, end - at);
        at = end + 1;
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        if (rest.substr(0, 2) == "#~") {
            rest.remove_prefix(2);
            while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
        }
        if (rest.substr(0, 5) == "msgid" && rest.size() > 5 && (IsBlank(rest[5]) || rest[5] == '"')) {
            lines.push_back(line);
        }
    }
    return lines;
}

bool IsHeader(po_message_t message) {
    return *po_message_msgid(message) == '\0' && po_message_msgctxt(message) == nullptr &&
           !po_message_is_obsolete(message);
}

std::string HeaderCharset(const char* header) {
    char* contentType = po_header_field(header, "Content-Type");
    if (contentType == nullptr) return "";
    std::string value = contentType;
    std::free(contentType);
    const size_t at = value.find("charset=");
    if (at == std::string::npos) return "";
    const size_t start = at + 8;
    const size_t end = value.find_first_of("; \t", start);
    return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

bool IsUtf8Charset(std::string name) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A declared ASCII text is UTF-8 too; "CHARSET" is an unfilled template's.
    return name.empty() || name == "UTF-8" || name == "UTF8" || name == "ASCII" || name == "US-ASCII" ||
           name == "CHARSET";
}

// Whether the message's key could be another's: it has a msgctxt, or its
// msgid starts or ends with the CRs that hide a line break.
bool MayShareItsKey(po_message_t message) {
    if (po_message_msgctxt(message) != nullptr) return true;
    const std::string_view msgid = po_message_msgid(message);
    return msgid.substr(0, 2) == "\r\r" || (msgid.size() >= 2 && msgid.substr(msgid.size() - 2) == "\r\r");
}

// A dictionary text as a PO file holds it: see LineBreaks.h.
std::string PoText(const std::string& text) {
    if (!HasLineBreak(text)) return text;
    std::string form = SwapLineBreaks(text);
    EscapeEdgeCrs(form);
    return form;
}

std::string Revealed(const char* text) {
    std::string form = text;
    RevealEdgeBreaks(form);
    SwapLineBreaksInPlace(form);
    return form;
}

// The PO reader joins a line that ends with a backslash to the next one,
// comments too: a comment line that ends with a backslash and blanks gets
// one more blank, which reading takes off again.
bool EndsWithBackslashAndBlanks(std::string_view line, size_t minimumBlanks) {
    size_t blanks = 0;
    while (blanks < line.size() && line[line.size() - 1 - blanks] == ' ') ++blanks;
    return blanks >= minimumBlanks && blanks < line.size() && line[line.size() - 1 - blanks] == '\\';
}

// The comment lines for a remark in exchange form, each with its line break.
std::string RemarkComment(std::string_view remark) {
    std::string comment;
    comment.reserve(remark.size() + 2);
    for (size_t at = 0;;) {
        size_t end = remark.find('\n', at);
        if (end == std::string_view::npos) end = remark.size();
        const std::string_view line = remark.substr(at, end - at);
        comment += line;
        if (EndsWithBackslashAndBlanks(line, 0)) comment += ' ';
        comment += '\n';
        if (end == remark.size()) return comment;
        at = end + 1;
    }
}

std::string RemarkOf(po_message_t message) {
    const std::string_view comment = po_message_extracted_comments(message);
    // Each comment line comes with its own line break.
    std::string remark;
    remark.reserve(comment.size());
    for (size_t at = 0; at < comment.size();) {
        size_t end = comment.find('\n', at);
        if (end == std::string_view::npos) end = comment.size();
        std::string_view line = comment.substr(at, end - at);
        if (EndsWithBackslashAndBlanks(line, 1)) line.remove_suffix(1);
        if (at != 0) remark += '\n';
        remark += line;
        at = end + 1;
    }
    return SwapLineBreaks(remark);
}

std::string Where(unsigned line) { return line != 0 ? "line " + std::to_string(line) + ": " : ""; }

std::string RevisionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &now);
#else
    gmtime_r(&now, &utc);
#endif
    char date[32];
    std::strftime(date, sizeof(date), "%Y-%m-%d %H:%M+0000", &utc);
    return date;
}

std::string HeaderText() {
    return "Project-Id-Version: korvex dictionary\n"
           "PO-Revision-Date: " + RevisionDate() + "\n"
           "Last-Translator: \n"
           "Language-Team: \n"
           "Language: zh_CN\n"
           "MIME-Version: 1.0\n"
           "Content-Type: text/plain; charset=UTF-8\n"
           "Content-Transfer-Encoding: 8bit\n";
}

void CheckWritable(const std::string& path, const std::vector<ExchangeEntry>& entries) {
    std::unordered_map<std::string_view, size_t> seen;
    seen.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const ExchangeEntry& entry = entries[i];
        const std::string name = "entry " + std::to_string(i + 1) + " ";
        if (entry.english.empty()) throw FileError(path, 0, name + "has an empty English text; PO has no place for it");
        for (const std::string* text : {&entry.english, &entry.chinese, &entry.remark}) {
            if (text->find('\0') != std::string::npos) throw FileError(path, 0, name + "holds a NUL byte");
        }
        const auto [first, added] = seen.emplace(entry.english, i);
        if (!added) {
            throw FileError(path, 0, name + QuoteForMessage(entry.english) + " repeats the key of entry " +
                                         std::to_string(first->second + 1) + "; PO holds one translation a msgid");
        }
    }
}

po_message_t NewMessage(const ExchangeEntry& entry, const PoMarks* marks) {
    po_message_t message = po_message_create();
    // The msgid is the key and the msgstr the text, each as it is: a pair
    // that disagrees on an edge line break is the dictionary's own, and
    // msgfmt --check may say so.
    po_message_set_msgid(message, PoText(entry.english).c_str());
    po_message_set_msgstr(message, PoText(entry.chinese).c_str());
    if (!entry.remark.empty()) {
        po_message_set_extracted_comments(message, RemarkComment(SwapLineBreaks(entry.remark)).c_str());
    }
    if (marks != nullptr) {
        if (marks->fuzzy) po_message_set_fuzzy(message, 1);
        if (!marks->previousEnglish.empty()) {
            po_message_set_prev_msgid(message, PoText(marks->previousEnglish).c_str());
        }
        if (marks->obsolete) po_message_set_obsolete(message, 1);
    }
    return message;
}

// A PO file read by the library, its messages in file order and the line
// of each (0 when unknown); a file it cannot read, or that is not UTF-8, is
// an ExchangeError.
struct ParsedPo {
    PoFile file;
    std::vector<po_message_t> messages;
    std::vector<unsigned> lines;

    unsigned LineOf(size_t index) const { return lines.size() == messages.size() ? lines[index] : 0u; }
};

ParsedPo Parse(const std::string& path, const InputText& input) {
    const std::string_view text = input.bytes();
    // The library reads standard input for these names.
    const bool readsStandardInput = path == "-" || path == "/dev/stdin";
    std::optional<MemoryFile> source;
    if (input.hadByteOrderMark() || readsStandardInput || input.made()) {
        source.emplace();
        source->Fill(text);
    }

    Diagnostics diagnostics;
    const std::string sourcePath = source ? source->Path() : path;
    po_file_t read = nullptr;
    bool completed;
    {
        const ByteWiseCharacters byteWise("OLD_PO_FILE_INPUT");
        const BinaryFiles binary;
        completed = Guarded(diagnostics, [&] { read = po_file_read(sourcePath.c_str(), &kHandler); });
    }
    ParsedPo parsed{PoFile(read), {}, MsgidLines(text)};
    if (!completed || parsed.file == nullptr) {
        throw FileError(path, diagnostics.line, diagnostics.failed ? diagnostics.text : "cannot be read as PO");
    }
    parsed.messages.reserve(parsed.lines.size());
    {
        const MessageIterator iterator(po_message_iterator(parsed.file.get(), nullptr));
        while (po_message_t message = po_next_message(iterator.get())) parsed.messages.push_back(message);
    }

    // The header's own msgstr: po_file_domain_header would hand out a copy
    // it never frees.
    for (size_t i = 0; i < parsed.messages.size(); ++i) {
        if (!IsHeader(parsed.messages[i])) continue;
        const std::string charset = HeaderCharset(po_message_msgstr(parsed.messages[i]));
        if (!IsUtf8Charset(charset)) {
            throw FileError(path, parsed.LineOf(i), "declares charset " + charset +
                                                        "; only UTF-8 is read (msgconv --to-code=UTF-8 converts it)");
        }
        break;
    }
    CheckTextBytes(path, text);
    if (diagnostics.failed) throw FileError(path, diagnostics.line, diagnostics.text);
    return parsed;
}

void CheckUtf8(const std::string& path, unsigned line, const std::string& text, const char* what) {
    // The file's bytes are UTF-8, but an escape (\ooo, \xhh) can put any byte in a text.
    if (!IsUtf8Text(text)) throw FileError(path, line, std::string(what) + " is not UTF-8 once its escapes are read");
}

// The library does not check its writes (a full disk goes unnoticed): it
// writes to memory, and the file is written from there with checks.
void WriteFile(po_file_t file, const std::string& path) {
    MemoryFile formatted;
    const std::string formattedPath = formatted.Path();
    Diagnostics diagnostics;
    bool completed;
    {
        const ByteWiseCharacters byteWise("OLD_PO_FILE_OUTPUT");
        const BinaryFiles binary;
        completed = Guarded(diagnostics, [&] { po_file_write(file, formattedPath.c_str(), &kHandler); });
    }
    if (!completed || diagnostics.failed) {
        throw FileError(path, 0, "cannot write: " + (diagnostics.failed ? diagnostics.text : "failed"));
    }
    OutputFile output(path);
    output.CopyFrom(formatted.fd());
    output.Close();
}

po_message_t NewHeader() {
    po_message_t header = po_message_create();
    po_message_set_msgid(header, "");
    po_message_set_msgstr(header, HeaderText().c_str());
    return header;
}

ParsedPo Parse(const std::string& path) {
    const InputText input(path);
    return Parse(path, input);
}

}  // namespace

ImportResult ReadPo(const std::string& path, const PoReadOptions& options) {
    const InputText input(path);
    return ReadPo(path, input, options);
}

ImportResult ReadPo(const std::string& path, const InputText& input, const PoReadOptions& options) {
    const ParsedPo parsed = Parse(path, input);
    const std::vector<po_message_t>& messages = parsed.messages;
    const auto lineOf = [&](size_t index) { return parsed.LineOf(index); };

    ImportResult result;
    result.entries.reserve(messages.size());
    // Keys are looked up for repeats only where there can be any: the library
    // refuses a msgid twice under the same msgctxt. (A map of them all costs
    // a tenth of the read.)
    std::unordered_map<std::string_view, unsigned> firstLineOf;
    const bool keysMayRepeat = std::any_of(messages.begin(), messages.end(), MayShareItsKey);
    if (keysMayRepeat) firstLineOf.reserve(messages.size());
    for (size_t i = 0; i < messages.size(); ++i) {
        const po_message_t message = messages[i];
        const unsigned line = lineOf(i);
        if (po_message_is_obsolete(message)) continue;
        const char* msgid = po_message_msgid(message);
        if (IsHeader(message)) continue;
        if (po_message_is_fuzzy(message) && !options.keepFuzzy) {
            result.skipped.push_back(Where(line) + "fuzzy entry " + QuoteForMessage(msgid) + ", left out");
            continue;
        }
        const bool plural = po_message_msgid_plural(message) != nullptr;
        const char* msgstr = plural ? po_message_msgstr_plural(message, 0) : po_message_msgstr(message);
        if (msgstr == nullptr || *msgstr == '\0') {
            if (!options.keepUntranslated) {
                ++result.untranslated;
                continue;
            }
            msgstr = "";
        }
        // In place, so that the key's view stays valid: the vector never grows past its reserve.
        const ExchangeEntry& entry = result.entries.emplace_back(ExchangeEntry{
            Revealed(msgid), Revealed(msgstr), RemarkOf(message), line, po_message_is_format(message, "c-format") != 0});
        CheckUtf8(path, line, entry.english, "msgid");
        CheckUtf8(path, line, entry.chinese, "msgstr");
        CheckUtf8(path, line, entry.remark, "remark");
        if (plural) result.plurals.emplace_back(line, Revealed(po_message_msgid_plural(message)));
        if (options.keepRepeats) continue;
        // Only the header may have an empty msgid; under a msgctxt one is an
        // entry that no dictionary key can stand for.
        if (entry.english.empty()) {
            result.entries.pop_back();
            result.skipped.push_back(Where(line) + "entry with an empty msgid, left out");
            continue;
        }
        const auto [first, added] =
            keysMayRepeat ? firstLineOf.emplace(entry.english, line) : std::make_pair(firstLineOf.end(), true);
        if (!added) {
            result.entries.pop_back();
            const std::string earlier = first->second != 0 ? "line " + std::to_string(first->second) : "an entry";
            const bool hidesBreaks = po_message_msgctxt(message) == nullptr && MayShareItsKey(message);
            result.skipped.push_back(Where(line) + "msgid " + QuoteForMessage(msgid) +
                                     (hidesBreaks ? " is the same key as " + earlier + " once its line breaks are read"
                                                  : " repeats " + earlier + " under another msgctxt") +
                                     ", left out");
            continue;
        }
        if (plural) {
            result.skipped.push_back(Where(line) + "plural entry " + QuoteForMessage(msgid) +
                                     ", kept the first form");
        }
    }
    return result;
}

void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries) { WritePo(path, entries, {}); }

void WritePo(const std::string& path, const std::vector<ExchangeEntry>& entries, const std::vector<PoMarks>& marks) {
    CheckWritable(path, entries);
    const PoFile file(po_file_create());
    {
        const MessageIterator iterator(po_message_iterator(file.get(), nullptr));
        po_message_insert(iterator.get(), NewHeader());
        for (size_t i = 0; i < entries.size(); ++i) {
            po_message_insert(iterator.get(), NewMessage(entries[i], i < marks.size() ? &marks[i] : nullptr));
        }
    }

    WriteFile(file.get(), path);
}

namespace {

// A header field's value, "" when it has none.
std::string HeaderField(const std::string& header, const char* field) {
    char* value = po_header_field(header.c_str(), field);
    if (value == nullptr) return "";
    std::string copy = value;
    std::free(value);
    return copy;
}

void SetHeaderField(std::string& header, const char* field, const std::string& value) {
    char* changed = po_header_set_field(header.c_str(), field, value.c_str());
    header = changed;
    std::free(changed);
}

// What the translation needs that a template leaves open; everything else
// in the header stays as the file has it.
std::string UpdatedHeader(std::string header) {
    SetHeaderField(header, "PO-Revision-Date", RevisionDate());
    const std::string language = HeaderField(header, "Language");
    if (language.find_first_not_of(" \t") == std::string::npos) SetHeaderField(header, "Language", "zh_CN");
    std::string contentType = HeaderField(header, "Content-Type");
    const size_t charset = contentType.find("charset=");
    if (charset == std::string::npos) {
        contentType = "text/plain; charset=UTF-8";
    } else {
        const size_t end = contentType.find_first_of("; \t", charset);
        contentType.replace(charset + 8, end == std::string::npos ? std::string::npos : end - charset - 8, "UTF-8");
    }
    SetHeaderField(header, "Content-Type", contentType);
    // xgettext's placeholder; Chinese has one form.
    if (HeaderField(header, "Plural-Forms").find("INTEGER") != std::string::npos) {
        SetHeaderField(header, "Plural-Forms", "nplurals=1; plural=0;");
    }
    return header;
}

// The header's nplurals, 0 when it has none.
int PluralCount(const std::string& header) {
    const std::string forms = HeaderField(header, "Plural-Forms");
    const size_t at = forms.find("nplurals=");
    if (at == std::string::npos) return 0;
    const char* digits = forms.c_str() + at + 9;
    char* end = nullptr;
    const long count = std::strtol(digits, &end, 10);
    return end != digits && count > 0 && count < 100 ? static_cast<int>(count) : 0;
}

int FormsOf(po_message_t message) {
    int count = 0;
    while (po_message_msgstr_plural(message, count) != nullptr) ++count;
    return count;
}

// As many forms as `count`, each `text` (nullptr: as it is, a new one
// empty): forms past it are removed, from the last.
void SetPluralForms(po_message_t message, int count, const char* text) {
    const int had = FormsOf(message);
    for (int form = had - 1; form >= count; --form) po_message_set_msgstr_plural(message, form, nullptr);
    for (int form = 0; form < count; ++form) {
        if (text != nullptr || form >= had) po_message_set_msgstr_plural(message, form, text != nullptr ? text : "");
    }
}

}  // namespace

struct PoCatalogue::Library {
    PoFile file;
    po_message_t header = nullptr;
    std::vector<po_message_t> messages;  // as PoCatalogue::messages()
    std::string headerText;              // as it will be written
    int pluralCount = 0;
    std::vector<ExchangeEntry> obsolete;
};

PoCatalogue::PoCatalogue(const std::string& path) {
    ParsedPo parsed = Parse(path);
    library_ = std::make_unique<Library>();
    Library& library = *library_;
    for (size_t i = 0; i < parsed.messages.size(); ++i) {
        const po_message_t message = parsed.messages[i];
        if (IsHeader(message)) {
            library.header = message;
            continue;
        }
        if (po_message_is_obsolete(message)) {
            // The writer leaves out an obsolete entry with no translation.
            if (po_message_msgid_plural(message) != nullptr) {
                SetPluralForms(message, FormsOf(message), "");
            } else {
                po_message_set_msgstr(message, "");
            }
            continue;
        }
        Message& read = messages_.emplace_back();
        read.english = Revealed(po_message_msgid(message));
        read.remark = RemarkOf(message);
        read.hasContext = po_message_msgctxt(message) != nullptr;
        read.plural = po_message_msgid_plural(message) != nullptr;
        read.line = parsed.LineOf(i);
        CheckUtf8(path, read.line, read.english, "msgid");
        CheckUtf8(path, read.line, read.remark, "remark");
        library.messages.push_back(message);
    }
    library.headerText = UpdatedHeader(library.header != nullptr ? po_message_msgstr(library.header) : HeaderText());
    library.pluralCount = PluralCount(library.headerText);
    library.file = std::move(parsed.file);
}

PoCatalogue::~PoCatalogue() = default;

void PoCatalogue::Translate(size_t i, const std::string& chinese, const PoMarks& marks, const std::string* remark) {
    const po_message_t message = library_->messages.at(i);
    // The file's own translation goes, and with it what was said about it.
    po_message_set_comments(message, "");
    po_message_set_prev_msgctxt(message, nullptr);
    po_message_set_prev_msgid_plural(message, nullptr);
    po_message_set_prev_msgid(message, marks.previousEnglish.empty() ? nullptr : PoText(marks.previousEnglish).c_str());
    po_message_set_fuzzy(message, marks.fuzzy ? 1 : 0);
    const std::string text = PoText(chinese);
    if (po_message_msgid_plural(message) != nullptr) {
        SetPluralForms(message, library_->pluralCount > 0 ? library_->pluralCount : FormsOf(message), text.c_str());
    } else {
        po_message_set_msgstr(message, text.c_str());
    }
    if (remark != nullptr) {
        po_message_set_extracted_comments(
            message, remark->empty() ? "" : RemarkComment(SwapLineBreaks(*remark)).c_str());
    }
}

void PoCatalogue::Keep(size_t i) {
    const po_message_t message = library_->messages.at(i);
    if (po_message_msgid_plural(message) != nullptr && library_->pluralCount > 0) {
        SetPluralForms(message, library_->pluralCount, nullptr);
    }
}

void PoCatalogue::AddObsolete(const ExchangeEntry& entry) { library_->obsolete.push_back(entry); }

void PoCatalogue::Write(const std::string& path) {
    Library& library = *library_;
    CheckWritable(path, library.obsolete);
    {
        const MessageIterator iterator(po_message_iterator(library.file.get(), nullptr));
        if (library.header == nullptr) {
            library.header = NewHeader();
            po_message_insert(iterator.get(), library.header);
        }
        po_message_set_msgstr(library.header, library.headerText.c_str());
        while (po_next_message(iterator.get()) != nullptr) {
        }
        PoMarks obsolete;
        obsolete.obsolete = true;
        for (const ExchangeEntry& entry : library.obsolete) po_message_insert(iterator.get(), NewMessage(entry, &obsolete));
        library.obsolete.clear();  // in the file now, should it be written again
    }
    WriteFile(library.file.get(), path);
}

}  // namespace korvex::tvhdict

// libgettextpo 0.21 leaks a little on every read: a copy of the file name,
// and the text po_message_extracted_comments joins for each call (it hands
// it out as const, with a FIXME about the leak, so freeing it here would
// break with a version that fixes it). Programs built with LeakSanitizer
// leave the library's allocations out of its report: its frames have no
// frame pointers, so the fast unwinder's stacks stop at the library's
// malloc. Everything this file gets from the library has an owner above.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libgettextpo.so\n";
}
