// The tool as a Chinese Windows user runs it: names in GBK (the ANSI code
// page 936), in a folder with a Chinese name, reports redirected to a file.
// The Windows stage runs this under code page 936, its work in a Chinese
// folder too; under another code page the names would reach the tool as
// '?'. Elsewhere GBK names are bytes the tool takes as GBK.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <korvex/text/Encoding.h>
#include "tests/support/TestSupport.h"
#include "tests/tvhdict/DictFiles.h"
#include "tests/tvhdict/ToolRun.h"

namespace korvex::tvhdictest {
namespace {

using testsupport::WriteBytes;

const std::string kWordsGbk = "\xb4\xca\xb5\xe4";   // 词典
const std::string kCutGbk = "\xbd\xd8\xb6\xcf";     // 截断
const std::string kExportGbk = "\xb5\xbc\xb3\xf6";  // 导出
const std::string kImageGbk = "\xcd\xbc\xcf\xf1";   // 图像
const std::string kBackGbk = "\xbb\xd8\xc0\xb4";    // 回来
const std::string kKeysGbk = "\xbc\xfc";            // 键

const std::vector<Record> kEntries = {{"Cancel", kCancelGbk, "IDS_CANCEL"}, {"Open", kOpenGbk, ""}};

// The work goes into a folder named 词典 inside the test's own.
class TvhdictChineseNames : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        if (GetACP() != 936) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 936";
#endif
        ASSERT_TRUE(std::filesystem::create_directory(testsupport::NativePath(folder_)));
    }
    std::string File(const std::string& name) const {
        return testsupport::NativeText(testsupport::NativePath(folder_) / testsupport::NativePath(name));
    }

    testsupport::TempDir dir_;
    const std::string folder_ = dir_.File(kWordsGbk);
};

// JSON of a name: UTF-8, its backslashes escaped.
std::string JsonName(const std::string& gbkName) {
    std::string json;
    for (char c : testsupport::GbkToUtf8(gbkName)) json += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return json;
}

TEST_F(TvhdictChineseNames, ImportExportConvertAndSavesKeepTheNames) {
    const std::string dict = File(kWordsGbk + ".txt");
    const std::string po = File(kWordsGbk + ".po");
    WriteBytes(po, std::string(kPoHeader) + "msgid \"Cancel\"\nmsgstr \"\xe5\x8f\x96\xe6\xb6\x88\"\n\n" +
                       "msgid \"Open\"\nmsgstr \"\xe6\x89\x93\xe5\xbc\x80\"\n");
    const ToolRun imported = RunTool({"import", po, dict});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_EQ(imported.out, dict + ": 2 entries imported from " + po + "\n");
    EXPECT_EQ(EntriesOfFile(dict), (std::vector<Record>{{"Cancel", kCancelGbk, ""}, {"Open", kOpenGbk, ""}}));

    WriteBytes(dict, TextFile(kEntries));
    for (const char* kind : {"po", "csv"}) {
        SCOPED_TRACE(kind);
        const std::string exported = File(kExportGbk + "." + kind);
        const std::string back = File(kBackGbk + "-" + kind + ".txt");
        const ToolRun out = RunTool({"export", dict, exported});
        ASSERT_EQ(out.exitCode, 0) << out.err;
        const ToolRun in = RunTool({"import", exported, back});
        ASSERT_EQ(in.exitCode, 0) << in.err;
        EXPECT_EQ(in.out, back + ": 2 entries imported from " + exported + "\n");
        EXPECT_EQ(EntriesOfFile(back), kEntries);
    }

    const std::string image = File(kImageGbk + ".img");
    const ToolRun converted = RunTool({"convert", dict, image});
    ASSERT_EQ(converted.exitCode, 0) << converted.err;
    const ToolRun got = RunTool({"--raw", "get", image, "Open"});
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, kOpenGbk + "\n");

    // Saves in place: a new file beside the old one, then renamed over it.
    const ToolRun added = RunTool({"add", dict, "Save", kSaveGbk});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(EntriesOfFile(dict).size(), 3u);
    const std::string keys = File(kKeysGbk + ".txt");
    WriteBytes(keys, "Open\nSave\nQuit\n");
    const ToolRun merged = RunTool({"merge", "--update", dict, keys});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(EntriesOfFile(dict + "~").size(), 3u);
    const std::vector<Record> updated = EntriesOfFile(dict);
    ASSERT_EQ(updated.size(), 3u);
    EXPECT_EQ(updated[0], (Record{"Open", kOpenGbk, ""}));
    std::vector<std::string> files = {kExportGbk + ".csv", kExportGbk + ".po", kBackGbk + "-csv.txt",
                                      kBackGbk + "-po.txt", kImageGbk + ".img", kKeysGbk + ".txt",
                                      kWordsGbk + ".po", kWordsGbk + ".txt", kWordsGbk + ".txt~"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FilesIn(folder_), files);
}

