// Dictionary files on disk, read and written only through TVHStringDict and
// the image writer: format detection, loading with errors a person can act
// on, and saving that never leaves a dictionary half-written.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <korvex/stringdict/TVHStringDict.h>

namespace korvex::tvhdict {

enum class DictFormat { Text, Image };

const char* FormatName(DictFormat format);

// Told by content: an image starts with the 32-bit marker 1, anything else
// is given to the text loader. Throws InputError for a file that cannot be
// read, a directory and an empty file.
DictFormat DetectFormat(const std::string& fileName);

// The format an output file's name asks for (".txt" text, ".img" image), or
// InputError naming the file.
DictFormat FormatFromName(const std::string& fileName);
std::optional<DictFormat> FormatOfName(const std::string& fileName);

struct LoadedDict {
    std::string fileName;  // as the user gave it
    DictFormat format = DictFormat::Text;
    std::unique_ptr<TVHStringDict> dict;
};

// Loads the file in the format found by DetectFormat. A text file whose load
// fails throws InputError naming the record and the line it starts on.
LoadedDict LoadDict(const std::string& fileName);

// Loads without judging the result, for `check`, which reports a failed
// text load as one of its findings. Returns false when the load failed.
bool LoadDictLeniently(const std::string& fileName, LoadedDict* loaded);

class SourceLines;
// Why a text load failed: the loader's own message, in UTF-8.
std::string TextLoadFailure(const LoadedDict& loaded);

// Writes `dict` to `fileName` in `format`: into a new file in the same
// folder, renamed over `fileName` only once complete. On any failure the
// new file is removed, `fileName` is left as it was, and InputError says why.
void SaveDict(TVHStringDict& dict, const std::string& fileName, DictFormat format);

// The absolute name the dictionary class is given (it resolves a relative
// name against the current directory in its own Windows-like way).
std::string AbsoluteName(const std::string& fileName);

}  // namespace korvex::tvhdict
