// Incremental prefix matching: English pieces in, Chinese pieces out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <korvex/stringdict/TVHStringDictResults.h>
#include "stringdict/GbkPiece.h"
#include <korvex/stringdict/TVHStringDict.h>
#include "tests/support/FailingAllocator.h"

namespace {

// GBK: 打开文件 ("open file") and 另存为 ("save as").
const char kOpenFile[] = "\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE";
const char kSaveAs[] = "\xC1\xED\xB4\xE6\xCE\xAA";

// The order of the keys matters to the cases: "save" lies directly before "save as", "open file"
// before "open folder", and "abcdef" is the first key unless blankFirst puts an empty one ahead of
// it.
void Build(TVHStringDict& dict, bool blankFirst) {
    const char* const pairs[][2] = {
        {"abcdef", "ABCDEF"},
        // Both trail ranges' ends, and 0xFE as lead and trail.
        {"gbk", "\x81\x40\xFE\xFE\xFE\x80"},
        {"longer key text", "\xB0\xA1"},
        // A lead byte before 0x30, 0x7F, 0xFF and the terminator is one byte.
        {"oddity", "\x81\x30\x81\x7F\x81\xFF\x81"},
        {"open file", kOpenFile},
        {"open folder", "OPEN FOLDER"},
        {"save", "SAVE"},
        {"save as", kSaveAs},
        {"tail", "A\x81"},
        {"trail", "TRAIL"},
    };
    for (const auto& pair : pairs) ASSERT_NE(dict.AddEntryA(pair[0], pair[1], ""), nullptr);
    // A key that ends in blanks (AddEntryA would trim them).
    ASSERT_EQ(dict.SetEngA(dict.FindIndexA("trail"), "trail  "), 1);
    // The blank entry is the eleventh, and its empty key takes index 0.
    if (blankFirst) {
        ASSERT_EQ(dict.InsertBlankEntry(0), 11u);
    }
}

// One call of MatchNextA and the state it must leave. The pieces of a case run in order on the
// same dictionary, so each starts from the state the one before it left.
struct Piece {
    const char* input;
    int result;
    std::string output;  // what `output` holds afterwards ("#..." = untouched)
    bool underWay;       // a match under way afterwards
    uint32_t outputSize = 64;
};

struct Case {
    const char* name;
    std::vector<Piece> pieces;
    bool blankFirst = false;
};

// No expected output may be this string, since it switches the check to an untouched buffer.
const std::string kUntouched = "#";
const std::string kNone;

// Result 0 means no match and an idle object, 1 that the piece was taken, 2 that it completed the
// key. A piece of n bytes draws n bytes of the Chinese text, rounded up to a whole character; the
// completing piece draws all that is left.
TEST(DictMatch, PieceSequences) {
    // Cut as "op", "en fi", "le", the key draws 2 bytes, then 5 rounded up to 6, which uses up all
    // 8, so the last output is empty. After "open f" only "open file" is followed, so "older"
    // fails although "open folder" exists. Four bytes of output need a size of 5 because of the
    // terminator. When "trail" leaves only blanks of its key, the result is 1 and yet the object
    // is idle.
    const Case cases[] = {
        {"two words, one per piece", {{"open", 1, "\xB4\xF2\xBF\xAA", true}, {"file", 2, "\xCE\xC4\xBC\xFE", false}}},
        {"blanks around each piece",
         {{"  open ", 1, "\xB4\xF2\xBF\xAA", true}, {" file  ", 2, "\xCE\xC4\xBC\xFE", false}}},
        {"the key's blank at the end of the first piece",
         {{"open ", 1, "\xB4\xF2\xBF\xAA", true}, {"file", 2, "\xCE\xC4\xBC\xFE", false}}},
        {"three pieces cut inside words",
         {{"op", 1, "\xB4\xF2", true}, {"en fi", 1, "\xBF\xAA\xCE\xC4\xBC\xFE", true}, {"le", 2, "", false}}},
        {"a two-byte character cut by the piece goes out whole",
         {{"ope", 1, "\xB4\xF2\xBF\xAA", true}, {"n fi", 1, "\xCE\xC4\xBC\xFE", true}, {"le", 2, "", false}}},
        {"a whole key starts nothing, even with longer keys after it",
         {{"save", 0, kUntouched, false}, {"as", 0, kUntouched, false}, {"save a", 1, "\xC1\xED\xB4\xE6\xCE\xAA", true}}},
        {"a piece that begins no key", {{"zzz", 0, kUntouched, false}, {"opex", 0, kUntouched, false}}},
        {"the smallest key that the piece begins is the only one tried",
         {{"open f", 1, "\xB4\xF2\xBF\xAA\xCE\xC4", true}, {"older", 0, kUntouched, false}}},
        {"a failed continuation is not a start; the next call starts afresh",
         {{"open", 1, "\xB4\xF2\xBF\xAA", true}, {"sa", 0, kUntouched, false}, {"sa", 1, "SA", true},
          {"ve", 2, "VE", false}}},
        {"one-byte characters: a lead byte without a trail byte",
         {{"o", 1, "\x81", true}, {"d", 1, "\x30", true}, {"d", 1, "\x81", true}, {"i", 1, "\x7F", true},
          {"t", 1, "\x81", true}, {"y", 2, "\xFF\x81", false}}},
        {"a lead byte before the terminator", {{"ta", 1, "A\x81", true}, {"il", 2, "", false}}},
        {"trail ranges' ends", {{"g", 1, "\x81\x40", true}, {"b", 1, "\xFE\xFE", true}, {"k", 2, "\xFE\x80", false}}},
        {"a Chinese text shorter than the pieces",
         {{"longer", 1, "\xB0\xA1", true}, {"key", 1, "", true}, {"text", 2, "", false}}},
        {"piece exactly too large for the output, then one byte more",
         {{"open", 0, kUntouched, false, 4}, {"open", 1, "\xB4\xF2\xBF\xAA", true, 5}}},
        {"a rounded-up piece counts whole",
         {{"ope", 0, kUntouched, false, 4}, {"ope", 1, "\xB4\xF2\xBF\xAA", true, 5}}},
        {"the completing piece's rest must fit too",
         {{"open", 1, "\xB4\xF2\xBF\xAA", true}, {"file", 0, kUntouched, false, 4}, {"open", 1, "\xB4\xF2\xBF\xAA", true},
          {"file", 2, "\xCE\xC4\xBC\xFE", false, 5}}},
        {"empty and blank pieces while under way change nothing",
         {{"open", 1, "\xB4\xF2\xBF\xAA", true}, {"", 1, "", true}, {"   ", 1, "", true},
          {"file", 2, "\xCE\xC4\xBC\xFE", false}}},
        {"an empty piece while idle starts on the first key",
         {{"", 1, "", true}, {"  ", 1, "", true}, {"abc", 1, "ABC", true}, {"def", 2, "DEF", false}}},
        {"an empty piece while idle, first key empty", {{"", 0, kUntouched, false}, {" ", 0, kUntouched, false}}, true},
        {"a key that ends in blanks completes at its last non-blank byte",
         {{"tr", 1, "TR", true}, {"ail", 2, "AIL", false}}},
        {"a first piece with only blanks left of the key ends idle",
         {{"trail", 1, "TRAIL", false}, {"x", 0, kUntouched, false}, {"ta", 1, "A\x81", true}}},
        {"pieces of two texts are one text to the object",
         {{"open", 1, "\xB4\xF2\xBF\xAA", true}, {"save", 0, kUntouched, false}}},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVHStringDict dict;
        Build(dict, c.blankFirst);
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            const Piece& piece = c.pieces[i];
            SCOPED_TRACE("piece " + std::to_string(i) + " \"" + piece.input + "\"");
            // Eight bytes more than the call is told about, all set to '#', so that a write past
            // outputSize shows.
            std::vector<char> output(piece.outputSize + 8, '#');
            EXPECT_EQ(dict.MatchNextA(piece.input, output.data(), piece.outputSize), piece.result);
            if (piece.output == kUntouched) {
                // On failure not even a terminator may be written, so the whole buffer is
                // compared.
                EXPECT_EQ(std::string(output.data(), output.size()), std::string(output.size(), '#'));
            } else {
                EXPECT_EQ(std::string(output.data()), piece.output);
                // Nothing beyond the terminator is written.
                EXPECT_EQ(output[piece.output.size() + 1], '#');
            }
            // An idle object's key cursor points at an empty string, so its first character tells
            // whether a match is open.
            EXPECT_EQ(*dict.matchKey != '\0', piece.underWay);
            // After a failure the cursors must be the shared empty string itself, not just any
            // empty text.
            if (!piece.underWay && piece.result == 0) {
                EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
                EXPECT_EQ(dict.matchText, korvex::stringdict::kEmptyString);
            }
        }
    }
}

