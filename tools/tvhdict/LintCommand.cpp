// `lint`: the translations of dictionaries and PO files that would break
// the game or confuse its players (lint/Lint.h has the checks).
#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>

#include <korvex/platform/FileSystem.h>

#include "DictEntries.h"
#include "Display.h"
#include "Exchange.h"
#include "Lint.h"
#include "SourceLines.h"
#include "Subcommand.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

struct LintOptions {
    std::vector<std::string> files;
    bool json = false;
    std::vector<std::string> checks;
    std::vector<std::string> ignored;
    std::optional<uint64_t> maxBytes;
    std::optional<double> maxGrowth;
    std::vector<std::string> placeholders;
    std::string glossary;
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// One file's entries and what places them: a dictionary's own records, or
// a PO's texts converted to GBK.
struct Source {
    std::string name;
    LoadedDict dict;
    std::unique_ptr<SourceLines> lines;  // read once a finding needs a line
    std::vector<std::string> gbk;        // a PO's texts, three per entry
    std::vector<unsigned> poLines;
};

struct Origin {
    uint32_t source;
    uint32_t record;
};

// UTF-8 to GBK, each character GBK lacks put as "〓" and listed in `lacking`.
std::string ToGbkMarking(const std::string& utf8, std::string& lacking) {
    if (std::optional<std::string> whole = Utf8ToGbk(utf8)) return std::move(*whole);
    std::string gbk;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        length = std::min(length, utf8.size() - i);
        const std::string one = utf8.substr(i, length);
        if (std::optional<std::string> character = Utf8ToGbk(one)) {
            gbk += *character;
        } else {
            gbk += "\xA1\xFE";
            if (lacking.find(one) == std::string::npos) lacking += (lacking.empty() ? "" : " ") + one;
        }
        i += length;
    }
    return gbk;
}

void ReadPoSource(Source& source, uint32_t index, std::vector<lint::Entry>& entries, std::vector<Origin>& origins) {
    ImportResult read;
    try {
        read = ReadPo(source.name, PoReadOptions{false, true});
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
    source.gbk.reserve(read.entries.size() * 3);
    std::vector<std::string> lacking(read.entries.size());
    for (size_t i = 0; i < read.entries.size(); ++i) {
        const ExchangeEntry& entry = read.entries[i];
        source.gbk.push_back(ToGbkMarking(entry.english, lacking[i]));
        source.gbk.push_back(ToGbkMarking(entry.chinese, lacking[i]));
        // A remark matters to lint only for what it says to lint.
        const bool directs = entry.remark.find("lint-ok") != std::string::npos ||
                             entry.remark.find("max-bytes") != std::string::npos;
        std::string ignored;
        source.gbk.push_back(directs ? ToGbkMarking(entry.remark, ignored) : std::string());
        source.poLines.push_back(entry.line);
    }
    for (size_t i = 0; i < read.entries.size(); ++i) {
        entries.push_back(lint::Entry{source.gbk[3 * i], source.gbk[3 * i + 1], source.gbk[3 * i + 2], std::move(lacking[i])});
        origins.push_back(Origin{index, static_cast<uint32_t>(i)});
    }
}

void ReadDictSource(Source& source, uint32_t index, std::vector<lint::Entry>& entries, std::vector<Origin>& origins) {
    source.dict = LoadDict(source.name);
    const TVHStringDict& dict = *source.dict.dict;
    for (uint32_t i = 0; i < dict.count; ++i) {
        const StringDictEntry& entry = dict.entries[i];
        entries.push_back(lint::Entry{TextOf(entry.eng, entry.engLen), TextOf(entry.chi, entry.chiLen),
                                      TextOf(entry.remark, entry.remarkLen), {}});
        origins.push_back(Origin{index, i});
    }
}

// A CSV of "english,chinese" rows (RFC 4180 quoting; a header row
// "english,chinese" is skipped).
std::vector<lint::GlossaryTerm> ReadGlossary(const std::string& path) {
    const korvex::Result<std::string> read = korvex::platform::ReadWholeFile(path);
    if (!read) throw FileCallError(path, "cannot be read", read.failure());
    const std::string& csv = *read;
    std::vector<lint::GlossaryTerm> terms;
    std::vector<std::string> row(1);
    unsigned line = 1;
    unsigned rowLine = 1;
    bool quoted = false;
    const auto finish = [&] {
        if (row.size() == 1 && row[0].empty()) return;
        const bool header = rowLine == 1 && row.size() == 2 && row[0] == "english" && row[1] == "chinese";
        if (!header) {
            if (row.size() != 2) throw InputError(Where(path, rowLine) + "a row of " + std::to_string(row.size()) + " fields, not 2 (english,chinese)");
            std::optional<std::string> english = Utf8ToGbk(row[0]);
            std::optional<std::string> chinese = Utf8ToGbk(row[1]);
            if (!english || !chinese) throw InputError(Where(path, rowLine) + "not UTF-8, or characters GBK cannot hold");
            if (english->empty() || chinese->empty()) throw InputError(Where(path, rowLine) + "a term or its translation is empty");
            terms.push_back(lint::GlossaryTerm{std::move(*english), std::move(*chinese)});
        }
    };
    for (size_t i = 0; i < csv.size(); ++i) {
        const char c = csv[i];
        if (c == '\n') ++line;
        if (quoted) {
            if (c == '"' && i + 1 < csv.size() && csv[i + 1] == '"') {
                row.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                row.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.emplace_back();
        } else if (c == '\n') {
            if (!row.back().empty() && row.back().back() == '\r') row.back().pop_back();
            finish();
            row.assign(1, std::string());
            rowLine = line;
        } else {
            row.back() += c;
        }
    }
    if (quoted) throw InputError(Where(path, rowLine) + "a quoted field does not end");
    finish();
    return terms;
}

std::string JsonString(std::string_view text) {
    std::string json = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': json += "\\\""; break;
        case '\\': json += "\\\\"; break;
        case '\n': json += "\\n"; break;
        case '\r': json += "\\r"; break;
        case '\t': json += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static constexpr char kHex[] = "0123456789abcdef";
                json += "\\u00";
                json += kHex[(static_cast<unsigned char>(c) >> 4) & 0xF];
                json += kHex[c & 0xF];
            } else {
                json += c;
            }
        }
    }
    return json + "\"";
}

