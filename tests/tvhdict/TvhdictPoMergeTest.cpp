// tvhdict `merge` with a translator's PO file as OLD, end to end: gettext's
// own msgmerge tests, read from its unpacked source, run through `merge`;
// each fault a PO once met on its way through the dictionary; --update and
// --compendium; real catalogues against msgmerge --previous.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::FileExists;
using testsupport::ReadBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;

#ifndef _WIN32
// The folder must hold gettext's unpacked test scripts. When it does not exist, the test that
// walks it is skipped rather than failed. It is left out on Windows together with everything that
// runs the gettext tools through a shell.
const char* const kGettextTests = "/usr/src/korvex/gettext/gettext-tools/tests";

// Runs the command through the shell with its output thrown away, so the exit status alone
// decides: a program that is not installed counts as a failure, like one that refuses its input.
// Callers put paths in single quotes, so a path must not contain one itself.
bool Succeeds(const std::string& command) {
    const std::string quiet = command + " > /dev/null 2>&1";
    return std::system(quiet.c_str()) == 0;
}

// A PO file as msgcat --no-wrap writes it in UTF-8, less what differs by
// the day or the tool: PO-Revision-Date and X-Generator. `dropPrevious`
// leaves out "#|" lines, for msgmerge runs made without --previous.
std::string Canonical(const std::string& path, bool dropPrevious = false) {
    const std::string canonical = path + ".canonical";
    // An empty file is its own canonical form and never reaches msgcat, so two empty files compare
    // equal.
    if (ReadBytes(path).empty()) return "";
    // The failure comes back as text instead of contents. Because it names the path, two different
    // files that msgcat both refuses still compare unequal, and the message shows up in the test's
    // output.
    if (!Succeeds("msgcat --no-wrap -t UTF-8 '" + path + "' -o '" + canonical + "'")) return "msgcat failed on " + path;
    std::istringstream lines(ReadBytes(canonical));
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        // Header fields are lines inside the header's msgstr, hence the opening quote in each
        // prefix. rfind with position 0 tests the start of the line only, so the same words
        // further along a line do not drop it.
        if (line.rfind("\"PO-Revision-Date: ", 0) == 0 || line.rfind("\"X-Generator: ", 0) == 0) continue;
        // Obsolete entries carry their previous msgid behind "#~| " instead of "#| ", so both
        // prefixes have to go.
        if (dropPrevious && (line.rfind("#| ", 0) == 0 || line.rfind("#~| ", 0) == 0)) continue;
        kept += line + "\n";
    }
    return kept;
}

// ---- gettext's msgmerge tests ----

// A script's steps, as far as they touch files: here-documents written,
// msgmerge runs, copies, and comparisons.
struct Step {
    // The kind decides which of the other members mean something; StepsOf leaves the rest empty.
    // Steps are built by position, so a change in the order of the members has to be followed in
    // each push_back there.
    enum Kind { Write, Merge, Copy, Move, Concatenate, Check, Compare } kind;
    std::string file;                // Write: the name; Copy, Move, Concatenate: the target; Check: the file
    std::string text;                // Write: the contents; Copy, Move, Concatenate: the source
    std::vector<std::string> words;  // Merge: msgmerge's arguments; Compare: the two files
};

// Splits at blanks and takes one matching pair of quotes off a word, so '\r' becomes \r. Nothing
// is expanded, which is why StepsOf looks for "${MSGMERGE}" literally. Quotes do not hold words
// together either: "a b" in quotes gives two words, each keeping its one quote.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // A lone quote character is its own front and back; the length test keeps it as a word
        // instead of stripping it down to nothing.
        if (word.size() >= 2 && (word.front() == '"' || word.front() == '\'') && word.back() == word.front()) {
            word = word.substr(1, word.size() - 2);
        }
        words.push_back(word);
    }
    return words;
}

