// How line breaks inside dictionary texts (CR LF) appear in PO and CSV files
// (LF, as translators' editors and spreadsheets write them), without losing
// a byte either way.
#pragma once

#include <string>
#include <string_view>

namespace korvex::tvhdict {

// Turns every run of line-break bytes made only of CR LF pairs into as many
// LFs, and every run made only of LFs into as many CR LF pairs; any other run
// of CR and LF bytes stays as it is. Its own inverse: the same call maps a
// dictionary text to its exchange form and back.
std::string SwapLineBreaks(std::string_view text);
void SwapLineBreaksInPlace(std::string& text);  // the same, without a copy when there is no line break

// Version 1.1.0 hid a line break at the edge of a PO text whose partner
// text lacked it, with "\r\r" before (after) the break. Reading still takes
// those CRs off: RevealEdgeBreaks removes two CRs between a text's edge and
// an LF, and one of three or more. So that a text that itself begins with
// two or more CRs and an LF (ends with an LF and two or more CRs) comes back
// as it was, EscapeEdgeCrs gives it one CR more there; no other text changes.
void EscapeEdgeCrs(std::string& text);
void RevealEdgeBreaks(std::string& text);

// Whether msgfmt --check refuses this msgid and msgstr (exchange form): a
// translated entry whose texts disagree on beginning (ending) with an LF.
bool EdgeBreaksDisagree(std::string_view msgid, std::string_view msgstr);

bool HasLineBreak(std::string_view text);  // a CR or an LF

}  // namespace korvex::tvhdict
