/*
 * Simulates a power cut under a scenario's file calls and tries a recovery on the disk states the
 * cut could leave. Calls pass Enter, which counts them and may trigger Cut; until then they act on
 * the real folder, while durable_ advances only at file and folder syncs. Cut captures both sides,
 * ChangesOf lists where they differ, CrashStates picks which differences survive, StateImage
 * builds the resulting tree and Materialise writes it to disk. ForEachCrash drives this for each
 * chosen cut, running the recovery and the check on each distinct state.
 */
#include "tests/support/PowerCutFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestSupport.h"

namespace korvex::powercut {

namespace platform = korvex::platform;
using korvex::Failure;
using korvex::Result;
using korvex::Step;

namespace {

// The grain at which ChangesOf compares contents, and the most noise a torn write leaves.
constexpr uint64_t kSector = 512;

Failure PowerOff(Step step, const std::string& path) { return Failure{step, path, "the power is off", EIO}; }

// Callers pass files of the underlying system, so these reads are not counted as seam calls and
// still work once the power is off. The result is cut to what ReadAt delivered, in case that is
// less than the size asked for.
std::string ReadAll(platform::File& file) {
    const Result<uint64_t> size = file.Size();
    if (!size) throw std::runtime_error(size.failure().Describe());
    std::string bytes(static_cast<size_t>(*size), '\0');
    const Result<size_t> got = file.ReadAt(0, bytes.data(), bytes.size());
    if (!got) throw std::runtime_error(got.failure().Describe());
    bytes.resize(*got);
    return bytes;
}

void Check(const korvex::Status& status) {
    if (!status) throw std::runtime_error(status.failure().Describe());
}

// An open file of the power-cut file system: every call passes its gate.
class PowerCutFile final : public platform::File {
public:
    PowerCutFile(PowerCutFileSystem& files, std::unique_ptr<platform::File> inner)
        : files_(files), inner_(std::move(inner)) {}

    // Not gated: the name is needed for the failure that reports the power off.
    const std::string& path() const override { return inner_->path(); }

    Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) override {
        if (auto off = files_.Enter(Step::kRead, path(), false)) return *off;
        return inner_->ReadAt(offset, buffer, size);
    }
    korvex::Status WriteAt(uint64_t offset, const void* data, size_t size) override {
        if (auto off = files_.Enter(Step::kWrite, path(), false)) return *off;
        return inner_->WriteAt(offset, data, size);
    }
    Result<uint64_t> Size() override {
        if (auto off = files_.Enter(Step::kSize, path(), false)) return *off;
        return inner_->Size();
    }
    korvex::Status SetSize(uint64_t size) override {
        if (auto off = files_.Enter(Step::kSetSize, path(), false)) return *off;
        return inner_->SetSize(size);
    }
    korvex::Status Sync() override {
        // The gate comes first, so a cut at this very sync leaves the file's new bytes out of the
        // durable model, as if the sync had not happened.
        if (auto off = files_.Enter(Step::kSync, path(), true)) return *off;
        // The model says what is durable: the disk need not wait for it.
        files_.FileSynced(*inner_);
        return {};
    }
    void StartWriteback(uint64_t offset, uint64_t size) override {
        // There is no status to return, so without power the request is just dropped. With power
        // it still makes nothing durable in the model; only Sync does.
        if (!files_.Enter(Step::kWrite, path(), false)) inner_->StartWriteback(offset, size);
    }
    Result<platform::FileIdentity> Identity() override {
        if (auto off = files_.Enter(Step::kIdentity, path(), false)) return *off;
        return inner_->Identity();
    }
    Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) override {
        if (auto off = files_.Enter(Step::kLock, path(), false)) return *off;
        return inner_->Lock(timeout, waiting);
    }
    // Even without power: a lock left held would stop the recovery, which
    // runs in the same process.
    void Unlock() override {
        (void)files_.Enter(Step::kLock, path(), false);
        // The gate's answer is ignored; it is passed only so that the call is counted.
        inner_->Unlock();
    }

private:
    // A reference, so the file system must outlive the files it opened.
    PowerCutFileSystem& files_;
    std::unique_ptr<platform::File> inner_;
};

