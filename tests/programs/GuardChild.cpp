// A host for the crash and concurrency tests, run as a process of its own:
// command 8112 with an undo log, or undo, as brennvart runs them, but with
// the module linked in and every file call through the test seam, so that
// the process can be ended at any one of them.
//
//   guard_child patch LOG SOURCE A B NEWDATA C D [CALL FAULT]
//   guard_child undo LOG [CALL FAULT]
//   guard_child series LOG SOURCE NEWDATA SEED FROM TO COUNT GOFILE
//   guard_child lock FILE READY
//
// CALL counts the file calls from 1; FAULT is a fault as Describe() names
// it ("CreateFileA ends the process"), or `seam`: the process ends at call
// CALL of the file-system seam instead, before it acts. `series` waits for GOFILE to exist,
// then makes COUNT patches within [FROM, TO) (decimal), as
// guardtest::Series makes them. `lock` locks FILE through the file-system
// seam, creates READY, and holds the lock until READY is gone. Exit status:
// 0 done, 1 not done, 2 usage, filefaults::kExitCode when the fault ended it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <korvex/platform/FileSystem.h>

#include "guard/GuardFiles.h"
#include "guard/Undo.h"
#include "host/GuardMessages.h"
#include "tests/support/FailingFileSystem.h"
#include "tests/support/FileFaults.h"
#include "tests/support/GuardSupport.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: guard_child patch LOG SOURCE A B NEWDATA C D [CALL FAULT]\n"
                         "       guard_child undo LOG [CALL FAULT]\n"
                         "       guard_child series LOG SOURCE NEWDATA SEED FROM TO COUNT GOFILE\n"
                         "       guard_child lock FILE READY\n");
    return 2;
}

// The file-system seam that ends the process at a chosen call, installed
// for the whole run.
korvex::testsupport::FailingFileSystem gEnding;
std::optional<korvex::platform::ScopedFileSystem> gEndingInstalled;

// The seam, set to end the process at the chosen call.
bool ArmSeam(int argc, char** argv, int first, std::optional<korvex::filefaults::SeamSession>& seam) {
    if (argc == first) return true;
    if (argc != first + 2) return false;
    const int call = static_cast<int>(std::strtol(argv[first], nullptr, 10));
    if (std::string(argv[first + 1]) == "seam") {
        gEnding.EndProcessAt(call, korvex::filefaults::kExitCode);
        gEndingInstalled.emplace(gEnding);
        return true;
    }
    korvex::filefaults::Fault fault{korvex::filefaults::Slot::kCreateFile, korvex::filefaults::Kind::kNone};
    if (!korvex::filefaults::ParseFault(argv[first + 1], fault)) return false;
    seam.emplace(call, fault);
    return true;
}

// Holds the lock of `path` while `ready` exists (a minute at most).
int HoldLock(const std::string& path, const std::string& ready) {
    using korvex::platform::OpenMode;
    korvex::platform::FileSystem& files = korvex::platform::SystemFileSystem();
    auto file = files.Open(path, OpenMode::kReadWrite);
    if (!file) {
        std::cerr << file.failure().Describe() << "\n";
        return 1;
    }
    auto locked = (*file)->Lock(std::chrono::milliseconds(0), nullptr);
    if (!locked || !*locked) {
        std::cerr << "not locked: " << (locked ? std::string("held elsewhere") : locked.failure().Describe()) << "\n";
        return 1;
    }
    if (!files.Open(ready, OpenMode::kCreateNew)) return 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
        auto status = files.Status(ready);
        if (!status) return 1;
        if (status->kind == korvex::platform::PathStatus::Kind::kNone) return 0;
        if (std::chrono::steady_clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string mode = argv[1];
    if (mode == "lock") return argc == 4 ? HoldLock(argv[2], argv[3]) : Usage();
    std::optional<korvex::filefaults::SeamSession> seam;
    std::ostringstream messages;
    if (mode == "patch" && argc >= 9) {
        if (!ArmSeam(argc, argv, 9, seam)) return Usage();
        korvex::guard::OverwriteGuards guards;
        guards.undoLog = argv[2];
        const korvex::guard::OverwriteResult result =
            korvex::guardtest::GuardedPatch({argv[3], argv[4], argv[5], argv[6], argv[7], argv[8]}, guards, messages);
        std::cerr << messages.str();
        return result == korvex::guard::OverwriteResult::kCompleted ? 0 : 1;
    }
    if (mode == "undo") {
        if (!ArmSeam(argc, argv, 3, seam)) return Usage();
        std::ostringstream out;
        const korvex::guard::UndoResult result = korvex::host::RunUndoFromLog(argv[2], 0, out, messages);
        std::cout << out.str();
        std::cerr << messages.str();
        return result == korvex::guard::UndoResult::kUndone || result == korvex::guard::UndoResult::kNothingToUndo ? 0 : 1;
    }
    if (mode == "series" && argc == 10) {
        const std::string log = argv[2];
        const std::string source = argv[3];
        const std::string newData = argv[4];
        const std::optional<uint64_t> newDataSize = korvex::guard::files::FileSize(newData);
        if (!newDataSize) return Usage();
        const auto series = korvex::guardtest::Series(static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                                              std::strtoull(argv[6], nullptr, 10), std::strtoull(argv[7], nullptr, 10),
                                              std::strtoull(argv[8], nullptr, 10), *newDataSize);
        // Both hosts start together, however long each took to start.
        while (!korvex::guard::files::Exists(argv[9])) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        korvex::guard::OverwriteGuards guards;
        guards.undoLog = log;
        for (const korvex::guardtest::SeriesPatch& patch : series) {
            const korvex::guard::OverwriteResult result = korvex::guardtest::GuardedPatch(
                {source, korvex::guardtest::Hex(patch.offset), korvex::guardtest::Hex(patch.size), newData,
                 korvex::guardtest::Hex(patch.newOffset), korvex::guardtest::Hex(patch.newSize)},
                guards, messages);
            if (result != korvex::guard::OverwriteResult::kCompleted) {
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