TEST(DictMatch, MatchingChangesNoText) {
    TVHStringDict dict;
    Build(dict, false);
    // FindIndexA returns an insertion position: "trail" sorts before "trail  " and after "tail",
    // so this is the index of the key with blanks.
    const uint32_t trail = dict.FindIndexA("trail");
    char out[64];
    ASSERT_EQ(dict.MatchNextA("tr", out, sizeof(out)), 1);
    ASSERT_EQ(dict.MatchNextA("ail", out, sizeof(out)), 2);
    EXPECT_STREQ(dict.entries[trail].eng, "trail  ");
    // Five letters and two blanks: the match ends at the last letter but must not cut the blanks
    // off the stored key.
    EXPECT_EQ(dict.entries[trail].engLen, 7u);
    EXPECT_STREQ(dict.entries[trail].chi, "TRAIL");
    // Compared by address: a completed match goes back to the shared empty string and does not
    // stay at the end of the entry's texts.
    EXPECT_EQ(dict.matchKey, korvex::stringdict::kEmptyString);
    EXPECT_EQ(dict.matchText, korvex::stringdict::kEmptyString);
}

TEST(DictMatch, UnusableArgumentsKeepAMatchUnderWay) {
    TVHStringDict dict;
    Build(dict, false);
    char out[64];
    ASSERT_EQ(dict.MatchNextA("open", out, sizeof(out)), 1);
    // Kept as addresses, to show below that the rejected calls did not move the cursors at all.
    const char* key = dict.matchKey;
    const char* text = dict.matchText;

    // Overwrites the output of the first piece, so that a write by any of the rejected calls is
    // visible.
    std::memset(out, '#', sizeof(out));
    // These calls also return 0, but unlike a piece that does not fit they leave the match open.
    // The result alone therefore does not tell a caller whether the object is idle.
    EXPECT_EQ(dict.MatchNextA(nullptr, out, sizeof(out)), 0);
    EXPECT_EQ(dict.MatchNextA("file", nullptr, sizeof(out)), 0);
    EXPECT_EQ(dict.MatchNextA("file", out, 0), 0);
    {
        // The scratch copy of the piece cannot be allocated.
        korvex::testsupport::AllocationFault fault(1);
        EXPECT_EQ(dict.MatchNextA("file", out, sizeof(out)), 0);
        EXPECT_TRUE(fault.Fired());
    }
    EXPECT_EQ(out[0], '#');
    EXPECT_EQ(dict.matchKey, key);
    EXPECT_EQ(dict.matchText, text);
    // The match goes on from where "open" left it, with the same piece that was rejected before.
    EXPECT_EQ(dict.MatchNextA("file", out, sizeof(out)), 2);
    EXPECT_STREQ(out, "\xCE\xC4\xBC\xFE");
}

