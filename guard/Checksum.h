// XXH3 (64 bits) over bytes that arrive in pieces: the checksum of the undo
// log's records and of the bytes they keep.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvex::guard {

class Checksum {
public:
    Checksum() noexcept;
    void Add(const void* data, size_t size) noexcept;
    uint64_t Value() const noexcept;

    static uint64_t Of(const void* data, size_t size) noexcept;

    // Room for the hash state, kept here so that no caller sees the library's
    // header.
    static constexpr size_t kStateSize = 640;

private:
    alignas(64) unsigned char state_[kStateSize];
};

}  // namespace korvex::guard
