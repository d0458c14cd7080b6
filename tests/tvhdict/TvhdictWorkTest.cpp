// merge, diff and stats called as functions, without the program: what the
// tvhdict_work library gives a caller of its own.
#include <gtest/gtest.h>

#include "DictDiff.h"
#include "Merge.h"
#include "Stats.h"
#include "Subcommand.h"
#include "ToolError.h"
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

// The runs here are in-process: they take LF line ends as the tool's runs
// take them from ToolRun's --lf on Windows, so that reports compare as on
// Linux.
class LfLineEnds : public ::testing::Environment {
public:
    void SetUp() override {
        korvex::tvhdict::Invocation invocation;
        invocation.lf = true;
        korvex::tvhdict::TakeOutputOptions(invocation);
    }
};
::testing::Environment* const kLfLineEnds = ::testing::AddGlobalTestEnvironment(new LfLineEnds);

using testsupport::StdoutCapture;
using testsupport::TempDir;
using testsupport::WriteBytes;

const std::vector<Record> kBase = {
    {"Cancel", kCancelGbk, "IDS_CANCEL"},
    {"Open", kOpenGbk, ""},
    {"Open &File...", kFileGbk, "IDS_OPEN"},
};

struct Ran {
    int status;
    std::string out;
};

template <typename Run>
Ran Capture(Run run) {
    StdoutCapture capture;
    const int status = run();
    return {status, capture.Take()};
}

TEST(TvhdictWork, DiffCountsWhatChangedAndRefusesAMissingFile) {
    TempDir dir;
    const std::string old = dir.File("old.txt");
    const std::string now = dir.File("new.txt");
    WriteBytes(old, TextFile({kBase[0], kBase[1]}));
    WriteBytes(now, TextFile({kBase[1], {"Open &File...", kFileGbk, "IDS_OPEN"}}));
    const korvex::tvhdict::Context context;
    const Ran changed = Capture([&] { return korvex::tvhdict::RunDiff(context, {old, now, true}); });
    EXPECT_EQ(changed.status, 1);
    EXPECT_EQ(changed.out, "1 added, 1 removed, 0 changed\n");
    const Ran same = Capture([&] { return korvex::tvhdict::RunDiff(context, {old, old, true}); });
    EXPECT_EQ(same.status, 0);
    EXPECT_EQ(same.out, "0 added, 0 removed, 0 changed\n");
    EXPECT_THROW(korvex::tvhdict::RunDiff(context, {old, dir.File("missing.txt"), true}), korvex::tvhdict::InputError);
}

TEST(TvhdictWork, StatsCountsEntriesAndWords) {
    TempDir dir;
    const std::string dict = dir.File("d.txt");
    WriteBytes(dict, TextFile(kBase));
    const Ran ran = Capture([&] { return korvex::tvhdict::RunStats(korvex::tvhdict::Context(), {{dict}, true}); });
    EXPECT_EQ(ran.status, 0);
    // After the file's name, which JSON escapes as the system spells it.
    const size_t counts = ran.out.find("\", \"entries\"");
    ASSERT_NE(counts, std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.substr(0, 13), "[\n  {\"file\": ");
    EXPECT_EQ(ran.out.substr(counts),
              "\", \"entries\": 3, \"translated\": 3, \"fuzzy\": 0, \"untranslated\": 0, \"source_words\": 4, "
              "\"translated_words\": 4, \"chinese_characters\": 8}\n]\n");
}

TEST(TvhdictWork, MergeCarriesTranslationsToTheNewKeys) {
    TempDir dir;
    const std::string old = dir.File("old.txt");
    const std::string keys = dir.File("keys.txt");
    const std::string out = dir.File("out.txt");
    WriteBytes(old, TextFile(kBase));
    WriteBytes(keys, "Open\nSave\n");
    korvex::tvhdict::MergeOptions options;
    options.old = old;
    options.keys = keys;
    options.out = out;
    // The English text's line, two after the record's start.
    const Ran ran = Capture([&] { return korvex::tvhdict::RunMerge(korvex::tvhdict::Context(), options); });
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, out + ": 1 kept, 0 proposed, 1 new, 2 obsolete\n" + old + ":" +
                           std::to_string(RecordLine(kBase, 0) + 2) + ": 'Cancel': obsolete\n" + old + ":" +
                           std::to_string(RecordLine(kBase, 2) + 2) + ": 'Open &File...': obsolete\n");
    EXPECT_EQ(EntriesOfFile(out), (std::vector<Record>{{"Open", kOpenGbk, ""}, {"Save", "", ""}}));
}

}  // namespace
}  // namespace korvex::tvhdictest
