// CSV files (RFC 4180) read through libcsv.
#include <csv.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "Exchange.h"
#include "ExchangeFiles.h"
#include "LineBreaks.h"

namespace korvex::tvhdict {

namespace {

// In file order, which is also the index order of CsvReading::fields. Must stay lower case,
// because SameColumnName lowers only the file's side.
constexpr const char* kColumns[] = {"english", "chinese", "remark"};
constexpr size_t kColumnCount = 3;
// The remark column may be left out.
constexpr size_t kLeastColumns = 2;
constexpr const char* kHeaderRow = "english,chinese,remark";
// For messages only, so the tab is spelled out.
constexpr const char* kTabHeaderRow = "english<TAB>chinese<TAB>remark";

// What the parser's callbacks build. They run inside libcsv, so a problem is
// noted here and thrown once the parser returns.
struct CsvReading {
    CsvReading(const std::string& file, char separator) : path(file), delimiter(separator) {}

    // A reference, so the string given to the constructor must outlive this object.
    const std::string& path;
    char delimiter;
    unsigned line = 1;        // of the bytes being parsed
    unsigned recordLine = 0;  // where the record being parsed started
    // True from the end of one record until something of the next is seen, which is when
    // recordLine is set.
    bool betweenRecords = true;
    bool headerSeen = false;
    size_t columns = kColumnCount;  // as the header row has them
    std::vector<std::string> fields;
    ImportResult result;
    // Each key kept so far, with its line breaks already swapped, and the line of the record it
    // came from.
    std::unordered_map<std::string, unsigned> firstLineOf;
    // Empty means no problem so far, so Fail needs a message that is not empty.
    std::string problem;
    unsigned problemLine = 0;

    // Called from the read loop, from OnField and from EndRecord; only the first call in a record
    // takes effect.
    void StartRecordIfNeeded() {
        if (!betweenRecords) return;
        betweenRecords = false;
        recordLine = line;
    }

    // The first problem wins: libcsv goes on calling back for the rest of the chunk after one is
    // noted, and later ones may only follow from it.
    void Fail(unsigned where, std::string what) {
        if (!problem.empty()) return;
        problem = std::move(what);
        problemLine = where;
    }

    void EndRecord();
    void AddEntry();
};

// Ignores ASCII case but not length: "English" matches "english", while "english " with a trailing
// blank does not, since the loop stops at 7 and the field has 8 bytes.
bool SameColumnName(const std::string& field, const char* name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i >= field.size() || std::tolower(static_cast<unsigned char>(field[i])) != name[i]) return false;
    }
    return i == field.size();
}

// Takes the first record as the header and fixes the column count by it; later records must have
// exactly that many fields. After a header of "english,chinese", a row of three fields is
// therefore a long row, although three columns are allowed in general.
void CsvReading::EndRecord() {
    StartRecordIfNeeded();
    if (!headerSeen) {
        headerSeen = true;
        columns = fields.size();
        bool matches = columns >= kLeastColumns && columns <= kColumnCount;
        for (size_t i = 0; matches && i < columns && i < kColumnCount; ++i) matches = SameColumnName(fields[i], kColumns[i]);
        if (!matches) {
            Fail(recordLine, std::string("the header row is not ") + (delimiter == '\t' ? kTabHeaderRow : kHeaderRow) +
                                 (delimiter == '\t' ? " (or english<TAB>chinese)" : " (or english,chinese)"));
        }
    } else if (fields.size() != columns) {
        const std::string header = columns == kColumnCount ? (delimiter == '\t' ? kTabHeaderRow : kHeaderRow)
                                   : delimiter == '\t' ? "english<TAB>chinese" : "english,chinese";
        const std::string count = std::to_string(fields.size());
        const std::string wanted = std::to_string(columns);
        Fail(recordLine, fields.size() < columns ? "short row: " + count + " of the " + wanted + " fields " + header
                                                 : "long row: " + count + " fields, not the " + wanted + " of " + header);
    } else {
        // A two-column row gets an empty remark here, since AddEntry reads fields[2] without a
        // check.
        fields.resize(kColumnCount);
        AddEntry();
    }
    // Done on every path, a failed one too, because the parser may deliver another record before
    // the loop looks at the problem.
    fields.clear();
    betweenRecords = true;
}

