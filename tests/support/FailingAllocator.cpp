#include "tests/support/FailingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <dlfcn.h>
#define KORVEX_FORWARD_TO_NEXT 1
#endif
#if defined(_WIN32)
#include <malloc.h>
#endif

// Only the allocating forms are replaced. Every form forwards to the
// definition it hides (the C++ runtime's, or a sanitizer's or valgrind's in
// the checked runs), so the matching operator delete stays theirs and their
// new/delete mismatch checks keep working. Where that lookup is not available
// the fallback is malloc, which the runtime's default operator delete frees.

namespace {

struct State {
    uint64_t armedAt = 0;  // 0: not armed
    uint64_t seen = 0;
    uint64_t total = 0;
    bool fired = false;
    int depth = 0;  // inside a forwarded call: nested allocations are its own
};

// Plain data only: no constructor may run on the allocation path.
thread_local State tState;

// Counts one allocation; true when it is the one that must fail.
bool FailThisOne() {
    State& state = tState;
    if (state.depth > 0) return false;
    ++state.total;
    if (state.armedAt == 0) return false;
    if (++state.seen != state.armedAt) return false;
    state.fired = true;
    state.armedAt = 0;
    return true;
}

class Forwarding {
public:
    Forwarding() { ++tState.depth; }
    ~Forwarding() { --tState.depth; }
    Forwarding(const Forwarding&) = delete;
    Forwarding& operator=(const Forwarding&) = delete;
};

using PlainNew = void* (*)(std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&);
using AlignedNew = void* (*)(std::size_t, std::align_val_t);
using AlignedNothrowNew = void* (*)(std::size_t, std::align_val_t, const std::nothrow_t&);

#ifdef KORVEX_FORWARD_TO_NEXT
constexpr bool kSize64 = sizeof(std::size_t) == 8;

template <typename Fn>
Fn Next(const char* name64, const char* name32, Fn self) {
    void* symbol = dlsym(RTLD_NEXT, kSize64 ? name64 : name32);
    Fn next = reinterpret_cast<Fn>(symbol);
    return next == self ? nullptr : next;
}
#endif

void* FallbackAlloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

void* FallbackAlignedAlloc(std::size_t size, std::align_val_t alignment) {
    const std::size_t align = static_cast<std::size_t>(alignment);
#if defined(_WIN32)
    return _aligned_malloc(size == 0 ? 1 : size, align);
#else
    void* result = nullptr;
    if (posix_memalign(&result, align < sizeof(void*) ? sizeof(void*) : align, size == 0 ? 1 : size) != 0) {
        return nullptr;
    }
    return result;
#endif
}

void* ThrowingAlloc(std::size_t size, PlainNew next) {
    if (FailThisOne()) throw std::bad_alloc();
    Forwarding forwarding;
    if (next != nullptr) return next(size);
    void* result = FallbackAlloc(size);
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

void* NothrowAlloc(std::size_t size, NothrowNew next) {
    if (FailThisOne()) return nullptr;
    Forwarding forwarding;
    if (next != nullptr) return next(size, std::nothrow);
    return FallbackAlloc(size);
}

void* ThrowingAlignedAlloc(std::size_t size, std::align_val_t alignment, AlignedNew next) {
    if (FailThisOne()) throw std::bad_alloc();
    Forwarding forwarding;
    if (next != nullptr) return next(size, alignment);
    void* result = FallbackAlignedAlloc(size, alignment);
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

void* NothrowAlignedAlloc(std::size_t size, std::align_val_t alignment, AlignedNothrowNew next) {
    if (FailThisOne()) return nullptr;
    Forwarding forwarding;
    if (next != nullptr) return next(size, alignment, std::nothrow);
    return FallbackAlignedAlloc(size, alignment);
}

}  // namespace

#ifdef KORVEX_FORWARD_TO_NEXT
#define KORVEX_NEXT(Type, name64, name32, self) \
    static const Type next = Next<Type>(name64, name32, static_cast<Type>(self))
#else
#define KORVEX_NEXT(Type, name64, name32, self) static const Type next = nullptr
#endif

// NOLINTBEGIN(cert-dcl54-cpp,misc-new-delete-overloads): the deletes are left
// to the definitions these forward to, so that each block goes back where it
// came from.
void* operator new(std::size_t size) {
    KORVEX_NEXT(PlainNew, "_Znwm", "_Znwj", &::operator new);
    return ThrowingAlloc(size, next);
}

void* operator new[](std::size_t size) {
    KORVEX_NEXT(PlainNew, "_Znam", "_Znaj", &::operator new[]);
    return ThrowingAlloc(size, next);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    KORVEX_NEXT(NothrowNew, "_ZnwmRKSt9nothrow_t", "_ZnwjRKSt9nothrow_t", &::operator new);
    return NothrowAlloc(size, next);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    KORVEX_NEXT(NothrowNew, "_ZnamRKSt9nothrow_t", "_ZnajRKSt9nothrow_t", &::operator new[]);
    return NothrowAlloc(size, next);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    KORVEX_NEXT(AlignedNew, "_ZnwmSt11align_val_t", "_ZnwjSt11align_val_t", &::operator new);
    return ThrowingAlignedAlloc(size, alignment, next);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    KORVEX_NEXT(AlignedNew, "_ZnamSt11align_val_t", "_ZnajSt11align_val_t", &::operator new[]);
    return ThrowingAlignedAlloc(size, alignment, next);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    KORVEX_NEXT(AlignedNothrowNew, "_ZnwmSt11align_val_tRKSt9nothrow_t", "_ZnwjSt11align_val_tRKSt9nothrow_t",
                &::operator new);
    return NothrowAlignedAlloc(size, alignment, next);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    KORVEX_NEXT(AlignedNothrowNew, "_ZnamSt11align_val_tRKSt9nothrow_t", "_ZnajSt11align_val_tRKSt9nothrow_t",
                &::operator new[]);
    return NothrowAlignedAlloc(size, alignment, next);
}

// NOLINTEND(cert-dcl54-cpp,misc-new-delete-overloads)

namespace korvex::testsupport {

AllocationFault::AllocationFault(uint64_t k) {
    State& state = tState;
    state.seen = 0;
    state.fired = false;
    state.armedAt = k;
}

AllocationFault::~AllocationFault() {
    Disarm();
}

void AllocationFault::Disarm() {
    tState.armedAt = 0;
}

bool AllocationFault::Fired() const {
    return tState.fired;
}

uint64_t AllocationFault::Seen() const {
    return tState.seen;
}

uint64_t AllocationsSoFar() {
    return tState.total;
}

}  // namespace korvex::testsupport