bool Within(const std::string& path, const std::string& root) {
    // The character after the prefix must be a slash, or a sibling would match: with root /tmp/a,
    // /tmp/a/x is within it and /tmp/ab is not.
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

// A byte of the file as the disk has it, and as the durable model has it
// (past its end: zeros, which is what a lost extension reads as).
char DiskByte(const std::string& disk, const std::string& durable, uint64_t i) {
    // Past the end of a shortened file this answers with the durable byte, so the missing tail
    // makes no run of its own. With 300 durable bytes and 100 on disk, bytes 100 to 299 compare
    // equal and only the size change records the cut; if that change is lost, the old tail is
    // back.
    if (i < disk.size()) return disk[static_cast<size_t>(i)];
    return i < durable.size() ? durable[static_cast<size_t>(i)] : '\0';
}
char DurableByte(const std::string& durable, uint64_t i) {
    return i < durable.size() ? durable[static_cast<size_t>(i)] : '\0';
}

// Returns a reference to either argument's string, so `otherwise` must outlive the use of the
// result; callers pass a static empty string or a string in the capture.
const std::string& BytesOr(const std::map<FileKey, std::string>& bytes, const FileKey& key,
                           const std::string& otherwise) {
    const auto found = bytes.find(key);
    return found == bytes.end() ? otherwise : found->second;
}

// How much of a run a torn write put down: its first `written` bytes, then
// `garbage` bytes of noise (at most a sector).
struct Tear {
    uint64_t written = 0;
    uint64_t garbage = 0;
    uint32_t noiseSeed = 0;
};

// Depends only on the state's seed, the change's index and the length, so StateImage and
// DescribeState get the same tear without storing it. The length must not be 0. For a run of 1000
// bytes with 700 written, the garbage is 1 to 300 bytes; with 100 written, 1 to 512.
Tear TearOf(const CrashState& state, size_t change, uint64_t length) {
    std::mt19937 random(state.tearSeed + static_cast<uint32_t>(change) * 7919U);
    Tear tear;
    tear.written = random() % length;
    tear.garbage = 1 + random() % std::min<uint64_t>(kSector, length - tear.written);
    tear.noiseSeed = random();
    return tear;
}

std::string NameOfChange(const Change& change) {
    return change.kind == Change::Kind::kEntry ? change.folder + "/" + change.name : change.name;
}

size_t EnvCount(const char* name, size_t fallback) {
    const char* text = std::getenv(name);
    // An empty variable counts as unset. Text that does not start with a number gives 0, not the
    // fallback.
    if (text == nullptr || *text == '\0') return fallback;
    return static_cast<size_t>(std::strtoull(text, nullptr, 10));
}

// Built from names, sizes and content hashes but not from file keys, so two states that read the
// same have the same digest even when different files stand behind a name.
std::string Digest(const TreeImage& image) {
    std::ostringstream text;
    for (const auto& [folder, names] : image.folders) {
        text << folder << '\n';
        for (const auto& [name, key] : names) {
            text << name << '\t' << std::hash<std::string>()(image.bytes.at(key)) << '\t'
                 << image.bytes.at(key).size() << '\n';
        }
    }
    return text.str();
}

}  // namespace

PowerCutFileSystem::PowerCutFileSystem(const std::string& root, platform::FileSystem& system) : system_(system) {
    const Result<std::string> absolute = system_.Absolute(root);
    if (!absolute) throw std::runtime_error(absolute.failure().Describe());
    // Made absolute because the folder keys of the model are built from it and SyncFolder looks
    // folders up by absolute path.
    root_ = *absolute;
    durable_ = Scan();
    // Scan has just filled held_ with the files it could open. Their present contents become the
    // durable starting point, so whatever was written before construction survives any cut.
    for (const auto& [key, file] : held_) durable_.bytes[key] = ReadAll(*file);
}

PowerCutFileSystem::~PowerCutFileSystem() = default;

// Keeps a read handle per file, so that Cut can still read a file whose name has since been
// removed or replaced. A file that cannot be opened is passed over, and Cut then falls back on its
// durable bytes.
void PowerCutFileSystem::Hold(const FileKey& key, const std::string& path) {
    if (held_.count(key) != 0) return;
    Result<std::unique_ptr<platform::File>> file = system_.Open(path, platform::OpenMode::kRead);
    if (!file) return;
    const Result<platform::FileIdentity> identity = (*file)->Identity();
    // The path may lead to another file than the one asked for, for example after a rename, so the
    // handle is kept only if its identity matches the key.
    if (identity && KeyOf(*identity) == key) held_[key] = std::move(*file);
}