TEST(DictMatch, NothingToMatchAgainst) {
    char out[8] = "#";
    TVHStringDict fresh;  // no table
    EXPECT_EQ(fresh.MatchNextA("a", out, sizeof(out)), 0);
    EXPECT_EQ(fresh.MatchNextA("", out, sizeof(out)), 0);
    TVHStringDict empty;  // a table without entries
    ASSERT_EQ(empty.InsertBlankEntry(0), 1u);
    // The insertion allocated a table; setting the count to 0 leaves it in place without entries,
    // a different state from having no table.
    empty.count = 0;
    // While idle, an empty piece starts on the first key, so a table without entries has to be
    // ruled out first.
    EXPECT_EQ(empty.MatchNextA("", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "#");
}

TEST(DictMatch, GbkPieceLength) {
    struct Row {
        const char* text;
        uint32_t n;
        uint32_t length;
    };
    // For the four-byte text and n = 3, the first character ends at 2, still short of 3, so the
    // second is taken whole and the length is 4. In "\x81\x3F" "b" the two bytes count as one
    // character each. That literal is split because "b" would otherwise be read as another hex
    // digit of the escape.
    const Row rows[] = {
        {"abc", 0, 0},
        {"abc", 2, 2},
        {"abc", 9, 3},                          // the text ends first
        {"\xB4\xF2\xBF\xAA", 1, 2},             // a character starting at n - 1
        {"\xB4\xF2\xBF\xAA", 2, 2},
        {"\xB4\xF2\xBF\xAA", 3, 4},
        {"a\xB4\xF2", 2, 3},
        {"\x81\x3F" "b", 2, 2},                 // below the first trail range
        {"\x81\x7F" "b", 1, 1},                 // between the trail ranges
        {"\x80\x80", 1, 1},                     // 0x80 leads nothing
        {"\xFF\x80", 1, 1},                     // nor does 0xFF
        {"\xFE\xFE", 1, 2},
        {"\x81", 1, 1},                         // a lead byte before the terminator
    };
    for (const Row& row : rows) {
        // The bytes are printed through PrintToString, which escapes those that are not printable.
        EXPECT_EQ(korvex::stringdict::GbkPieceLength(row.text, row.n), row.length)
            << "n " << row.n << " text " << ::testing::PrintToString(std::string(row.text));
    }
}

}  // namespace
