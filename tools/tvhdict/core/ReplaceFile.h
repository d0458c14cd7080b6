// Writing a file so that readers see either the old one or the complete new
// one: the new contents go to a fresh file in the same folder, which is then
// renamed over the old name.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <korvex/text/Output.h>

namespace korvex::tvhdict {

// Calls `write` with the name of a new, empty file beside `fileName`, then
// renames it to `fileName`, keeping the old file's permissions (or the
// usual ones for a new file). When `write` returns false or throws, or the
// rename fails, the new file is removed, `fileName` is untouched, and
// InputError names `fileName` (an error `write` throws passes through).
// `-` is standard output, which gets the file once written; to a Windows
// console as the characters of `charset`, a line at a time.
void WriteReplacing(const std::string& fileName, const std::function<bool(const std::string& newFile)>& write,
                    korvex::text::Charset charset = korvex::text::Charset::Bytes);

}  // namespace korvex::tvhdict

namespace korvex::tvhdict {

// Whether two names are one file, by identity (device and inode; volume
// and file index on Windows), whatever the names. False when either is
// missing or "-" (standard input and output are never one file).
bool SameFile(const std::string& one, const std::string& other);

// Throws InputError unless `out` is a file other than each of `inputs`:
// a save to it would destroy the input before it is read whole. `advice`
// ends the message (what to do instead).
void RefuseOverwritingInput(const std::string& out, const std::vector<std::string>& inputs,
                            const std::string& advice = "give another name");

}  // namespace korvex::tvhdict