// Lists plain files only, by name and key, and takes a handle on each as a side effect. Throws
// when the folder cannot be listed; a name whose status cannot be read is left out.
std::map<std::string, FileKey> PowerCutFileSystem::ListFiles(const std::string& folder) {
    std::map<std::string, FileKey> files;
    const Result<std::vector<std::string>> names = system_.List(folder);
    if (!names) throw std::runtime_error(names.failure().Describe());
    for (const std::string& name : *names) {
        const std::string path = folder + "/" + name;
        const Result<platform::PathStatus> status = system_.Status(path);
        if (status && status->kind == platform::PathStatus::Kind::kFile) {
            files[name] = KeyOf(status->identity);
            Hold(files[name], path);
        }
    }
    return files;
}

// Walks the tree from the root with a work list instead of recursion. It fills in folders and
// entries but no contents: the constructor and Cut add the bytes from the handles that ListFiles
// took.
TreeImage PowerCutFileSystem::Scan() {
    TreeImage image;
    std::vector<std::string> pending{root_};
    while (!pending.empty()) {
        const std::string folder = pending.back();
        pending.pop_back();
        image.folders[folder] = ListFiles(folder);
        const Result<std::vector<std::string>> names = system_.List(folder);
        if (!names) continue;
        for (const std::string& name : *names) {
            const Result<platform::PathStatus> status = system_.Status(folder + "/" + name);
            if (status && status->kind == platform::PathStatus::Kind::kFolder) pending.push_back(folder + "/" + name);
        }
    }
    return image;
}

void PowerCutFileSystem::Cut(const std::string& cutPoint) {
    Capture capture;
    capture.cutPoint = cutPoint;
    capture.durable = durable_;
    // Scanning before any contents are read gives files created since the last listing a handle
    // too.
    capture.disk = Scan();
    static const std::string kEmpty;
    for (const auto& [folder, names] : capture.durable.folders) {
        for (const auto& [name, key] : names) {
            // A name can be durable while its file was never synced: create a file, sync only the
            // folder, and the durable side has the entry with empty contents.
            capture.durable.bytes[key] = BytesOr(durable_.bytes, key, kEmpty);
        }
    }
    // Every file either side names, read now; a removed one through its handle.
    for (const TreeImage* side : {&capture.durable, &capture.disk}) {
        for (const auto& [folder, names] : side->folders) {
            for (const auto& [name, key] : names) {
                const auto held = held_.find(key);
                // Contents come from the handle and not by name, which gives a removed or replaced
                // file its last bytes. Without a handle the durable bytes stand in, so the file
                // shows no difference.
                capture.disk.bytes[key] =
                    held != held_.end() ? ReadAll(*held->second) : capture.durable.bytes[key];
            }
        }
    }
    // Set last, once everything is read: from here on Enter refuses calls.
    capture_ = std::move(capture);
}

void PowerCutFileSystem::CutNow(const std::string& cutPoint) {
    // Keeps a cut that already happened, so it can be called after any run.
    if (!capture_) Cut(cutPoint);
}

// Returns nothing when the call may go ahead, and the failure to hand back when it may not. The
// cut is taken before the call acts: with a cut at sync 2, the first sync is in the durable model
// and the second is not. Calls made after the cut are not counted.
std::optional<Failure> PowerCutFileSystem::Enter(Step step, const std::string& path, bool sync) {
    if (capture_) return PowerOff(step, path);
    ++calls_;
    if (sync) ++syncs_;
    if (calls_ == cutAtCall_) {
        Cut("the power cut at seam call " + std::to_string(calls_) + " (" + korvex::StepVerb(step) + " " + path + ")");
    } else if (sync && syncs_ == cutAtSync_) {
        Cut("the power cut at sync " + std::to_string(syncs_) + " (" + korvex::StepVerb(step) + " " + path + ")");
    }
    if (capture_) return PowerOff(step, path);
    return std::nullopt;
}

