// A replacement of the global operator new that passes every request through
// unless armed; armed, it fails the k-th allocation made on the arming thread
// (the throwing forms throw std::bad_alloc, the nothrow forms return null).
// Arm it only around the call under test: the test framework allocates too.
#pragma once

#include <cstdint>

namespace korvex::testsupport {

class AllocationFault {
public:
    // Fails the k-th allocation (k >= 1) from now on, once.
    explicit AllocationFault(uint64_t k);
    ~AllocationFault();
    AllocationFault(const AllocationFault&) = delete;
    AllocationFault& operator=(const AllocationFault&) = delete;

    // Whether the k-th allocation came (and so failed).
    bool Fired() const;
    // Allocations counted since arming.
    uint64_t Seen() const;
    // Ends the fault early; Fired() and Seen() keep their values.
    void Disarm();
};

// Allocations made on this thread while nothing is armed are not counted;
// this counts them regardless, for tests that check that a call allocates.
uint64_t AllocationsSoFar();

}  // namespace korvex::testsupport
