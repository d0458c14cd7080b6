// The English texts of a program's new version, for `merge`. The file's
// kind is told by its content as Input.h's rule tells it (a dictionary
// image, a dictionary text file, a PO or POT file); anything else is a
// list: UTF-8, a key a line (LF or CR LF), empty lines skipped. A list has
// no mark of its own and any name, so here the name breaks no tie.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DictEntries.h"
#include "Exchange.h"

namespace korvex::tvhdict {

enum class KeyListKind { DictImage, DictText, Po, List };

const char* KeyListKindName(KeyListKind kind);

// The kind of a file with these bytes (a leading UTF-8 byte order mark
// taken off).
KeyListKind KeyListKindOf(std::string_view bytes);

// Whether `stats` and `diff` read the file as PO, by Input.h's rule; when
// nothing tells, standard input ("-") is PO and a file a dictionary. A file
// that cannot be read is PO by its name (.po, .pot), else a dictionary,
// so that the reader or the dictionary's load says why.
bool IsPoFile(const std::string& file);

// A PO file's entries with their state, as msgfmt --statistics sees them:
// every entry but the header and obsolete ones, in file order, untranslated
// ones with an empty Chinese text, and `fuzzy` set to whether each is
// fuzzy. With `counts` (`stats`), also the entries no dictionary can hold
// (a msgid repeated under another msgctxt), and `plurals` the msgid_plural
// of each plural entry by its line. InputError when it cannot be read.
struct PoRead {
    std::vector<ExchangeEntry> entries;
    std::vector<bool> fuzzy;
    std::vector<std::pair<unsigned, std::string>> plurals;
};
PoRead ReadPoWithFuzzy(const std::string& file, bool counts);

class KeyList {
public:
    // Reads the file; InputError when it cannot be read as its kind. With
    // `wholePo`, a PO file is kept whole (catalogue()), a key for each of
    // its messages, none left out.
    explicit KeyList(const std::string& path, bool wholePo = false);
    ~KeyList();
    KeyList(const KeyList&) = delete;
    KeyList& operator=(const KeyList&) = delete;

    KeyListKind kind() const { return kind_; }
    // Every key as written (blanks and all), UTF-8, with its remark (a
    // dictionary's remark, a PO entry's extracted comments); line 0 in a
    // dictionary.
    const std::vector<ExchangeEntry>& keys() const { return keys_; }
    // What the reader left out, one line each ("FILE: line 12: ...").
    const std::vector<std::string>& notes() const { return notes_; }
    // Where keys()[index] is, for a report: "FILE:LINE: " or "FILE: record N: ".
    std::string PlaceOf(size_t index);
    // The PO file kept whole, keys()[i] being its message i; null unless
    // read so.
    PoCatalogue* catalogue() { return catalogue_.get(); }

private:
    std::string path_;
    KeyListKind kind_ = KeyListKind::List;
    std::vector<ExchangeEntry> keys_;
    std::vector<std::string> notes_;
    LoadedDict dict_;
    std::unique_ptr<RecordPlaces> places_;
    std::unique_ptr<PoCatalogue> catalogue_;
};

}  // namespace korvex::tvhdict
