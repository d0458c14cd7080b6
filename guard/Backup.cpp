#include "guard/Backup.h"

#include <random>

#include "guard/GuardFiles.h"

namespace korvex::guard {

namespace platform = korvex::platform;
using platform::Files;

namespace {

// Beside the backup, so that the rename stays within one folder; unique, so
// that two hosts backing up the same file do not share it.
std::string TemporaryName(const std::string& backup) {
    std::random_device random;
    return backup + ".partial-" + std::to_string(random());
}

}  // namespace

bool MakeBackup(const std::string& source, const std::string& backup, bool overwrite, GuardFailure& error) {
    if (files::Exists(backup) && !files::FileSize(backup)) {
        error = GuardFailure(GuardFailure::Kind::kNotRegularFile, backup);
        return false;
    }
    if (!overwrite && files::Exists(backup)) {
        error = GuardFailure(GuardFailure::Kind::kBackupExists, backup);
        return false;
    }
    const std::string from = platform::CommandPath(source);
    const std::string to = platform::CommandPath(backup);
    const std::string partial = TemporaryName(to);
    const auto fail = [&](const korvex::Failure& failure) {
        static_cast<void>(Files().Remove(partial));  // a leftover only takes room
        error = GuardFailure(failure.step == korvex::Step::kOpen && failure.path == from ? GuardFailure::Kind::kBackupSourceUnreadable
                                                                                       : GuardFailure::Kind::kBackupNotMade,
                             backup);
        error.other = source;
        error.system = failure;
        return false;
    };
    if (korvex::Status copied = Files().Copy(from, partial, false); !copied) return fail(copied.failure());
    // The copy has the source's permissions; a read-only one cannot be
    // flushed on Windows, so they follow the flush.
    if (korvex::Status writable = Files().SetReadOnly(partial, false); !writable) return fail(writable.failure());
    korvex::Result<std::unique_ptr<platform::File>> file = Files().Open(partial, platform::OpenMode::kReadWrite);
    if (!file) return fail(file.failure());
    korvex::Status synced = (*file)->Sync();
    file.value().reset();
    if (!synced) return fail(synced.failure());
    if (korvex::Status kept = Files().CopyPermissions(from, partial); !kept) return fail(kept.failure());
    if (korvex::Status renamed = Files().Replace(partial, to); !renamed) return fail(renamed.failure());
    if (korvex::Status entered = Files().SyncFolder(platform::FolderOf(to)); !entered) {
        static_cast<void>(Files().Remove(to));
        return fail(entered.failure());
    }
    return true;
}

}  // namespace korvex::guard
