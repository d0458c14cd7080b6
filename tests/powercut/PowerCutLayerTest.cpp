// The power-cut layer itself: what it takes as durable, and the crash states
// it makes of what is not.
// Linux only: the layer reads back from the real disk what the range
// functions wrote past the seam (tests/support/PowerCutFileSystem.h).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/support/PowerCutFileSystem.h"

namespace {

namespace platform = korvex::platform;
using korvex::powercut::Capture;
using korvex::powercut::Change;
using korvex::powercut::CrashState;
using korvex::powercut::PowerCutFileSystem;
using korvex::powercut::TreeImage;
using korvex::testsupport::ReadBytes;
using korvex::testsupport::TempDir;
using korvex::testsupport::WriteBytes;

std::unique_ptr<platform::File> OpenOrFail(const std::string& path, platform::OpenMode mode) {
    korvex::Result<std::unique_ptr<platform::File>> file = platform::Files().Open(path, mode);
    if (!file) {
        ADD_FAILURE() << file.failure().Describe();
        return nullptr;
    }
    return std::move(*file);
}

void Write(const std::string& path, platform::OpenMode mode, uint64_t offset, const std::string& bytes, bool sync) {
    std::unique_ptr<platform::File> file = OpenOrFail(path, mode);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->WriteAt(offset, bytes.data(), bytes.size()));
    if (sync) {
        ASSERT_TRUE(file->Sync());
    }
}

// The bytes a name has in an image, or "<none>".
std::string Named(const TreeImage& image, const std::string& folder, const std::string& name) {
    const auto entries = image.folders.find(folder);
    if (entries == image.folders.end() || entries->second.count(name) == 0) return "<none>";
    return image.bytes.at(entries->second.at(name));
}

class PowerCutLayerTest : public ::testing::Test {
protected:
    PowerCutLayerTest() : root_(platform::SystemFileSystem().Absolute(dir_.path().string()).value()) {}

    std::string File(const std::string& name) const { return root_ + "/" + name; }

    // The capture after `work` runs through a fresh layer (power cut at its end).
    Capture CaptureAfter(const std::function<void()>& work) {
        PowerCutFileSystem files(root_);
        {
            platform::ScopedFileSystem installed(files);
            work();
        }
        files.CutNow("the end");
        return *files.capture();
    }

    // Every state's image of a capture.
    static std::vector<TreeImage> Images(const Capture& capture, std::vector<Change>* changes = nullptr) {
        const std::vector<Change> found = korvex::powercut::ChangesOf(capture);
        std::vector<TreeImage> images;
        for (const CrashState& state : korvex::powercut::CrashStates(found, 64, 1)) {
            images.push_back(korvex::powercut::StateImage(capture, found, state));
        }
        if (changes != nullptr) *changes = found;
        return images;
    }

    TempDir dir_;
    std::string root_;
};

TEST_F(PowerCutLayerTest, UnsyncedWriteIsKeptDroppedOrTorn) {
    const std::string old(1536, 'o');
    WriteBytes(File("f"), old);
    const std::string patch(300, 'n');
    std::vector<Change> changes;
    const std::vector<TreeImage> images = Images(
        CaptureAfter([&] { Write(File("f"), platform::OpenMode::kReadWrite, 600, patch, false); }), &changes);

    // One run of the second and third sectors; the size did not change.
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].kind, Change::Kind::kRun);
    EXPECT_EQ(changes[0].begin, 512U);
    EXPECT_EQ(changes[0].end, 1024U);
    ASSERT_EQ(images.size(), 3U);

    std::string patched = old;
    patched.replace(600, patch.size(), patch);
    EXPECT_EQ(Named(images[0], root_, "f"), patched);
    EXPECT_EQ(Named(images[1], root_, "f"), old);
    // Torn: the new bytes up to a point, then at most a sector of noise, then the old.
    const std::string torn = Named(images[2], root_, "f");
    ASSERT_EQ(torn.size(), old.size());
    EXPECT_EQ(torn.substr(0, 512), old.substr(0, 512));
    EXPECT_EQ(torn.substr(1024), old.substr(1024));
    size_t written = 512;
    while (written < 1024 && torn[written] == patched[written]) ++written;
    size_t rest = 1024;
    while (rest > written && torn[rest - 1] == old[rest - 1]) --rest;
    EXPECT_LE(rest - written, 512U);
    EXPECT_NE(torn, patched);
}

