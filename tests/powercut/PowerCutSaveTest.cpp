// The dictionary tool's saves cut by the power: the file under its name is
// the old one or the new one, whole and loadable, in every crash state.
// Linux only: the layer reads back from the real disk what the range
// functions wrote past the seam (tests/support/PowerCutFileSystem.h).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DictFile.h"
#include "ReplaceFile.h"
#include "Subcommand.h"
#include "tests/support/TestSupport.h"
#include "tests/support/PowerCutFileSystem.h"

namespace {

using korvex::testsupport::FileExists;
using korvex::testsupport::ReadBytes;

using Entries = std::vector<std::string>;  // "eng=chi" in table order

Entries EntriesOf(TVHStringDict& dict) {
    Entries entries;
    for (uint32_t i = 0; i < dict.count; ++i) {
        entries.push_back(std::string(dict.entries[i].eng) + "=" + dict.entries[i].chi);
    }
    return entries;
}

void Fill(TVHStringDict& dict, const char* prefix, int count) {
    for (int i = 0; i < count; ++i) {
        const std::string key = prefix + std::to_string(1000 + i);
        // Long enough texts that a save spans many sectors.
        const std::string text = std::string(40, static_cast<char>('a' + i % 26)) + std::to_string(i);
        ASSERT_NE(dict.AddEntryA(key.c_str(), text.c_str(), ""), nullptr);
    }
}

struct Save {
    const char* name;
    korvex::tvhdict::DictFormat format;
};

TEST(PowerCutSave, DictionarySaveLeavesTheOldOrTheNewFile) {
    const Save saves[] = {{"text", korvex::tvhdict::DictFormat::Text}, {"image", korvex::tvhdict::DictFormat::Image}};
    for (const Save& save : saves) {
        SCOPED_TRACE(save.name);
        Entries oldEntries;
        Entries newEntries;
        korvex::powercut::CrashScenario scenario;
        scenario.prepare = [&](const std::string& folder) {
            TVHStringDict dict;
            Fill(dict, "old", 40);
            oldEntries = EntriesOf(dict);
            korvex::tvhdict::SaveDict(dict, folder + "/dict", save.format);
        };
        scenario.run = [&](const std::string& folder) {
            korvex::tvhdict::LoadedDict loaded = korvex::tvhdict::LoadDict(folder + "/dict");
            Fill(*loaded.dict, "new", 30);
            newEntries = EntriesOf(*loaded.dict);
            korvex::tvhdict::SaveDict(*loaded.dict, folder + "/dict", save.format);
        };
        const korvex::powercut::SweepCounts counts = korvex::powercut::ForEachCrash(
            scenario, [](const std::string&) {},
            [&](const std::string& folder) {
                ASSERT_TRUE(FileExists(folder + "/dict")) << "the dictionary is gone";
                Entries found;
                try {
                    korvex::tvhdict::LoadedDict loaded = korvex::tvhdict::LoadDict(folder + "/dict");
                    EXPECT_EQ(loaded.format, save.format);
                    found = EntriesOf(*loaded.dict);
                } catch (const std::exception& error) {
                    ADD_FAILURE() << "the dictionary does not load: " << error.what();
                    return;
                }
                EXPECT_TRUE(found == oldEntries || found == newEntries)
                    << "neither the old nor the new dictionary: " << found.size() << " entries";
            });
        std::cout << "[ power cut ] " << save.name << " save: " << counts.syncs << " syncs, " << counts.calls
                  << " calls, " << counts.cuts << " cuts, " << counts.states << " states\n";
    }
}

// What an export does: a file written whole by the caller, replacing the old.
TEST(PowerCutSave, ReplacedFileIsTheOldOrTheNewOne) {
    const std::string oldText(3000, 'o');
    const std::string newText = std::string(2000, 'n') + std::string(2000, 'N');
    korvex::powercut::CrashScenario scenario;
    scenario.prepare = [&](const std::string& folder) { std::ofstream(folder + "/out.po") << oldText; };
    scenario.run = [&](const std::string& folder) {
        korvex::tvhdict::WriteReplacing(folder + "/out.po", [&](const std::string& newFile) {
            std::ofstream out(newFile, std::ios::binary);
            out << newText;
            return static_cast<bool>(out.flush());
        });
    };
    const korvex::powercut::SweepCounts counts = korvex::powercut::ForEachCrash(
        scenario, [](const std::string&) {},
        [&](const std::string& folder) {
            ASSERT_TRUE(FileExists(folder + "/out.po"));
            const std::string found = ReadBytes(folder + "/out.po");
            EXPECT_TRUE(found == oldText || found == newText) << found.size() << " bytes";
        });
    std::cout << "[ power cut ] replaced file: " << counts.syncs << " syncs, " << counts.calls << " calls, "
              << counts.cuts << " cuts, " << counts.states << " states\n";
}

}  // namespace


