#include "LineBreaks.h"

#include <cstring>

namespace korvex::tvhdict {

namespace {

bool IsBreakByte(char c) { return c == '\r' || c == '\n'; }


// Appends the exchange (or dictionary) form of one maximal run of CR and LF bytes.
void AppendSwappedRun(std::string& out, std::string_view run) {
    bool allLf = true;
    bool allCrLf = run.size() % 2 == 0;
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i] != '\n') allLf = false;
        if (run[i] != (i % 2 == 0 ? '\r' : '\n')) allCrLf = false;
    }
    if (allCrLf) {
        out.append(run.size() / 2, '\n');
    } else if (allLf) {
        for (size_t i = 0; i < run.size(); ++i) out += "\r\n";
    } else {
        out.append(run);
    }
}

// How many CRs sit between the text's edge and an LF: "\r\r\nabc" gives 2
// at the start; -1 when the CRs at that edge are not followed (preceded) by an LF.
int CrsBeforeFirstLf(std::string_view text) {
    size_t count = 0;
    while (count < text.size() && text[count] == '\r') ++count;
    return count < text.size() && text[count] == '\n' ? static_cast<int>(count) : -1;
}

int CrsAfterLastLf(std::string_view text) {
    size_t count = 0;
    while (count < text.size() && text[text.size() - 1 - count] == '\r') ++count;
    return count < text.size() && text[text.size() - 1 - count] == '\n' ? static_cast<int>(count) : -1;
}

constexpr int kHidingCrs = 2;

}  // namespace

bool HasLineBreak(std::string_view text) {
    // memchr runs many bytes a step; find_first_of looks each byte up in the set.
    return std::memchr(text.data(), '\n', text.size()) != nullptr ||
           std::memchr(text.data(), '\r', text.size()) != nullptr;
}

std::string SwapLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    while (at < text.size()) {
        size_t runStart = at;
        while (runStart < text.size() && !IsBreakByte(text[runStart])) ++runStart;
        out.append(text.substr(at, runStart - at));
        size_t runEnd = runStart;
        while (runEnd < text.size() && IsBreakByte(text[runEnd])) ++runEnd;
        if (runEnd > runStart) AppendSwappedRun(out, text.substr(runStart, runEnd - runStart));
        at = runEnd;
    }
    return out;
}

void SwapLineBreaksInPlace(std::string& text) {
    if (HasLineBreak(text)) text = SwapLineBreaks(text);
}

void EscapeEdgeCrs(std::string& text) {
    // The start first: one more CR there never changes what the end looks like.
    if (CrsBeforeFirstLf(text) >= kHidingCrs) text.insert(0, 1, '\r');
    if (CrsAfterLastLf(text) >= kHidingCrs) text.push_back('\r');
}

bool EdgeBreaksDisagree(std::string_view msgid, std::string_view msgstr) {
    if (msgid.empty() || msgstr.empty()) return false;
    return (msgid.front() == '\n') != (msgstr.front() == '\n') || (msgid.back() == '\n') != (msgstr.back() == '\n');
}

void RevealEdgeBreaks(std::string& text) {
    const int atEnd = CrsAfterLastLf(text);
    if (atEnd == kHidingCrs) {
        text.resize(text.size() - kHidingCrs);
    } else if (atEnd > kHidingCrs) {
        text.pop_back();
    }
    const int atStart = CrsBeforeFirstLf(text);
    if (atStart == kHidingCrs) {
        text.erase(0, kHidingCrs);
    } else if (atStart > kHidingCrs) {
        text.erase(0, 1);
    }
}

}  // namespace korvex::tvhdict
