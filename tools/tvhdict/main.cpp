// tvhdict: look up, check, sort, edit, convert and exchange the entries of a
// TVHStringDict dictionary file from the shell.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <exception>
#include <map>
#include <new>

#include <korvex/Version.h>
#include "tools/tvhdict/Commands.h"
#include "tools/tvhdict/ToolError.h"
#include "tools/tvhdict/TranslatorCommands.h"

namespace {

using namespace tvhdict;

constexpr int kUsageOrInputError = 2;

std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

int Fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "tvhdict: %s\n", OneLine(message).c_str());
    return kUsageOrInputError;
}

int Run(int argc, char** argv) {
    const std::map<std::string, DictFormat> dictFormats = {{"text", DictFormat::Text}, {"image", DictFormat::Image}};
    const std::map<std::string, ExchangeKind> exchangeKinds = {{"po", ExchangeKind::Po}, {"csv", ExchangeKind::Csv}};
    CLI::App app("Look up, check, sort, edit, convert and exchange the entries of a TVHStringDict dictionary\n"
                 "file (text or image, told by content).\n"
                 "Exit status: 0 done, 1 a problem found or a key missing, 2 a usage or input error.");
    app.name("tvhdict");
    app.require_subcommand(1);
    app.fallthrough();
    app.add_flag_callback(
        "--version",
        [] {
            std::printf("tvhdict %s\n", KORVEX_VERSION);
            throw CLI::Success();
        },
        "Show the version and exit");
    bool raw = false;
    bool utf8 = false;
    app.add_flag("--raw", raw, "Texts as stored (GBK), in and out");
    app.add_flag("--utf8", utf8,
                 "Texts as UTF-8, in and out (default: out on a terminal with a UTF-8 locale, in with a UTF-8 locale)")
        ->excludes("--raw");

    std::string file;
    std::string in;
    std::string out;
    std::optional<DictFormat> to;

    CLI::App* info = app.add_subcommand("info", "Format, entries, pool bytes, key order and duplicate keys");
    info->add_option("FILE", file, "Dictionary file")->required();

    CLI::App* check = app.add_subcommand(
        "check", "List every problem that makes a load fail or a lookup miss, by line (text) or record (image);\n"
                 "exit 1 when there is any");
    check->add_option("FILE", file, "Dictionary file")->required();

    GetOptions get;
    CLI::App* getCommand = app.add_subcommand("get", "Print each key's Chinese text; exit 1 if a key is missing");
    getCommand->add_option("FILE", get.file, "Dictionary file")->required();
    getCommand->add_option("KEY", get.keys, "English keys (blanks around them are ignored)");
    getCommand->add_option("--prefix", get.prefix, "List the entries whose keys start with TEXT (key TAB text)");
    getCommand->add_flag("--remark", get.remark, "Also print each remark, after a TAB");

    AddOptions add;
    CLI::App* addCommand = app.add_subcommand("add", "Add an entry in key order and save the file in its format");
    addCommand->add_option("FILE", add.file, "Dictionary file")->required();
    addCommand->add_option("ENG", add.eng, "English key")->required();
    addCommand->add_option("CHI", add.chi, "Chinese text")->required();
    addCommand->add_option("REMARK", add.remark, "Remark");

    SetOptions set;
    CLI::App* setCommand = app.add_subcommand("set", "Change an entry's texts and save the file in its format");
    setCommand->add_option("FILE", set.file, "Dictionary file")->required();
    setCommand->add_option("KEY", set.key, "English key of the entry")->required();
    setCommand->add_option("--eng", set.eng, "New English key (the entry moves to its place in key order)");
    setCommand->add_option("--chi", set.chi, "New Chinese text");
    setCommand->add_option("--remark", set.remark, "New remark");

    CLI::App* sort = app.add_subcommand(
        "sort", "Write the entries in key order, so that lookups find each; report trimmed keys and dropped\n"
                "duplicates (OUT: .txt text, .img image, else IN's format)");
    sort->add_option("IN", in, "Dictionary file")->required();
    sort->add_option("OUT", out, "Sorted dictionary file (may be IN)")->required();
    sort->add_option("--to", to, "Format of OUT: text or image")->transform(CLI::CheckedTransformer(dictFormats));

    CLI::App* convert = app.add_subcommand("convert", "Text to image or image to text (OUT: .txt text, .img image)");
    convert->add_option("IN", in, "Dictionary file")->required();
    convert->add_option("OUT", out, "New dictionary file")->required();
    convert->add_option("--to", to, "Format of OUT: text or image")->transform(CLI::CheckedTransformer(dictFormats));

    ExportOptions exportOptions;
    CLI::App* exportCommand = app.add_subcommand("export", "Write the entries as a gettext PO or a CSV file (UTF-8)");
    exportCommand->add_option("FILE", exportOptions.file, "Dictionary file")->required();
    exportCommand->add_option("OUT", exportOptions.out, "PO or CSV file to write")->required();
    exportCommand->add_option("--to", exportOptions.to, "po or csv")
        ->required()
        ->transform(CLI::CheckedTransformer(exchangeKinds));
    CLI::Option* bom =
        exportCommand->add_flag("--bom", exportOptions.byteOrderMark, "CSV: begin with a byte order mark (for Excel)");

    ImportOptions import;
    CLI::App* importCommand = app.add_subcommand(
        "import", "Make a dictionary from a .po or .csv file (OUT: .txt text, .img image)");
    importCommand->add_option("IN", import.in, "PO or CSV file")->required();
    importCommand->add_option("OUT", import.out, "New dictionary file")->required();
    importCommand->add_option("--to", import.to, "Format of OUT: text or image")
        ->transform(CLI::CheckedTransformer(dictFormats));
    importCommand->add_flag("--keep-fuzzy", import.keepFuzzy, "PO: take fuzzy entries too");
    importCommand->add_flag("--skip-unencodable", import.skipUnencodable,
                            "Leave out entries GBK cannot hold, and list them, instead of failing");

    MatchOptions match;
    CLI::App* matchCommand = app.add_subcommand(
        "match", "Feed English text from standard input, a piece a line, to MatchNextA and show what each gives");
    matchCommand->add_option("FILE", match.file, "Dictionary file")->required();
    matchCommand->add_flag("--words", match.words, "Cut each line into words, a piece each");
    matchCommand->add_option("--output-size", match.outputSize,
                             "Output buffer bytes (default: room for the longest text)");

    SubcommandRun chosen;
    RegisterMergeCommand(app, chosen);
    RegisterDiffCommand(app, chosen);
    RegisterStatsCommand(app, chosen);

    try {
        app.parse(argc, argv);
        if (exportOptions.to == ExchangeKind::Po && bom->count() > 0) {
            throw CLI::ValidationError("--bom", "only CSV files take a byte order mark");
        }
    } catch (const CLI::Success& done) {
        // --help, SUBCOMMAND --help and --version.
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        return Fail(std::string(error.what()) + " (tvhdict --help shows the usage)");
    }

    try {
        const Context context{DecideTextModes(raw ? ModeOption::Raw : utf8 ? ModeOption::Utf8 : ModeOption::Automatic)};
        if (info->parsed()) return RunInfo(context, file);
        if (check->parsed()) return RunCheck(context, file);
        if (getCommand->parsed()) return RunGet(context, get);
        if (addCommand->parsed()) return RunAdd(context, add);
        if (setCommand->parsed()) return RunSet(context, set);
        if (sort->parsed()) return RunSort(context, in, out, to);
        if (convert->parsed()) return RunConvert(context, in, out, to);
        if (exportCommand->parsed()) return RunExport(context, exportOptions);
        if (importCommand->parsed()) return RunImport(context, import);
        if (matchCommand->parsed()) return RunMatch(context, match);
        if (chosen) return chosen(context);
        return Fail("no subcommand");
    } catch (const InputError& error) {
        return Fail(error.what());
    } catch (const std::bad_alloc&) {
        return Fail("out of memory");
    } catch (const std::exception& error) {
        return Fail(error.what());
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
#define TVHDICT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVHDICT_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef TVHDICT_ADDRESS_SANITIZER
// In sanitizer builds, LeakSanitizer's count of the leaks it was told to
// leave out (libgettextpo's, see PoExchange.cpp) would follow an error's one
// line on standard error.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() {
    return "print_suppressions=0";
}
#endif

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (...) {
        // Setting up the command line can fail only for want of memory.
        std::fputs("tvhdict: out of memory\n", stderr);
        return kUsageOrInputError;
    }
}
