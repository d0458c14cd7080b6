#include "WordCount.h"

namespace korvex::tvhdict {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ASCII punctuation; any byte above 0x7F belongs to a word (a GBK or UTF-8
// character, whose lead byte is never ASCII).
bool IsPunctuation(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x80 && !IsSpace(c) && !IsLetter(c) && !(c >= '0' && c <= '9');
}

// The length of the markup tag at text[at] ('<', then a letter, '/' or
// '!', up to the next '>'), or 0.
size_t TagLength(std::string_view text, size_t at) {
    if (text[at] != '<' || at + 1 >= text.size()) return 0;
    const char next = text[at + 1];
    if (!IsLetter(next) && next != '/' && next != '!') return 0;
    const size_t end = text.find('>', at + 1);
    return end == std::string_view::npos ? 0 : end - at + 1;
}

bool IsLineBreakTag(std::string_view tag) {
    // <br>, <br/>, <br />, in any case
    if (tag.size() < 4 || (tag[1] != 'b' && tag[1] != 'B') || (tag[2] != 'r' && tag[2] != 'R')) return false;
    for (size_t i = 3; i + 1 < tag.size(); ++i) {
        if (!IsSpace(tag[i]) && tag[i] != '/') return false;
    }
    return true;
}

}  // namespace

size_t CountWords(std::string_view text) {
    size_t words = 0;
    bool inToken = false;
    bool tokenCounts = false;
    const auto endToken = [&] {
        if (inToken && tokenCounts) ++words;
        inToken = false;
        tokenCounts = false;
    };
    for (size_t at = 0; at < text.size();) {
        if (const size_t tag = TagLength(text, at)) {
            if (IsLineBreakTag(text.substr(at, tag))) endToken();
            at += tag;
            continue;
        }
        const char c = text[at++];
        if (IsSpace(c)) {
            endToken();
            continue;
        }
        inToken = true;
        tokenCounts = tokenCounts || !IsPunctuation(c);
    }
    endToken();
    return words;
}

}  // namespace korvex::tvhdict
