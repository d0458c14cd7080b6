// Command 8112's four numbers as the host vouches for them. The module reads
// hex digits up to the first other character, so "0x1000" and "-10" reach it
// as 0 and a ninth digit is dropped: it would patch the wrong place and say
// ok. The host refuses such a text before anything runs.
#pragma once

#include <string>
#include <vector>

namespace korvex::host {

// The 1-based places among a command's arguments that hold hexadecimal
// numbers, with their names for messages; none for a command the host does
// not check.
struct NumberArgument {
    size_t place;
    const char* name;
};
std::vector<NumberArgument> HexArguments(const std::string& number);

// One number: 1 to 8 hex digits, after an optional 0x or 0X that is taken
// off. False, with why in `error`, for anything else.
bool CheckHexNumber(const std::string& text, std::string& digits, std::string& error);

// `words` is the command's number and its arguments; each number is
// replaced by its digits alone. False, with a one-line `error` naming the
// argument, at the first one refused.
bool CheckCommandNumbers(std::vector<std::string>& words, std::string& error);

}  // namespace korvex::host
