// The lock that lets many hosts share one undo log: held for the whole of a
// guarded overwrite (record, command, mark) and of an undo, so that records
// never interleave and the log's order is the order of the writes. The log
// is opened once, locked through that handle (File::Lock), and read and
// written through it; the lock goes with the process, so a host that dies,
// however, holds nothing.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <korvex/platform/FileSystem.h>

#include "guard/UndoLog.h"

namespace korvex::guard {

// How long a host waits for a log that another host holds. Long enough to
// wait out a few large overwrites queued ahead (a guarded 4 GiB overwrite
// takes tens of seconds on a slow disk); short enough that a host behind
// one that hangs (stopped, or on a file system that stalls) gives up within
// a minute. A dead host never holds the lock.
constexpr std::chrono::milliseconds kLockTimeout{60000};

struct LockWait {
    std::chrono::milliseconds timeout = kLockTimeout;
    // Called once when the log is not free at the first try.
    std::function<void()> waiting;
};

class LogLock {
public:
    enum class Open {
        kCreate,    // an append: a missing log is created (its header alone) to be locked
        kExisting,  // an undo: a missing log is an error
    };
    enum class Status { kLocked, kBusy, kMissing, kFailed };

    LogLock() = default;
    ~LogLock();
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    // Opens and locks the log, waiting up to `wait.timeout`. Anything but
    // kLocked leaves nothing held and nothing created, with `error` set.
    Status Acquire(const std::string& path, Open open, const LockWait& wait, GuardFailure& error);

    // Removes a log that this lock created and that still holds no record
    // (nothing was recorded after all), then unlocks.
    void Release();

    bool held() const { return held_; }

    // The locked log, to read and write through. Only while held().
    undolog::LogFile log() const { return undolog::LogFile{*file_, path_}; }

private:
    enum class Try { kLocked, kBusy, kReopen, kMissing, kFailed };
    Try TryOnce(Open open, GuardFailure& error);
    Try Create(const std::string& system, GuardFailure& error);
    Try CheckNamed(const std::string& system);
    void Close();

    std::string path_;
    std::unique_ptr<korvex::platform::File> file_;
    bool held_ = false;
    bool created_ = false;
};

}  // namespace korvex::guard