// Steps of the script, or why it cannot be followed (a command we do not
// read).
std::vector<Step> StepsOf(const std::string& script, std::string& unread) {
    std::vector<Step> steps;
    std::istringstream in(script);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        while (!line.empty() && line.back() == '\\' && i + 1 < lines.size()) {
            // Joins continued lines, so a command spread over several lines is matched as one.
            // Advancing i here keeps the joined lines from being read again as commands. A
            // backslash at the end of the script's last line has nothing to join and stays.
            line.pop_back();
            line += lines[++i];
        }
        std::vector<std::string> words = Words(line);
        // Environment settings before a command (LC_MESSAGES=C LC_ALL= ...).
        while (words.size() > 1 && words[0].find('=') != std::string::npos && words[0].find('$') == std::string::npos &&
               words[1] != "tr") {
            // Assignments go one at a time from the front, so "LC_MESSAGES=C LC_ALL= ${MSGMERGE}
            // ..." starts with ${MSGMERGE} after two rounds. A word with a "$" is not taken for an
            // assignment, and "LC_ALL=C tr" is left whole because the rule for tr below expects
            // LC_ALL=C as its first word.
            words.erase(words.begin());
        }
        // Shell bookkeeping, and msgcmp's checks of the inputs.
        static const std::set<std::string> kSkipped = {":", ".", "exit", "Exit", "result=$?", "test", "rm", "${MSGCMP}"};
        // Skipped commands leave no step behind. Since rm is among them, a file the script deletes
        // stays in Follow's folder.
        if (words.empty() || words[0][0] == '#' || kSkipped.count(words[0]) != 0) continue;
        // Only the form "${MSGFMT} --check -o OUT FILE" is read, where FILE is the fifth word,
        // words[4]. The output name is dropped, as Follow sends msgfmt's output to /dev/null. Any
        // other use of msgfmt falls through to the end of the loop and makes the script unread.
        if (words[0] == "${MSGFMT}" && words.size() >= 5 && words[1] == "--check" && words[2] == "-o") {
            steps.push_back(Step{Step::Check, words[4], "", {}});
            continue;
        }
        // Reads "${MSGCAT} IN > OUT": words[1] is the source and words[3] the target, so there is
        // one input file only.
        if (words[0] == "${MSGCAT}" && words.size() >= 4 && words[2] == ">") {
            steps.push_back(Step{Step::Concatenate, words[3], words[1], {}});
            continue;
        }
        if (words[0] == "mv" && words.size() >= 3) {
            steps.push_back(Step{Step::Move, words[2], words[1], {}});
            continue;
        }
        // In "cat <<\EOF > name" the last word is the file to write. The marker itself is not
        // looked at: the text always ends at a line that is exactly EOF.
        if (words[0] == "cat" && words.size() >= 4 && words[1].rfind("<<", 0) == 0) {
            const std::string name = words.back();
            std::string text;
            // The text is taken from the raw lines, not through the joining above, so a backslash
            // at the end of a line of PO text survives. The loop stops on the EOF line, and the
            // outer loop's own step then moves past it.
            for (++i; i < lines.size() && lines[i] != "EOF"; ++i) text += lines[i] + "\n";
            steps.push_back(Step{Step::Write, name, text, {}});
            continue;
        }
        if (words[0] == "${MSGMERGE}") {
            std::vector<std::string> arguments(words.begin() + 1, words.end());
            // Cuts off the shell's error branch, such as "|| Exit 1", which would otherwise be
            // read as file names. Without a "||" find returns the end, and the erase removes
            // nothing.
            const auto end = std::find(arguments.begin(), arguments.end(), "||");
            arguments.erase(end, arguments.end());
            steps.push_back(Step{Step::Merge, "", "", arguments});
            continue;
        }
        // Matches "LC_ALL=C tr -d '\r' < IN > OUT", counted in words: LC_ALL=C is 0, tr 1, -d 2,
        // \r 3, "<" 4, IN 5, ">" 6 and OUT 7. The step is recorded as a Copy, and Follow drops the
        // carriage returns when it carries it out.
        if (words[0] == "LC_ALL=C" && words.size() >= 8 && words[1] == "tr" && words[4] == "<" && words[6] == ">") {
            steps.push_back(Step{Step::Copy, words[7], words[5], {}});
            continue;
        }
        if (words[0] == "cp" && words.size() == 3) {
            steps.push_back(Step{Step::Copy, words[2], words[1], {}});
            continue;
        }
        // The order matters: Follow reports the first file as msgmerge's expected output and the
        // second as merge's. Words after the two names are ignored.
        if (words[0] == "${DIFF}" && words.size() >= 3) {
            steps.push_back(Step{Step::Compare, "", "", {words[1], words[2]}});
            continue;
        }
        // One unknown command gives up the whole script, since leaving out a single step could
        // make a later comparison meaningless. The caller must look at `unread`, because the empty
        // list alone does not tell this case from a script without steps.
        unread = line;
        return {};
    }
    return steps;
}

