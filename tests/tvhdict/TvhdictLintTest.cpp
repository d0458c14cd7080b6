// tvhdict `lint`, and import's format check, run as a process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::FileExists;
using testsupport::TempDir;
using testsupport::WriteBytes;

// GBK: 已保存, 有 %d 个, 剑, 刀
const std::string kSavedGbk = "\xd2\xd1\xb1\xa3\xb4\xe6";
// The text holds %s where the key "%d items" has %d; this mismatch alone makes record 0 of kFaulty
// a format finding.
const std::string kCountGbk = "\xd3\xd0 %s \xb8\xf6";
// One character but two bytes in GBK. Limits in remarks count bytes, so max-bytes=1 is exceeded by
// a single character.
const std::string kSwordGbk = "\xbd\xa3";
const std::string kKnifeGbk = "\xb5\xb6";

// Holds one finding each for the format, punctuation and length checks, plus a clean and an
// accepted entry that must stay silent. The tests name records 0, 2 and 4 and a total of 5
// entries, so a new record belongs at the end, and the totals change with it.
const std::vector<Record> kFaulty = {
    {"%d items", kCountGbk, ""},                       // record 0: %d became %s
    {"Cancel", kCancelGbk, ""},                        // record 1: clean
    {"Saved.", kSavedGbk, ""},                         // record 2: end punctuation lost
    {"Saved!", kSaveGbk, "lint-ok: punctuation"},      // record 3: accepted
    {"Sword", kSwordGbk, "max-bytes=1"},               // record 4: over its own limit
};

// Findings are placed at the key's line, as `check` places them: two lines
// below the record's number.
unsigned KeyLine(const std::vector<Record>& records, size_t index) { return RecordLine(records, index) + 2; }

const char kPoHeader[] = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// Each test gets a new object and so its own dir_; File turns a plain name into a path there.
class TvhdictLint : public ::testing::Test {
protected:
    TempDir dir_;
    std::string File(const std::string& name) const { return dir_.File(name); }
};

TEST_F(TvhdictLint, FindingsByLineThenCountsAndExitOne) {
    const std::string file = File("faulty.txt");
    WriteBytes(file, TextFile(kFaulty));
    const ToolRun run = RunTool({"--utf8", "lint", file});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "");
    // With --utf8 the tool shows file names in UTF-8 too, so the expected path is converted the
    // same way before it is compared.
    const std::string shown = NameInUtf8(file);
    const std::string at0 = shown + ":" + std::to_string(KeyLine(kFaulty, 0)) + ": record 0: ";
    const std::string at2 = shown + ":" + std::to_string(KeyLine(kFaulty, 2)) + ": record 2: ";
    const std::string at4 = shown + ":" + std::to_string(KeyLine(kFaulty, 4)) + ": record 4: ";
    // Findings come in line order, but the counts in the last line follow an order of their own:
    // length stands before punctuation although record 4 comes after record 2. Record 3 loses its
    // full stop's counterpart as record 2 does, yet its lint-ok remark keeps it out of both.
    EXPECT_EQ(run.out, at0 + "format: argument 1 is int in the key ('%d') but string in the text ('%s')\n" + at2 +
                           "punctuation: the key ends with a full stop, the text with no punctuation\n" + at4 +
                           "length: the text is 2 GBK bytes, over the limit of 1 in its remark\n"
                           "lint: 3 findings in 5 entries: format 1, length 1, punctuation 1\n");

    // The same findings in an image, by record.
    const std::string image = File("faulty.img");
    // The image is made from the same file, so record 0 must give the same message, now without a
    // line number.
    ASSERT_EQ(RunTool({"convert", file, image}).exitCode, 0);
    const ToolRun fromImage = RunTool({"lint", image, "--check", "format"});
    EXPECT_EQ(fromImage.exitCode, 1);
    EXPECT_EQ(fromImage.out, image + ": record 0: format: argument 1 is int in the key ('%d') but string in the text ('%s')\n"
                                     "lint: 1 finding in 5 entries: format 1\n");
}