lint::Options DecideChecks(const Context& context, const LintOptions& options) {
    lint::Options chosen;
    const auto names = [](const std::vector<std::string>& values) {
        std::vector<lint::Check> checks;
        for (const std::string& value : values) {
            for (size_t at = 0; at <= value.size();) {
                size_t end = value.find(',', at);
                if (end == std::string::npos) end = value.size();
                const std::string name = value.substr(at, end - at);
                const std::optional<lint::Check> check = lint::CheckByName(name);
                if (!check) throw InputError("no check is named '" + name + "'; the checks are " + lint::CheckNames());
                checks.push_back(*check);
                at = end + 1;
            }
        }
        return checks;
    };
    if (!options.checks.empty()) {
        for (bool& on : chosen.enabled) on = false;
        for (const lint::Check check : names(options.checks)) chosen.enabled[static_cast<size_t>(check)] = true;
    }
    for (const lint::Check check : names(options.ignored)) chosen.enabled[static_cast<size_t>(check)] = false;
    chosen.maxBytes = options.maxBytes;
    chosen.maxGrowth = options.maxGrowth;
    for (const std::string& pattern : options.placeholders) {
        try {
            chosen.placeholders.emplace_back(context.FromUser(pattern, "--placeholder"));
        } catch (const std::regex_error& error) {
            throw InputError("--placeholder " + QuotedAsIs(pattern) + " is not a regular expression: " + error.what());
        }
    }
    if (!options.glossary.empty()) chosen.glossary = ReadGlossary(options.glossary);
    return chosen;
}