void PowerCutFileSystem::FileSynced(platform::File& file) {
    const Result<platform::FileIdentity> identity = file.Identity();
    if (!identity) return;
    const FileKey key = KeyOf(*identity);
    // The whole present content becomes durable, but not the file's name: a new file that was
    // synced can still vanish until its folder is synced as well.
    durable_.bytes[key] = ReadAll(file);
    Hold(key, file.path());
}

Result<std::unique_ptr<platform::File>> PowerCutFileSystem::Open(const std::string& path, platform::OpenMode mode) {
    const bool creates = mode == platform::OpenMode::kCreateNew || mode == platform::OpenMode::kCreateReplacing;
    // Gated before the real open, so a cut at a creating call leaves no new file behind.
    if (auto off = Enter(creates ? Step::kCreate : Step::kOpen, path, false)) return *off;
    Result<std::unique_ptr<platform::File>> file = system_.Open(path, mode);
    if (!file) return file.failure();
    return std::unique_ptr<platform::File>(new PowerCutFile(*this, std::move(*file)));
}

Result<platform::PathStatus> PowerCutFileSystem::Status(const std::string& path) {
    // Queries pass the gate too, so a cut can fall on one, and the code under test sees it fail
    // like a write.
    if (auto off = Enter(Step::kStatus, path, false)) return *off;
    return system_.Status(path);
}

korvex::Status PowerCutFileSystem::SyncFolder(const std::string& folder) {
    if (auto off = Enter(Step::kSyncFolder, folder, true)) return *off;
    // As File::Sync: modelled, not waited for; a folder that is not there
    // fails as the system's call would.
    const Result<platform::PathStatus> status = system_.Status(folder.empty() ? "." : folder);
    if (!status) return status.failure();
    if (status->kind != platform::PathStatus::Kind::kFolder) {
        return Failure{Step::kSyncFolder, folder, "not a folder", ENOTDIR};
    }
    const Result<std::string> absolute = system_.Absolute(folder.empty() ? "." : folder);
    // Folders outside the root, or not in the durable tree, are left alone: the sync succeeds but
    // changes nothing in the model.
    if (absolute && Within(*absolute, root_) && durable_.folders.count(*absolute) != 0) {
        // Takes over the whole listing, so creations, renames and removals in this folder become
        // durable together. The files' contents do not; those need their own sync.
        durable_.folders[*absolute] = ListFiles(*absolute);
    }
    return {};
}

// Acts on the real disk only. The durable folder keeps its old entries until SyncFolder, and since
// contents are kept by file and not by name, no bytes move in the model.
korvex::Status PowerCutFileSystem::Replace(const std::string& from, const std::string& to) {
    if (auto off = Enter(Step::kReplace, to, false)) return *off;
    return system_.Replace(from, to);
}

// A folder entry change like Replace's: the disk shows it, and the cut keeps
// or loses it unless the folder was synced since.
Result<bool> PowerCutFileSystem::RenameIfFree(const std::string& from, const std::string& to) {
    if (auto off = Enter(Step::kRename, to, false)) return *off;
    return system_.RenameIfFree(from, to);
}

korvex::Status PowerCutFileSystem::Remove(const std::string& path) {
    if (auto off = Enter(Step::kRemove, path, false)) return *off;
    // If a handle on the file is held, its contents stay readable for Cut, which needs them when
    // the removal is one of the changes that get lost.
    return system_.Remove(path);
}

korvex::Status PowerCutFileSystem::Copy(const std::string& from, const std::string& to, bool replace) {
    // Neither the copy's name nor its bytes become durable here; both can be lost until the folder
    // and the file are synced.
    if (auto off = Enter(Step::kCopy, to, false)) return *off;
    return system_.Copy(from, to, replace);
}

korvex::Status PowerCutFileSystem::CopyPermissions(const std::string& model, const std::string& path) {
    if (auto off = Enter(Step::kOther, path, false)) return *off;
    // Permissions are not among the changes that ChangesOf lists, so a cut does not undo them.
    return system_.CopyPermissions(model, path);
}

korvex::Status PowerCutFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
    if (auto off = Enter(Step::kOther, path, false)) return *off;
    return system_.SetReadOnly(path, readOnly);
}

