/*
 * Loads a dictionary from a text file or an image, and saves it in either form. The first bytes of
 * the file choose the loader. The dictionary class's loaders report failure only by a count of 0,
 * so the code then reads what they left behind (pool, pool size, error text), or the file's
 * header, to tell the user why. A text that fails inside its records is the one failure
 * LoadDictLeniently returns instead of throwing, with the dictionary left for the caller to
 * examine; LoadDict turns that into an error too. Saving goes through WriteReplacing, whose
 * callback writes the new file and says whether that worked.
 */
#include "DictFile.h"
#include "Input.h"

#include <memory>

// Only for the value the text loader's pool size takes when the file's read
// failed.
#include <korvex/fileio/FileRange.h>
#include <korvex/platform/FileSystem.h>
#include <korvex/stringdict/DictFormat.h>
#include <korvex/stringdict/ImageWriter.h>
#include "Display.h"
#include "Encoding.h"
#include "Keywords.h"
#include "ReplaceFile.h"
#include "SourceLines.h"
#include "ToolError.h"

using korvex::fileio::kFileRangeFailure;
using korvex::stringdict::WriteDictImageFileA;

namespace korvex::tvhdict {

namespace {

using stringdict::kChiEnd;
using stringdict::kChiStart;
using stringdict::kEngEnd;
using stringdict::kEngStart;
using stringdict::kImageHeaderBytes;
using stringdict::kImageMarker;
using stringdict::kImageRecordBytes;
using stringdict::kLoadLimit;
using stringdict::kRecordMarker;
using stringdict::kRemarkEnd;
using stringdict::kRemarkStart;

constexpr size_t kPathCapacity = sizeof(TVHStringDict::path);

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The size is compared first, since the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// "200,000,000".
std::string WithThousands(uint64_t number) {
    std::string digits = std::to_string(number);
    // Working from the right leaves the positions still to come unmoved: 1234567 becomes 1234,567
    // and then 1,234,567. A number of three digits or fewer gets no comma.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
    // Put together byte by byte, so neither the machine's byte order nor the buffer's alignment
    // matters: 10 27 00 00 (hex) gives 0x2710, 10000.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The class's path field holds the name the loaders use.
std::string LoaderName(const std::string& fileName) {
    std::string name = AbsoluteName(fileName);
    // A name exactly as long as the field is refused too, because the terminating zero needs the
    // last place.
    if (name.size() >= kPathCapacity) {
        throw InputError(Where(fileName) + "name longer than the " + std::to_string(kPathCapacity - 1) +
                         " characters the dictionary class takes");
    }
    return name;
}

// The image loader says only that it refused; its header says why in most
// cases a person meets (a truncated or foreign file).
std::string ImageRefusal(const std::string& fileName) {
    // Runs after the loader has refused the file, and opens it anew to look at the header.
    korvex::Result<std::unique_ptr<korvex::platform::File>> in =
        korvex::platform::Files().Open(fileName, korvex::platform::OpenMode::kRead);
    if (!in) return in.failure().reason;
    const korvex::Result<uint64_t> sized = (*in)->Size();
    // A size that cannot be told counts as 0 and so ends in the truncated message below.
    const uint64_t size = sized ? *sized : 0;
    unsigned char header[kImageHeaderBytes] = {};
    const korvex::Result<size_t> got = (*in)->ReadAt(0, header, sizeof(header));
    if (size < kImageHeaderBytes || !got || *got != sizeof(header)) {
        return "dictionary image truncated: shorter than its " + std::to_string(kImageHeaderBytes) + "-byte header";
    }
    if (size > kLoadLimit) {
        return "dictionary image larger than the " + WithThousands(kLoadLimit) + " bytes the loader takes";
    }
    const uint64_t records = LittleEndian32(header + 4);
    // In 64 bits the product cannot wrap, even for a damaged header with the largest 32-bit record
    // count; in 32 bits it could come out small and pass the test below.
    const uint64_t tableEnd = kImageHeaderBytes + records * kImageRecordBytes;
    if (tableEnd > size) {
        return "dictionary image truncated or damaged: " + std::to_string(records) + " records need " +
               std::to_string(tableEnd) + " bytes, the file has " + std::to_string(size);
    }
    // Reached by elimination: the header is complete, the size is within the limit and the record
    // table fits in the file.
    return "dictionary image damaged: a record's text lies outside the text area or is not terminated";
}

void LoadImage(LoadedDict& loaded) {
    TVHStringDict& dict = *loaded.dict;
    const uint32_t records = dict.LoadFromImageFileA(LoaderName(loaded.fileName).c_str());
    // An image of no records loads too, and leaves a pool.
    if (records == 0 && dict.pool == nullptr) throw InputError(Where(loaded.fileName) + ImageRefusal(loaded.fileName));
}

// Returns false for a failed load that reached the records (GetLoadErrorA
// says why); throws for one that did not.
bool LoadText(LoadedDict& loaded) {
    // A result of 0 has several causes, told apart in the order of the tests below. The read
    // failure comes before the size tests, because its value is a marker and not a length.
    TVHStringDict& dict = *loaded.dict;
    if (dict.LoadFromTXTFileA(LoaderName(loaded.fileName).c_str()) != 0) return true;
    const uint32_t size = dict.GetPoolDataSize();
    // The pool size is what the file's read gave.
    if (size == kFileRangeFailure) throw InputError(Where(loaded.fileName) + "cannot be read");
    if (size == 0) throw InputError(Where(loaded.fileName) + "empty file");
    if (size > kLoadLimit) {
        throw InputError(Where(loaded.fileName) + "larger than the " + WithThousands(kLoadLimit) +
                         " bytes the text loader takes");
    }
    // An error text means the loader got as far as a record, so the caller can still point to the
    // place. Without one, no record was found at all.
    if (dict.GetLoadErrorA()[0] != '\0') return false;
    throw InputError(Where(loaded.fileName) + "not a dictionary: neither an image (marker " +
                     std::to_string(kImageMarker) + ") nor a text file with records (" +
                     std::string(KeywordName(kRecordMarker)) + ")");
}

}  // namespace

const char* FormatName(DictFormat format) {
    return format == DictFormat::Image ? "image" : "text";
}

std::string AbsoluteName(const std::string& fileName) {
    // The name as the class's CreateFileA calls would resolve it.
    korvex::Result<std::string> name = korvex::platform::Files().Absolute(fileName);
    if (!name) throw FileCallError(fileName, "cannot tell the full name", name.failure());
    return *name;
}

DictFormat DetectFormat(const std::string& fileName) {
    // Asked before opening, so that a folder gets a message of its own and not whatever error
    // opening it would give.
    const korvex::Result<korvex::platform::PathStatus> status = korvex::platform::Files().Status(fileName);
    if (!status) throw FileCallError(fileName, "", status.failure());
    if (status->kind == korvex::platform::PathStatus::Kind::kFolder) {
        throw InputError(Where(fileName) + "is a directory, not a dictionary file");
    }
    korvex::Result<std::unique_ptr<korvex::platform::File>> in =
        korvex::platform::Files().Open(fileName, korvex::platform::OpenMode::kRead);
    if (!in) throw FileCallError(fileName, "", in.failure());
    unsigned char head[4] = {};
    const korvex::Result<size_t> got = (*in)->ReadAt(0, head, sizeof(head));
    if (!got) throw FileCallError(fileName, "cannot be read", got.failure());
    if (*got == 0) throw InputError(Where(fileName) + "empty file");
    // The view covers only the bytes actually read, so a file shorter than four bytes is not
    // judged by the zeros that fill the rest of the buffer.
    return StartsAsImage(std::string_view(reinterpret_cast<const char*>(head), *got)) ? DictFormat::Image
                                                                                      : DictFormat::Text;
}

std::optional<DictFormat> FormatOfName(const std::string& fileName) {
    // The comparison is by exact bytes: "a.txt" is known, "a.TXT" is not.
    if (EndsWith(fileName, ".txt")) return DictFormat::Text;
    if (EndsWith(fileName, ".img")) return DictFormat::Image;
    return std::nullopt;
}

DictFormat FormatFromName(const std::string& fileName) {
    if (const std::optional<DictFormat> format = FormatOfName(fileName)) return *format;
    throw InputError(Where(fileName) + "cannot tell the format from the name (.txt or .img); give --to text|image");
}

// Fills in the name and format before loading, so they are set as well when this returns false. An
// image either loads or throws; false comes only from a text.
bool LoadDictLeniently(const std::string& fileName, LoadedDict* loaded) {
    loaded->fileName = fileName;
    loaded->format = DetectFormat(fileName);
    loaded->dict = std::make_unique<TVHStringDict>();
    if (loaded->format == DictFormat::Image) {
        LoadImage(*loaded);
        return true;
    }
    return LoadText(*loaded);
}

std::string TextLoadFailure(const LoadedDict& loaded) {
    // The loader names the section and whether its start (GBK "起始") or
    // end keyword line was missing.
    struct Section {
        const char* name;
        const char* start;
        const char* end;
    };
    static const Section kSections[] = {
        {"ENG", kEngStart, kEngEnd}, {"CHI", kChiStart, kChiEnd}, {"Remark00", kRemarkStart, kRemarkEnd}};
    // Searched below in the loader's own bytes; the copy made for display may be in another
    // encoding, where the GBK bytes would not match.
    const std::string message = loaded.dict->GetLoadErrorA();
    std::string said = "(loader: " + Shown(message, OutputUtf8()) + ")";
    for (const Section& section : kSections) {
        // The blanks on both sides keep a section's name from matching inside a longer word.
        if (message.find(std::string(" ") + section.name + " ") == std::string::npos) continue;
        const bool start = message.find("\xc6\xf0\xca\xbc") != std::string::npos;
        return "no " + std::string(KeywordName(start ? section.start : section.end)) + " line " + said;
    }
    // No section was recognised, so the loader's words stand alone.
    return said;
}

LoadedDict LoadDict(const std::string& fileName) {
    LoadedDict loaded;
    if (!LoadDictLeniently(fileName, &loaded)) {
        // Only a text gets here, so there are source lines to look in. The dictionary still holds
        // the state of the failed load, which serves to find the line, the record's number and the
        // reason.
        const unsigned line = SourceLines(fileName).FailedRecordLine(*loaded.dict);
        throw InputError(Where(fileName, line) + "record " + std::to_string(loaded.dict->count) +
                         " does not load: " + TextLoadFailure(loaded));
    }
    return loaded;
}

void SaveDict(TVHStringDict& dict, const std::string& fileName, DictFormat format) {
    WriteReplacing(fileName, [&](const std::string& created) {
        const std::string newFile = AbsoluteName(created);
        // The image writer reports success by a result other than 0.
        if (format == DictFormat::Image) return WriteDictImageFileA(dict, newFile.c_str()) != 0;
        // The text save appends to the (new, empty) file and sums its writes'
        // results, each failed one counting -1: it succeeded when the sum is
        // the size of what is there.
        const int32_t written = dict.SaveToTXTFileA(newFile.c_str());
        const korvex::Result<korvex::platform::PathStatus> saved = korvex::platform::Files().Status(newFile);
        // If writes of 50 and 30 bytes succeed and a third fails, the sum is 79 but the file has
        // 80 bytes, so the save counts as failed. Testing for more than 0 first also keeps a
        // negative sum from being cast to a huge size.
        return written > 0 && saved && saved->size == static_cast<uint64_t>(written);
    }, format == DictFormat::Text ? korvex::text::Charset::Gbk : korvex::text::Charset::Bytes);
}

}  // namespace korvex::tvhdict
