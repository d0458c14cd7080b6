// Large blocks for pools, tables and short-lived buffers. Filling a fresh
// large block costs one page fault per 4 KiB, about as much as reading or
// copying into it, unless it takes huge pages.
#pragma once

#include <cstddef>
#include <new>

namespace korvex::platform {

// Alignment that lets AdviseLargePages back a block with huge pages.
constexpr size_t kLargePageAlignment = size_t(2) << 20;

// Asks for huge pages over [data, data + size); a no-op where unsupported.
void AdviseLargePages(void* data, size_t size);

// A block freed with delete[], as the owners of pools and tables expect;
// advised for huge pages where it is large. Throws when allocation fails.
inline char* NewLargeBlock(size_t size) {
    char* const block = new char[size];
    if (size >= kLargePageAlignment) AdviseLargePages(block, size);
    return block;
}

// A buffer owned by its scope. A large one is aligned to huge pages, so that
// all of it can take them. data() is null for size 0 and when allocation
// failed.
class LargeBuffer {
public:
    explicit LargeBuffer(size_t size) noexcept
        : alignment_(size >= kLargePageAlignment ? kLargePageAlignment : alignof(std::max_align_t)) {
        if (size == 0) return;
        data_ = static_cast<char*>(::operator new(size, std::align_val_t(alignment_), std::nothrow));
        if (data_ != nullptr && alignment_ == kLargePageAlignment) AdviseLargePages(data_, size);
    }
    ~LargeBuffer() {
        if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignment_));
    }
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    char* data() const { return data_; }

private:
    size_t alignment_;
    char* data_ = nullptr;
};

}  // namespace korvex::platform
