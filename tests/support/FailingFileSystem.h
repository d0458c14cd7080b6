// The system's files with one call made to fail on demand: the k-th call
// (from 1), or the k-th of one Step only, reports a Failure without acting.
// Installed with korvex::platform::ScopedFileSystem, it shows what the code
// under test leaves behind when that call fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <korvex/platform/FileSystem.h>

namespace korvex::testsupport {

class FailingFileSystem final : public korvex::platform::FileSystem {
public:
    explicit FailingFileSystem(korvex::platform::FileSystem& real = korvex::platform::SystemFileSystem());

    // Fails call number `call` (0: none) of `only` (every step when unset).
    void FailCall(int call, std::optional<korvex::Step> only = std::nullopt);
    // Ends the process (std::_Exit(exitCode), no cleanup) at call number
    // `call`, before it acts: what a crash there leaves behind.
    void EndProcessAt(int call, int exitCode);
    // Runs `action` once, just before the first call of `step` (the other
    // side of a race); the calls it makes itself pass as any.
    void RunBefore(korvex::Step step, std::function<void()> action);
    // The calls counted so far (of the chosen step), and whether the one
    // chosen has failed.
    int calls() const { return calls_; }
    bool fired() const { return fired_; }
    // The steps of every call so far, failed or not.
    const std::vector<korvex::Step>& steps() const { return steps_; }

    // False when this call is the one to fail: `failure` is then set.
    bool Pass(korvex::Step step, const std::string& path, korvex::Failure& failure);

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

private:
    korvex::platform::FileSystem& real_;
    int failing_ = 0;
    std::optional<korvex::Step> only_;
    int calls_ = 0;
    bool fired_ = false;
    std::optional<int> exitCode_;
    std::vector<korvex::Step> steps_;
    korvex::Step beforeStep_ = korvex::Step::kOther;
    std::function<void()> before_;
};

// Runs `run` with the k-th call (of `only`, when set) failing, for k = 1,
// 2, ... until a run in which that call never comes; each run gets a
// fresh FailingFileSystem, installed for it. Returns the number of runs
// whose call failed.
int ForEachFailingCall(std::optional<korvex::Step> only,
                       const std::function<void(int call, FailingFileSystem& files)>& run);

}  // namespace korvex::testsupport