TEST_F(PowerCutLayerTest, GrownFileLosesItsSizeAndItsBytes) {
    WriteBytes(File("f"), "old");
    std::vector<Change> changes;
    const std::vector<TreeImage> images =
        Images(CaptureAfter([&] { Write(File("f"), platform::OpenMode::kReadWrite, 3, "+new", false); }), &changes);
    ASSERT_EQ(changes.size(), 2U);  // the size, and the run of the first sector
    std::set<std::string> seen;
    for (const TreeImage& image : images) seen.insert(Named(image, root_, "f"));
    EXPECT_EQ(seen.count("old+new"), 1U);
    EXPECT_EQ(seen.count("old"), 1U);
    // The size on disk without the bytes: zeros, as a file system shows them.
    EXPECT_EQ(seen.count(std::string("old\0\0\0\0", 7)), 1U);
    for (const std::string& bytes : seen) EXPECT_TRUE(bytes.size() == 3 || bytes.size() == 7) << bytes.size();
}

// A new file needs its folder synced, and a rename too.
TEST_F(PowerCutLayerTest, FolderEntriesNeedTheFolderSynced) {
    struct Case {
        const char* what;
        bool syncFolder;
        std::set<std::string> expected;  // "n=<bytes>" per state
    };
    const std::vector<Case> cases = {
        {"created file, folder not synced", false, {"n=<none>", "n=data"}},
        {"created file, folder synced", true, {"n=data"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        platform::SystemFileSystem().Remove(File("n")).ok();
        const Capture capture = CaptureAfter([&] {
            Write(File("n"), platform::OpenMode::kCreateNew, 0, "data", true);
            if (test.syncFolder) {
                ASSERT_TRUE(platform::Files().SyncFolder(root_));
            }
        });
        std::set<std::string> seen;
        for (const TreeImage& image : Images(capture)) seen.insert("n=" + Named(image, root_, "n"));
        EXPECT_EQ(seen, test.expected);
    }
}

TEST_F(PowerCutLayerTest, RenameWithoutFolderSyncBringsTheOldFileBack) {
    struct Case {
        const char* what;
        bool syncFolder;
        std::set<std::string> expected;  // "f=<bytes> t=<bytes>" per state
    };
    const std::vector<Case> cases = {
        {"folder not synced after the rename", false,
         {"f=new t=<none>", "f=old t=<none>", "f=new t=new", "f=old t=new"}},
        {"folder synced after the rename", true, {"f=new t=<none>"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WriteBytes(File("f"), "old");
        const Capture capture = CaptureAfter([&] {
            Write(File("t"), platform::OpenMode::kCreateNew, 0, "new", true);
            ASSERT_TRUE(platform::Files().SyncFolder(root_));
            ASSERT_TRUE(platform::Files().Replace(File("t"), File("f")));
            if (test.syncFolder) {
                ASSERT_TRUE(platform::Files().SyncFolder(root_));
            }
        });
        std::set<std::string> seen;
        for (const TreeImage& image : Images(capture)) {
            seen.insert("f=" + Named(image, root_, "f") + " t=" + Named(image, root_, "t"));
        }
        EXPECT_EQ(seen, test.expected);
    }
}

// A file given a free name: the new entry and the old one's removal are
// each kept or lost until the folder is synced.
TEST_F(PowerCutLayerTest, RenameIfFreeWithoutFolderSyncMayKeepEitherName) {
    struct Case {
        const char* what;
        bool syncFolder;
        std::set<std::string> expected;  // "f=<bytes> t=<bytes>" per state
    };
    const std::vector<Case> cases = {
        {"folder not synced after the rename", false,
         {"f=<none> t=new", "f=new t=new", "f=new t=<none>", "f=<none> t=<none>"}},
        {"folder synced after the rename", true, {"f=new t=<none>"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        platform::SystemFileSystem().Remove(File("f")).ok();
        const Capture capture = CaptureAfter([&] {
            Write(File("t"), platform::OpenMode::kCreateNew, 0, "new", true);
            ASSERT_TRUE(platform::Files().SyncFolder(root_));
            const korvex::Result<bool> placed = platform::Files().RenameIfFree(File("t"), File("f"));
            ASSERT_TRUE(placed && *placed);
            if (test.syncFolder) {
                ASSERT_TRUE(platform::Files().SyncFolder(root_));
            }
        });
        std::set<std::string> seen;
        for (const TreeImage& image : Images(capture)) {
            seen.insert("f=" + Named(image, root_, "f") + " t=" + Named(image, root_, "t"));
        }
        EXPECT_EQ(seen, test.expected);
    }
}

TEST_F(PowerCutLayerTest, CutAtSyncFailsThatSyncAndEveryCallAfter) {
    WriteBytes(File("f"), "");
    PowerCutFileSystem files(root_);
    files.CutAtSync(2);
    {
        platform::ScopedFileSystem installed(files);
        std::unique_ptr<platform::File> file = OpenOrFail(File("f"), platform::OpenMode::kReadWrite);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->WriteAt(0, "first", 5));
        ASSERT_TRUE(file->Sync());
        ASSERT_TRUE(file->WriteAt(5, "second", 6));
        const korvex::Status cut = file->Sync();
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.failure().reason, "the power is off");
        EXPECT_EQ(cut.failure().step, korvex::Step::kSync);
        const korvex::Result<platform::PathStatus> after = platform::Files().Status(File("f"));
        ASSERT_FALSE(after);
        EXPECT_EQ(after.failure().reason, "the power is off");
        EXPECT_FALSE(file->WriteAt(0, "x", 1));
    }
    ASSERT_TRUE(files.powerOff());
    EXPECT_EQ(files.syncs(), 2U);
    // The first sync took effect, the second did not; the disk has both writes.
    const Capture& capture = *files.capture();
    EXPECT_EQ(Named(capture.durable, root_, "f"), "first");
    EXPECT_EQ(Named(capture.disk, root_, "f"), "firstsecond");
}

TEST_F(PowerCutLayerTest, ManyChangesAreSampledBySeed) {
    WriteBytes(File("f"), std::string(20 * 512, 'o'));
    const Capture capture = CaptureAfter([&] {
        for (uint64_t sector = 0; sector < 20; sector += 2) {
            Write(File("f"), platform::OpenMode::kReadWrite, sector * 512, "n", false);
        }
    });
    const std::vector<Change> changes = korvex::powercut::ChangesOf(capture);
    ASSERT_EQ(changes.size(), 10U);  // 3^10 states: sampled
    const std::vector<CrashState> first = korvex::powercut::CrashStates(changes, 64, 7);
    ASSERT_EQ(first.size(), 64U);
    EXPECT_EQ(first[0].choices, std::vector<int>(10, 0));
    EXPECT_EQ(first[1].choices, std::vector<int>(10, 1));
    const std::vector<CrashState> again = korvex::powercut::CrashStates(changes, 64, 7);
    const std::vector<CrashState> other = korvex::powercut::CrashStates(changes, 64, 8);
    std::vector<std::vector<int>> firstChoices, againChoices, otherChoices;
    for (size_t i = 0; i < 64; ++i) {
        firstChoices.push_back(first[i].choices);
        againChoices.push_back(again[i].choices);
        otherChoices.push_back(other[i].choices);
    }
    EXPECT_EQ(firstChoices, againChoices);
    EXPECT_NE(firstChoices, otherChoices);
    // A state and its description name the same choices.
    EXPECT_NE(korvex::powercut::DescribeState(changes, first[5]).find("[512"), std::string::npos);
}

TEST_F(PowerCutLayerTest, MaterialiseKeepsIdentitiesOnDiskAndRemakesTheRest) {
    WriteBytes(File("kept"), "old");
    WriteBytes(File("gone"), "was here");
    const platform::FileIdentity before = platform::SystemFileSystem().Status(File("kept"))->identity;
    const Capture capture = CaptureAfter([&] {
        Write(File("kept"), platform::OpenMode::kReadWrite, 0, "new", false);
        ASSERT_TRUE(platform::Files().Remove(File("gone")));
        Write(File("made"), platform::OpenMode::kCreateNew, 0, "fresh", false);
    });
    const std::vector<Change> changes = korvex::powercut::ChangesOf(capture);
    // The state where everything is lost: the old file, the removed one back, the new one gone.
    CrashState lost;
    lost.choices.assign(changes.size(), 1);
    korvex::powercut::Materialise(korvex::powercut::StateImage(capture, changes, lost));
    EXPECT_EQ(ReadBytes(File("kept")), "old");
    EXPECT_EQ(ReadBytes(File("gone")), "was here");
    EXPECT_FALSE(korvex::testsupport::FileExists(File("made")));
    EXPECT_EQ(platform::SystemFileSystem().Status(File("kept"))->identity, before);

    CrashState kept;
    kept.choices.assign(changes.size(), 0);
    korvex::powercut::Materialise(korvex::powercut::StateImage(capture, changes, kept));
    EXPECT_EQ(ReadBytes(File("kept")), "new");
    EXPECT_FALSE(korvex::testsupport::FileExists(File("gone")));
    EXPECT_EQ(ReadBytes(File("made")), "fresh");
    EXPECT_EQ(platform::SystemFileSystem().Status(File("kept"))->identity, before);
}

// The sweep: synced and folder-synced data is in every state; unsynced data
// comes and goes; every cut point is visited.
TEST(PowerCutSweepTest, SyncedDataSurvivesEveryState) {
    korvex::powercut::CrashScenario scenario;
    scenario.prepare = [](const std::string& folder) { WriteBytes(folder + "/base", "base"); };
    // Gives up at the first failed call, as the power cut makes them all fail.
    scenario.run = [](const std::string& folder) {
        auto file = platform::Files().Open(folder + "/durable", platform::OpenMode::kCreateNew);
        if (!file || !(*file)->WriteAt(0, "durable", 7) || !(*file)->Sync()) return;
        if (!platform::Files().SyncFolder(folder)) return;
        auto other = platform::Files().Open(folder + "/base", platform::OpenMode::kReadWrite);
        if (other) (void)(*other)->WriteAt(4, "+more", 5);
    };
    size_t recoveries = 0;
    size_t afterTheSyncs = 0;
    std::set<std::string> baseSeen;
    const korvex::powercut::SweepCounts counts = korvex::powercut::ForEachCrash(
        scenario, [&](const std::string&) { ++recoveries; },
        [&](const std::string& folder) {
            const std::string base = ReadBytes(folder + "/base");
            baseSeen.insert(base);
            // `base` changed only after both syncs: the synced file is there, whole.
            if (base != "base") {
                ++afterTheSyncs;
                ASSERT_TRUE(korvex::testsupport::FileExists(folder + "/durable"));
                EXPECT_EQ(ReadBytes(folder + "/durable"), "durable");
            }
        },
        korvex::powercut::SweepOptions{3, 64, 1});
    EXPECT_EQ(counts.syncs, 2U);
    EXPECT_GE(counts.cuts, counts.syncs + 2);  // every sync, some calls, the end
    EXPECT_EQ(recoveries, counts.states);
    EXPECT_GT(afterTheSyncs, 0U);
    EXPECT_EQ(baseSeen.count("base"), 1U);
    EXPECT_EQ(baseSeen.count("base+more"), 1U);
}

}  // namespace