Result<bool> PowerCutFileSystem::CanCreateIn(const std::string& folder) {
    if (auto off = Enter(Step::kStatus, folder, false)) return *off;
    return system_.CanCreateIn(folder);
}

Result<std::string> PowerCutFileSystem::Absolute(const std::string& path) {
    if (auto off = Enter(Step::kResolve, path, false)) return *off;
    return system_.Absolute(path);
}

Result<std::vector<std::string>> PowerCutFileSystem::List(const std::string& folder) {
    if (auto off = Enter(Step::kList, folder, false)) return *off;
    return system_.List(folder);
}

// Lists entry changes first, by folder and name, then each file's size change followed by its
// runs. CrashState::choices refers to changes by their position in this list, so the same list
// must go to CrashStates, StateImage and DescribeState.
std::vector<Change> ChangesOf(const Capture& capture) {
    std::vector<Change> changes;
    std::map<FileKey, std::string> names;  // of each file, for messages
    std::set<std::string> folders;
    for (const TreeImage* side : {&capture.durable, &capture.disk}) {
        for (const auto& [folder, entries] : side->folders) {
            folders.insert(folder);
            // The durable side is walked first and emplace keeps the first name, so a renamed file
            // is reported under its old name.
            for (const auto& [name, key] : entries) names.emplace(key, name);
        }
    }
    static const std::map<std::string, FileKey> kNone;
    for (const std::string& folder : folders) {
        const auto durable = capture.durable.folders.find(folder);
        const auto disk = capture.disk.folders.find(folder);
        const auto& before = durable == capture.durable.folders.end() ? kNone : durable->second;
        const auto& now = disk == capture.disk.folders.end() ? kNone : disk->second;
        std::set<std::string> all;
        for (const auto& entry : before) all.insert(entry.first);
        for (const auto& entry : now) all.insert(entry.first);
        for (const std::string& name : all) {
            const auto was = before.find(name);
            const auto is = now.find(name);
            // A name that now leads to another file is a change as well. Renaming a.tmp over a
            // gives two, one for each name, and they are kept or lost separately: a crash state
            // may show the new file under both names, or under neither.
            const bool same = was != before.end() && is != now.end() && was->second == is->second;
            if (!same) changes.push_back(Change{Change::Kind::kEntry, folder, name, {}, 0, 0, 2});
        }
    }
    static const std::string kEmpty;
    for (const auto& [key, name] : names) {
        const std::string& durable = BytesOr(capture.durable.bytes, key, kEmpty);
        const std::string& disk = BytesOr(capture.disk.bytes, key, durable);
        if (disk.size() != durable.size()) changes.push_back(Change{Change::Kind::kSize, {}, name, key, 0, 0, 2});
        const uint64_t length = std::max(disk.size(), durable.size());
        uint64_t runStart = 0;
        bool inRun = false;
        // Joins neighbouring sectors that differ into one run. In a file of 2000 bytes with
        // differences at 600 and 1100, the sectors at 512 and 1024 differ and the run is [512,
        // 1536).
        for (uint64_t sector = 0; sector < length; sector += kSector) {
            const uint64_t end = std::min(sector + kSector, length);
            bool differs = false;
            for (uint64_t i = sector; i < end && !differs; ++i) {
                differs = DiskByte(disk, durable, i) != DurableByte(durable, i);
            }
            if (differs && !inRun) runStart = sector;
            if (!differs && inRun) changes.push_back(Change{Change::Kind::kRun, {}, name, key, runStart, sector, 3});
            inRun = differs;
        }
        // A run still open at the end of the file stops at its length, which need not be a
        // multiple of the sector size.
        if (inRun) changes.push_back(Change{Change::Kind::kRun, {}, name, key, runStart, length, 3});
    }
    return changes;
}

