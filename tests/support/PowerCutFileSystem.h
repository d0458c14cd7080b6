// A file system that loses power: it forwards to the system's and keeps, for
// one watched folder tree, what a power cut would leave (each folder's
// entries as of its last SyncFolder, each file's bytes as of its last
// File::Sync). Writes that never pass the seam (the command's range
// functions, the dictionary library's saves) reach the disk all the same,
// so what was written but is not yet durable is found by comparing the disk
// with that model at the cut.
//
// Linux (POSIX) only: it reads the range functions' writes back from the
// real disk, and relies on an open descriptor keeping a removed file's
// identity from being reused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <korvex/platform/FileSystem.h>

namespace korvex::powercut {

using korvex::platform::FileIdentity;

// A file identity as a map key.
using FileKey = std::pair<uint64_t, uint64_t>;
inline FileKey KeyOf(const FileIdentity& identity) { return {identity.device, identity.file}; }

// The files of a folder tree: per folder (absolute), its file names and the
// file each leads to; per file, its bytes.
struct TreeImage {
    std::map<std::string, std::map<std::string, FileKey>> folders;
    std::map<FileKey, std::string> bytes;
};

// What the power cut found: the durable model and the disk as it was.
struct Capture {
    std::string cutPoint;  // how it was reached, for messages
    TreeImage durable;     // durable.bytes lacks a file never synced: empty
    TreeImage disk;        // disk.bytes also holds the files removed since
};

// One unsynced change, kept or lost in a crash state.
struct Change {
    enum class Kind { kEntry, kSize, kRun };
    Kind kind = Kind::kEntry;
    std::string folder;  // kEntry
    std::string name;    // kEntry; the file's name, for messages, otherwise
    FileKey file{};      // kSize, kRun
    uint64_t begin = 0;  // kRun: [begin, end) of the file
    uint64_t end = 0;
    // kEntry, kSize: kept or lost; kRun: kept, dropped or torn (its first
    // bytes written, then up to a sector of noise on the bytes it changed,
    // the rest old).
    int options = 2;
};

// A crash state: one option per change, and the seed of its torn writes.
struct CrashState {
    std::vector<int> choices;
    uint32_t tearSeed = 0;
};

// The changes a capture holds, and the files and folders as a state leaves them.
std::vector<Change> ChangesOf(const Capture& capture);
TreeImage StateImage(const Capture& capture, const std::vector<Change>& changes, const CrashState& state);
std::string DescribeState(const std::vector<Change>& changes, const CrashState& state);

// Every combination of the changes' options when there are at most
// `limit`, else `limit` of them drawn with `seed` (all kept and all lost
// among them).
std::vector<CrashState> CrashStates(const std::vector<Change>& changes, size_t limit, uint32_t seed);

// Writes `image` back into its folders on disk (not through the seam): a file
// still on disk under its name is rewritten in place, so that the identities
// recorded in undo logs stay true; others are made anew; names the image
// lacks are removed.
void Materialise(const TreeImage& image);

class PowerCutFileSystem final : public korvex::platform::FileSystem {
public:
    // Watches the tree under `root` (which exists), taking what is there now
    // as durable.
    explicit PowerCutFileSystem(const std::string& root,
                                korvex::platform::FileSystem& system = korvex::platform::SystemFileSystem());
    ~PowerCutFileSystem() override;
    PowerCutFileSystem(const PowerCutFileSystem&) = delete;
    PowerCutFileSystem& operator=(const PowerCutFileSystem&) = delete;

    // Cuts the power just before the k-th sync (1-based; File::Sync and
    // SyncFolder) takes effect, or just before the n-th seam call.
    void CutAtSync(size_t k) { cutAtSync_ = k; }
    void CutAtCall(size_t n) { cutAtCall_ = n; }
    // Cuts now (after a scenario that ran to its end).
    void CutNow(const std::string& cutPoint);

    size_t syncs() const { return syncs_; }
    size_t calls() const { return calls_; }
    bool powerOff() const { return capture_.has_value(); }
    // Set once the power is off.
    const std::optional<Capture>& capture() const { return capture_; }

    // The seam.
    korvex::Result<std::unique_ptr<korvex::platform::File>> Open(const std::string& path,
                                                                 korvex::platform::OpenMode mode) override;
    korvex::Result<korvex::platform::PathStatus> Status(const std::string& path) override;
    korvex::Status SyncFolder(const std::string& folder) override;
    korvex::Status Replace(const std::string& from, const std::string& to) override;
    korvex::Result<bool> RenameIfFree(const std::string& from, const std::string& to) override;
    korvex::Status Remove(const std::string& path) override;
    korvex::Status Copy(const std::string& from, const std::string& to, bool replace) override;
    korvex::Status CopyPermissions(const std::string& model, const std::string& path) override;
    korvex::Status SetReadOnly(const std::string& path, bool readOnly) override;
    korvex::Result<bool> CanCreateIn(const std::string& folder) override;
    korvex::Result<std::string> Absolute(const std::string& path) override;
    korvex::Result<std::vector<std::string>> List(const std::string& folder) override;

    // For the files: counts a call; a Failure once the power is off (or cut
    // by this very call). `sync` tells a sync point.
    std::optional<korvex::Failure> Enter(korvex::Step step, const std::string& path, bool sync);
    // A file's bytes, now durable.
    void FileSynced(korvex::platform::File& file);

private:
    void Cut(const std::string& cutPoint);
    void Hold(const FileKey& key, const std::string& path);
    std::map<std::string, FileKey> ListFiles(const std::string& folder);
    TreeImage Scan();

    korvex::platform::FileSystem& system_;
    std::string root_;
    TreeImage durable_;
    // A handle on each file the model knows, so that a removed one can still
    // be read and its identity is not given to another.
    std::map<FileKey, std::unique_ptr<korvex::platform::File>> held_;
    size_t syncs_ = 0;
    size_t calls_ = 0;
    size_t cutAtSync_ = 0;
    size_t cutAtCall_ = 0;
    std::optional<Capture> capture_;
};

// A sweep: `prepare` makes the fixture's files in a fresh folder (before
// the model starts); `run` is the work the power cuts.
struct CrashScenario {
    std::function<void(const std::string& folder)> prepare;
    std::function<void(const std::string& folder)> run;
};

struct SweepOptions {
    size_t randomCuts = 0;  // seeded call points besides the syncs; 0: KORVEX_POWERCUT_CALLS or 6
    size_t maxStates = 0;   // per cut; 0: KORVEX_POWERCUT_STATES or 64
    uint32_t seed = 0;      // 0: KORVEX_POWERCUT_SEED or 1
};

struct SweepCounts {
    size_t syncs = 0;   // sync points of a whole run
    size_t calls = 0;   // seam calls of a whole run
    size_t cuts = 0;    // cut points swept
    size_t states = 0;  // crash states checked (distinct ones, over all cuts)
};

// Runs the scenario once to count its sync points; then, for each cut point
// (every sync, the seeded call points, and the end of the run), reruns it
// from a fresh fixture, and for each crash state of the cut writes the state
// to disk, runs `recovery` (through a PowerCutFileSystem of its own) and
// `check`. Stops at the first state that fails the test, whose cut point,
// choices and seed the failure message gives.
SweepCounts ForEachCrash(const CrashScenario& scenario, const std::function<void(const std::string& folder)>& recovery,
                         const std::function<void(const std::string& folder)>& check,
                         const SweepOptions& options = SweepOptions());

}  // namespace korvex::powercut
