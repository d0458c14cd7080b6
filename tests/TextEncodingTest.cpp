/*
 * Compares the GBK converters with a reference built from a table file and with literal byte
 * strings. The table is loaded into lookups for both directions, and two small model converters
 * derive from it the strict and the lossy result for an input. The two exhaustive tests run models
 * and converters over the same generated input and gather disagreements in a list, checked once at
 * the end. The later tests pin single rules, offsets and long inputs without the table. A strict
 * result holds the text before the first bad sequence and that sequence's offset; a lossy one goes
 * on with a replacement.
 */
#include <korvex/text/Encoding.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korvex::text::Conversion;
using korvex::text::GbkToUtf8;
using korvex::text::GbkToUtf8Lossy;
using korvex::text::Utf16ToGbk;
using korvex::text::Utf8ToGbk;
using korvex::text::Utf8ToGbkLossy;

// U+FFFD in UTF-8, which a lossy read puts in place of one bad byte.
const std::string kFffd = "\xEF\xBF\xBD";

// Two digits a byte with a space between, so B4 F2 gives "B4 F2" and empty input gives "".
// Comparing these strings keeps failure messages readable where the bytes are not valid text.
std::string Hex(std::string_view bytes) {
    std::string hex;
    // Room for a space, two digits and the terminator. The unsigned loop variable keeps the value
    // at two digits; a signed char of 0xB4 would print as FFFFFFB4 and be cut.
    char digits[4];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, hex.empty() ? "%02X" : " %02X", byte);
        hex += digits;
    }
    return hex;
}

// Encodes by size alone and checks nothing: a surrogate would come out as three ill-formed bytes,
// so the loop over code points leaves surrogates out before calling.
std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
        // The shift binds tighter than the masks. U+6253: 0x6253 >> 12 is 6, giving E6; 0x189 &
        // 0x3F is 9, giving 89; 0x53 & 0x3F is 0x13, giving 93.
        out += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                static_cast<char>(0x80 | (c & 0x3F))};
    } else {
        out += {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
                static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    return out;
}

// ---- the one table both targets are held to ----

constexpr char32_t kNone = 0xFFFFFFFF;

// One mapping kept in both directions. An absent entry is kNone when looked up by bytes and an
// empty string when looked up by code point, so a lookup needs no separate flag.
struct Cp936Table {
    std::vector<char32_t> single = std::vector<char32_t>(0x100, kNone);
    // Indexed by first byte << 8 | second byte, so any two bytes are a valid index, even those
    // that form no character.
    std::vector<char32_t> pair = std::vector<char32_t>(0x10000, kNone);
    std::vector<std::string> bytesOf = std::vector<std::string>(0x10000);  // by code point
    // Counts accepted lines, letting a test stop when the table did not load instead of comparing
    // against nothing.
    size_t characters = 0;
};

// Parses tests/data/cp936.txt (its header says what it holds); a line it
// cannot read fails the test.
Cp936Table LoadTable() {
    Cp936Table table;
    std::ifstream in(KORVEX_CP936_TABLE, std::ios::binary);
    // ASSERT_TRUE cannot be used in a function that returns a value. An unreadable file records a
    // failure here and yields an empty table, which the callers catch by its character count.
    EXPECT_TRUE(in) << "cannot read " << KORVEX_CP936_TABLE;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string hexBytes;
        std::string hexCode;
        fields >> hexBytes >> hexCode;
        // A field with no hex digits, or a missing second field, makes stoul throw, which gtest
        // also reports as a failure of the test.
        const unsigned long bytes = std::stoul(hexBytes, nullptr, 16);
        const unsigned long code = std::stoul(hexCode, nullptr, 16);
        // The range check has to precede the bytesOf lookup. eof() holds only if the second field
        // ended the line, so trailing text, a blank or a carriage return is refused. A code point
        // seen before is refused too, which leaves one byte form for each character and makes
        // writing back unambiguous.
        const bool ok = (hexBytes.size() == 2 || hexBytes.size() == 4) && code < 0x10000 && fields.eof() &&
                        table.bytesOf[code].empty();
        if (!ok) {
            ADD_FAILURE() << "bad table line: " << line;
            continue;
        }
        (hexBytes.size() == 2 ? table.single : table.pair)[bytes] = static_cast<char32_t>(code);
        // 0xB4F2 becomes the bytes B4 and F2; the second cast keeps just the low eight bits.
        table.bytesOf[code] = hexBytes.size() == 2
                                  ? std::string(1, static_cast<char>(bytes))
                                  : std::string{static_cast<char>(bytes >> 8), static_cast<char>(bytes)};
        ++table.characters;
    }
    return table;
}