// Starts from the durable tree and applies the changes the state keeps. `state` must have one
// choice for each change: 0 keeps it, 1 loses it, and for a run 2 tears it.
TreeImage StateImage(const Capture& capture, const std::vector<Change>& changes, const CrashState& state) {
    TreeImage image;
    image.folders = capture.durable.folders;
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        if (change.kind != Change::Kind::kEntry || state.choices[i] != 0) continue;
        auto& entries = image.folders[change.folder];
        const auto disk = capture.disk.folders.find(change.folder);
        const bool present = disk != capture.disk.folders.end() && disk->second.count(change.name) != 0;
        // A kept entry change takes what the disk shows: the file now behind the name or, if the
        // name is gone, its removal.
        if (present) {
            entries[change.name] = disk->second.at(change.name);
        } else {
            entries.erase(change.name);
        }
    }
    static const std::string kEmpty;
    for (const auto& [folder, entries] : image.folders) {
        for (const auto& [name, key] : entries) {
            // A file with two names is built once, and both names share the bytes.
            if (image.bytes.count(key) != 0) continue;
            const std::string& durable = BytesOr(capture.durable.bytes, key, kEmpty);
            const std::string& disk = BytesOr(capture.disk.bytes, key, durable);
            const uint64_t length = std::max(disk.size(), durable.size());
            std::string bytes(static_cast<size_t>(length), '\0');
            // The base is the durable content, padded with zeros to the longer of both sizes, so
            // that every run fits whatever becomes of the size change.
            for (uint64_t b = 0; b < length; ++b) bytes[static_cast<size_t>(b)] = DurableByte(durable, b);
            uint64_t size = disk.size();
            for (size_t i = 0; i < changes.size(); ++i) {
                const Change& change = changes[i];
                if (change.kind == Change::Kind::kEntry || change.file != key) continue;
                if (change.kind == Change::Kind::kSize) {
                    size = state.choices[i] == 0 ? disk.size() : durable.size();
                    continue;
                }
                // Covers choice 0, the whole run written; the next lines reduce it for a dropped
                // or torn run.
                uint64_t written = change.end - change.begin;
                uint64_t garbage = 0;
                if (state.choices[i] == 1) written = 0;
                Tear tear;
                if (state.choices[i] == 2) {
                    tear = TearOf(state, i, change.end - change.begin);
                    written = tear.written;
                    garbage = tear.garbage;
                }
                for (uint64_t b = change.begin; b < change.begin + written; ++b) {
                    bytes[static_cast<size_t>(b)] = DiskByte(disk, durable, b);
                }
                std::mt19937 noise(tear.noiseSeed);
                // Noise only where the write changed bytes: a drive writes a
                // sector whole or not at all, so the bytes around a write keep
                // their old values (power-safe overwrite).
                for (uint64_t b = change.begin + written; b < change.begin + written + garbage; ++b) {
                    const char value = static_cast<char>(noise() & 0xFF);
                    if (DiskByte(disk, durable, b) != DurableByte(durable, b)) bytes[static_cast<size_t>(b)] = value;
                }
            }
            // Done after the runs, because size and data survive separately. Take a file grown
            // from 512 to 1024 bytes: with the size kept and the run dropped, the new half reads
            // as zeros; with the size lost, the file ends at 512 whatever happened to the run.
            bytes.resize(static_cast<size_t>(size), '\0');
            image.bytes[key] = std::move(bytes);
        }
    }
    return image;
}

std::string DescribeState(const std::vector<Change>& changes, const CrashState& state) {
    std::ostringstream text;
    text << "tear seed " << state.tearSeed << ";";
    for (size_t i = 0; i < changes.size(); ++i) {
        const Change& change = changes[i];
        const int choice = state.choices[i];
        text << "\n  " << NameOfChange(change);
        switch (change.kind) {
            case Change::Kind::kEntry: text << ": entry " << (choice == 0 ? "kept" : "lost"); break;
            case Change::Kind::kSize: text << ": size " << (choice == 0 ? "kept" : "lost"); break;
            case Change::Kind::kRun: {
                text << " [" << change.begin << ", " << change.end << "): ";
                if (choice == 2) {
                    // Computed again from the same inputs as in StateImage, so the numbers printed
                    // are those of the tree that was tested.
                    const Tear tear = TearOf(state, i, change.end - change.begin);
                    text << "torn (" << tear.written << " written, " << tear.garbage << " garbage)";
                } else {
                    text << (choice == 0 ? "kept" : "dropped");
                }
                break;
            }
        }
    }
    return text.str();
}

