// Text in a charset that a file declares for itself (a PO file's header),
// to UTF-8. GBK and its names go through the same table as Encoding.h;
// the others through the system: iconv on POSIX, which knows every charset
// glibc does, and the code pages on Windows, which know the common ones
// (GB18030, Big5, the Japanese, Korean, Cyrillic and Western ones).
#pragma once

#include <string_view>

#include <korvex/text/Encoding.h>

namespace korvex::text {

// Strict: a byte sequence that the charset has no character for stops the
// conversion (badOffset). Throws std::invalid_argument when the system
// knows no charset of that name, std::bad_alloc.
Conversion CharsetToUtf8(std::string_view bytes, std::string_view charset);

// Whether `charset` names GBK or a subset that GBK's table decodes the same
// (GB2312, EUC-CN, CP936), whatever the letter case.
bool IsGbkCharset(std::string_view charset);

}  // namespace korvex::text