// What becomes of a script: followed and compared, or not applicable, and why.
struct Script {
    const char* name;
    const char* notApplicable;  // null when it is run
};

// Every msgmerge test of gettext 0.21; a newer gettext's further tests are
// run as long as they use nothing listed below.
const Script kScripts[] = {
    {"msgmerge-1", nullptr},
    {"msgmerge-2", "its output is checked by msgfmt in a pipe, not against a file"},
    {"msgmerge-3", nullptr},
    {"msgmerge-4", nullptr},
    {"msgmerge-5", "checks msgmerge's error message for a duplicate msgid, which our parser words its own way"},
    {"msgmerge-6", nullptr},
    {"msgmerge-7", nullptr},
    {"msgmerge-8", "--multi-domain, which merge does not have"},
    {"msgmerge-9", "its output is checked by msgfmt in a pipe, not against a file"},
    {"msgmerge-10", nullptr},
    {"msgmerge-11", nullptr},
    {"msgmerge-12", nullptr},
    {"msgmerge-13", nullptr},
    {"msgmerge-14", nullptr},
    {"msgmerge-15", nullptr},
    {"msgmerge-16", nullptr},
    {"msgmerge-17", nullptr},
    {"msgmerge-18", nullptr},
    {"msgmerge-19", nullptr},
    {"msgmerge-20", nullptr},
    {"msgmerge-21", nullptr},
    {"msgmerge-22", nullptr},
    {"msgmerge-23", nullptr},
    {"msgmerge-24", nullptr},
    {"msgmerge-25", "--add-location=file, which merge does not have"},
    {"msgmerge-26", "--for-msgfmt, which merge does not have"},
    {"msgmerge-27", nullptr},
    {"msgmerge-28", nullptr},
    {"msgmerge-29", "--sort-by-file, which merge does not have"},
    {"msgmerge-compendium-1", nullptr},
    {"msgmerge-compendium-2", nullptr},
    {"msgmerge-compendium-3", nullptr},
    {"msgmerge-compendium-4", nullptr},
    {"msgmerge-compendium-5", "reads the catalogues shipped beside the scripts ($abs_srcdir), not here-documents"},
    {"msgmerge-compendium-6", "writes EUC-KR and compares it byte for byte; merge writes UTF-8 alone"},
    {"msgmerge-properties-1", "Java .properties files, which merge does not read"},
    {"msgmerge-properties-2", "Java .properties files, which merge does not read"},
    {"msgmerge-update-1", nullptr},
    {"msgmerge-update-2", nullptr},
    {"msgmerge-update-3", nullptr},
    {"msgmerge-update-4", "--sort-output, which merge does not have"},
};

// Where merge's output may differ from msgmerge's, by script, and why. The
// comparison is through msgcat --no-wrap in UTF-8 (merge writes UTF-8 and
// always writes previous msgids, "#|", which are left out of both sides
// when the script did not ask for --previous).
const std::map<std::string, std::string> kDifferences = {
    {"msgmerge-21", "a kept translation is checked against a newly added format flag only for c-format; this "
                    "test adds kde-format, which msgmerge checks and merge does not, so the entry stays translated"},
};