// Returns every combination of choices when there are at most `limit` of them, otherwise a random
// sample. Without changes there is one combination, the empty one, so the recovery still runs.
std::vector<CrashState> CrashStates(const std::vector<Change>& changes, size_t limit, uint32_t seed) {
    size_t total = 1;
    for (const Change& change : changes) {
        // Stops multiplying once past the limit, so a long list of changes cannot overflow the
        // product.
        total = total > limit ? total : total * static_cast<size_t>(change.options);
    }
    std::vector<CrashState> states;
    if (total <= limit) {
        for (size_t index = 0; index < total; ++index) {
            CrashState state;
            state.tearSeed = seed + static_cast<uint32_t>(index);
            size_t rest = index;
            for (const Change& change : changes) {
                // Reads the index as a number with one digit per change, each in the base of that
                // change's options. With options 2 and 3 there are 6 states, and index 5 gives 5 %
                // 2 = 1, then 2 % 3 = 2.
                state.choices.push_back(static_cast<int>(rest % static_cast<size_t>(change.options)));
                rest /= static_cast<size_t>(change.options);
            }
            states.push_back(state);
        }
        return states;
    }
    std::mt19937 random(seed);
    CrashState kept;
    kept.choices.assign(changes.size(), 0);
    CrashState lost;
    lost.choices.assign(changes.size(), 1);
    // The two extremes, everything kept and everything lost, are in the sample whatever the seed,
    // even when the limit is below 2.
    states.push_back(kept);
    states.push_back(lost);
    while (states.size() < limit) {
        CrashState state;
        state.tearSeed = random();
        for (const Change& change : changes) {
            state.choices.push_back(static_cast<int>(random() % static_cast<uint32_t>(change.options)));
        }
        states.push_back(state);
    }
    return states;
}

// Rewrites the real folder to match the image, through the system's own file calls and so without
// any gate. Files that the image does not name go first, then each entry is written; a failing
// step throws.
void Materialise(const TreeImage& image) {
    platform::FileSystem& system = platform::SystemFileSystem();
    for (const auto& [folder, entries] : image.folders) {
        const Result<std::vector<std::string>> names = system.List(folder);
        if (!names) throw std::runtime_error(names.failure().Describe());
        for (const std::string& name : *names) {
            const Result<platform::PathStatus> status = system.Status(folder + "/" + name);
            if (status && status->kind == platform::PathStatus::Kind::kFile && entries.count(name) == 0) {
                Check(system.Remove(folder + "/" + name));
            }
        }
        for (const auto& [name, key] : entries) {
            const std::string path = folder + "/" + name;
            const std::string& bytes = image.bytes.at(key);
            const Result<platform::PathStatus> status = system.Status(path);
            // The file is rewritten in place only if the name still leads to the one captured,
            // which keeps its identity. Once an earlier state has made it anew, the keys differ
            // and it is replaced again.
            const bool inPlace = status && status->kind == platform::PathStatus::Kind::kFile &&
                                 KeyOf(status->identity) == key;
            // A read-only file is unlocked for the rewrite and gets its flag back below, so that
            // the recovery meets it as the scenario left it.
            if (inPlace && status->readOnly) Check(system.SetReadOnly(path, false));
            if (!inPlace) Check(system.Remove(path));
            Result<std::unique_ptr<platform::File>> file =
                system.Open(path, inPlace ? platform::OpenMode::kReadWrite : platform::OpenMode::kCreateNew);
            if (!file) throw std::runtime_error(file.failure().Describe());
            // Sizing first cuts off a longer tail left by an earlier state or by the scenario.
            Check((*file)->SetSize(bytes.size()));
            Check((*file)->WriteAt(0, bytes.data(), bytes.size()));
            if (inPlace && status->readOnly) Check(system.SetReadOnly(path, true));
        }
    }
}

namespace {

// Once the power is off, the scenario may throw or return normally; both are accepted. An
// exception with the power still on is a real error of the scenario and goes on to the caller.
void RunCut(const CrashScenario& scenario, PowerCutFileSystem& files, const std::string& folder) {
    platform::ScopedFileSystem installed(files);
    try {
        scenario.run(folder);
    } catch (...) {
        // Unwinding from a call that found the power off is the expected way out.
        if (!files.powerOff()) throw;
    }
}

}  // namespace