TEST_F(TvhdictLint, CleanFileExitsZero) {
    const std::string file = File("clean.txt");
    WriteBytes(file, TextFile({{"Cancel", kCancelGbk, ""}, {"Open", kOpenGbk, ""}}));
    const ToolRun run = RunTool({"lint", file});
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "lint: no findings in 2 entries\n");
    const ToolRun json = RunTool({"lint", "--json", file});
    EXPECT_EQ(json.exitCode, 0);
    // Even with nothing to report, --json prints a complete, empty array, so a program reading it
    // needs no special case. The summary line is left out.
    EXPECT_EQ(json.out, "[]\n");
}

TEST_F(TvhdictLint, ChoosingChecks) {
    const std::string file = File("faulty.txt");
    WriteBytes(file, TextFile(kFaulty));
    // Cuts the output down to its summary line, searching from the end so that the findings before
    // it do not matter. If the tool printed no summary, rfind gives npos and substr throws, which
    // fails the test.
    const auto checksIn = [](const ToolRun& run) { return run.out.substr(run.out.rfind("lint: ")); };
    // Repeating --check adds to the choice instead of replacing it, and the comma form below does
    // the same within one option.
    EXPECT_EQ(checksIn(RunTool({"lint", file, "--check", "format", "--check", "length"})),
              "lint: 2 findings in 5 entries: format 1, length 1\n");
    EXPECT_EQ(checksIn(RunTool({"lint", file, "--check", "format,punctuation"})),
              "lint: 2 findings in 5 entries: format 1, punctuation 1\n");
    // --ignore starts from the full set: of the three findings in kFaulty, dropping format and
    // length leaves punctuation.
    EXPECT_EQ(checksIn(RunTool({"lint", "--ignore", "format,length", file})),
              "lint: 1 finding in 5 entries: punctuation 1\n");
    // Each entry of kFaulty has a text, so this check finds nothing. The exit code follows the
    // checks chosen, not the faults the file has.
    const ToolRun none = RunTool({"lint", file, "--check", "untranslated"});
    EXPECT_EQ(none.exitCode, 0);
    // Input errors: a check that does not exist, a file that does not load.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"lint", file, "--check", "spelling"}, {"lint", File("missing.txt")},
          {"lint", file, "--placeholder", "("}, {"lint", file, "--glossary", File("missing.csv")}}) {
        // "(" is an unclosed group and so no valid pattern. Like the missing glossary it ends with
        // 2, which keeps "could not check" apart from 1, "checked and found something".
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.back();
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_NE(RunTool({"lint", file, "--check", "spelling"}).err.find("the checks are format, placeholders"),
              std::string::npos);
}

TEST_F(TvhdictLint, JsonListsObjects) {
    const std::string file = File("faulty.txt");
    WriteBytes(file, TextFile(kFaulty));
    const ToolRun run = RunTool({"lint", "--json", "--check", "format,punctuation", file});
    EXPECT_EQ(run.exitCode, 1);
    // JSON is UTF-8, a Windows path's backslashes escaped.
    std::string escaped;
    // Doubles backslashes and nothing else, which is enough for the paths used here; a path with
    // quotes or control characters would need more.
    for (const char c : NameInUtf8(file)) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string name = "\"file\":\"" + escaped + "\"";
    // Pins down the order of the fields, the comma between objects and the lack of a summary line.
    // Records 0 and 2 appear; record 4 is missing because the length check was not chosen.
    EXPECT_EQ(run.out, "[\n{" + name + ",\"line\":" + std::to_string(KeyLine(kFaulty, 0)) +
                           ",\"record\":0,\"key\":\"%d items\",\"check\":\"format\",\"message\":\"argument 1 is int in "
                           "the key ('%d') but string in the text ('%s')\"},\n{" +
                           name + ",\"line\":" + std::to_string(KeyLine(kFaulty, 2)) +
                           ",\"record\":2,\"key\":\"Saved.\",\"check\":\"punctuation\",\"message\":\"the key ends with "
                           "a full stop, the text with no punctuation\"}\n]\n");
}