// Both answers for one input: the strict text stops growing at the first bad sequence, while the
// lossy text covers the whole input.
struct Expected {
    Conversion strict;
    std::string lossy;
};

// badOffset is compared only for failures; after a success its value is not held to anything.
bool Same(const Conversion& got, const Conversion& expected) {
    return got.ok == expected.ok && got.text == expected.text && (got.ok || got.badOffset == expected.badOffset);
}

// A failure reads like "bad at 2 after [B4 F2]", showing the offset together with the text
// converted so far.
std::string Show(const Conversion& conversion) {
    return conversion.ok ? Hex(conversion.text)
                         : "bad at " + std::to_string(conversion.badOffset) + " after [" + Hex(conversion.text) + "]";
}

// The first failures of a test that checks many cases, to show.
std::string FirstOf(const std::vector<std::string>& failures) {
    // Shows at most 20. A broken converter can disagree on tens of thousands of sequences, and the
    // callers print the full count themselves.
    std::string shown;
    for (size_t i = 0; i < failures.size() && i < 20; ++i) shown += "\n  " + failures[i];
    return shown;
}

// What the table makes of `gbk`, a byte that is part of no character being
// one bad sequence.
Expected ReadByTable(const Cp936Table& table, const std::string& gbk) {
    // Tries two bytes first and falls back to one. For 81 30 the pair is unknown and so is 81
    // alone: one bad byte at 0, and then 30 is read afresh as the digit 0.
    Expected expected;
    bool bad = false;
    for (size_t i = 0; i < gbk.size();) {
        const unsigned char first = static_cast<unsigned char>(gbk[i]);
        char32_t code = kNone;
        size_t length = 1;
        // The last byte has no partner, so a lead byte there goes straight to the single lookup
        // and counts as bad.
        if (i + 1 < gbk.size()) {
            code = table.pair[first << 8 | static_cast<unsigned char>(gbk[i + 1])];
            length = 2;
        }
        // Resetting the length to 1 matters: with 2 the byte after a broken lead would be
        // swallowed, and 81 30 would lose its digit.
        if (code == kNone) {
            code = table.single[first];
            length = 1;
        }
        if (code == kNone) {
            // Only the first bad byte sets the offset. From then on the strict text is frozen
            // while the lossy text keeps growing.
            if (!bad) expected.strict.badOffset = i;
            bad = true;
            expected.lossy += kFffd;
        } else {
            if (!bad) expected.strict.text += Utf8(code);
            expected.lossy += Utf8(code);
        }
        i += length;
    }
    expected.strict.ok = !bad;
    return expected;
}

