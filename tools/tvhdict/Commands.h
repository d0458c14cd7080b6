// The subcommands. Each returns the exit status (0 done, 1 ran and found a
// problem or a missing key) and throws InputError for input it cannot use
// (status 2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/tvhdict/DictFile.h"
#include "tools/tvhdict/Encoding.h"

namespace tvhdict {

// How text crosses the tool's edges, decided once from the command line.
struct Context {
    TextModes modes;
    // A command-line or standard-input text in the dictionary's encoding.
    std::string FromUser(const std::string& text, const std::string& what) const;
    // A stored text in the encoding standard output takes.
    std::string ToUser(std::string_view gbk) const;
};

int RunInfo(const Context& context, const std::string& file);
int RunCheck(const Context& context, const std::string& file);

struct GetOptions {
    std::string file;
    std::vector<std::string> keys;
    std::optional<std::string> prefix;
    bool remark = false;
};
int RunGet(const Context& context, const GetOptions& options);

struct AddOptions {
    std::string file;
    std::string eng;
    std::string chi;
    std::string remark;
};
int RunAdd(const Context& context, const AddOptions& options);

struct SetOptions {
    std::string file;
    std::string key;
    std::optional<std::string> eng;
    std::optional<std::string> chi;
    std::optional<std::string> remark;
};
int RunSet(const Context& context, const SetOptions& options);

int RunSort(const Context& context, const std::string& in, const std::string& out, std::optional<DictFormat> to);
int RunConvert(const Context& context, const std::string& in, const std::string& out, std::optional<DictFormat> to);

enum class ExchangeKind { Po, Csv };
struct ExportOptions {
    std::string file;
    ExchangeKind to = ExchangeKind::Po;
    std::string out;
    bool byteOrderMark = false;
};
int RunExport(const Context& context, const ExportOptions& options);

struct ImportOptions {
    std::string in;
    std::string out;
    std::optional<DictFormat> to;
    bool keepFuzzy = false;
    bool skipUnencodable = false;
};
int RunImport(const Context& context, const ImportOptions& options);

struct MatchOptions {
    std::string file;
    bool words = false;
    std::optional<uint32_t> outputSize;
};
int RunMatch(const Context& context, const MatchOptions& options);

// Standard output, written as it comes.
void Print(const std::string& text);

}  // namespace tvhdict