TEST_F(TvhdictLint, PoFilesAndConsistencyAcrossFiles) {
    const std::string po = File("review.po");
    WriteBytes(po, std::string(kPoHeader) +
                       "#. lint-ok: untranslated\n"
                       "msgid \"Later\"\nmsgstr \"\"\n\n"                // line 6: accepted
                       "msgid \"Sword\"\nmsgstr \"刀\"\n\n"              // line 9
                       "msgid \"Snow\"\nmsgstr \"雪☃\"\n\n"              // line 12: ☃ is not GBK
                       "msgid \"Empty\"\nmsgstr \"\"\n\n"                // line 15: untranslated
                       "#, fuzzy\nmsgid \"Draft\"\nmsgstr \"草稿 %s\"\n");  // fuzzy: not read
    const std::string dict = File("game.txt");
    // The key is 'sword' here and 'Sword' in the PO file. The consistency check must treat them as
    // one key despite the capital, or it would have nothing to compare.
    const std::vector<Record> records = {{"sword", kSwordGbk, ""}};
    WriteBytes(dict, TextFile(records));
    const ToolRun run = RunTool({"--utf8", "lint", dict, po});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    const std::string dictShown = NameInUtf8(dict);
    const std::string poShown = NameInUtf8(po);
    const std::string at = dictShown + ":" + std::to_string(KeyLine(records, 0)) + ": record 0: ";
    // The consistency finding is reported once, at the first of the two places, and names both.
    // The five entries are one from the dictionary and four from the PO file: the accepted 'Later'
    // is counted, the fuzzy 'Draft' is not. In a PO file the line given is that of the msgid.
    EXPECT_EQ(run.out, at + "consistency: key 'sword' has 2 texts: '剑' at " + dictShown + ":" +
                           std::to_string(KeyLine(records, 0)) + "; '刀' at " + poShown + ":9\n" +
                           poShown + ":12: record 2: characters: the text holds characters GBK lacks: ☃\n" +
                           poShown + ":15: record 3: untranslated: no translation\n"
                           "lint: 3 findings in 5 entries: untranslated 1, consistency 1, characters 1\n");
}

