// A host for the crash and concurrency tests, run as a process of its own:
// command 8112 with an undo log, or undo, as brennvart runs them, but with
// the module linked in and every file call through the test seam, so that
// the process can be ended at any one of them.
//
//   guard_child patch LOG SOURCE A B NEWDATA C D [CALL FAULT]
//   guard_child undo LOG [CALL FAULT]
//   guard_child series LOG SOURCE NEWDATA SEED FROM TO COUNT GOFILE
//
// CALL counts the file calls from 1; FAULT is a fault as Describe() names
// it ("CreateFileA ends the process"). `series` waits for GOFILE to exist,
// then makes COUNT patches within [FROM, TO) (decimal), as
// guardtest::Series makes them. Exit status: 0 done, 1 not done, 2 usage,
// filefaults::kExitCode when the fault ended it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "guard/GuardFiles.h"
#include "guard/Undo.h"
#include "tests/support/FileFaults.h"
#include "tests/support/GuardSupport.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: guard_child patch LOG SOURCE A B NEWDATA C D [CALL FAULT]\n"
                         "       guard_child undo LOG [CALL FAULT]\n"
                         "       guard_child series LOG SOURCE NEWDATA SEED FROM TO COUNT GOFILE\n");
    return 2;
}

// The seam, set to end the process at the chosen call.
bool ArmSeam(int argc, char** argv, int first, std::optional<filefaults::SeamSession>& seam) {
    if (argc == first) return true;
    filefaults::Fault fault{filefaults::Slot::kCreateFile, filefaults::Kind::kNone};
    if (argc != first + 2 || !filefaults::ParseFault(argv[first + 1], fault)) return false;
    seam.emplace(static_cast<int>(std::strtol(argv[first], nullptr, 10)), fault);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    std::optional<filefaults::SeamSession> seam;
    std::ostringstream messages;
    if (mode == "patch" && argc >= 9) {
        if (!ArmSeam(argc, argv, 9, seam)) return Usage();
        guard::OverwriteGuards guards;
        guards.undoLog = argv[2];
        const guard::OverwriteResult result =
            guardtest::GuardedPatch({argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]}, guards, messages);
        std::cerr << messages.str();
        return result == guard::OverwriteResult::kCompleted ? 0 : 1;
    }
    if (mode == "undo") {
        if (!ArmSeam(argc, argv, 3, seam)) return Usage();
        std::ostringstream out;
        const guard::UndoResult result = guard::UndoFromLog(argv[2], 0, out, messages);
        std::cout << out.str();
        std::cerr << messages.str();
        return result == guard::UndoResult::kUndone || result == guard::UndoResult::kNothingToUndo ? 0 : 1;
    }
    if (mode == "series" && argc == 10) {
        const std::string log = argv[2];
        const std::string source = argv[3];
        const std::string newData = argv[4];
        const std::optional<uint64_t> newDataSize = guardfiles::FileSize(newData);
        if (!newDataSize) return Usage();
        const auto series = guardtest::Series(static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                                              std::strtoull(argv[6], nullptr, 10), std::strtoull(argv[7], nullptr, 10),
                                              std::strtoull(argv[8], nullptr, 10), *newDataSize);
        // Both hosts start together, however long each took to start.
        while (!guardfiles::Exists(argv[9])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        guard::OverwriteGuards guards;
        guards.undoLog = log;
        for (const guardtest::SeriesPatch& patch : series) {
            const guard::OverwriteResult result = guardtest::GuardedPatch(
                {source, guardtest::Hex(patch.offset), guardtest::Hex(patch.size), newData,
                 guardtest::Hex(patch.newOffset), guardtest::Hex(patch.newSize)},
                guards, messages);
            if (result != guard::OverwriteResult::kCompleted) {
                std::cerr << messages.str();
                return 1;
            }
            // The time a host takes to end and the next to start, in which
            // the other host's turn comes.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::cerr << messages.str();
        return 0;
    }
    return Usage();
}
