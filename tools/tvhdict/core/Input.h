// The files the tool reads, and the one rule that tells their kinds apart.
// A file is read once, through the file seam (standard input for "-"); its
// kind comes from its content, and its name only breaks a tie:
//   - a dictionary image starts with the 32-bit marker 1;
//   - a dictionary text file holds a record line ("\r\nzarvo_res_No.");
//   - a PO or POT file's first line that is neither blank nor a comment
//     starts with msgid, msgctxt or domain and a string (`msgid "`);
//   - a CSV file starts with a UTF-16 byte order mark, or its first line
//     is the header row english,chinese[,remark] (any letter case, fields
//     quoted or not);
//   - anything else ties: a name ending .po or .pot is PO, .csv CSV, .txt a
//     dictionary text file, .img an image; failing that, the command's
//     fallback (a list of keys for `merge`, a dictionary text file, whose
//     loader then says why it is none).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ExchangeFiles.h"

namespace korvex::tvhdict {

enum class InputKind { DictImage, DictText, Po, Csv, KeyList };

const char* InputKindName(InputKind kind);

// The kind that `bytes` (a UTF-8 byte order mark taken off or not) show,
// nothing when they show none.
std::optional<InputKind> KindByContent(std::string_view bytes);

// The kind a name asks for by its ending, if any.
std::optional<InputKind> KindByName(const std::string& name);

// The rule: content, then the name, then `fallback`.
InputKind KindOf(std::string_view bytes, const std::string& name, InputKind fallback);

// Whether the first bytes of a file are a dictionary image's marker.
bool StartsAsImage(std::string_view head);

// A file read once, with its kind. Throws ExchangeError naming the file
// when it cannot be read.
class Input {
public:
    Input(const std::string& path, InputKind fallback);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    const std::string& path() const { return path_; }
    InputKind kind() const { return kind_; }
    // The bytes, a UTF-8 byte order mark taken off.
    std::string_view bytes() const { return text_.bytes(); }
    const InputText& text() const { return text_; }

private:
    std::string path_;
    InputText text_;
    InputKind kind_;
};

}  // namespace korvex::tvhdict