// Every sequence of one and two bytes read, and every readable result
// written back; every other character up to U+FFFF refused; the same file
// on both targets.
TEST(Cp936Table, EveryOneAndTwoByteSequenceOnEveryTarget) {
    const Cp936Table table = LoadTable();
    // With an empty table the model would call every sequence bad and bury the real cause under
    // false disagreements.
    ASSERT_GT(table.characters, 20000u);

    // Gathered instead of asserted one by one, so a run shows the total as well as the first few.
    std::vector<std::string> failures;
    const auto fail = [&](const std::string& what) { failures.push_back(what); };
    std::vector<std::string> sequences;
    // 256 single bytes and 65536 pairs, 65792 sequences in all. The pairs also cover two separate
    // characters and a good byte next to a bad one.
    for (unsigned first = 0; first < 0x100; ++first) sequences.push_back(std::string(1, static_cast<char>(first)));
    for (unsigned first = 0; first < 0x100; ++first) {
        for (unsigned second = 0; second < 0x100; ++second) {
            sequences.push_back(std::string{static_cast<char>(first), static_cast<char>(second)});
        }
    }
    for (const std::string& gbk : sequences) {
        const Expected expected = ReadByTable(table, gbk);
        const Conversion read = GbkToUtf8(gbk);
        if (!Same(read, expected.strict)) {
            fail("GBK " + Hex(gbk) + " reads as " + Show(read) + ", expected " + Show(expected.strict));
        }
        const std::string lossy = GbkToUtf8Lossy(gbk);
        if (lossy != expected.lossy) {
            fail("GBK " + Hex(gbk) + " lossy: " + Hex(lossy) + ", expected " + Hex(expected.lossy));
        }
        // Only text that was read strictly can be expected to return to the same bytes; a bad
        // sequence has no way back.
        if (!read.ok) continue;
        const Conversion back = Utf8ToGbk(read.text);
        if (!back.ok || back.text != gbk) fail("GBK " + Hex(gbk) + " written back as " + Hex(back.text));
    }
    // Now from the Unicode side, which finds characters the byte sequences can never produce.
    // U+0000 has already come up above as the byte 00.
    for (char32_t code = 1; code < 0x10000; ++code) {
        // Surrogates have no well-formed UTF-8, so they are no characters to be refused here; as
        // bad byte sequences they have cases further down.
        if (code >= 0xD800 && code < 0xE000) continue;
        const std::string utf8 = Utf8(code);
        const Conversion written = Utf8ToGbk(utf8);
        const std::string& bytes = table.bytesOf[code];
        // Without a table entry the write must fail at offset 0 and the lossy form be a single
        // "?", however many bytes the character took. With an entry it must give exactly the
        // table's bytes, so a look-alike substitute counts as a disagreement.
        if (bytes.empty() ? written.ok || written.badOffset != 0 || Utf8ToGbkLossy(utf8) != "?"
                          : !written.ok || written.text != bytes) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
            fail(std::string(name) + " written as " + Show(written) + ", expected " +
                 (bytes.empty() ? "none" : Hex(bytes)));
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " disagreements with the table:" << FirstOf(failures);
}

// Unicode's table of well-formed UTF-8 (its Table 3-7): the ranges of each
// byte of a character, by the range of its first byte.
struct Utf8Form {
    // Entry k is the range of byte k. Entries from length on are zero and must not be consulted.
    unsigned char low[4];
    unsigned char high[4];
    size_t length;
};

// The first-byte ranges do not overlap, so at most one row fits; 80 to C1 and F5 to FF fit none.
// The narrower second bytes carry the special rules: E0 from A0 and F0 from 90 shut out overlong
// forms, ED up to 9F shuts out surrogates, and F4 up to 8F ends at U+10FFFF.
const Utf8Form kUtf8Forms[] = {
    {{0x00}, {0x7F}, 1},
    {{0xC2, 0x80}, {0xDF, 0xBF}, 2},
    {{0xE0, 0xA0, 0x80}, {0xE0, 0xBF, 0xBF}, 3},
    {{0xE1, 0x80, 0x80}, {0xEC, 0xBF, 0xBF}, 3},
    {{0xED, 0x80, 0x80}, {0xED, 0x9F, 0xBF}, 3},
    {{0xEE, 0x80, 0x80}, {0xEF, 0xBF, 0xBF}, 3},
    {{0xF0, 0x90, 0x80, 0x80}, {0xF0, 0xBF, 0xBF, 0xBF}, 4},
    {{0xF1, 0x80, 0x80, 0x80}, {0xF3, 0xBF, 0xBF, 0xBF}, 4},
    {{0xF4, 0x80, 0x80, 0x80}, {0xF4, 0x8F, 0xBF, 0xBF}, 4},
};

// What the table and Unicode's reading make of `utf8`: a character GBK
// lacks is one bad sequence, and so is each maximal part of an ill-formed
// sequence.
Expected WriteByTable(const Cp936Table& table, const std::string& utf8) {
    Expected expected;
    bool bad = false;
    for (size_t i = 0; i < utf8.size();) {
        // Does no bounds check: byte(0) is covered by the loop condition, and a larger k needs i +
        // k tested first.
        const auto byte = [&](size_t k) { return static_cast<unsigned char>(utf8[i + k]); };
        const Utf8Form* form = nullptr;
        for (const Utf8Form& candidate : kUtf8Forms) {
            if (byte(0) >= candidate.low[0] && byte(0) <= candidate.high[0]) form = &candidate;
        }
        // Counts how many bytes still fit the form. E6 89 before "x" matches two and is one bad
        // sequence; ED A0 80 matches only ED, after which A0 and 80 fit no form, making three.
        size_t matched = form ? 1 : 0;
        // The size test stands before byte(matched), so a character cut by the end stops here
        // without reading past the string.
        while (form && matched < form->length && i + matched < utf8.size() && byte(matched) >= form->low[matched] &&
               byte(matched) <= form->high[matched]) {
            ++matched;
        }
        std::string bytes;
        if (form && matched == form->length) {
            // The mask drops the length marker: 1F for two bytes, 0F for three, 07 for four. One
            // byte needs its own 7F, since the formula would give 3F and lose a bit.
            char32_t code = byte(0) & (form->length == 1 ? 0x7F : 0xFF >> (form->length + 1));
            // E6 89 93 starts as 6, becomes 6 << 6 | 9 = 0x189 and then 0x189 << 6 | 0x13 =
            // 0x6253.
            for (size_t k = 1; k < form->length; ++k) code = code << 6 | (byte(k) & 0x3F);
            // bytesOf ends at U+FFFF. A character beyond it leaves bytes empty and is refused, but
            // as a whole, because matched is already 4.
            if (code < 0x10000) bytes = table.bytesOf[code];
        }
        // Empty bytes stand for both an ill-formed sequence and a character without a GBK form;
        // the two differ only in how far the loop then moves.
        if (bytes.empty()) {
            if (!bad) expected.strict.badOffset = i;
            bad = true;
            expected.lossy += '?';
        } else {
            if (!bad) expected.strict.text += bytes;
            expected.lossy += bytes;
        }
        // A byte that starts no form has matched nothing and must still be stepped over, or the
        // loop would never end.
        i += std::max<size_t>(matched, 1);
    }
    expected.strict.ok = !bad;
    return expected;
}

// Every target reads UTF-8 as Unicode defines it: every sequence of one and
// two bytes, and of three and four with boundary bytes after the first,
// between two ASCII letters.
TEST(Utf8ToGbk, EveryShortSequenceAsUnicodeReadsIt) {
    const Cp936Table table = LoadTable();
    ASSERT_GT(table.characters, 20000u);
    // Values on both sides of the continuation range, such as 7F and 80 or BF and C0, with ASCII
    // and lead bytes that must begin something new after a cut character.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xE0, 0xF0, 0xFF};
    std::vector<std::string> sequences;
    for (unsigned first = 0x80; first < 0x100; ++first) {
        sequences.push_back(std::string(1, static_cast<char>(first)));
        for (unsigned second = 0; second < 0x100; ++second) {
            const std::string two{static_cast<char>(first), static_cast<char>(second)};
            sequences.push_back(two);
            // Bytes 80 to BF cannot start a sequence, so longer ones after them would only repeat
            // shorter cases.
            if (first < 0xC0) continue;
            for (unsigned char third : edges) {
                sequences.push_back(two + static_cast<char>(third));
                // A fourth byte is tried only after F0 to F4, and only for second bytes ending in
                // a zero nibble. These include 80 and 90, where F0 and F4 change their verdict.
                // About 278,000 sequences result.
                if (first < 0xF0 || first > 0xF4 || (second & 0x0F) != 0) continue;
                for (unsigned char fourth : edges) {
                    sequences.push_back(two + static_cast<char>(third) + static_cast<char>(fourth));
                }
            }
        }
    }
    std::vector<std::string> failures;
    for (const std::string& sequence : sequences) {
        // The "a" puts the bad offset at 1 or later, and the "b" reveals a converter that swallows
        // the byte after a cut character: 61 C3 62 must become "a?b".
        const std::string utf8 = "a" + sequence + "b";
        const Expected expected = WriteByTable(table, utf8);
        const Conversion written = Utf8ToGbk(utf8);
        if (!Same(written, expected.strict)) {
            failures.push_back(Hex(utf8) + " written as " + Show(written) + ", expected " + Show(expected.strict));
        }
        const std::string lossy = Utf8ToGbkLossy(utf8);
        if (lossy != expected.lossy) {
            failures.push_back(Hex(utf8) + " lossy: " + Hex(lossy) + ", expected " + Hex(expected.lossy));
        }
    }
    EXPECT_TRUE(failures.empty()) << failures.size() << " failures in " << sequences.size() << " sequences:"
                                   << FirstOf(failures);
}

// ---- strict ----

struct TextCase {
    const char* name;
    std::string gbk;
    std::string utf8;
};

TEST(Conversions, ReadAndWriteCharacters) {
    // Pairs that map exactly both ways, since the loop checks strict and lossy in each direction.
    // The euro literal is split because a hex escape takes as many digits as follow it, and the 5
    // would join the 80.
    const std::vector<TextCase> cases = {
        {"empty", "", ""},
        {"ASCII with controls and NUL", std::string("Open\r\n\t\0x\x7F", 9), std::string("Open\r\n\t\0x\x7F", 9)},
        {"Chinese with ASCII", "Open \xB4\xF2\xBF\xAA\r\n\xA8\xB9", "Open 打开\r\nü"},
        {"menu text", "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE(&F)...", "打开文件(&F)..."},
        {"euro, the one byte above ASCII", "\x80" "5", "€5"},
        {"lowest and highest cells", "\x81\x40\xFE\xFE", "丂\xEE\x93\x85"},  // FEFE: U+E4C5
        {"user-defined cells", "\xAA\xA1\xA1\x40\xD7\xFA\xFE\xA0", "\xEE\x80\x80\xEE\x93\x86\xEE\xA0\x90\xEE\xA1\xA4"},
        {"full-width forms", "\xA3\xA1\xA3\xBF", "！？"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion read = GbkToUtf8(c.gbk);
        EXPECT_TRUE(read.ok);
        EXPECT_EQ(Hex(read.text), Hex(c.utf8));
        EXPECT_EQ(GbkToUtf8Lossy(c.gbk), c.utf8);
        const Conversion written = Utf8ToGbk(c.utf8);
        EXPECT_TRUE(written.ok);
        EXPECT_EQ(Hex(written.text), Hex(c.gbk));
        EXPECT_EQ(Utf8ToGbkLossy(c.utf8), c.gbk);
    }
}

struct BadCase {
    const char* name;
    std::string input;
    size_t badOffset;
    std::string before;  // the conversion of the bytes before the bad one
};

TEST(GbkToUtf8, ReportsTheFirstBadByte) {
    // The offset names the lead byte, not the byte that failed to complete it: in 61 81 30 it is
    // 1. Text after the bad byte must not appear in the result, even where it is valid.
    const std::vector<BadCase> cases = {
        {"0xFF", "abc\xFF\xB4\xF2", 3, "abc"},
        {"lead byte at the end", "\xB4\xF2\xB4", 2, "打"},
        {"lone lead byte", "\x81", 0, ""},
        {"lead byte before ASCII below 0x40", "a\x81\x30", 1, "a"},
        {"lead byte before DEL", "\xB4\xF2\xA1\x7F", 2, "打"},
        {"lead byte before 0xFF", "\xFE\xFF", 0, ""},
        {"only the first of two", "\xFF x \xFF", 0, ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion read = GbkToUtf8(c.input);
        EXPECT_FALSE(read.ok);
        EXPECT_EQ(read.badOffset, c.badOffset);
        EXPECT_EQ(read.text, c.before);
    }
}

TEST(Utf8ToGbk, ReportsTheFirstBadSequence) {
    // Offsets name the start of the sequence, so E6 89 before "x" reports 0 although the third
    // byte breaks it. Well-formed characters that GBK lacks fail in the same way as malformed
    // bytes, with no look-alike put in their place.
    const std::vector<BadCase> cases = {
        {"cut two-byte character at the end", "ab\xC3", 2, "ab"},
        {"cut three-byte character", "\xE6\x89x", 0, ""},
        {"stray continuation byte", "\xE6\x89\x93\x93", 3, "\xB4\xF2"},
        {"overlong form", "\xC0\xAF", 0, ""},
        {"overlong three-byte form", "\xE0\x80\xAF", 0, ""},
        {"surrogate", "a\xED\xA0\x80", 1, "a"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0, ""},
        {"byte F5", "\xF5", 0, ""},
        {"emoji, beyond U+FFFF", "smile \xF0\x9F\x98\x80", 6, "smile "},
        {"tag character, beyond U+FFFF", "\xF3\xA0\x81\x81", 0, ""},
        {"broken bar, whose look-alike is |", "x\xC2\xA6", 1, "x"},
        {"halfwidth katakana", "\xEF\xBD\xB1", 0, ""},
        {"U+F8F5, which Windows writes as 0xFF", "\xE2\x82\xAC\xEF\xA3\xB5", 3, "\x80"},
        {"noncharacter U+FFFF", "\xEF\xBF\xBF", 0, ""},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion written = Utf8ToGbk(c.input);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.badOffset, c.badOffset);
        EXPECT_EQ(Hex(written.text), Hex(c.before));
    }
}

// Windows' command line: offsets in UTF-16 code units, a surrogate pair one
// character.
TEST(Utf16ToGbk, ConvertsOrReportsTheFirstRefusedUnit) {
    const Conversion plain = Utf16ToGbk(u"Open \u6253\u5f00 \u20ac");
    EXPECT_TRUE(plain.ok);
    EXPECT_EQ(Hex(plain.text), Hex("Open \xB4\xF2\xBF\xAA \x80"));
    EXPECT_TRUE(Utf16ToGbk(u"").ok);
    const struct {
        const char* name;
        std::u16string input;
        // Counts input units and not output bytes: the Hangul case reports 1 although two GBK
        // bytes have been written by then.
        std::size_t badOffset;
        std::string before;
    } cases[] = {
        {"Hangul, which GBK lacks", u"\u6253\uac00", 1, "\xB4\xF2"},
        {"emoji, a surrogate pair", u"ab\U0001F600c", 2, "ab"},
        {"lone high surrogate", std::u16string(u"\u6253z\xd800", 3), 2, "\xB4\xF2z"},
        {"lone low surrogate first", std::u16string(u"\xdc00" u"a", 2), 0, ""},
        {"high surrogate before a non-surrogate", std::u16string(u"\xd83d" u"A", 2), 0, ""},
        {"refused character before a lone surrogate", std::u16string(u"\uac00\xd800", 2), 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Conversion written = Utf16ToGbk(c.input);
        EXPECT_FALSE(written.ok);
        EXPECT_EQ(written.badOffset, c.badOffset);
        EXPECT_EQ(Hex(written.text), Hex(c.before));
    }
}

// ---- lossy ----

struct LossyCase {
    const char* name;
    std::string input;
    std::string output;
};

TEST(GbkToUtf8Lossy, ReplacesEachBadByteOnce) {
    // One U+FFFD for each bad byte, and the byte after a broken lead is judged anew: in 81 30 the
    // digit survives, while in 81 FF both bytes are bad.
    const std::vector<LossyCase> cases = {
        {"0xFF between characters", "\xB4\xF2\xFF\xBF\xAA", "打" + kFffd + "开"},
        {"ASCII after a lead byte stands", "\x81\x30\xA1\n", kFffd + "0" + kFffd + "\n"},
        {"lead byte before 0xFF: two bad bytes", "\x81\xFF", kFffd + kFffd},
        {"lead byte at the end", "ok\xB4", "ok" + kFffd},
        {"runs of bad bytes", "\xFF\xFF\xFF", kFffd + kFffd + kFffd},
    };
    for (const LossyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(GbkToUtf8Lossy(c.input)), Hex(c.output));
    }
}

TEST(Utf8ToGbkLossy, ReplacesEachBadSequenceWithAQuestionMark) {
    // The expected strings below spell the replacement out as "?", so they hold only while the
    // constant has this value.
    EXPECT_EQ(korvex::text::kGbkReplacement, '?');
    // The number of marks follows the maximal parts. F4 90 80 80 gives four, because 90 may not
    // follow F4 and the rest are stray bytes; the emoji is well formed and gives one for its four
    // bytes.
    const std::vector<LossyCase> cases = {
        {"cut character", "a\xC3" "b", "a?b"},
        {"cut three-byte character: one sequence", "\xE6\x89x", "?x"},
        {"character GBK lacks, whole", "\xF0\x9F\x98\x80!", "?!"},
        {"surrogate: three parts", "\xED\xA0\x80", "???"},
        {"overlong: two parts", "\xC0\xAF", "??"},
        {"beyond U+10FFFF: four parts", "\xF4\x90\x80\x80", "????"},
        {"between characters", "\xE6\x89\x93\xC2\xA6\xE5\xBC\x80", "\xB4\xF2?\xBF\xAA"},
        {"user-defined character and U+F8F5", "\xEE\x80\x80\xEF\xA3\xB5", "\xAA\xA1?"},
    };
    for (const LossyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(Utf8ToGbkLossy(c.input)), Hex(c.output));
    }
}

// ---- long texts: the converters work in pieces, and grow their output ----

TEST(Conversions, LongTextsConvertWholeAndReportExactOffsets) {
    // Each piece grows threefold at the euro sign; user-defined cells are
    // ones that not every system's own GBK has.
    const std::string gbkPiece = "key \x80\xB4\xF2\xBF\xAA\xAA\xA1\xFE\xFE\r\n";
    // 21 bytes against 15 in GBK, so 100000 pieces make 2.1 and 1.5 million bytes, and an output
    // buffer sized like the GBK input would be too small.
    const std::string utf8Piece = "key €打开\xEE\x80\x80\xEE\x93\x85\r\n";
    const size_t pieces = 100000;
    std::string gbk;
    std::string utf8;
    for (size_t i = 0; i < pieces; ++i) {
        gbk += gbkPiece;
        utf8 += utf8Piece;
    }
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(GbkToUtf8(gbk).text == utf8);
    EXPECT_TRUE(Utf8ToGbk(utf8).text == gbk);

    // One bad byte near the end.
    const size_t at = gbk.size() - gbkPiece.size() + 4;
    std::string broken = gbk;
    // Takes the place of the last piece's euro byte, right after "key ", at offset 1499989.
    broken[at] = '\xFF';
    const Conversion read = GbkToUtf8(broken);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.badOffset, at);
    EXPECT_TRUE(read.text == utf8.substr(0, utf8.size() - utf8Piece.size() + 4));
    std::string brokenUtf8 = utf8;
    // Overwrites the first of the euro's three bytes. The two left over are stray as well, but a
    // strict conversion has to stop at this one.
    brokenUtf8[utf8.size() - utf8Piece.size() + 4] = '\xFF';
    const Conversion written = Utf8ToGbk(brokenUtf8);
    EXPECT_FALSE(written.ok);
    EXPECT_EQ(written.badOffset, utf8.size() - utf8Piece.size() + 4);
    EXPECT_TRUE(written.text == gbk.substr(0, at));

    // A bad byte in every piece.
    std::string spoiled;
    std::string spoiledUtf8;
    std::string expectedRead;
    std::string expectedWritten;
    for (size_t i = 0; i < pieces / 10; ++i) {
        // The piece ends in a line feed, so the FF cannot be taken for the trail byte of a
        // character before it.
        spoiled += gbkPiece + "\xFF";
        expectedRead += utf8Piece + kFffd;
        spoiledUtf8 += utf8Piece + "\xF0\x9F\x98\x80";
        expectedWritten += gbkPiece + "?";
    }
    EXPECT_TRUE(GbkToUtf8Lossy(spoiled) == expectedRead);
    EXPECT_TRUE(Utf8ToGbkLossy(spoiledUtf8) == expectedWritten);
}