// The script's steps in a fresh folder, with `tvhdict merge` for msgmerge.
// Returns the failures, one a line.
std::string Follow(const std::string& name, const std::vector<Step>& steps) {
    TempDir dir;
    std::string failures;
    // Set by the first merge with --previous and never cleared, so it holds for all later
    // comparisons of the same script.
    bool previous = false;
    for (const Step& step : steps) {
        switch (step.kind) {
            case Step::Write:
                WriteBytes(dir.File(step.file), step.text);
                break;
            case Step::Copy: {
                // Without its source a copy cannot be followed by anything useful, so the script
                // ends here, keeping the failures gathered so far. Most other failures are noted
                // and the steps go on.
                if (!FileExists(dir.File(step.text))) return failures + "no " + step.text + "\n";
                std::string bytes = ReadBytes(dir.File(step.text));
                // A Copy stands for cp as well as for tr -d '\r', so carriage returns are dropped
                // in both cases. A file that has none is copied byte for byte.
                bytes.erase(std::remove(bytes.begin(), bytes.end(), '\r'), bytes.end());
                WriteBytes(dir.File(step.file), bytes);
                break;
            }
            case Step::Move:
                std::filesystem::rename(dir.File(step.text), dir.File(step.file));
                break;
            case Step::Concatenate:
                if (!Succeeds("msgcat '" + dir.File(step.text) + "' -o '" + dir.File(step.file) + "'")) {
                    failures += "msgcat refuses " + step.text + "\n";
                }
                break;
            case Step::Check:
                if (!Succeeds("msgfmt --check -o /dev/null '" + dir.File(step.file) + "'")) {
                    failures += "msgfmt --check refuses " + step.file + "\n";
                }
                break;
            case Step::Merge: {
                // msgmerge names its output with -o, while merge takes OLD, the template and OUT
                // in that order. The options are therefore read one by one, the file names
                // collected apart, and the command line for merge put together at the end.
                std::vector<std::string> arguments = {"merge"};
                std::vector<std::string> files;
                std::string out;
                bool update = false;
                for (size_t i = 0; i < step.words.size(); ++i) {
                    const std::string& word = step.words[i];
                    if (word == "-q" || word == "--quiet") continue;
                    if (word == "--previous") {
                        previous = true;
                    } else if (word == "-o") {
                        // The extra step over the value keeps it from being taken for one of the
                        // two input files on the next round.
                        out = step.words[++i];
                    } else if (word == "-C" || word == "--compendium") {
                        arguments.push_back("--compendium");
                        // Both spellings are passed on as --compendium, in the script's order and
                        // with the path moved into the temporary folder.
                        arguments.push_back(dir.File(step.words[++i]));
                    } else if (word == "--update" || word == "-U") {
                        update = true;
                    } else if (word[0] == '-') {
                        // An option that is not known here ends the script with a message instead
                        // of being passed on or dropped, so no comparison is made on a run that
                        // differs from what the script asked for.
                        return "unexpected option " + word + "\n";
                    } else {
                        // File names in a script are relative to its folder and are placed in the
                        // temporary one. /dev/null is absolute and has to stay as it is.
                        files.push_back(word == "/dev/null" ? word : dir.File(word));
                    }
                }
                if (files.size() != 2) return "not two files\n";
                // A script may merge into nothing by giving /dev/null as OLD. Here merge gets an
                // empty file with a .po name instead; /dev/null as the second file is passed
                // through unchanged.
                if (files[0] == "/dev/null") {
                    files[0] = dir.File("empty.po");
                    WriteBytes(files[0], "");
                }
                arguments.insert(arguments.end(), files.begin(), files.end());
                // With --update there is no OUT argument: the result lands in OLD itself, which a
                // later Compare then reads under OLD's name.
                if (update) {
                    arguments.push_back("--update");
                } else {
                    arguments.push_back(dir.File(out));
                }
                const ToolRun run = RunTool(arguments);
                // The error text is kept but the steps go on, so a following comparison also shows
                // what merge did or did not write.
                if (run.exitCode != 0) failures += "merge failed: " + run.err;
                break;
            }
            case Step::Compare: {
                // Previous msgids are dropped from both sides or from neither. Dropping them from
                // one alone would make each fuzzy entry that has one look different.
                const std::string expected = Canonical(dir.File(step.words[0]), !previous);
                const std::string ours = Canonical(dir.File(step.words[1]), !previous);
                if (expected != ours) {
                    failures += step.words[0] + " differs:\n--- msgmerge\n" + expected + "--- merge\n" + ours;
                }
                break;
            }
        }
    }
    (void)name;
    return failures;
}

