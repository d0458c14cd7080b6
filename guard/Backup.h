// A copy of the source file made before the command overwrites it, through
// the seam's Copy (shared blocks where the file system can, else a copy in
// the kernel, else a plain one). The copy is made under a temporary name in
// the same folder, put on disk, and only then renamed to the backup's name:
// a power cut never leaves a short file under that name.
#pragma once

#include <string>

#include "guard/GuardFailure.h"

namespace korvex::guard {

// Copies `source` to `backup` and puts the copy on disk. An existing backup
// is refused unless `overwrite`. On failure nothing is left at `backup`
// (unless it was there before and not to be overwritten) and `error` says
// why. A power cut may leave the temporary copy behind, under the backup's
// name followed by ".partial-" and a number.
bool MakeBackup(const std::string& source, const std::string& backup, bool overwrite, GuardFailure& error);

}  // namespace korvex::guard