namespace {

// The tool's `merge` and `export` run in this process, as its main runs them.
int RunTool(std::vector<std::string> words) {
    CLI::App app("tvhdict");
    app.require_subcommand(1);
    korvex::tvhdict::Invocation invocation;
    invocation.raw = true;
    korvex::tvhdict::RegisterMerge(app, invocation);
    korvex::tvhdict::RegisterExport(app, invocation);
    words.insert(words.begin(), "tvhdict");
    std::vector<char*> argv;
    argv.reserve(words.size());
    for (std::string& word : words) argv.push_back(word.data());
    korvex::testsupport::StdoutCapture quiet;
    app.parse(static_cast<int>(argv.size()), argv.data());
    quiet.Take();
    return invocation.status;
}

// What a file holds, to compare: a dictionary's entries (its header has the
// time of the save), else its bytes; "<does not load>" for a damaged dictionary.
std::string Comparable(const std::string& path) {
    if (path.find(".txt") == std::string::npos) return ReadBytes(path);
    try {
        korvex::tvhdict::LoadedDict loaded = korvex::tvhdict::LoadDict(path);
        std::string entries;
        for (const std::string& entry : EntriesOf(*loaded.dict)) entries += entry + "\n";
        return entries;
    } catch (const std::exception& error) {
        return std::string("<does not load: ") + error.what() + ">";
    }
}

// A merge --update (OLD rewritten, its former contents as OLD~) and an
// export: each file the old one or the new one, whole; OLD~ whole or absent.
TEST(PowerCutSave, MergeUpdateAndExport) {
    struct Run {
        const char* name;
        std::vector<std::string> words;  // after the folder's files are put in
        const char* out;                 // the file it writes
        const char* copy;                // the copy it keeps, or nullptr
    };
    const Run runs[] = {
        {"merge --update", {"merge", "-U", "@/old.txt", "@/keys.txt"}, "old.txt", "old.txt~"},
        {"export", {"export", "@/old.txt", "@/out.csv"}, "out.csv", nullptr},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        const auto prepare = [](const std::string& folder) {
            TVHStringDict dict;
            Fill(dict, "key", 40);
            korvex::tvhdict::SaveDict(dict, folder + "/old.txt", korvex::tvhdict::DictFormat::Text);
            std::ofstream(folder + "/out.csv") << "an older export\n";
            std::ofstream keys(folder + "/keys.txt");
            for (int i = 0; i < 60; i += 2) keys << "key" << 1000 + i << "\n";
        };
        const auto words = [&](const std::string& folder) {
            std::vector<std::string> filled = run.words;
            for (std::string& word : filled) {
                if (word[0] == '@') word = folder + word.substr(1);
            }
            return filled;
        };
        // The files before, and after a run without a cut.
        std::string before;
        std::string after;
        std::string copyBefore;
        {
            korvex::testsupport::TempDir dir;
            const std::string folder = dir.path().string();
            prepare(folder);
            before = Comparable(folder + "/" + run.out);
            if (run.copy != nullptr) copyBefore = Comparable(folder + "/old.txt");
            ASSERT_EQ(RunTool(words(folder)), 0);
            after = Comparable(folder + "/" + run.out);
            ASSERT_NE(before, after);
        }
        korvex::powercut::CrashScenario scenario;
        scenario.prepare = prepare;
        scenario.run = [&](const std::string& folder) { (void)RunTool(words(folder)); };
        const korvex::powercut::SweepCounts counts = korvex::powercut::ForEachCrash(
            scenario, [](const std::string&) {},
            [&](const std::string& folder) {
                ASSERT_TRUE(FileExists(folder + "/" + run.out));
                const std::string found = Comparable(folder + "/" + run.out);
                EXPECT_TRUE(found == before || found == after)
                    << run.out << " is neither the old nor the new file: " << found.substr(0, 200);
                if (run.copy != nullptr && FileExists(folder + "/" + run.copy)) {
                    const std::string copy = Comparable(folder + "/" + run.copy);
                    EXPECT_TRUE(copy == copyBefore) << run.copy << " is not the whole old file: " << copy.substr(0, 200);
                }
            });
        std::cout << "[ power cut ] " << run.name << ": " << counts.syncs << " syncs, " << counts.calls << " calls, "
                  << counts.cuts << " cuts, " << counts.states << " states\n";
    }
}

}  // namespace

namespace {

// The crash state the sweep found, spelled out: merge --update cut as the
// new OLD is put on disk, every folder entry kept and every byte written
// since its file's last sync lost. OLD~ was copied but never synced: it was
// left under its name, empty.
TEST(PowerCutSave, MergeUpdateCutAsTheNewFileIsSynced) {
    // The sync of the new OLD: the first of a file named for OLD's replacement.
    for (size_t k = 1;; ++k) {
        korvex::testsupport::TempDir dir;
        const std::string folder = korvex::platform::SystemFileSystem().Absolute(dir.path().string()).value();
        {
            TVHStringDict dict;
            Fill(dict, "key", 40);
            korvex::tvhdict::SaveDict(dict, folder + "/old.txt", korvex::tvhdict::DictFormat::Text);
            std::ofstream(folder + "/keys.txt") << "key1000\nkey1002\n";
        }
        const std::string oldEntries = Comparable(folder + "/old.txt");
        korvex::powercut::PowerCutFileSystem files(folder);
        files.CutAtSync(k);
        {
            korvex::platform::ScopedFileSystem installed(files);
            try {
                RunTool({"merge", "-U", folder + "/old.txt", folder + "/keys.txt"});
            } catch (const std::exception&) {
                // The power is off.
            }
        }
        ASSERT_TRUE(files.powerOff()) << "no sync of the new OLD";
        const korvex::powercut::Capture& capture = *files.capture();
        if (capture.cutPoint.find("/.old.txt.tvhdict-") == std::string::npos) continue;
        const std::vector<korvex::powercut::Change> changes = korvex::powercut::ChangesOf(capture);
        korvex::powercut::CrashState state;
        for (const korvex::powercut::Change& change : changes) {
            state.choices.push_back(change.kind == korvex::powercut::Change::Kind::kEntry ? 0 : 1);
        }
        korvex::powercut::Materialise(korvex::powercut::StateImage(capture, changes, state));
        SCOPED_TRACE(capture.cutPoint + ": " + korvex::powercut::DescribeState(changes, state));
        EXPECT_EQ(Comparable(folder + "/old.txt"), oldEntries);
        if (FileExists(folder + "/old.txt~")) {
            EXPECT_EQ(Comparable(folder + "/old.txt~"), oldEntries);
        }
        break;
    }
}

}  // namespace
