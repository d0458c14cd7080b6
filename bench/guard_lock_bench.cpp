// What the undo log's lock adds to every guarded overwrite and undo: taking
// it (open, lock, a check that the name still leads to the file) and letting
// go of it. Measured in batches of rounds, uncontended, on a log in the
// given folder (the file system matters: the open and the check are
// metadata work), for a log that exists and for one that the lock creates
// and, as nothing is recorded in it, removes again.
//
//   guard_lock_bench [folder] [rounds per batch]     (default: ., 2000)
//
// Prints the median and the worst batch, per round. Exits 1 when the median
// of the lock of an existing log is over the target of 1 ms. Creating a log
// has no such target: it waits for the disk to flush the new log's header
// and its folder, which is what makes the new log survive a power cut.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "guard/LogLock.h"
#include "host/GuardMessages.h"

namespace {

constexpr int kBatches = 9;
constexpr double kTargetMicroseconds = 1000.0;

// Microseconds per round, one entry per batch.
std::vector<double> Measure(const std::string& log, korvex::guard::LogLock::Open open, int rounds) {
    std::vector<double> batches;
    for (int batch = 0; batch < kBatches; ++batch) {
        const auto start = std::chrono::steady_clock::now();
        for (int round = 0; round < rounds; ++round) {
            korvex::guard::LogLock lock;
            korvex::guard::GuardFailure error;
            if (lock.Acquire(log, open, korvex::guard::LockWait(), error) != korvex::guard::LogLock::Status::kLocked) {
                std::fprintf(stderr, "guard_lock_bench: %s\n", korvex::host::DescribeGuardFailure(error).c_str());
                std::exit(2);
            }
        }
        const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
        batches.push_back(spent.count() / rounds);
    }
    std::sort(batches.begin(), batches.end());
    return batches;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : ".";
    const int rounds = argc > 2 ? static_cast<int>(std::strtol(argv[2], nullptr, 10)) : 2000;
    if (rounds <= 0) {
        std::fprintf(stderr, "usage: guard_lock_bench [folder] [rounds per batch]\n");
        return 2;
    }
    const std::string log = (folder / "lock-bench.undo").string();
    std::filesystem::remove(log);
    const std::vector<double> created = Measure(log, korvex::guard::LogLock::Open::kCreate, rounds);
    std::ofstream(log, std::ios::binary) << std::string(4096, 'x');
    const std::vector<double> existing = Measure(log, korvex::guard::LogLock::Open::kExisting, rounds);
    std::filesystem::remove(log);

    bool met = true;
    const struct {
        const char* name;
        const std::vector<double>& batches;
        bool targeted;
    } rows[] = {{"log exists", existing, true}, {"log created and removed", created, false}};
    std::printf("undo log lock, taken and let go, per overwrite (%d batches of %d rounds):\n", kBatches, rounds);
    for (const auto& row : rows) {
        const double median = row.batches[kBatches / 2];
        const bool missed = row.targeted && median > kTargetMicroseconds;
        met = met && !missed;
        std::printf("  %-24s median %8.1f us, worst batch %8.1f us", row.name, median, row.batches.back());
        if (row.targeted) {
            std::printf("  (target <= %.0f us)%s\n", kTargetMicroseconds, missed ? " MISSED" : "");
        } else {
            std::printf("  (two flushes: the header and the folder)\n");
        }
    }
    return met ? 0 : 1;
}