TEST_F(TvhdictLint, GlossaryAndPlaceholderOptions) {
    const std::string file = File("terms.txt");
    // The first key has 'Sword' with a capital and the glossary has it in lower case, so the term
    // must match whatever its case. The second text lacks the $GOLD$ of its key.
    WriteBytes(file, TextFile({{"A sharp Sword", kKnifeGbk, ""}, {"Gold: $GOLD$", kSavedGbk, ""}}));
    const std::string glossary = File("glossary.csv");
    // The glossary is UTF-8 while the dictionary is GBK, so a term can be compared only after
    // conversion. The quoted "health potion" occurs in no key and must give no finding.
    WriteBytes(glossary, "english,chinese\r\nsword,\xe5\x89\x91\r\n\"health potion\",\xe7\x94\x9f\xe5\x91\xbd\xe8\x8d\xaf\xe6\xb0\xb4\r\n");
    // The raw string passes the pattern to the tool as written, with its backslashes. It matches a
    // word between two dollar signs, such as $GOLD$.
    const ToolRun run = RunTool({"--utf8", "lint", file, "--check", "glossary,placeholders", "--glossary", glossary,
                                 "--placeholder", R"(\$\w+\$)"});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("record 0: glossary: the key has 'sword', the text lacks the glossary's '剑'\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("record 1: placeholders: the key's '$GOLD$' is missing from the text\n"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("lint: 2 findings in 2 entries: placeholders 1, glossary 1\n"), std::string::npos);
    // Leaves a glossary with a single column and so no translation. Lint stops with 2 instead of
    // passing over the row and reporting a clean file.
    WriteBytes(glossary, "sword\n");
    EXPECT_EQ(RunTool({"lint", file, "--glossary", glossary}).exitCode, 2);
}

// Whether every byte sequence is UTF-8 (no character cut, no stray byte).
bool IsUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The top bits of the first byte give the length: 110 for two bytes, 1110 for three, 11110
        // for four. For example 0xE5 shifted right by 4 is 14, so three bytes follow the pattern.
        // A continuation byte in first place matches none of them and gives 0.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // The length 0 has to be refused here, or the loop would never move on. The second half
        // catches a character cut off at the end of the string and keeps the reads below in range.
        if (length == 0 || i + length > s.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            // Each byte after the first must have 10 as its top two bits, which the mask 0xC0
            // picks out.
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

TEST_F(TvhdictLint, JsonNamesTheEntryExactlyAndStaysUtf8) {
    const std::string po = File("game.po");
    WriteBytes(po, std::string(kPoHeader) +
                       "msgid \"%d%% done\"\nmsgstr \"完成%d%的任务\"\n\n"            // line 5: a cut quote once
                       "msgctxt \"menu\"\nmsgid \"Line\\none\"\nmsgstr \"第一行\"\n\n"  // line 9
                       "msgid \"Snow ☃\"\nmsgstr \"雪\"\n");                          // line 12
    // Run without --utf8 on purpose: JSON has to be UTF-8 whatever encoding ordinary output would
    // take.
    const ToolRun run = RunTool({"lint", "--json", "--check", "format,breaks,characters", po});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(IsUtf8(run.out)) << run.out;
    // In the translation a lone '%' stands right before a three-byte character. Quoting '%' with
    // just the next byte would break the UTF-8, so the message describes the place in words.
    EXPECT_NE(run.out.find("\"line\":5,\"record\":0,\"key\":\"%d%% done\",\"check\":\"format\",\"message\":\"the text is "
                           "not a valid format as the key is: '%' before a non-ASCII character is not a conversion\"}"),
              std::string::npos) << run.out;
    // The msgid as written: "\n", not the dictionary's CR LF; msgctxt apart.
    EXPECT_NE(run.out.find("\"line\":9,\"record\":1,\"key\":\"Line\\none\",\"msgctxt\":\"menu\",\"check\":\"breaks\""),
              std::string::npos) << run.out;
    // A character GBK lacks is kept in the key, and the finding says whose it is.
    EXPECT_NE(run.out.find("\"key\":\"Snow ☃\",\"check\":\"characters\",\"message\":\"the key (not the text) holds "
                           "characters GBK lacks: ☃\""),
              std::string::npos) << run.out;
    // The plain report is written separately from the JSON, so the same faulty entry goes through
    // it as well.
    const ToolRun text = RunTool({"--utf8", "lint", "--check", "format", po});
    EXPECT_TRUE(IsUtf8(text.out)) << text.out;
}

TEST_F(TvhdictLint, TranslatorCommentsAcceptFindingsAndSurviveMsgmerge) {
    const std::string po = File("game.po");
    WriteBytes(po, std::string(kPoHeader) +
                       "# lint-ok: punctuation\n#. from the template\nmsgid \"Saved.\"\nmsgstr \"已保存\"\n\n"
                       "#. lint-ok: punctuation\nmsgid \"Done.\"\nmsgstr \"完成\"\n\n"
                       "msgid \"Open.\"\nmsgstr \"打开\"\n");
    const ToolRun run = RunTool({"--utf8", "lint", "--check", "punctuation", po});
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, NameInUtf8(po) + ":14: record 2: punctuation: the key ends with a full stop, the text with no "
                                        "punctuation\nlint: 1 finding in 3 entries: punctuation 1\n");
#ifndef _WIN32  // gettext's programs are the build machine's
    // msgmerge keeps the translator's line and replaces the template's.
    const std::string pot = File("game.pot");
    // The template lists only 'Saved.' and has no lint-ok mark, so the mark can reach the merged
    // file only from the translator's comment in game.po.
    WriteBytes(pot, std::string(kPoHeader) + "#. new note\nmsgid \"Saved.\"\nmsgstr \"\"\n");
    const std::string merged = File("merged.po");
    // Needs msgmerge on the PATH and stops the test if it fails. The single quotes keep the shell
    // from splitting the paths.
    ASSERT_EQ(std::system(("msgmerge -q -o '" + merged + "' '" + po + "' '" + pot + "'").c_str()), 0);
    // 'Open.' is not in the template, so msgmerge turns it into an obsolete entry, and lint must
    // not read it. If it did, its missing full stop would make the exit code 1.
    EXPECT_EQ(RunTool({"lint", "--check", "punctuation", merged}).exitCode, 0);
#endif
}

TEST_F(TvhdictLint, RefusesWhatCannotBeCheckedAndSaysWhy) {
    const std::string po = File("game.po");
    WriteBytes(po, std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"打开\"\n");
    struct Refused {
        std::vector<std::string> arguments;
        // A part of the message, not the whole of it, so the list of checks or sets at its end can
        // grow.
        const char* says;
    };
    const std::string mo = File("game.mo");
    // The length is passed because the bytes include zeros: built from a plain C string, the
    // content would end at the first of them.
    WriteBytes(mo, std::string("\xde\x12\x04\x95\0\0\0\0\x01\0\0\0", 12));
    const std::string moAsPo = File("compiled.po");
    // The same four leading bytes in reverse order, under a .po name. It must be known as compiled
    // from its content, in either byte order.
    WriteBytes(moAsPo, std::string("\x95\x04\x12\xde\0\0\0\0", 8));
    for (const Refused& c : std::vector<Refused>{
             {{"lint", po, "--check", "formats"}, "no check is named 'formats'; did you mean 'format'?"},
             {{"lint", po, "--ignore", "spelling"}, "no check is named 'spelling'; the checks are format, placeholders"},
             {{"lint", po, "--placeholder", ""}, "--placeholder an empty pattern would match everywhere"},
             {{"lint", po, "--placeholders", "dollars"}, "no placeholder set is named 'dollars'; the sets are games"},
             {{"lint", mo}, "a compiled .mo catalogue, not a PO file or dictionary"},
             {{"lint", moAsPo}, "a compiled .mo catalogue"},
         }) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.arguments.back();
        EXPECT_TRUE(IsOneLine(run.err)) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // A PO with nothing to check says so.
    const std::string empty = File("empty.po");
    WriteBytes(empty, std::string(kPoHeader) + "#, fuzzy\nmsgid \"Draft\"\nmsgstr \"草稿\"\n");
    // The only entry is fuzzy and so not read. The exit code is 0 as for a clean file, and the
    // note on standard error tells the two apart.
    const ToolRun none = RunTool({"lint", empty});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_NE(none.err.find("no entries to check"), std::string::npos) << none.err;
}

// The folder first has no config file, then gets a valid one, then one with a misspelt setting, so
// the order of the steps matters. A --placeholders option replaces the sets named in the file but
// not its own pattern: with "none", '@GOLD@' still gives 1 finding.
TEST_F(TvhdictLint, PlaceholderSetsAndTheProjectsConfigFile) {
    const std::string folder = File("game");
    const std::string po = folder + "/po/zh_CN.po";
    // Makes both levels, the project folder and its po folder. The catalogue lies one level below
    // the config file, so lint has to look in the parent folder to find it.
    std::filesystem::create_directories(testsupport::NativePath(folder + "/po"));
    WriteBytes(po, std::string(kPoHeader) +
                       "msgid \"Heat $heat_damage\"\nmsgstr \"热 $temp_damage\"\n\n"  // line 5
                       "msgid \"Gold: @GOLD@\"\nmsgstr \"金币：\"\n\n"               // line 8
                       "msgid \"<i>Note</i>\"\nmsgstr \"<em>注意</em>\"\n");         // line 11
    // Returns the summary line for the catalogue with extra options added. Exit codes 0 and 1 are
    // both accepted, as the number of findings is what the callers compare; 2 would mean that
    // nothing was checked.
    const auto findings = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments = {"--utf8", "lint", "--check", "placeholders", po};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_NE(run.exitCode, 2) << run.err;
        return run.out.substr(run.out.find("lint: "));
    };
    // By default: the renamed $ variable (2), and <i> and </i> lost, <em>
    // and </em> added (4); '@GOLD@' is nothing lint knows.
    EXPECT_EQ(findings({}), "lint: 6 findings in 3 entries: placeholders 6\n");
    // Without the dollar set the renamed variable goes unseen, which takes 2 from the 6 findings
    // and leaves the 4 tags.
    EXPECT_EQ(findings({"--placeholders", "braces,tags"}), "lint: 4 findings in 3 entries: placeholders 4\n");
    // The project's file, found from the catalogue's folder upwards.
    WriteBytes(folder + "/.tvhdict-lint", "# the game's own marks\nplaceholders = dollar, tags\nplaceholder = @\\w+@\n"
                                          "equivalent-tags = i:em\n");
    // The $ variable (2) and '@GOLD@' (1); <em> stands for <i>.
    EXPECT_EQ(findings({}), "lint: 3 findings in 3 entries: placeholders 3\n");
    const ToolRun run = RunTool({"--utf8", "lint", "--check", "placeholders", po});
    EXPECT_NE(run.out.find(":8: record 1: placeholders: the key's '@GOLD@' is missing from the text"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find(":11:"), std::string::npos) << run.out;
    // The command line's sets win over the file's.
    EXPECT_EQ(findings({"--placeholders", "none"}), "lint: 1 finding in 3 entries: placeholders 1\n");
    // A misspelt setting stops the run, with the file and line in the message. If it were passed
    // over, the project would be checked with the wrong sets unnoticed.
    WriteBytes(folder + "/.tvhdict-lint", "placeholderz = tags\n");
    const ToolRun bad = RunTool({"lint", po});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find(".tvhdict-lint:1: unknown setting 'placeholderz'"), std::string::npos) << bad.err;
}