// The converters cut long texts into pieces of 256 bytes and more: a
// character, a bad byte or one that needs the system's help may sit on
// either side of every cut.
TEST(Conversions, CharactersAcrossPieceBoundaries) {
    // Each round moves the tail by one byte in GBK and by three in UTF-8. 1100 rounds carry it
    // past 256, 512, 768 and 1024, and since 3 and 256 share no factor, the UTF-8 tail starts at
    // every position within a 256-byte piece.
    for (size_t before = 0; before < 1100; ++before) {
        SCOPED_TRACE(before);
        const std::string euros(before, '\x80');
        std::string utf8Euros;
        for (size_t i = 0; i < before; ++i) utf8Euros += "€";

        // A character, a bad byte, a user-defined character and a lead byte cut by the end. The
        // strict read stops after the first; the lossy one has to get through all four.
        const std::string gbk = euros + "\xB4\xF2\xFF\xAA\xA1\xB4";
        const Conversion read = GbkToUtf8(gbk);
        // ASSERT ends the test at the first length that fails, where EXPECT could repeat one fault
        // up to 1100 times.
        ASSERT_FALSE(read.ok);
        ASSERT_EQ(read.badOffset, before + 2);
        ASSERT_TRUE(read.text == utf8Euros + "打");
        ASSERT_TRUE(GbkToUtf8Lossy(gbk) == utf8Euros + "打\xEF\xBF\xBD\xEE\x80\x80\xEF\xBF\xBD");

        const std::string utf8 = utf8Euros + "打\xF0\x9F\x98\x80\xEE\x80\x80\xC3";
        const Conversion written = Utf8ToGbk(utf8);
        ASSERT_FALSE(written.ok);
        // The bad sequence starts after the three bytes of the character that follows the euros.
        ASSERT_EQ(written.badOffset, utf8Euros.size() + 3);
        ASSERT_TRUE(written.text == euros + "\xB4\xF2");
        ASSERT_TRUE(Utf8ToGbkLossy(utf8) == euros + "\xB4\xF2?\xAA\xA1?");
    }
}

}  // namespace
