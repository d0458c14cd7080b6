// The internal key order and the public results header in one file: the
// internal one takes its named results from the public one, so both compile
// together and agree.
#include <gtest/gtest.h>

#include <string>

#include <korvex/stringdict/TVHStringDictResults.h>
#include "stringdict/KeyOrder.h"

namespace {

TEST(DictKeyOrderHeaders, InternalOrderGivesThePublicResults) {
    struct Case {
        const char* key;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {"abc", "abc", korvex::stringdict::kKeysEqual},
        {"ab", "abc", korvex::stringdict::kKeySortsBefore},
        {"\x80", "z", korvex::stringdict::kKeySortsAfter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " vs " + c.text);
        EXPECT_EQ(korvex::stringdict::CompareKeyBytes(c.key, c.text), c.result);
    }
}

}  // namespace
