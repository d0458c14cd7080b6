// What the project's own code (not the command's specified functions)
// returns where a file or system call can fail: a value, or the facts of the
// failure. The facts are words for no one in particular; a program says
// them in its own voice (Failure::Describe is a plain English default).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace korvex {

// Which kind of call failed.
enum class Step {
    kOpen,
    kCreate,
    kRead,
    kWrite,
    kSize,
    kSetSize,
    kSync,
    kSyncFolder,
    kLock,
    kIdentity,
    kReplace,
    kRename,
    kRemove,
    kCopy,
    kStatus,
    kResolve,
    kList,
    kOther,
};

// The failure of one call: what was done, to which file, and the system's
// reason as it gave it. `code` is errno, or GetLastError() on Windows (0
// when the failure is a finding of ours: a short read, a file that changed).
struct Failure {
    Step step = Step::kOther;
    std::string path;
    std::string reason;
    int code = 0;

    // "<path>: cannot <step>: <reason>".
    std::string Describe() const;
};

// The verb of a step, as Describe uses it ("open", "sync the folder of").
const char* StepVerb(Step step);

// A value of type T, or the Failure that kept it from being made.
template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is a result
    Result(Failure failure) : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() & { return *value_; }
    const T& operator*() const& { return *value_; }

    // Meaningful only when !ok().
    const Failure& failure() const { return failure_; }

private:
    std::optional<T> value_;
    Failure failure_;
};

// Success, or a Failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Failure& failure() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

using Status = Result<void>;

}  // namespace korvex