TEST(TvhdictPoMerge, GettextsOwnMsgmergeTests) {
    // Walks the folder rather than kScripts, so a script the table does not know is run too. The
    // loop at the end checks the other direction, that each script the table wants run was really
    // met.
    if (!std::filesystem::exists(kGettextTests)) GTEST_SKIP() << "gettext's source is not unpacked in " << kGettextTests;
    std::set<std::string> followed;
    for (const auto& entry : std::filesystem::directory_iterator(kGettextTests)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("msgmerge-", 0) != 0) continue;
        SCOPED_TRACE(name);
        const auto script = std::find_if(std::begin(kScripts), std::end(kScripts),
                                         [&](const Script& s) { return name == s.name; });
        if (script != std::end(kScripts) && script->notApplicable != nullptr) continue;
        std::string unread;
        const std::vector<Step> steps = StepsOf(ReadBytes(entry.path().string()), unread);
        // This assertion ends the whole test, and the scripts not yet visited are not run. A mere
        // difference in output is an EXPECT further down, so the other scripts still get their
        // turn.
        ASSERT_TRUE(unread.empty()) << "a command the table cannot follow: " << unread;
        const std::string failures = Follow(name, steps);
        const auto allowed = kDifferences.find(name);
        if (allowed != kDifferences.end()) {
            // A listed difference must still be there. Once merge gives the same output as
            // msgmerge the test fails, which keeps kDifferences from excusing something that no
            // longer happens.
            EXPECT_FALSE(failures.empty()) << "no longer differs: " << allowed->second;
        } else {
            EXPECT_EQ(failures, "");
        }
        followed.insert(name);
    }
    // A script of the table that was not found would go unseen.
    for (const Script& script : kScripts) {
        if (script.notApplicable == nullptr) {
            EXPECT_EQ(followed.count(script.name), 1u) << script.name;
        }
    }
}

#endif

// ---- the faults a PO met on its way through the dictionary ----

const std::string kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: game 1.0\\n\"\n"
    "\"POT-Creation-Date: 2020-01-01 00:00+0000\\n\"\n"
    "\"PO-Revision-Date: 2020-02-02 00:00+0800\\n\"\n"
    "\"Last-Translator: Li Lei <li@example.org>\\n\"\n"
    "\"Language-Team: Chinese (simplified) <zh@example.org>\\n\"\n"
    "\"Language: zh_CN\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"Plural-Forms: nplurals=1; plural=0;\\n\"\n";

// A template's header with its placeholders still unfilled and marked fuzzy. Its POT-Creation-Date
// of 2021 differs from the 2020 in kHeader, so a test can see which of the two dates reached OUT.
// Neither header ends in an empty line, so the tests add "\n" before the first entry.
const std::string kPotHeader =
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: PACKAGE VERSION\\n\"\n"
    "\"POT-Creation-Date: 2021-05-05 12:00+0000\\n\"\n"
    "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
    "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
    "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=CHARSET\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\\n\"\n";


// `expected` is searched for in OUT byte for byte, so it also fixes the order of comments, flags
// and previous msgids within an entry, and the order of neighbouring entries where it spans
// several.
struct Fault {
    const char* name;
    std::string old;       // after the translator's header
    std::string pot;       // after the template's header
    std::string expected;  // a part of OUT that shows the fault gone
};

