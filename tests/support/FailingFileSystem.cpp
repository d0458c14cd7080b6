/*
 * Stands between the code under test and a real file system, and lets one chosen call fail instead
 * of acting. Operations that can report a failure first go through Pass, which records the step,
 * counts it and decides whether to forward it, fail it or end the process. Files handed out by
 * Open are wrapped so that their calls join the same count. FailCall or EndProcessAt picks the
 * call before the code under test runs, and ForEachFailingCall repeats a run to reach its calls
 * one by one.
 */
#include "tests/support/FailingFileSystem.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace korvex::testsupport {

namespace platform = korvex::platform;
using korvex::Failure;
using korvex::Result;
using korvex::Step;

namespace {

// EIO, and ERROR_GEN_FAILURE on Windows: a failure no caller expects.
constexpr int kInjectedCode = 5;

// Owns the real file but only refers to the FailingFileSystem that opened it, so it must be
// destroyed before that object. path(), StartWriteback() and Unlock() go straight to the real
// file: they have no failure to return, and they use up no call number.
class FailingFile final : public platform::File {
public:
    FailingFile(std::unique_ptr<platform::File> real, FailingFileSystem& files)
        : real_(std::move(real)), files_(files) {}

    const std::string& path() const override { return real_->path(); }

    Result<size_t> ReadAt(uint64_t offset, void* buffer, size_t size) override {
        Failure failure;
        if (!files_.Pass(Step::kRead, path(), failure)) return failure;
        return real_->ReadAt(offset, buffer, size);
    }
    korvex::Status WriteAt(uint64_t offset, const void* data, size_t size) override {
        Failure failure;
        if (!files_.Pass(Step::kWrite, path(), failure)) return failure;
        return real_->WriteAt(offset, data, size);
    }
    Result<uint64_t> Size() override {
        Failure failure;
        if (!files_.Pass(Step::kSize, path(), failure)) return failure;
        return real_->Size();
    }
    korvex::Status SetSize(uint64_t size) override {
        Failure failure;
        if (!files_.Pass(Step::kSetSize, path(), failure)) return failure;
        return real_->SetSize(size);
    }
    korvex::Status Sync() override {
        Failure failure;
        if (!files_.Pass(Step::kSync, path(), failure)) return failure;
        return real_->Sync();
    }
    void StartWriteback(uint64_t offset, uint64_t size) override { real_->StartWriteback(offset, size); }
    Result<platform::FileIdentity> Identity() override {
        Failure failure;
        if (!files_.Pass(Step::kIdentity, path(), failure)) return failure;
        return real_->Identity();
    }
    Result<bool> Lock(std::chrono::milliseconds timeout, const std::function<void()>& waiting) override {
        Failure failure;
        if (!files_.Pass(Step::kLock, path(), failure)) return failure;
        return real_->Lock(timeout, waiting);
    }
    void Unlock() override { real_->Unlock(); }

private:
    std::unique_ptr<platform::File> real_;
    FailingFileSystem& files_;
};

}  // namespace

FailingFileSystem::FailingFileSystem(platform::FileSystem& real) : real_(real) {}

void FailingFileSystem::FailCall(int call, std::optional<Step> only) {
    failing_ = call;
    only_ = only;
    calls_ = 0;
    fired_ = false;
    steps_.clear();
}

// FailCall without a Step clears any earlier filter, so `call` counts calls of every step here.
void FailingFileSystem::EndProcessAt(int call, int exitCode) {
    FailCall(call);
    exitCode_ = exitCode;
}

void FailingFileSystem::RunBefore(Step step, std::function<void()> action) {
    beforeStep_ = step;
    before_ = std::move(action);
}

bool FailingFileSystem::Pass(Step step, const std::string& path, Failure& failure) {
    if (before_ && step == beforeStep_) {
        // The action is moved out and before_ emptied before it runs, since the action's own file
        // calls come back through Pass and would start it again. Those calls are counted ahead of
        // this one: with call 1 set to fail and no filter, an action that makes one call takes the
        // failure itself.
        const std::function<void()> action = std::move(before_);
        before_ = nullptr;
        action();
    }
    steps_.push_back(step);
    // steps_ already holds this step, but a filtered one uses no number: with only_ at kWrite, the
    // calls kOpen, kWrite, kSync, kWrite give the second write number 2.
    if (only_ && *only_ != step) return true;
    ++calls_;
    // Numbers start at 1, so a failing_ of 0 never matches, and once the count has passed failing_
    // later calls are forwarded again.
    if (calls_ != failing_) return true;
    if (exitCode_) {
        // std::_Exit need not flush stdio buffers, so output written before this point could be
        // lost without the flush.
        std::fflush(nullptr);
        std::_Exit(*exitCode_);
    }
    fired_ = true;
    failure = Failure{step, path, "injected failure", kInjectedCode};
    return false;
}