int RunLint(const Context& context, const LintOptions& options) {
    lint::Options checks = DecideChecks(context, options);
    checks.utf8 = options.json || context.modes.utf8Out;

    std::vector<std::unique_ptr<Source>> sources;
    std::vector<lint::Entry> entries;
    std::vector<Origin> origins;
    for (const std::string& file : options.files) {
        auto source = std::make_unique<Source>();
        source->name = file;
        const auto index = static_cast<uint32_t>(sources.size());
        if (EndsWith(file, ".po")) {
            ReadPoSource(*source, index, entries, origins);
        } else {
            ReadDictSource(*source, index, entries, origins);
        }
        sources.push_back(std::move(source));
    }

    const auto lineOf = [&](size_t i) -> unsigned {
        Source& source = *sources[origins[i].source];
        if (!source.poLines.empty()) return source.poLines[origins[i].record];
        if (source.dict.format != DictFormat::Text) return 0;
        if (!source.lines) source.lines = std::make_unique<SourceLines>(source.name);
        return source.lines->LineOf(*source.dict.dict, source.dict.dict->entries[origins[i].record].eng);
    };
    // In the findings' messages, as their texts are: UTF-8 in JSON.
    const std::function<std::string(size_t)> place = [&](size_t i) {
        const std::string& given = sources[origins[i].source]->name;
        const std::string name = options.json ? NameAsUtf8(given) : ShownName(given);
        const unsigned line = lineOf(i);
        return line != 0 ? name + ":" + std::to_string(line) : name + " record " + std::to_string(origins[i].record);
    };
    const std::vector<lint::Finding> findings = lint::Lint(entries, checks, place);

    std::string report;
    if (options.json) {
        report = "[";
        for (const lint::Finding& finding : findings) {
            const Origin& origin = origins[finding.entry];
            report += std::string(report.size() == 1 ? "\n" : ",\n") + "{\"file\":" + JsonString(NameAsUtf8(sources[origin.source]->name)) +
                      ",\"line\":" + std::to_string(lineOf(finding.entry)) + ",\"record\":" + std::to_string(origin.record) +
                      ",\"key\":" + JsonString(GbkToUtf8Lossy(entries[finding.entry].key)) +
                      ",\"check\":" + JsonString(lint::CheckName(finding.check)) +
                      ",\"message\":" + JsonString(finding.message) + "}";
        }
        report += findings.empty() ? "]\n" : "\n]\n";
        Print(report);
        return findings.empty() ? 0 : 1;
    }
    size_t counts[lint::kCheckCount] = {};
    for (const lint::Finding& finding : findings) {
        const Origin& origin = origins[finding.entry];
        report += Where(sources[origin.source]->name, lineOf(finding.entry)) + "record " + std::to_string(origin.record) +
                  ": " + lint::CheckName(finding.check) + ": " + finding.message + "\n";
        ++counts[static_cast<size_t>(finding.check)];
    }
    const std::string checked = std::to_string(entries.size()) + (entries.size() == 1 ? " entry" : " entries");
    if (findings.empty()) {
        report += "lint: no findings in " + checked + "\n";
    } else {
        report += "lint: " + std::to_string(findings.size()) + (findings.size() == 1 ? " finding" : " findings") +
                  " in " + checked + ":";
        bool first = true;
        for (size_t c = 0; c < lint::kCheckCount; ++c) {
            if (counts[c] == 0) continue;
            report += std::string(first ? " " : ", ") + lint::CheckName(static_cast<lint::Check>(c)) + " " +
                      std::to_string(counts[c]);
            first = false;
        }
        report += "\n";
    }
    Print(report);
    return findings.empty() ? 0 : 1;
}

}  // namespace

void RegisterLint(CLI::App& tool, Invocation& invocation) {
    auto options = std::make_shared<LintOptions>();
    CLI::App* command = tool.add_subcommand(
        "lint", "Find translations that would break the game or confuse players: formats, placeholders, line\n"
                "breaks, blanks, length, punctuation, untranslated and inconsistent texts, glossary terms,\n"
                "characters; exit 1 when there is any");
    command->add_option("FILE", options->files, "Dictionary (text or image) or .po file; several are checked together")
        ->required();
    command->add_flag("--json", options->json, "The findings as a JSON list of objects");
    command->add_option("--check", options->checks, "Run only these checks (repeatable, or NAME,NAME)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    command->add_option("--ignore", options->ignored, "Leave these checks out (repeatable, or NAME,NAME)")
        ->allow_extra_args(false)
        ->option_text("NAME");
    command->add_option("--max-bytes", options->maxBytes, "length: a text's limit in GBK bytes")
        ->check(CLI::NonNegativeNumber)
        ->option_text("N");
    command->add_option("--max-growth", options->maxGrowth, "length: a text's limit as R times its key's bytes")
        ->check(CLI::PositiveNumber)
        ->option_text("R");
    command->add_option("--placeholder", options->placeholders,
                        "placeholders: also match this regular expression (ECMAScript; repeatable)")
        ->allow_extra_args(false)
        ->option_text("REGEX");
    command->add_option("--glossary", options->glossary, "glossary: a CSV of terms, english,chinese")
        ->option_text("FILE");
    OnParsed(*command, invocation, [options](const Context& context) { return RunLint(context, *options); });
}

}  // namespace korvex::tvhdict