// Runs the scenario once without a cut to count its syncs and calls, then once per cut in a fresh
// folder. The scenario must make the same calls each time, or a chosen number falls on a different
// call. The sweep ends at the first state with a failure.
SweepCounts ForEachCrash(const CrashScenario& scenario, const std::function<void(const std::string& folder)>& recovery,
                         const std::function<void(const std::string& folder)>& check, const SweepOptions& options) {
    // An option other than 0 wins over the environment variable, and that over the built-in
    // default.
    const size_t randomCuts = options.randomCuts != 0 ? options.randomCuts : EnvCount("KORVEX_POWERCUT_CALLS", 6);
    const size_t maxStates = options.maxStates != 0 ? options.maxStates : EnvCount("KORVEX_POWERCUT_STATES", 64);
    const auto seed = static_cast<uint32_t>(options.seed != 0 ? options.seed : EnvCount("KORVEX_POWERCUT_SEED", 1));

    SweepCounts counts;
    {
        testsupport::TempDir dir;
        const std::string folder = dir.path().string();
        scenario.prepare(folder);
        // Made after prepare, so the prepared files count as durable and their writing is not
        // counted.
        PowerCutFileSystem files(folder);
        RunCut(scenario, files, folder);
        counts.syncs = files.syncs();
        counts.calls = files.calls();
    }

    // 0 for a cut at the end; >0 a sync; <0 a seam call.
    std::vector<long long> cuts;
    for (size_t k = 1; k <= counts.syncs; ++k) cuts.push_back(static_cast<long long>(k));
    if (counts.calls != 0) {
        std::mt19937 random(seed);
        // A set, so no call is drawn twice; drawing stops at the number of calls if there are
        // fewer than the cuts asked for.
        std::set<size_t> chosen;
        while (chosen.size() < std::min(randomCuts, counts.calls)) chosen.insert(1 + random() % counts.calls);
        for (const size_t call : chosen) cuts.push_back(-static_cast<long long>(call));
    }
    cuts.push_back(0);

    // Failures of this sweep, not of an earlier one in the same test.
    const auto failures = [] { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
    const int failuresBefore = failures();
    for (const long long cut : cuts) {
        testsupport::TempDir dir;
        const std::string folder = dir.path().string();
        scenario.prepare(folder);
        PowerCutFileSystem files(folder);
        if (cut > 0) files.CutAtSync(static_cast<size_t>(cut));
        if (cut < 0) files.CutAtCall(static_cast<size_t>(-cut));
        RunCut(scenario, files, folder);
        // Covers the cut at the end and a chosen number that this run did not reach. After it a
        // capture exists, which the next step relies on.
        files.CutNow("the power cut after the run ended");
        ++counts.cuts;

        const Capture& capture = *files.capture();
        const std::vector<Change> changes = ChangesOf(capture);
        std::set<std::string> seen;
        for (const CrashState& state : CrashStates(changes, maxStates, seed)) {
            const TreeImage image = StateImage(capture, changes, state);
            // Different choices can give the same tree, as when a lost size hides a run; such a
            // tree is tested once per cut.
            if (!seen.insert(Digest(image)).second) continue;
            ++counts.states;
            const std::string context = capture.cutPoint + ", seed " + std::to_string(seed) + " (KORVEX_POWERCUT_SEED), " +
                                        std::to_string(changes.size()) + " changes; state " +
                                        DescribeState(changes, state);
            Materialise(image);
            try {
                // A new file system with its power on and no cut set: the one used for the run
                // refuses calls since its cut.
                PowerCutFileSystem recoveryFiles(folder);
                platform::ScopedFileSystem installed(recoveryFiles);
                recovery(folder);
            } catch (const std::exception& error) {
                // Recorded as a failure, not passed on, so the check still runs and the context
                // below is reported.
                ADD_FAILURE() << "the recovery threw: " << error.what();
            }
            check(folder);
            if (failures() != failuresBefore) {
                // Names the cut, the seed and each choice, which is what it takes to repeat this
                // state.
                ADD_FAILURE() << "after " << context;
                return counts;
            }
        }
    }
    return counts;
}

}  // namespace korvex::powercut
