/*
 * Refuses a command whose hexadecimal arguments are not plain digits, and takes an optional 0x off
 * those that are. A table gives the places to look at for a command, each word there is tested by
 * itself, and the first bad one ends the check with its error. A command without a table entry
 * passes with its words untouched.
 */
#include "host/CommandNumbers.h"

namespace korvex::host {

namespace {

constexpr size_t kMostDigits = 8;  // 32 bits

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Why a character is refused. A byte of a multibyte character (a
// full-width digit, say) is not named alone: the quoted text shows it whole.
std::string Refused(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '-' || c == '+') return "a sign is not allowed";
    if (byte == ' ') return "a blank is not allowed";
    if (byte > 0x20 && byte < 0x7F) return std::string("'") + c + "' is not a hexadecimal digit";
    return "only the digits 0-9 and A-F are allowed";
}

}  // namespace

std::vector<NumberArgument> HexArguments(const std::string& number) {
    if (number == "8112") {
        return {{2, "source offset"}, {3, "source size"}, {5, "new data offset"}, {6, "new data size"}};
    }
    return {};
}

bool CheckHexNumber(const std::string& text, std::string& digits, std::string& error) {
    // A bare "0x" counts as prefixed and leaves no digits, so it gets its own error; one prefix at
    // most comes off.
    const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    digits = prefixed ? text.substr(2) : text;
    if (digits.empty()) {
        error = prefixed ? "no digits after " + text : "it is empty";
        return false;
    }
    for (const char c : digits) {
        if (IsHexDigit(c)) continue;
        error = Refused(c);
        return false;
    }
    // Leading zeros count: 000001000 has nine digits and is refused.
    if (digits.size() > kMostDigits) {
        error = "more than eight digits (the most is FFFFFFFF)";
        return false;
    }
    return true;
}

bool CheckCommandNumbers(std::vector<std::string>& words, std::string& error) {
    if (words.empty()) return true;
    for (const NumberArgument& argument : HexArguments(words[0])) {
        // words[0] is the command's number, so a 1-based place is also the index. An argument left
        // out is passed over.
        if (argument.place >= words.size()) continue;
        std::string& word = words[argument.place];
        std::string digits;
        std::string why;
        if (!CheckHexNumber(word, digits, why)) {
            error = "command " + words[0];
            error += ": argument " + std::to_string(argument.place);
            error += std::string(", the ") + argument.name + " \"" + word + "\", is not a hexadecimal number: ";
            error += why;
            error += " (offsets and sizes are hexadecimal: 1000 or 0x1000 for 4096)";
            return false;
        }
        // Words before a refused one have already been replaced.
        word = digits;
    }
    return true;
}

}  // namespace korvex::host
