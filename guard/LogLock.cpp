#include "guard/LogLock.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <random>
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

// How many names a new log is tried under before its creation fails.
constexpr int kMaxDraws = 16;

// The part of a new log's first name that no other host draws at the same
// time: the system's randomness where it has any, mixed with the clock.
std::string Drawn() {
    static std::atomic<uint64_t> counter{0};
    uint64_t value = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) +
                     ++counter * 0x9E3779B97F4A7C15ULL;
    try {
        std::random_device device;
        value ^= (static_cast<uint64_t>(device()) << 32) | device();
    } catch (const std::exception&) {
        // The clock alone: a name taken by chance is drawn again.
    }
    // splitmix64's finaliser, so that close clock readings differ in every digit.
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    value ^= value >> 31;
    static const char kDigits[] = "0123456789abcdef";
    std::string text(16, '0');
    for (char& digit : text) {
        digit = kDigits[value & 15];
        value >>= 4;
    }
    return text;
}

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
    // Also when Acquire broke off once the log was in place (out of memory).
    if (file_ != nullptr && created_) {
        try {
            const korvex::Result<uint64_t> size = file_->Size();
            if (size && *size <= undolog::kHeaderSize) files::RemoveFile(path_);
        } catch (const std::bad_alloc&) {
            // A log left behind holding no record is harmless.
        }
    }
    Close();
    created_ = false;
}

LogLock::Try LogLock::TryOnce(Open open, GuardFailure& error) {
    const std::string system = platform::CommandPath(path_);
    if (file_ == nullptr) {
        korvex::Result<std::unique_ptr<platform::File>> opened = Files().Open(system, OpenMode::kReadWrite);
        if (!opened) {
            const korvex::Result<PathStatus> status = Files().Status(system);
            // Removed by the host that had it, but still open somewhere
            // (Windows refuses a look at such a name).
            if (!status) return Try::kReopen;
            if (status->kind == PathStatus::Kind::kFolder || status->kind == PathStatus::Kind::kOther) {
                error = GuardFailure(GuardFailure::Kind::kNotRegularFile, path_);
                return Try::kFailed;
            }
            if (status->kind == PathStatus::Kind::kFile) {
                // An undo reads a log that it may not write.
                if (open == Open::kExisting) opened = Files().Open(system, OpenMode::kRead);
                if (!opened) {
                    error = GuardFailure(GuardFailure::Kind::kLogNotOpened, path_);
                    error.system = opened.failure();
                    return Try::kFailed;
                }
            } else if (open == Open::kExisting) {
                error = GuardFailure(GuardFailure::Kind::kNoLog, path_);
                return Try::kMissing;
            } else {
                return Create(system, error);
            }
        }
        file_ = std::move(opened).value();
    }
    const korvex::Result<bool> locked = file_->Lock(std::chrono::milliseconds(0), nullptr);
    if (!locked) {
        error = GuardFailure(GuardFailure::Kind::kLogNotLocked, path_);
        error.system = locked.failure();
        return Try::kFailed;
    }
    if (!*locked) return Try::kBusy;
    return CheckNamed(system);
}

// A new log appears under its name with its header on disk, never torn
// (a power cut can tear what was not synced): it is made and locked under
// a name of its own beside it, its header written and synced, and only then
// given the log's name, unless another host's log took that name meanwhile,
// which this host then waits for as for any log. A power cut or a crash on
// the way can leave the first name behind (LOG.new-<16 hex digits>): no one
// reads it, and it may be removed.
LogLock::Try LogLock::Create(const std::string& system, GuardFailure& error) {
    std::string first;
    korvex::Result<std::unique_ptr<platform::File>> made = korvex::Failure{};
    for (int draw = 0; draw < kMaxDraws; ++draw) {
        first = system + ".new-" + Drawn();
        made = Files().Open(first, OpenMode::kCreateNew);
        if (made) break;
        // Only a name taken by chance is drawn again.
        const korvex::Result<PathStatus> status = Files().Status(first);
        if (!status || status->kind == PathStatus::Kind::kNone) break;
    }
    if (!made) {
        error = GuardFailure(GuardFailure::Kind::kLogNotOpened, path_);
        error.system = made.failure();
        return Try::kFailed;
    }
    file_ = std::move(made).value();
    // No one else knows its name: the lock is free, and held from here on,
    // so that it is held when the log gets its name.
    const korvex::Result<bool> locked = file_->Lock(std::chrono::milliseconds(0), nullptr);
    bool placed = false;
    if (!locked || !*locked) {
        error = GuardFailure(GuardFailure::Kind::kLogNotLocked, path_);
        if (!locked) error.system = locked.failure();
    } else if (undolog::WriteNewLog(*file_, path_, error)) {
        const korvex::Result<bool> renamed = Files().RenameIfFree(first, system);
        if (!renamed) {
            error = GuardFailure(GuardFailure::Kind::kLogNotOpened, path_);
            error.system = renamed.failure();
        } else if (!*renamed) {
            // Another host made the log meanwhile: that one is used.
            Close();
            static_cast<void>(Files().Remove(first));
            return Try::kReopen;
        } else {
            // From here on, whatever breaks off (out of memory too), Release
            // removes the log while it holds no record.
            created_ = true;
            if (!Files().SyncFolder(platform::FolderOf(system))) {
                error = GuardFailure(GuardFailure::Kind::kLogNotWritten, path_);
                // Nothing is in it yet; hosts that opened it meanwhile look again.
                Release();
                return Try::kFailed;
            }
            placed = true;
        }
    }
    if (!placed) {
        Close();
        static_cast<void>(Files().Remove(first));
        return Try::kFailed;
    }
    // Locked since before it had the name, so no other host can have removed
    // it: no look at the name (which Wine would fail, telling a renamed
    // file's handle on no volume).
    return Try::kLocked;
}

// The host that had the log may have removed it (it created it and recorded
// nothing): then the locked handle holds a file without a name.
LogLock::Try LogLock::CheckNamed(const std::string& system) {
    const korvex::Result<platform::FileIdentity> held = file_->Identity();
    const korvex::Result<PathStatus> named = Files().Status(system);
    if (!held || !named || named->kind != PathStatus::Kind::kFile || named->identity != *held) {
        file_->Unlock();
        return Try::kReopen;
    }
    return Try::kLocked;
}

LogLock::Status LogLock::Acquire(const std::string& path, Open open, const LockWait& wait, GuardFailure& error) {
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
                    error = GuardFailure(GuardFailure::Kind::kLogVanishing, path_);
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
            error = GuardFailure(GuardFailure::Kind::kLogBusy, path);
            error.count = static_cast<uint64_t>(waited);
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
