#include "guard/Checksum.h"

#include <new>

// Header-only: the same code on every target, and nothing to ship with the
// host.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(sizeof(XXH3_state_t) <= korvex::guard::Checksum::kStateSize && alignof(XXH3_state_t) <= 64, "room for the hash state");

namespace korvex::guard {
namespace {

XXH3_state_t* State(unsigned char* storage) {
    return std::launder(reinterpret_cast<XXH3_state_t*>(storage));
}

}  // namespace

Checksum::Checksum() noexcept {
    new (state_) XXH3_state_t;
    XXH3_64bits_reset(State(state_));
}

void Checksum::Add(const void* data, size_t size) noexcept {
    if (size > 0) XXH3_64bits_update(State(state_), data, size);
}

uint64_t Checksum::Value() const noexcept {
    return XXH3_64bits_digest(State(const_cast<unsigned char*>(state_)));
}

uint64_t Checksum::Of(const void* data, size_t size) noexcept {
    return XXH3_64bits(data, size);
}

}  // namespace korvex::guard