// Some cases rest on the headers put in front of them. In the plural case kHeader says nplurals=1
// while the template offers msgstr[0] and msgstr[1]; OUT must keep msgstr[0] alone, for the
// translated "%d coin" and for the new "%d gem" alike. In the c-format case the msgid is
// unchanged, and only the flag makes the %s against %d matter.
const Fault kFaults[] = {
    {"blanks at a msgid's edges stay its own",
     "msgid \"Food\"\nmsgstr \"食物\"\n\n# Preserve the leading space: it controls nesting\nmsgid \" Food\"\nmsgstr \" 食物\"\n",
     "msgid \"Food\"\nmsgstr \"\"\n\nmsgid \" Food\"\nmsgstr \"\"\n",
     "# Preserve the leading space: it controls nesting\nmsgid \" Food\"\nmsgstr \" 食物\"\n"},
    {"three contexts of one msgid keep three translations",
     "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"打开\"\n\nmsgctxt \"door\"\nmsgid \"Open\"\nmsgstr \"开门\"\n\n"
     "msgctxt \"shop\"\nmsgid \"Open\"\nmsgstr \"营业\"\n",
     "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"\"\n\nmsgctxt \"door\"\nmsgid \"Open\"\nmsgstr \"\"\n\n"
     "msgctxt \"shop\"\nmsgid \"Open\"\nmsgstr \"\"\n",
     "msgctxt \"menu\"\nmsgid \"Open\"\nmsgstr \"打开\"\n\nmsgctxt \"door\"\nmsgid \"Open\"\nmsgstr \"开门\"\n\n"
     "msgctxt \"shop\"\nmsgid \"Open\"\nmsgstr \"营业\"\n"},
    {"a newly added c-format makes a disagreeing translation fuzzy",
     "msgid \"intermediate result %s\"\nmsgstr \"中间结果 %d\"\n",
     "#, c-format\nmsgid \"intermediate result %s\"\nmsgstr \"\"\n",
     "#, fuzzy, c-format\n#| msgid \"intermediate result %s\"\nmsgid \"intermediate result %s\"\nmsgstr \"中间结果 %d\"\n"},
    {"a fuzzy translation stays fuzzy with its previous msgid",
     "#, fuzzy\n#| msgid \"Load a game\"\nmsgid \"Load the game\"\nmsgstr \"载入游戏\"\n",
     "msgid \"Load the game\"\nmsgstr \"\"\n",
     "#, fuzzy\n#| msgid \"Load a game\"\nmsgid \"Load the game\"\nmsgstr \"载入游戏\"\n"},
    {"an obsolete entry is kept, and revived when its msgid comes back",
     "#~ msgid \"Quit\"\n#~ msgstr \"退出\"\n\n#~ msgid \"Pause\"\n#~ msgstr \"暂停\"\n",
     "msgid \"Quit\"\nmsgstr \"\"\n",
     "msgid \"Quit\"\nmsgstr \"退出\"\n\n#~ msgid \"Pause\"\n#~ msgstr \"暂停\"\n"},
    {"the translator's header is kept, with the template's date",
     "msgid \"Quit\"\nmsgstr \"退出\"\n", "msgid \"Quit\"\nmsgstr \"\"\n",
     "\"Project-Id-Version: game 1.0\\n\"\n\"POT-Creation-Date: 2021-05-05 12:00+0000\\n\"\n"
     "\"PO-Revision-Date: 2020-02-02 00:00+0800\\n\"\n\"Last-Translator: Li Lei <li@example.org>\\n\"\n"},
    {"plural forms as OLD's Plural-Forms says",
     "msgid \"%d coin\"\nmsgid_plural \"%d coins\"\nmsgstr[0] \"%d 枚硬币\"\n",
     "msgid \"%d coin\"\nmsgid_plural \"%d coins\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n"
     "msgid \"%d gem\"\nmsgid_plural \"%d gems\"\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n",
     "msgid \"%d coin\"\nmsgid_plural \"%d coins\"\nmsgstr[0] \"%d 枚硬币\"\n\n"
     "msgid \"%d gem\"\nmsgid_plural \"%d gems\"\nmsgstr[0] \"\"\n"},
    {"translator comments are kept",
     "# Keep it short: the button is small\nmsgid \"Save\"\nmsgstr \"保存\"\n",
     "#: menu.c:12\nmsgid \"Save\"\nmsgstr \"\"\n",
     "# Keep it short: the button is small\n#: menu.c:12\nmsgid \"Save\"\nmsgstr \"保存\"\n"},
    {"a proposal is made on the msgid as it is",
     "msgid \"Resources\"\nmsgstr \"资源\"\n",
     "msgid \" Resources\"\nmsgstr \"\"\n",
     "#, fuzzy\n#| msgid \"Resources\"\nmsgid \" Resources\"\nmsgstr \"资源\"\n"},
};

// Each case is checked twice: by the expected piece of text on every platform, and against the
// installed msgmerge's whole output outside Windows. The second check catches changes elsewhere in
// the file that the piece does not cover.
TEST(TvhdictPoMerge, EachFaultOfTheDictionaryRouteIsGone) {
    TempDir dir;
    const std::string old = dir.File("old.po");
    const std::string pot = dir.File("game.pot");
    const std::string out = dir.File("out.po");
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        WriteBytes(old, kHeader + "\n" + fault.old);
        WriteBytes(pot, kPotHeader + "\n" + fault.pot);
        const ToolRun run = RunTool({"merge", old, pot, out});
        // The same three files serve all the cases. Ending the test on a failed run avoids judging
        // a case by an out.po left from the one before.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::string written = ReadBytes(out);
        EXPECT_NE(written.find(fault.expected), std::string::npos) << written;
#ifndef _WIN32
        const std::string theirs = dir.File("theirs.po");
        ASSERT_TRUE(Succeeds("msgmerge --quiet --previous -o '" + theirs + "' '" + old + "' '" + pot + "'"));
        // Canonical keeps the "#|" lines by default, which is why msgmerge is run with --previous
        // above.
        EXPECT_EQ(Canonical(out), Canonical(theirs));
#endif
    }
}