// Needs three fields and moves them out. A row without a key or with a repeated one is not an
// error: it is reported in result.skipped and reading goes on.
void CsvReading::AddEntry() {
    const std::string where = "line " + std::to_string(recordLine) + ": ";
    if (fields[0].empty()) {
        result.skipped.push_back(where + "empty English text, left out");
        return;
    }
    ExchangeEntry entry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), recordLine};
    // Swapped before the duplicate check, so that keys are compared in the form in which the
    // entries are returned.
    for (std::string* text : {&entry.english, &entry.chinese, &entry.remark}) SwapLineBreaksInPlace(*text);
    const auto [first, added] = firstLineOf.emplace(entry.english, recordLine);
    if (!added) {
        result.skipped.push_back(where + QuoteForMessage(first->first) + " repeats the key of line " +
                                 std::to_string(first->second) + ", left out");
        return;
    }
    result.entries.push_back(std::move(entry));
}

// Copies the field, because libcsv reuses its buffer for the next one. An empty field may come
// with a null pointer, hence the "" in its place.
void OnField(void* bytes, size_t size, void* data) {
    auto& reading = *static_cast<CsvReading*>(data);
    reading.StartRecordIfNeeded();
    reading.fields.emplace_back(size > 0 ? static_cast<const char*>(bytes) : "", size);
}

// The unused int is the character that ended the record, or -1 when csv_fini ended it.
void OnRecordEnd(int, void* data) { static_cast<CsvReading*>(data)->EndRecord(); }

// RFC 4180: blanks around a field belong to it.
int NoBlanks(unsigned char) { return 0; }

class CsvParser {
public:
    explicit CsvParser(char delimiter) {
        // CSV_STRICT makes a misplaced quote an error instead of data, and CSV_STRICT_FINI makes
        // csv_fini fail inside an open quoted field. Parse and Finish rely on these to report bad
        // syntax.
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw ExchangeError("no memory for CSV", 0);
        csv_set_space_func(&parser_, NoBlanks);
        csv_set_delim(&parser_, static_cast<unsigned char>(delimiter));
    }
    ~CsvParser() { csv_free(&parser_); }
    // Not copyable: two copies would hold the same libcsv buffer, and both destructors would free
    // it.
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;

    // False on a syntax error.
    bool Parse(std::string_view bytes, CsvReading& reading) {
        // csv_parse returns the number of bytes it consumed, which is short when it stops at an
        // error. Its state lasts between calls, so a quoted field may run over several chunks.
        return csv_parse(&parser_, bytes.data(), bytes.size(), OnField, OnRecordEnd, &reading) == bytes.size();
    }
    // Also delivers a last record that has no line break after it, so the callbacks can still add
    // an entry or note a problem here.
    bool Finish(CsvReading& reading) { return csv_fini(&parser_, OnField, OnRecordEnd, &reading) == 0; }

private:
    csv_parser parser_{};
};

bool OnlyLineBreaks(std::string_view bytes) { return bytes.find_first_not_of("\r\n") == std::string_view::npos; }