Result<std::unique_ptr<platform::File>> FailingFileSystem::Open(const std::string& path, platform::OpenMode mode) {
    const bool creates = mode == platform::OpenMode::kCreateNew || mode == platform::OpenMode::kCreateReplacing;
    Failure failure;
    if (!Pass(creates ? Step::kCreate : Step::kOpen, path, failure)) return failure;
    Result<std::unique_ptr<platform::File>> file = real_.Open(path, mode);
    // A genuine error from the real file system is passed on as it is; only an opened file gets
    // the wrapper.
    if (!file) return file;
    return std::unique_ptr<platform::File>(new FailingFile(std::move(file).value(), *this));
}

Result<platform::PathStatus> FailingFileSystem::Status(const std::string& path) {
    Failure failure;
    if (!Pass(Step::kStatus, path, failure)) return failure;
    return real_.Status(path);
}

korvex::Status FailingFileSystem::SyncFolder(const std::string& folder) {
    Failure failure;
    if (!Pass(Step::kSyncFolder, folder, failure)) return failure;
    return real_.SyncFolder(folder);
}

// Operations with two paths name the destination in an injected failure, here and in RenameIfFree
// and Copy.
korvex::Status FailingFileSystem::Replace(const std::string& from, const std::string& to) {
    Failure failure;
    if (!Pass(Step::kReplace, to, failure)) return failure;
    return real_.Replace(from, to);
}

Result<bool> FailingFileSystem::RenameIfFree(const std::string& from, const std::string& to) {
    Failure failure;
    if (!Pass(Step::kRename, to, failure)) return failure;
    return real_.RenameIfFree(from, to);
}

korvex::Status FailingFileSystem::Remove(const std::string& path) {
    Failure failure;
    if (!Pass(Step::kRemove, path, failure)) return failure;
    return real_.Remove(path);
}

korvex::Status FailingFileSystem::Copy(const std::string& from, const std::string& to, bool replace) {
    Failure failure;
    if (!Pass(Step::kCopy, to, failure)) return failure;
    return real_.Copy(from, to, replace);
}

// Shares kOther with SetReadOnly, so a filter on kOther numbers both in one sequence.
korvex::Status FailingFileSystem::CopyPermissions(const std::string& model, const std::string& path) {
    Failure failure;
    if (!Pass(Step::kOther, path, failure)) return failure;
    return real_.CopyPermissions(model, path);
}

korvex::Status FailingFileSystem::SetReadOnly(const std::string& path, bool readOnly) {
    Failure failure;
    if (!Pass(Step::kOther, path, failure)) return failure;
    return real_.SetReadOnly(path, readOnly);
}

Result<bool> FailingFileSystem::CanCreateIn(const std::string& folder) {
    Failure failure;
    if (!Pass(Step::kStatus, folder, failure)) return failure;
    return real_.CanCreateIn(folder);
}

Result<std::string> FailingFileSystem::Absolute(const std::string& path) {
    Failure failure;
    if (!Pass(Step::kResolve, path, failure)) return failure;
    return real_.Absolute(path);
}

Result<std::vector<std::string>> FailingFileSystem::List(const std::string& folder) {
    Failure failure;
    if (!Pass(Step::kList, folder, failure)) return failure;
    return real_.List(folder);
}

int ForEachFailingCall(std::optional<Step> only, const std::function<void(int call, FailingFileSystem& files)>& run) {
    // If `run` makes three matching calls each time, it runs four times: calls 1, 2 and 3 fail in
    // turn, the fourth run fires nothing, and the result is 3. The loop ends only once `run` makes
    // fewer calls than the number set to fail.
    for (int call = 1;; ++call) {
        FailingFileSystem files;
        files.FailCall(call, only);
        {
            platform::ScopedFileSystem installed(files);
            run(call, files);
        }
        if (!files.fired()) return call - 1;
    }
}

}  // namespace korvex::testsupport
