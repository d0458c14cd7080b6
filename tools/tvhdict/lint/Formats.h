// The other format languages games' catalogues flag, judged as msgfmt
// --check-format judges them: Python's %-formats and str.format, and Qt's
// %1..%99. As with C formats, every byte of a directive is ASCII, so the
// texts may be UTF-8 or GBK.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvex::tvhdict::lint {

enum class FormatKind { C, Python, PythonBrace, Qt };

// Why the text's directives disagree with the key's, or nothing. `strict`
// false lets the text leave arguments out (a plural form for few numbers).
// A key that is not a valid format of its kind is a finding of its own.
std::vector<std::string> CompareFlagged(FormatKind kind, std::string_view key, std::string_view text, bool strict);

}  // namespace korvex::tvhdict::lint
