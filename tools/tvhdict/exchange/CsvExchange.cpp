// CSV files (RFC 4180) read through libcsv.
#include <csv.h>

#include <cctype>
#include <unordered_map>

#include "Exchange.h"
#include "ExchangeFiles.h"
#include "LineBreaks.h"

namespace tvhdict {

namespace {

constexpr const char* kColumns[] = {"english", "chinese", "remark"};
constexpr size_t kColumnCount = 3;
constexpr const char* kHeaderRow = "english,chinese,remark";

// What the parser's callbacks build. They run inside libcsv, so a problem is
// noted here and thrown once the parser returns.
struct CsvReading {
    explicit CsvReading(const std::string& file) : path(file) {}

    const std::string& path;
    unsigned line = 1;        // of the bytes being parsed
    unsigned recordLine = 0;  // where the record being parsed started
    bool betweenRecords = true;
    bool headerSeen = false;
    std::vector<std::string> fields;
    ImportResult result;
    std::unordered_map<std::string, unsigned> firstLineOf;
    std::string problem;
    unsigned problemLine = 0;

    void StartRecordIfNeeded() {
        if (!betweenRecords) return;
        betweenRecords = false;
        recordLine = line;
    }

    void Fail(unsigned where, std::string what) {
        if (!problem.empty()) return;
        problem = std::move(what);
        problemLine = where;
    }

    void EndRecord();
    void AddEntry();
};

bool SameColumnName(const std::string& field, const char* name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i >= field.size() || std::tolower(static_cast<unsigned char>(field[i])) != name[i]) return false;
    }
    return i == field.size();
}

void CsvReading::EndRecord() {
    StartRecordIfNeeded();
    if (!headerSeen) {
        headerSeen = true;
        bool matches = fields.size() == kColumnCount;
        for (size_t i = 0; matches && i < kColumnCount; ++i) matches = SameColumnName(fields[i], kColumns[i]);
        if (!matches) Fail(recordLine, std::string("the header row is not ") + kHeaderRow);
    } else if (fields.size() < kColumnCount) {
        Fail(recordLine, "short row: " + std::to_string(fields.size()) + " of the 3 fields " + kHeaderRow);
    } else if (fields.size() > kColumnCount) {
        Fail(recordLine, "long row: " + std::to_string(fields.size()) + " fields, not the 3 of " + kHeaderRow);
    } else {
        AddEntry();
    }
    fields.clear();
    betweenRecords = true;
}

void CsvReading::AddEntry() {
    const std::string where = "line " + std::to_string(recordLine) + ": ";
    if (fields[0].empty()) {
        result.skipped.push_back(where + "empty English text, left out");
        return;
    }
    ExchangeEntry entry{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), recordLine};
    for (std::string* text : {&entry.english, &entry.chinese, &entry.remark}) SwapLineBreaksInPlace(*text);
    const auto [first, added] = firstLineOf.emplace(entry.english, recordLine);
    if (!added) {
        result.skipped.push_back(where + QuoteForMessage(first->first) + " repeats the key of line " +
                                 std::to_string(first->second) + ", left out");
        return;
    }
    result.entries.push_back(std::move(entry));
}

void OnField(void* bytes, size_t size, void* data) {
    auto& reading = *static_cast<CsvReading*>(data);
    reading.StartRecordIfNeeded();
    reading.fields.emplace_back(size > 0 ? static_cast<const char*>(bytes) : "", size);
}

void OnRecordEnd(int, void* data) { static_cast<CsvReading*>(data)->EndRecord(); }

// RFC 4180: blanks around a field belong to it.
int NoBlanks(unsigned char) { return 0; }

class CsvParser {
public:
    CsvParser() {
        if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) throw ExchangeError("no memory for CSV", 0);
        csv_set_space_func(&parser_, NoBlanks);
    }
    ~CsvParser() { csv_free(&parser_); }
    CsvParser(const CsvParser&) = delete;
    CsvParser& operator=(const CsvParser&) = delete;

    // False on a syntax error.
    bool Parse(std::string_view bytes, CsvReading& reading) {
        return csv_parse(&parser_, bytes.data(), bytes.size(), OnField, OnRecordEnd, &reading) == bytes.size();
    }
    bool Finish(CsvReading& reading) { return csv_fini(&parser_, OnField, OnRecordEnd, &reading) == 0; }

private:
    csv_parser parser_{};
};

bool OnlyLineBreaks(std::string_view bytes) { return bytes.find_first_not_of("\r\n") == std::string_view::npos; }

bool NeedsQuotes(std::string_view field) {
    for (char c : field) {
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
    }
    return false;
}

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

}  // namespace

ImportResult ReadCsv(const std::string& path) {
    const InputText input(path);
    const std::string_view text = input.bytes();
    CheckTextBytes(path, text);

    CsvReading reading(path);
    CsvParser parser;
    // Fed a line at a time, so that every callback knows its line.
    for (size_t at = 0; at < text.size(); ++reading.line) {
        size_t end = text.find('\n', at);
        end = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view chunk(text.data() + at, end - at);
        at = end;
        if (reading.betweenRecords && !OnlyLineBreaks(chunk)) reading.StartRecordIfNeeded();
        if (!parser.Parse(chunk, reading)) {
            reading.Fail(reading.line, "a quote inside a field that is not quoted, or text after a closing quote");
        }
        if (!reading.problem.empty()) throw FileError(path, reading.problemLine, reading.problem);
    }
    if (!parser.Finish(reading)) reading.Fail(reading.recordLine, "a quoted field that never ends");
    if (!reading.problem.empty()) throw FileError(path, reading.problemLine, reading.problem);
    if (!reading.headerSeen) throw FileError(path, 1, std::string("no header row ") + kHeaderRow);
    return std::move(reading.result);
}

void WriteCsv(const std::string& path, const std::vector<ExchangeEntry>& entries, bool byteOrderMark) {
    OutputFile output(path);
    std::string rows;
    rows.reserve(1 << 20);
    if (byteOrderMark) rows += "\xEF\xBB\xBF";
    rows += kHeaderRow;
    rows += "\r\n";
    for (const ExchangeEntry& entry : entries) {
        AppendField(rows, entry.english);
        rows += ',';
        AppendField(rows, entry.chinese);
        rows += ',';
        AppendField(rows, entry.remark);
        rows += "\r\n";
        if (rows.size() >= (1 << 20) - 4096) {
            output.Write(rows);
            rows.clear();
        }
    }
    output.Write(rows);
    output.Close();
}

}  // namespace tvhdict
