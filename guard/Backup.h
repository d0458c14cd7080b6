// A copy of the source file made before the command overwrites it, as
// `cp --reflink=auto` would make it: shared blocks where the file system
// can, else a copy in the kernel, else a plain one.
#pragma once

#include <string>

namespace guard {

// Copies `source` to `backup` and puts the copy on disk. An existing backup
// is refused unless `overwrite`. On failure nothing is left at `backup`
// (unless it was there before) and `error` says why.
bool MakeBackup(const std::string& source, const std::string& backup, bool overwrite, std::string& error);

}  // namespace guard
