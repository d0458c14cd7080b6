#include "guard/LogLock.h"

#include <algorithm>
#include <new>
#include <thread>

#include "guard/GuardFiles.h"

namespace korvex::guard {

namespace platform = korvex::platform;
using platform::Files;
using platform::OpenMode;
using platform::PathStatus;

namespace {

// How often in a row the log may vanish or be unreadable between an open and
// a look at its name (a host removing it) before that counts as a failure.
constexpr int kMaxVanishings = 1000;

}  // namespace

LogLock::~LogLock() {
    Release();
}

void LogLock::Close() {
    // Closing the handle lets go of its lock.
    file_.reset();
    held_ = false;
}

void LogLock::Release() {
    if (held_ && created_) {
        try {
            const korvex::Result<uint64_t> size = file_->Size();
            if (size && *size == 0) files::RemoveFile(path_);
        } catch (const std::bad_alloc&) {
            // An empty log left behind holds no record: harmless.
        }
    }
    Close();
    created_ = false;
}

LogLock::Try LogLock::TryOnce(Open open, std::string& error) {
    const std::string system = platform::CommandPath(path_);
    if (file_ == nullptr) {
        korvex::Result<std::unique_ptr<platform::File>> opened = Files().Open(system, OpenMode::kReadWrite);
        if (!opened) {
            const korvex::Result<PathStatus> status = Files().Status(system);
            // Removed by the host that had it, but still open somewhere
            // (Windows refuses a look at such a name).
            if (!status) return Try::kReopen;
            if (status->kind == PathStatus::Kind::kFolder || status->kind == PathStatus::Kind::kOther) {
                error = path_ + " is not a regular file";
                return Try::kFailed;
            }
            if (status->kind == PathStatus::Kind::kFile) {
                // An undo reads a log that it may not write.
                if (open == Open::kExisting) opened = Files().Open(system, OpenMode::kRead);
                if (!opened) {
                    error = "cannot open the undo log " + path_ + ": " + opened.failure().reason;
                    return Try::kFailed;
                }
            } else if (open == Open::kExisting) {
                error = "no undo log " + path_;
                return Try::kMissing;
            } else {
                // Exclusive, so that of two hosts creating it only one thinks it did.
                opened = Files().Open(system, OpenMode::kCreateNew);
                if (!opened) {
                    const korvex::Result<PathStatus> now = Files().Status(system);
                    if (!now || now->kind == PathStatus::Kind::kFile) return Try::kReopen;
                    error = "cannot open the undo log " + path_ + ": " + opened.failure().reason;
                    return Try::kFailed;
                }
                created_ = true;
            }
        }
        file_ = std::move(opened).value();
    }
    const korvex::Result<bool> locked = file_->Lock(std::chrono::milliseconds(0), nullptr);
    if (!locked) {
        error = "cannot lock the undo log " + path_ + ": " + locked.failure().reason;
        return Try::kFailed;
    }
    if (!*locked) return Try::kBusy;
    // The host that had it may have removed the log (it created it and
    // recorded nothing): then this handle holds a file without a name.
    const korvex::Result<platform::FileIdentity> held = file_->Identity();
    const korvex::Result<PathStatus> named = Files().Status(system);
    if (!held || !named || named->kind != PathStatus::Kind::kFile || named->identity != *held) {
        file_->Unlock();
        return Try::kReopen;
    }
    return Try::kLocked;
}

LogLock::Status LogLock::Acquire(const std::string& path, Open open, const LockWait& wait, std::string& error) {
    Release();
    path_ = path;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + wait.timeout;
    std::chrono::milliseconds pause{1};
    bool told = false;
    int vanishings = 0;
    for (;;) {
        const Try outcome = TryOnce(open, error);
        switch (outcome) {
            case Try::kLocked:
                held_ = true;
                return Status::kLocked;
            case Try::kMissing:
            case Try::kFailed:
                Release();
                return outcome == Try::kMissing ? Status::kMissing : Status::kFailed;
            case Try::kReopen:
                created_ = false;
                Close();
                if (++vanishings > kMaxVanishings) {
                    error = "cannot open the undo log " + path_ + ": it keeps vanishing";
                    return Status::kFailed;
                }
                break;
            case Try::kBusy:
                if (!told && wait.waiting) wait.waiting();
                told = true;
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Whatever this host created, another holds now: it is theirs.
            created_ = false;
            Close();
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            error = "the undo log " + path + " stayed locked by another host for " + std::to_string(waited / 1000) +
                    "." + std::to_string(waited % 1000 / 100) + " s; gave up";
            return Status::kBusy;
        }
        std::this_thread::sleep_for(std::min(pause, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) +
                                                        std::chrono::milliseconds(1)));
        // Short pauses: a host that let go of the lock is usually followed by
        // its own next run, and a waiter must find the gap between the two.
        pause = std::min(pause * 2, std::chrono::milliseconds(4));
    }
}

}  // namespace korvex::guard