// Looks for the comma only, not for other delimiters, as WriteCsv separates fields with nothing
// else.
bool NeedsQuotes(std::string_view field) {
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

// The quoting test runs on the text after the line breaks are swapped, as that is what is written.
// Inside quotes each quote is doubled: a"b becomes "a""b".
void AppendField(std::string& row, const std::string& text) {
    const std::string field = SwapLineBreaks(text);
    if (!NeedsQuotes(field)) {
        row += field;
        return;
    }
    row += '"';
    for (char c : field) {
        if (c == '"') row += '"';
        row += c;
    }
    row += '"';
}

// UTF-16 with its byte order mark, as UTF-8; null for a lone surrogate.
std::optional<std::string> Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string utf8;
    utf8.reserve(bytes.size());
    // Reads the two bytes at `at` as one unit. The casts to uint8_t keep a byte of 0x80 or more
    // from being sign-extended where char is signed.
    const auto unit = [&](size_t at) {
        const auto high = static_cast<uint8_t>(bytes[at + (bigEndian ? 0 : 1)]);
        const auto low = static_cast<uint8_t>(bytes[at + (bigEndian ? 1 : 0)]);
        return static_cast<uint32_t>(high << 8 | low);
    };
    // An odd size means a cut unit; past this check, unit() can read at + 1 for every even `at`
    // below the size.
    if (bytes.size() % 2 != 0) return std::nullopt;
    for (size_t at = 0; at < bytes.size(); at += 2) {
        uint32_t code = unit(at);
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (at + 2 >= bytes.size()) return std::nullopt;
            const uint32_t next = unit(at + 2);
            if (next < 0xDC00 || next > 0xDFFF) return std::nullopt;
            // Each half of the pair carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = 0x1F600. The extra step of 2 below skips the second half.
            code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
            at += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return std::nullopt;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // For 0x4E2D the three bytes are E4, B8 and AD. The shift binds tighter than the |.
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// What a text that is neither UTF-8 nor GBK looks like, for the message.
std::string LooksLike(std::string_view bytes) {
    // ASCII characters in UTF-16 have a NUL as their high byte, at odd offsets in little-endian
    // and at even ones in big-endian. "hi" as 68 00 69 00 has 2 odd NULs out of a half of 2, and 2
    // * 4 > 2 * 3 passes the three-quarters mark.
    size_t evenNuls = 0;
    size_t oddNuls = 0;
    for (size_t at = 0; at < bytes.size(); ++at) (at % 2 == 0 ? evenNuls : oddNuls) += bytes[at] == '\0' ? 1 : 0;
    const size_t half = bytes.size() / 2;
    if (half > 0 && (oddNuls * 4 > half * 3 || evenNuls * 4 > half * 3)) {
        const char* order = oddNuls > evenNuls ? "UTF-16LE" : "UTF-16BE";
        return std::string("it looks like UTF-16 without a byte order mark; save it as UTF-8, or convert it: iconv -f ") +
               order + " -t UTF-8";
    }
    return "it looks like a single-byte code page such as Windows-1252; save it as UTF-8 (Excel: Save As, "
           "\"CSV UTF-8 (Comma delimited)\"), or convert it: iconv -f WINDOWS-1252 -t UTF-8";
}

// The file's text as UTF-8: as it is, from UTF-16 by its byte order mark,
// or from GBK, which is what Chinese Excel saves as "CSV".
std::string_view CsvAsUtf8(const std::string& path, const InputText& input, GbkDecoder fromGbk, std::string& decoded) {
    const std::string_view raw = input.bytes();
    if (!input.hadByteOrderMark() && raw.size() >= 2 && (raw.substr(0, 2) == "\xFF\xFE" || raw.substr(0, 2) == "\xFE\xFF")) {
        const bool bigEndian = raw[0] == '\xFE';
        // The mark itself is cut off; decoded along with the text, it would become part of the
        // first column name and the header would not match.
        std::optional<std::string> utf8 = Utf16ToUtf8(raw.substr(2), bigEndian);
        if (!utf8) {
            throw FileError(path, 0, std::string("not UTF-16 although it begins with the byte order mark of ") +
                                         (bigEndian ? "UTF-16BE" : "UTF-16LE") + " (a cut or lone surrogate)");
        }
        decoded = std::move(*utf8);
        CheckTextBytes(path, decoded);
        return decoded;
    }
    // Tried before GBK, because UTF-8 bytes can often be read as GBK too and would come out as the
    // wrong characters.
    if (IsUtf8Text(raw)) return raw;
    // A NUL rules GBK out and leaves the text to the check below, whose message can then suggest
    // UTF-16.
    if (fromGbk != nullptr && raw.find('\0') == std::string_view::npos && !input.hadByteOrderMark()) {
        if (std::optional<std::string> utf8 = fromGbk(raw)) {
            decoded = std::move(*utf8);
            return decoded;
        }
    }
    try {
        CheckTextBytes(path, raw);
    } catch (const ExchangeError& error) {
        // With a NUL in the text GBK was not tried, so the message does not say that it was.
        const bool nul = raw.find('\0') != std::string_view::npos;
        throw FileError(error.path(), error.line(),
                        error.reason() + (nul ? "; " : fromGbk != nullptr ? ", nor GBK; " : "; ") + LooksLike(raw));
    }
    return raw;
}

}  // namespace

// Fields separated by `delimiter`: ',' in CSV, a tab in Excel's Unicode Text.
ImportResult ReadSeparatedText(const std::string& path, const InputText& input, GbkDecoder fromGbk, char delimiter);

ImportResult ReadCsv(const std::string& path, GbkDecoder fromGbk) {
    // Must live until the call returns, as the parsed text may be a view of its bytes.
    const InputText input(path);
    return ReadSeparatedText(path, input, fromGbk, ',');
}

// For a caller that has already read the file.
ImportResult ReadCsv(const std::string& path, const InputText& input, GbkDecoder fromGbk) {
    return ReadSeparatedText(path, input, fromGbk, ',');
}

// Insists on a UTF-16 byte order mark, which sends CsvAsUtf8 down its UTF-16 branch; that branch
// needs no GBK decoder, so null is passed below.
ImportResult ReadUnicodeText(const std::string& path) {
    const InputText input(path);
    const std::string_view raw = input.bytes();
    if (input.hadByteOrderMark() || raw.size() < 2 || (raw.substr(0, 2) != "\xFF\xFE" && raw.substr(0, 2) != "\xFE\xFF")) {
        throw FileError(path, 0,
                        "not UTF-16 with a byte order mark, which is what a .txt must be here (Excel: Save As, "
                        "\"Unicode Text\"); a dictionary is made from a PO or CSV file, or copied with convert");
    }
    return ReadSeparatedText(path, input, nullptr, '\t');
}

ImportResult ReadSeparated(const std::string& path, GbkDecoder fromGbk, char delimiter) {
    const InputText input(path);
    return ReadSeparatedText(path, input, fromGbk, delimiter);
}

// Decodes the whole text, then feeds it to libcsv, whose callbacks fill `reading`. Problems noted
// there are thrown as FileError between chunks, outside the C library's frames. A file with a
// header and no rows gives an empty result.
ImportResult ReadSeparatedText(const std::string& path, const InputText& input, GbkDecoder fromGbk, char delimiter) {
    std::string decoded;
    const std::string_view text = CsvAsUtf8(path, input, fromGbk, decoded);

    CsvReading reading(path, delimiter);
    CsvParser parser(delimiter);
    // Fed a line at a time, so that every callback knows its line.
    for (size_t at = 0; at < text.size(); ++reading.line) {
        // The chunk keeps its line break: "a,b\nc" is fed as "a,b\n" and then "c".
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view chunk(text.data() + at, end - at);
        at = end;
        if (reading.betweenRecords && !OnlyLineBreaks(chunk)) reading.StartRecordIfNeeded();
        if (!parser.Parse(chunk, reading)) {
            // Without effect if a callback already noted a problem in this chunk, as Fail keeps
            // the first.
            reading.Fail(reading.line, "a quote inside a field that is not quoted, or text after a closing quote");
        }
        if (!reading.problem.empty()) throw FileError(path, reading.problemLine, reading.problem);
    }
    if (!parser.Finish(reading)) reading.Fail(reading.recordLine, "a quoted field that never ends");
    // Checked again because Finish may have ended the last record, and EndRecord may have refused
    // it.
    if (!reading.problem.empty()) throw FileError(path, reading.problemLine, reading.problem);
    // Reached with an empty file or one that holds nothing but line breaks.
    if (!reading.headerSeen) {
        throw FileError(path, 1, std::string("no header row ") + (delimiter == '\t' ? kTabHeaderRow : kHeaderRow));
    }
    // The move is spelled out because a member of a local object is not moved on return by itself.
    return std::move(reading.result);
}

// Always writes the three columns, even when every remark is empty, and ends each row with CR LF,
// as RFC 4180 has it. The header is written even without entries.
void WriteCsv(const std::string& path, const std::vector<ExchangeEntry>& entries, bool byteOrderMark) {
    OutputFile output(path);
    std::string rows;
    rows.reserve(1 << 20);
    // Excel takes a CSV file for UTF-8 by this mark.
    if (byteOrderMark) rows += "\xEF\xBB\xBF";
    rows += kHeaderRow;
    rows += "\r\n";
    for (const ExchangeEntry& entry : entries) {
        // The order of the fields must follow kHeaderRow.
        AppendField(rows, entry.english);
        rows += ',';
        AppendField(rows, entry.chinese);
        rows += ',';
        AppendField(rows, entry.remark);
        rows += "\r\n";
        // Written out 4096 bytes short of the reserved 1 MiB, so that a next row of up to 4096
        // bytes fits without growing the buffer; a longer row only makes it grow.
        if (rows.size() >= (1 << 20) - 4096) {
            output.Write(rows);
            rows.clear();
        }
    }
    // The rows left since the last flush, or the whole file when it is small.
    output.Write(rows);
    output.Close();
}

}  // namespace korvex::tvhdict