// Findings on real catalogues, judged by hand (tests/data/lint): nine in
// ten must be faults, and every fault judged so must still be found.
TEST_F(TvhdictLint, RealGameCataloguesKeepPrecisionAndRecall) {
    std::string sample;
    try {
        sample = testsupport::ReadBytes(TVHDICT_LINT_SAMPLE);
    } catch (const std::exception& error) {
#ifdef _WIN32
        // Both this and FAIL leave the test at once, so the code below runs only with a sample
        // that was read.
        GTEST_SKIP() << "the source tree is not reachable: " << error.what();
#else
        FAIL() << error.what();
#endif
    }
    const std::string po = File("games-zh_CN.po");
    WriteBytes(po, sample);
    // Each entry's verdict, by the line of its msgid.
    std::map<unsigned, bool> isFault;
    int pending = -1;  // the next msgid's verdict: 1 fault, 0 noise, -1 none
    unsigned line = 0;
    // `line` counts from 0 and goes up once for each line read. A last line without a line end is
    // still read: end becomes the size, and at = end + 1 then stops the loop.
    for (size_t at = 0; at < sample.size(); ++line) {
        size_t end = sample.find('\n', at);
        if (end == std::string::npos) end = sample.size();
        const std::string text = sample.substr(at, end - at);
        at = end + 1;
        // Whatever follows "# verdict: " other than "fault" counts as noise.
        if (text.rfind("# verdict: ", 0) == 0) pending = text.rfind("# verdict: fault", 0) == 0 ? 1 : 0;
        // The blank after msgid keeps msgid_plural lines out. Resetting `pending` ties a verdict
        // to the next msgid alone, so an entry without one, such as the header, gets no place in
        // the map.
        if (text.rfind("msgid ", 0) == 0 && pending >= 0) {
            isFault[line + 1] = pending == 1;
            pending = -1;
        }
    }
    // If the verdict comments were no longer recognised, the map would be empty and the last loop
    // would pass without checking anything.
    ASSERT_GT(isFault.size(), 50u);

    const ToolRun run = RunTool({"lint", "--json", po});
    ASSERT_EQ(run.exitCode, 1) << run.err;
    size_t findings = 0;
    size_t onFaults = 0;
    std::set<unsigned> found;
    // Relies on the JSON having one object on each line. The first group is the line number, the
    // second the message; the lines with only a bracket do not match and are passed over.
    const std::regex finding(R"re(^\{"file":.*,"line":(\d+),.*"message":"(.*)"\}$)re");
    const std::regex place(R"(\.po:(\d+))");
    std::istringstream lines(run.out);
    for (std::string text; std::getline(lines, text);) {
        // Objects are separated by a comma at the end of the line, which has to go because the
        // pattern expects the closing brace last.
        if (!text.empty() && text.back() == ',') text.pop_back();
        std::smatch match;
        if (!std::regex_match(text, match, finding)) continue;
        const auto at = static_cast<unsigned>(std::stoul(match[1]));
        // Has to come before isFault[at], as operator[] would add a missing line to the map as "no
        // fault" and hide that a verdict is lacking.
        ASSERT_EQ(isFault.count(at), 1u) << "a finding at line " << at << ", an entry without a verdict";
        ++findings;
        onFaults += isFault[at] ? 1 : 0;
        found.insert(at);
        // A consistency finding names the other entries of its fault.
        const std::string message = match[2];
        for (auto named = std::sregex_iterator(message.begin(), message.end(), place); named != std::sregex_iterator(); ++named) {
            // These lines count as found but not as findings of their own, so they help recall and
            // leave the precision ratio alone.
            found.insert(static_cast<unsigned>(std::stoul((*named)[1])));
        }
    }
    ASSERT_GT(findings, 0u);
    // For example 45 faults in 50 findings give 0.9 and pass, 44 give 0.88 and fail. The casts are
    // needed, since whole-number division would give 0 for both.
    EXPECT_GE(static_cast<double>(onFaults) / static_cast<double>(findings), 0.9)
        << onFaults << " of " << findings << " findings are faults";
    for (const auto& [at, fault] : isFault) {
        if (fault) {
            // EXPECT lets the loop go on, so one run lists all the lost faults.
            EXPECT_EQ(found.count(at), 1u) << "the fault at line " << at << " is no longer found";
        }
    }
}

