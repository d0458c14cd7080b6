// How line breaks inside dictionary texts (CR LF) appear in PO and CSV files
// (LF, as translators' editors and spreadsheets write them), without losing
// a byte either way.
#pragma once

#include <string>
#include <string_view>

namespace tvhdict {

// Turns every run of line-break bytes made only of CR LF pairs into as many
// LFs, and every run made only of LFs into as many CR LF pairs; any other run
// of CR and LF bytes stays as it is. Its own inverse: the same call maps a
// dictionary text to its exchange form and back.
std::string SwapLineBreaks(std::string_view text);
void SwapLineBreaksInPlace(std::string& text);  // the same, without a copy when there is no line break

// msgfmt --check wants msgid and msgstr to agree on beginning and ending with
// a line break. When only one of the two does, that text gets "\r\r" before
// (after) the break; a text that already begins with two or more CRs and then
// an LF (ends with an LF and two or more CRs) gets one more CR, so that
// RevealEdgeBreaks can undo either.
void HideEdgeBreaks(std::string& text, bool hideStart, bool hideEnd);
void RevealEdgeBreaks(std::string& text);

bool HasLineBreak(std::string_view text);  // a CR or an LF

inline bool StartsWithLf(const std::string& text) { return !text.empty() && text.front() == '\n'; }
inline bool EndsWithLf(const std::string& text) { return !text.empty() && text.back() == '\n'; }

}  // namespace tvhdict