// A report line is in one encoding: redirected, the GBK name and the
// loader's Chinese message alike; JSON in UTF-8 whatever the name.
TEST_F(TvhdictChineseNames, ReportsAreInOneEncoding) {
    const std::string cut = File(kCutGbk + ".txt");
    std::string text = TextFile(kEntries);
    const size_t end = text.rfind("zarvo_res_CHI_End");
    WriteBytes(cut, text.replace(end, 17, "zarvo_res_CHI_Ended"));
    const ToolRun checked = RunTool({"--raw", "check", cut});
    EXPECT_EQ(checked.exitCode, 1) << checked.err;
    EXPECT_NE(checked.out.find(cut + ":"), std::string::npos) << checked.out;
    EXPECT_NE(checked.out.find("record 1: does not load: no zarvo_res_CHI_End line (loader: \xc3\xbb\xd3\xd0\xd5\xd2\xb5\xbd"),
              std::string::npos)
        << checked.out;
    EXPECT_TRUE(korvex::text::GbkToUtf8(checked.out).ok) << checked.out;

    const std::string dict = File("grep" + kWordsGbk + ".txt");
    WriteBytes(dict, TextFile(kEntries));
    const ToolRun json = RunTool({"stats", "--json", dict});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out.rfind("[\n  {\"file\": \"" + JsonName(dict) + "\", \"entries\": 2,", 0), 0u) << json.out;
}

// Lint's and merge's reports in UTF-8 name GBK files in UTF-8 too, in the
// findings' texts as at the start of their lines; JSON always.
TEST_F(TvhdictChineseNames, LintAndMergeReportsInUtf8NameTheFilesInUtf8) {
    const std::string dict = File(kWordsGbk + ".txt");
    WriteBytes(dict, TextFile(kEntries));
    const std::string po = File(kWordsGbk + ".po");
    WriteBytes(po, std::string(kPoHeader) + "msgid \"Open\"\nmsgstr \"\xe5\x8f\x96\xe6\xb6\x88\"\n");
    const std::string dictShown = testsupport::GbkToUtf8(dict);
    const std::string poShown = testsupport::GbkToUtf8(po);

    const ToolRun lint = RunTool({"--utf8", "lint", dict, po});
    EXPECT_EQ(lint.exitCode, 1) << lint.err;
    EXPECT_EQ(lint.out.rfind(dictShown + ":", 0), 0u) << lint.out;
    EXPECT_NE(lint.out.find("consistency: key 'Open' has 2 texts: '\xe6\x89\x93\xe5\xbc\x80' at " + dictShown + ":"),
              std::string::npos)
        << lint.out;
    EXPECT_NE(lint.out.find("; '\xe5\x8f\x96\xe6\xb6\x88' at " + poShown + ":"), std::string::npos) << lint.out;
    EXPECT_EQ(lint.out.find(kWordsGbk), std::string::npos) << lint.out;

    const ToolRun json = RunTool({"lint", "--json", dict, po});
    EXPECT_EQ(json.exitCode, 1) << json.err;
    EXPECT_NE(json.out.find("{\"file\":\"" + JsonName(dict) + "\","), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(" at " + JsonName(po) + ":"), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find(kWordsGbk), std::string::npos) << json.out;

    const std::string keys = File(kKeysGbk + ".txt");
    WriteBytes(keys, "Open\nQuit\n");
    const std::string merged = File(kBackGbk + ".txt");
    const ToolRun merge = RunTool({"--utf8", "merge", dict, keys, merged});
    EXPECT_EQ(merge.exitCode, 0) << merge.err;
    EXPECT_EQ(merge.out.rfind(testsupport::GbkToUtf8(merged) + ": 1 kept, 0 proposed, 1 new, 1 obsolete\n", 0), 0u)
        << merge.out;
    EXPECT_EQ(merge.out.find(kWordsGbk), std::string::npos) << merge.out;
}

#ifdef _WIN32
// Names the code page lacks are refused before any file is touched.
TEST_F(TvhdictChineseNames, ANameOutsideTheCodePageIsRefused) {
    const std::string dict = File(kWordsGbk + ".txt");
    WriteBytes(dict, TextFile(kEntries));
    RunOptions utf8;
    utf8.locale = "C.UTF-8";
    // The arguments are read before --lf could be: CR LF to a pipe.
    utf8.nativeLineEnds = true;
    const std::string folder = testsupport::GbkToUtf8(folder_);
    const ToolRun run = RunTool({"convert", testsupport::GbkToUtf8(dict), folder + "\\\xeb\xa6\xac.img"}, utf8);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tvhdict: argument 3: U+B9AC has no GBK form\r\n");
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{kWordsGbk + ".txt"});
}

#endif

}  // namespace
}  // namespace korvex::tvhdictest