TEST_F(TvhdictLint, ImportLeavesOutCFormatEntriesWhoseFormatsDisagree) {
    const std::string po = File("in.po");
    // Only the first entry disagrees in its types. The second swaps its arguments with %2$d and
    // %1$s, which still fit the key's string and int. The third has lost its %d but lacks the
    // c-format flag, so it is not held to the check.
    WriteBytes(po, std::string(kPoHeader) +
                       "#, c-format\nmsgid \"%d items\"\nmsgstr \"%s 个\"\n\n"        // line 6: left out
                       "#, c-format\nmsgid \"%s has %d\"\nmsgstr \"%2$d 属于 %1$s\"\n\n"  // reordered: fine
                       "msgid \"%d left\"\nmsgstr \"剩余\"\n\n"                        // not flagged: imported
                       "msgid \"Open\"\nmsgstr \"打开\"\n");
    const std::string out = File("out.txt");
    const ToolRun run = RunTool({"import", po, out});
    // Leaving out an entry is reported but is no failure, so the exit code stays 0.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, po + ":6: c-format entry '%d items': left out: argument 1 is int in the key ('%d') but string in "
                            "the text ('%s')\n" + out + ": 3 entries imported from " + po + "\n");
    std::vector<std::string> keys;
    for (const Record& record : EntriesOfFile(out)) keys.push_back(record.eng);
    // The keys come out in ascending order, not in the order of the PO file: "%d left" stands
    // before "%s has %d" because d sorts before s.
    EXPECT_EQ(keys, (std::vector<std::string>{"%d left", "%s has %d", "Open"}));

    // Writes to the same out.txt again. The mismatch is still reported, now as "kept", and the
    // count goes from 3 to 4.
    const ToolRun kept = RunTool({"import", "--keep-bad-formats", po, out});
    EXPECT_EQ(kept.exitCode, 0) << kept.err;
    EXPECT_EQ(kept.out, po + ":6: c-format entry '%d items': kept: argument 1 is int in the key ('%d') but string in "
                             "the text ('%s')\n" + out + ": 4 entries imported from " + po + "\n");
    EXPECT_TRUE(FileExists(out));
}

}  // namespace
}  // namespace korvex::tvhdictest