// A template that begins with a domain line: its messages go to that
// domain, OLD's to its own, obsolete (gettext's msgmerge-7 in small).
TEST(TvhdictPoMerge, DomainLinesAreDomainsNotKeys) {
    TempDir dir;
    const std::string old = dir.File("old.po");
    const std::string pot = dir.File("game.pot");
    const std::string out = dir.File("out.po");
    WriteBytes(old, "domain \"game\"\n" + kHeader + "\nmsgid \"hello\"\nmsgstr \"你好\"\n\nmsgid \"bye\"\nmsgstr \"再见\"\n");
    // The template has a domain but no header, and its "Hello" differs from OLD's "hello" in case
    // only. That is no exact match, so the translation may come back only as a fuzzy proposal,
    // while "bye" has no counterpart and must turn obsolete.
    WriteBytes(pot, "domain \"game\"\nmsgid \"Hello\"\nmsgstr \"\"\n");
    const ToolRun run = RunTool({"merge", old, pot, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = ReadBytes(out);
    // Position 0 asks for more than the line being present: the domain line has to come before
    // OLD's header, as it did in the input.
    EXPECT_EQ(written.find("domain \"game\"\n"), 0u) << written;
    EXPECT_NE(written.find("#, fuzzy\n#| msgid \"hello\"\nmsgid \"Hello\"\nmsgstr \"你好\"\n\n#~ msgid \"bye\"\n"),
              std::string::npos)
        << written;
#ifndef _WIN32
    const std::string theirs = dir.File("theirs.po");
    ASSERT_TRUE(Succeeds("msgmerge --quiet --previous -o '" + theirs + "' '" + old + "' '" + pot + "'"));
    EXPECT_EQ(Canonical(out), Canonical(theirs));
#endif
}

// --update rewrites OLD in place, its former bytes kept as OLD~.
TEST(TvhdictPoMerge, UpdateRewritesOldAndKeepsABackup) {
    TempDir dir;
    const std::string old = dir.File("zh_CN.po");
    const std::string pot = dir.File("game.pot");
    const std::string before = kHeader + "\nmsgid \"Quit\"\nmsgstr \"退出\"\n";
    WriteBytes(old, before);
    // "Quit" matches exactly and "Quit now" is close enough for a proposal, which gives the "1
    // kept, 1 proposed" expected below. One entry of OLD serves both, so being kept does not use
    // it up. The header is not counted.
    WriteBytes(pot, kPotHeader + "\nmsgid \"Quit\"\nmsgstr \"\"\n\nmsgid \"Quit now\"\nmsgstr \"\"\n");
    const ToolRun run = RunTool({"merge", "--update", old, pot});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Compared with the exact bytes written at the start, so the backup must be a plain copy and
    // not a PO that was parsed and written again.
    EXPECT_EQ(ReadBytes(old + "~"), before);
    const std::string after = ReadBytes(old);
    EXPECT_NE(after.find("#, fuzzy\n#| msgid \"Quit\"\nmsgid \"Quit now\"\nmsgstr \"退出\"\n"), std::string::npos) << after;
    EXPECT_NE(run.out.find("1 kept, 1 proposed, 0 new, 0 obsolete"), std::string::npos) << run.out;
    // A PO as OLD writes a PO only.
    const ToolRun refused = RunTool({"merge", old, pot, dir.File("out.txt")});
    // A refusal has its own exit code, 2, and must come before anything is written, so the .txt
    // file may not exist afterwards.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_FALSE(FileExists(dir.File("out.txt")));
}

// A compendium, PO or dictionary, gives exact and fuzzy translations.
TEST(TvhdictPoMerge, CompendiaArePOFilesOrDictionaries) {
    TempDir dir;
    const std::string old = dir.File("old.po");
    const std::string pot = dir.File("game.pot");
    const std::string memory = dir.File("memory.po");
    const std::string dict = dir.File("memory.txt");
    const std::string out = dir.File("out.po");
    WriteBytes(old, kHeader + "\nmsgid \"Quit\"\nmsgstr \"退出\"\n");
    // Each message has a different source: "Quit" is in OLD, "Save the game" is close to "Save a
    // game" in the PO compendium, and "Open" is in the dictionary alone. Two of the three are
    // therefore counted as "from compendia".
    WriteBytes(pot, kPotHeader + "\nmsgid \"Quit\"\nmsgstr \"\"\n\nmsgid \"Save the game\"\nmsgstr \"\"\n\n"
                                 "msgid \"Open\"\nmsgstr \"\"\n");
    WriteBytes(memory, kHeader + "\nmsgid \"Save a game\"\nmsgstr \"保存游戏\"\n");
    // The dictionary holds the translation in GBK while OUT is UTF-8, so the expected text below
    // goes through GbkToUtf8 first.
    WriteBytes(dict, TextFile({{"Open", kOpenGbk, ""}}));
    // The option is given twice, once in each spelling, so this also checks that both are accepted
    // and that a second compendium adds to the first instead of replacing it.
    const ToolRun run = RunTool({"merge", "--compendium", memory, "-C", dict, old, pot, out});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string written = ReadBytes(out);
    EXPECT_NE(written.find("#, fuzzy\n#| msgid \"Save a game\"\nmsgid \"Save the game\"\nmsgstr \"保存游戏\"\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("msgid \"Open\"\nmsgstr \"" + testsupport::GbkToUtf8(kOpenGbk) + "\"\n"), std::string::npos)
        << written;
    EXPECT_NE(run.out.find("(2 from compendia)"), std::string::npos) << run.out;
#ifndef _WIN32
    const std::string theirs = dir.File("theirs.po");
    ASSERT_TRUE(Succeeds("msgmerge --quiet --previous -C '" + memory + "' -o '" + theirs + "' '" + old + "' '" + pot +
                         "'"));
    // msgmerge has no dictionary to read: what it gives "Open" aside, the same.
    std::string ours = Canonical(out);
    const std::string open = "msgid \"Open\"\nmsgstr \"" + testsupport::GbkToUtf8(kOpenGbk) + "\"\n";
    // msgmerge leaves "Open" untranslated, so emptying that one msgstr in merge's output lets all
    // the rest be compared as a whole.
    ours.replace(ours.find(open), open.size(), "msgid \"Open\"\nmsgstr \"\"\n");
    EXPECT_EQ(ours, Canonical(theirs));
#endif
}

#ifndef _WIN32
// Real catalogues: each zh_CN.po of gettext's source with its template,
// as msgmerge --previous merges them.
TEST(TvhdictPoMerge, RealCataloguesAsMsgmergeMergesThem) {
    const std::string root = "/usr/src/korvex/gettext";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "gettext's source is not unpacked in " << root;
    // Each pair is OLD and its template, both relative to root. The trace in the loop names both,
    // since the same zh_CN.po appears in two pairs.
    const std::pair<const char*, const char*> pairs[] = {
        {"gettext-tools/po/zh_CN.po", "gettext-tools/po/gettext-tools.pot"},
        {"gettext-runtime/po/zh_CN.po", "gettext-runtime/po/gettext-runtime.pot"},
        {"gettext-tools/examples/po/zh_CN.po", "gettext-tools/examples/po/gettext-examples.pot"},
        // Another template than its own: most entries proposed or obsolete.
        {"gettext-runtime/po/zh_CN.po", "gettext-tools/po/gettext-tools.pot"},
    };
    TempDir dir;
    for (const auto& [po, pot] : pairs) {
        SCOPED_TRACE(po + std::string(" with ") + pot);
        const std::string out = dir.File("ours.po");
        const std::string theirs = dir.File("theirs.po");
        // Merged with an OUT in the temporary folder and not with --update, so gettext's source
        // tree is only read and the next run starts from the same catalogues.
        const ToolRun run = RunTool({"merge", root + "/" + po, root + "/" + pot, out});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_TRUE(Succeeds("msgmerge --quiet --previous -o '" + theirs + "' '" + root + "/" + po + "' '" + root + "/" +
                             pot + "'"));
        EXPECT_EQ(Canonical(out), Canonical(theirs));
    }
}
#endif

}  // namespace
}  // namespace korvex::tvhdictest
