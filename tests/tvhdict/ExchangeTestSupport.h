// Helpers for the PO and CSV exchange tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Exchange.h"

namespace korvex::exchangetest {

inline std::string Describe(const korvex::tvhdict::ExchangeEntry& entry) {
    return testing::PrintToString(entry.english) + " / " + testing::PrintToString(entry.chinese) + " / " +
           testing::PrintToString(entry.remark) + " (line " + std::to_string(entry.line) + ")";
}

// The texts of each entry, byte for byte, and the line where each starts.
inline void ExpectEntries(const std::vector<korvex::tvhdict::ExchangeEntry>& actual,
                          const std::vector<korvex::tvhdict::ExchangeEntry>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        EXPECT_TRUE(actual[i].english == expected[i].english && actual[i].chinese == expected[i].chinese &&
                    actual[i].remark == expected[i].remark && actual[i].line == expected[i].line)
            << "entry " << i << ": " << Describe(actual[i]) << "\n  expected " << Describe(expected[i]);
    }
}

// Runs `call`, which must throw an ExchangeError at `line` whose message
// names the file and holds `words`.
template <typename Call>
void ExpectExchangeError(Call call, const std::string& path, unsigned line, const std::string& words) {
    try {
        call();
        ADD_FAILURE() << "no error; expected one at line " << line << " about " << words;
    } catch (const korvex::tvhdict::ExchangeError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.line(), line) << message;
        const std::string where = line != 0 ? path + ":" + std::to_string(line) + ": " : path + ": ";
        EXPECT_EQ(message.rfind(where, 0), 0u) << message;
        EXPECT_NE(message.find(words), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

}  // namespace korvex::exchangetest
