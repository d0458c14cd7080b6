// The PO writer, in the layout of gettext's msgcat and msgmerge: their
// order of comments and flags, their escapes, and their folding of long
// strings at Unicode line break opportunities, so that a catalogue written
// here differs from theirs only where its content does.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PoDocument.h"

namespace korvex::tvhdict {

namespace {

// Line breaking classes, of Unicode's line breaking algorithm, that the
// texts of catalogues use; the rest read as alphabetic. The first 18 are
// the rows and columns of the tables below.
enum class Lb : std::uint8_t { AL, NU, BA, HY, CL, CP, OP, QU, EX, IS, SY, PR, PO, ID, NS, GL, IN, B2, SP, CM, ZW };
// The number of classes from AL to B2 in Lb. SP, CM and ZW come after them and have no row or
// column, so MayBreak has to settle those before it indexes a table. A class added to the tables
// goes before SP and needs a new row in both tables, a new column in every row, and this count
// raised.
constexpr std::size_t kTableClasses = 18;

// Whether a line may break between two characters of these classes, next
// to each other or with spaces between them ('1': it may). These are the
// breaks gettext 0.21's writer takes, found by having msgcat fold every
// pair, which differ from the current algorithm in places (it breaks
// after '.' before a letter, for one).
constexpr const char* kAdjacent[kTableClasses] = {
    "000000000000010001",  // AL
    "000000000000010001",  // NU
    "110000100001110101",  // BA
    "100000100001110101",  // HY
    "110000100000010001",  // CL
    "000000100000010001",  // CP
    "000000000000000000",  // OP
    "000000000000000000",  // QU
    "110000100001110001",  // EX
    "100000100001110001",  // IS
    "100000100001110001",  // SY
    "000000000001100001",  // PR
    "000000000001110001",  // PO
    "110000100001010001",  // ID
    "110000100001110001",  // NS
    "000000000000000000",  // GL
    "110000100001110001",  // IN
    "110000100001110000",  // B2
};
// The row is the class of the last character before the spaces, the column that of the first one
// after them. Closing marks stay unbreakable even here: the columns of CL, CP, EX, IS and SY hold
// only zeros, so a spaced-off '?' is kept with its word. The row of OP is all zeros too, so what
// follows an opening bracket stays with it across spaces.
constexpr const char* kAfterSpaces[kTableClasses] = {
    "111100110001111111",  // AL
    "111100110001111111",  // NU
    "111100110001111111",  // BA
    "111100110001111111",  // HY
    "111100110001110111",  // CL
    "111100110001111111",  // CP
    "000000000000000000",  // OP
    "111100010001111111",  // QU
    "111100110001111111",  // EX
    "111100110001111111",  // IS
    "111100110001111111",  // SY
    "111100110001111111",  // PR
    "111100110001111111",  // PO
    "111100110001111111",  // ID
    "111100110001111111",  // NS
    "111100110001111111",  // GL
    "111100110001111111",  // IN
    "111100110001111110",  // B2
};

// Both ends are inclusive, so a single character is written as a range with equal ends.
struct Range {
    char32_t first;
    char32_t last;
};

// Unicode 14's non-spacing and enclosing marks and format characters,
// which take no column, and its spacing marks, which take one; a line
// breaks before neither. Generated from the Unicode character database.
constexpr Range kZeroWidth[] = {
    {0x300, 0x36F}, {0x483, 0x489}, {0x591, 0x5BD}, {0x5BF, 0x5BF}, {0x5C1, 0x5C2}, {0x5C4, 0x5C5}, {0x5C7, 0x5C7},
    {0x600, 0x605}, {0x610, 0x61A}, {0x61C, 0x61C}, {0x64B, 0x65F}, {0x670, 0x670}, {0x6D6, 0x6DD}, {0x6DF, 0x6E4},
    {0x6E7, 0x6E8}, {0x6EA, 0x6ED}, {0x70F, 0x70F}, {0x711, 0x711}, {0x730, 0x74A}, {0x7A6, 0x7B0}, {0x7EB, 0x7F3},
    {0x7FD, 0x7FD}, {0x816, 0x819}, {0x81B, 0x823}, {0x825, 0x827}, {0x829, 0x82D}, {0x859, 0x85B}, {0x890, 0x891},
    {0x898, 0x89F}, {0x8CA, 0x902}, {0x93A, 0x93A}, {0x93C, 0x93C}, {0x941, 0x948}, {0x94D, 0x94D}, {0x951, 0x957},
    {0x962, 0x963}, {0x981, 0x981}, {0x9BC, 0x9BC}, {0x9C1, 0x9C4}, {0x9CD, 0x9CD}, {0x9E2, 0x9E3}, {0x9FE, 0x9FE},
    {0xA01, 0xA02}, {0xA3C, 0xA3C}, {0xA41, 0xA42}, {0xA47, 0xA48}, {0xA4B, 0xA4D}, {0xA51, 0xA51}, {0xA70, 0xA71},
    {0xA75, 0xA75}, {0xA81, 0xA82}, {0xABC, 0xABC}, {0xAC1, 0xAC5}, {0xAC7, 0xAC8}, {0xACD, 0xACD}, {0xAE2, 0xAE3},
    {0xAFA, 0xAFF}, {0xB01, 0xB01}, {0xB3C, 0xB3C}, {0xB3F, 0xB3F}, {0xB41, 0xB44}, {0xB4D, 0xB4D}, {0xB55, 0xB56},
    {0xB62, 0xB63}, {0xB82, 0xB82}, {0xBC0, 0xBC0}, {0xBCD, 0xBCD}, {0xC00, 0xC00}, {0xC04, 0xC04}, {0xC3C, 0xC3C},
    {0xC3E, 0xC40}, {0xC46, 0xC48}, {0xC4A, 0xC4D}, {0xC55, 0xC56}, {0xC62, 0xC63}, {0xC81, 0xC81}, {0xCBC, 0xCBC},
    {0xCBF, 0xCBF}, {0xCC6, 0xCC6}, {0xCCC, 0xCCD}, {0xCE2, 0xCE3}, {0xD00, 0xD01}, {0xD3B, 0xD3C}, {0xD41, 0xD44},
    {0xD4D, 0xD4D}, {0xD62, 0xD63}, {0xD81, 0xD81}, {0xDCA, 0xDCA}, {0xDD2, 0xDD4}, {0xDD6, 0xDD6}, {0xE31, 0xE31},
    {0xE34, 0xE3A}, {0xE47, 0xE4E}, {0xEB1, 0xEB1}, {0xEB4, 0xEBC}, {0xEC8, 0xECD}, {0xF18, 0xF19}, {0xF35, 0xF35},
    {0xF37, 0xF37}, {0xF39, 0xF39}, {0xF71, 0xF7E}, {0xF80, 0xF84}, {0xF86, 0xF87}, {0xF8D, 0xF97}, {0xF99, 0xFBC},
    {0xFC6, 0xFC6}, {0x102D, 0x1030}, {0x1032, 0x1037}, {0x1039, 0x103A}, {0x103D, 0x103E}, {0x1058, 0x1059},
    {0x105E, 0x1060}, {0x1071, 0x1074}, {0x1082, 0x1082}, {0x1085, 0x1086}, {0x108D, 0x108D}, {0x109D, 0x109D},
    {0x135D, 0x135F}, {0x1712, 0x1714}, {0x1732, 0x1733}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B4, 0x17B5},
    {0x17B7, 0x17BD}, {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x17DD, 0x17DD}, {0x180B, 0x180F}, {0x1885, 0x1886},
    {0x18A9, 0x18A9}, {0x1920, 0x1922}, {0x1927, 0x1928}, {0x1932, 0x1932}, {0x1939, 0x193B}, {0x1A17, 0x1A18},
    {0x1A1B, 0x1A1B}, {0x1A56, 0x1A56}, {0x1A58, 0x1A5E}, {0x1A60, 0x1A60}, {0x1A62, 0x1A62}, {0x1A65, 0x1A6C},
    {0x1A73, 0x1A7C}, {0x1A7F, 0x1A7F}, {0x1AB0, 0x1ACE}, {0x1B00, 0x1B03}, {0x1B34, 0x1B34}, {0x1B36, 0x1B3A},
    {0x1B3C, 0x1B3C}, {0x1B42, 0x1B42}, {0x1B6B, 0x1B73}, {0x1B80, 0x1B81}, {0x1BA2, 0x1BA5}, {0x1BA8, 0x1BA9},
    {0x1BAB, 0x1BAD}, {0x1BE6, 0x1BE6}, {0x1BE8, 0x1BE9}, {0x1BED, 0x1BED}, {0x1BEF, 0x1BF1}, {0x1C2C, 0x1C33},
    {0x1C36, 0x1C37}, {0x1CD0, 0x1CD2}, {0x1CD4, 0x1CE0}, {0x1CE2, 0x1CE8}, {0x1CED, 0x1CED}, {0x1CF4, 0x1CF4},
    {0x1CF8, 0x1CF9}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064}, {0x2066, 0x206F},
    {0x20D0, 0x20F0}, {0x2CEF, 0x2CF1}, {0x2D7F, 0x2D7F}, {0x2DE0, 0x2DFF}, {0x302A, 0x302D}, {0x3099, 0x309A},
    {0xA66F, 0xA672}, {0xA674, 0xA67D}, {0xA69E, 0xA69F}, {0xA6F0, 0xA6F1}, {0xA802, 0xA802}, {0xA806, 0xA806},
    {0xA80B, 0xA80B}, {0xA825, 0xA826}, {0xA82C, 0xA82C}, {0xA8C4, 0xA8C5}, {0xA8E0, 0xA8F1}, {0xA8FF, 0xA8FF},
    {0xA926, 0xA92D}, {0xA947, 0xA951}, {0xA980, 0xA982}, {0xA9B3, 0xA9B3}, {0xA9B6, 0xA9B9}, {0xA9BC, 0xA9BD},
    {0xA9E5, 0xA9E5}, {0xAA29, 0xAA2E}, {0xAA31, 0xAA32}, {0xAA35, 0xAA36}, {0xAA43, 0xAA43}, {0xAA4C, 0xAA4C},
    {0xAA7C, 0xAA7C}, {0xAAB0, 0xAAB0}, {0xAAB2, 0xAAB4}, {0xAAB7, 0xAAB8}, {0xAABE, 0xAABF}, {0xAAC1, 0xAAC1},
    {0xAAEC, 0xAAED}, {0xAAF6, 0xAAF6}, {0xABE5, 0xABE5}, {0xABE8, 0xABE8}, {0xABED, 0xABED}, {0xFB1E, 0xFB1E},
    {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x101FD, 0x101FD}, {0x102E0, 0x102E0},
    {0x10376, 0x1037A}, {0x10A01, 0x10A03}, {0x10A05, 0x10A06}, {0x10A0C, 0x10A0F}, {0x10A38, 0x10A3A},
    {0x10A3F, 0x10A3F}, {0x10AE5, 0x10AE6}, {0x10D24, 0x10D27}, {0x10EAB, 0x10EAC}, {0x10F46, 0x10F50},
    {0x10F82, 0x10F85}, {0x11001, 0x11001}, {0x11038, 0x11046}, {0x11070, 0x11070}, {0x11073, 0x11074},
    {0x1107F, 0x11081}, {0x110B3, 0x110B6}, {0x110B9, 0x110BA}, {0x110BD, 0x110BD}, {0x110C2, 0x110C2},
    {0x110CD, 0x110CD}, {0x11100, 0x11102}, {0x11127, 0x1112B}, {0x1112D, 0x11134}, {0x11173, 0x11173},
    {0x11180, 0x11181}, {0x111B6, 0x111BE}, {0x111C9, 0x111CC}, {0x111CF, 0x111CF}, {0x1122F, 0x11231},
    {0x11234, 0x11234}, {0x11236, 0x11237}, {0x1123E, 0x1123E}, {0x112DF, 0x112DF}, {0x112E3, 0x112EA},
    {0x11300, 0x11301}, {0x1133B, 0x1133C}, {0x11340, 0x11340}, {0x11366, 0x1136C}, {0x11370, 0x11374},
    {0x11438, 0x1143F}, {0x11442, 0x11444}, {0x11446, 0x11446}, {0x1145E, 0x1145E}, {0x114B3, 0x114B8},
    {0x114BA, 0x114BA}, {0x114BF, 0x114C0}, {0x114C2, 0x114C3}, {0x115B2, 0x115B5}, {0x115BC, 0x115BD},
    {0x115BF, 0x115C0}, {0x115DC, 0x115DD}, {0x11633, 0x1163A}, {0x1163D, 0x1163D}, {0x1163F, 0x11640},
    {0x116AB, 0x116AB}, {0x116AD, 0x116AD}, {0x116B0, 0x116B5}, {0x116B7, 0x116B7}, {0x1171D, 0x1171F},
    {0x11722, 0x11725}, {0x11727, 0x1172B}, {0x1182F, 0x11837}, {0x11839, 0x1183A}, {0x1193B, 0x1193C},
    {0x1193E, 0x1193E}, {0x11943, 0x11943}, {0x119D4, 0x119D7}, {0x119DA, 0x119DB}, {0x119E0, 0x119E0},
    {0x11A01, 0x11A0A}, {0x11A33, 0x11A38}, {0x11A3B, 0x11A3E}, {0x11A47, 0x11A47}, {0x11A51, 0x11A56},
    {0x11A59, 0x11A5B}, {0x11A8A, 0x11A96}, {0x11A98, 0x11A99}, {0x11C30, 0x11C36}, {0x11C38, 0x11C3D},
    {0x11C3F, 0x11C3F}, {0x11C92, 0x11CA7}, {0x11CAA, 0x11CB0}, {0x11CB2, 0x11CB3}, {0x11CB5, 0x11CB6},
    {0x11D31, 0x11D36}, {0x11D3A, 0x11D3A}, {0x11D3C, 0x11D3D}, {0x11D3F, 0x11D45}, {0x11D47, 0x11D47},
    {0x11D90, 0x11D91}, {0x11D95, 0x11D95}, {0x11D97, 0x11D97}, {0x11EF3, 0x11EF4}, {0x13430, 0x13438},
    {0x16AF0, 0x16AF4}, {0x16B30, 0x16B36}, {0x16F4F, 0x16F4F}, {0x16F8F, 0x16F92}, {0x16FE4, 0x16FE4},
    {0x1BC9D, 0x1BC9E}, {0x1BCA0, 0x1BCA3}, {0x1CF00, 0x1CF2D}, {0x1CF30, 0x1CF46}, {0x1D167, 0x1D169},
    {0x1D173, 0x1D182}, {0x1D185, 0x1D18B}, {0x1D1AA, 0x1D1AD}, {0x1D242, 0x1D244}, {0x1DA00, 0x1DA36},
    {0x1DA3B, 0x1DA6C}, {0x1DA75, 0x1DA75}, {0x1DA84, 0x1DA84}, {0x1DA9B, 0x1DA9F}, {0x1DAA1, 0x1DAAF},
    {0x1E000, 0x1E006}, {0x1E008, 0x1E018}, {0x1E01B, 0x1E021}, {0x1E023, 0x1E024}, {0x1E026, 0x1E02A},
    {0x1E130, 0x1E136}, {0x1E2AE, 0x1E2AE}, {0x1E2EC, 0x1E2EF}, {0x1E8D0, 0x1E8D6}, {0x1E944, 0x1E94A},
    {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};
// No character here is also in kZeroWidth: WidthOf takes its zero from that table alone, while
// IsMark accepts a hit in either. Like the other table it has to stay sorted, because InRanges
// searches it by halves.
constexpr Range kSpacingMarks[] = {
    {0x903, 0x903}, {0x93B, 0x93B}, {0x93E, 0x940}, {0x949, 0x94C}, {0x94E, 0x94F}, {0x982, 0x983}, {0x9BE, 0x9C0},
    {0x9C7, 0x9C8}, {0x9CB, 0x9CC}, {0x9D7, 0x9D7}, {0xA03, 0xA03}, {0xA3E, 0xA40}, {0xA83, 0xA83}, {0xABE, 0xAC0},
    {0xAC9, 0xAC9}, {0xACB, 0xACC}, {0xB02, 0xB03}, {0xB3E, 0xB3E}, {0xB40, 0xB40}, {0xB47, 0xB48}, {0xB4B, 0xB4C},
    {0xB57, 0xB57}, {0xBBE, 0xBBF}, {0xBC1, 0xBC2}, {0xBC6, 0xBC8}, {0xBCA, 0xBCC}, {0xBD7, 0xBD7}, {0xC01, 0xC03},
    {0xC41, 0xC44}, {0xC82, 0xC83}, {0xCBE, 0xCBE}, {0xCC0, 0xCC4}, {0xCC7, 0xCC8}, {0xCCA, 0xCCB}, {0xCD5, 0xCD6},
    {0xD02, 0xD03}, {0xD3E, 0xD40}, {0xD46, 0xD48}, {0xD4A, 0xD4C}, {0xD57, 0xD57}, {0xD82, 0xD83}, {0xDCF, 0xDD1},
    {0xDD8, 0xDDF}, {0xDF2, 0xDF3}, {0xF3E, 0xF3F}, {0xF7F, 0xF7F}, {0x102B, 0x102C}, {0x1031, 0x1031},
    {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D}, {0x1083, 0x1084},
    {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1715, 0x1715}, {0x1734, 0x1734}, {0x17B6, 0x17B6},
    {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x1923, 0x1926}, {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938},
    {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57}, {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72},
    {0x1B04, 0x1B04}, {0x1B35, 0x1B35}, {0x1B3B, 0x1B3B}, {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82},
    {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA}, {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE},
    {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35}, {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x302E, 0x302F},
    {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3}, {0xA952, 0xA953}, {0xA983, 0xA983},
    {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30}, {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D},
    {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB}, {0xAAEE, 0xAAEF}, {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4},
    {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0x11000, 0x11000}, {0x11002, 0x11002}, {0x11082, 0x11082},
    {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x1112C, 0x1112C}, {0x11145, 0x11146}, {0x11182, 0x11182},
    {0x111B3, 0x111B5}, {0x111BF, 0x111C0}, {0x111CE, 0x111CE}, {0x1122C, 0x1122E}, {0x11232, 0x11233},
    {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303}, {0x1133E, 0x1133F}, {0x11341, 0x11344},
    {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357}, {0x11362, 0x11363}, {0x11435, 0x11437},
    {0x11440, 0x11441}, {0x11445, 0x11445}, {0x114B0, 0x114B2}, {0x114B9, 0x114B9}, {0x114BB, 0x114BE},
    {0x114C1, 0x114C1}, {0x115AF, 0x115B1}, {0x115B8, 0x115BB}, {0x115BE, 0x115BE}, {0x11630, 0x11632},
    {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC}, {0x116AE, 0x116AF}, {0x116B6, 0x116B6},
    {0x11720, 0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E}, {0x11838, 0x11838}, {0x11930, 0x11935},
    {0x11937, 0x11938}, {0x1193D, 0x1193D}, {0x11940, 0x11940}, {0x11942, 0x11942}, {0x119D1, 0x119D3},
    {0x119DC, 0x119DF}, {0x119E4, 0x119E4}, {0x11A39, 0x11A39}, {0x11A57, 0x11A58}, {0x11A97, 0x11A97},
    {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E}, {0x11CA9, 0x11CA9}, {0x11CB1, 0x11CB1}, {0x11CB4, 0x11CB4},
    {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96, 0x11D96}, {0x11EF5, 0x11EF6}, {0x16F51, 0x16F87},
    {0x16FF0, 0x16FF1}, {0x1D165, 0x1D166}, {0x1D16D, 0x1D172},
};

// A binary search over the half-open index span [low, high), which needs ranges in ascending order
// that do not overlap. Take the three ranges 903-903, 93B-93B and 93E-940 and c = 0x93F: mid is 1,
// c lies above 93B, so low becomes 2; mid is then 2 and c falls inside. A count of zero skips the
// loop and gives false.
bool InRanges(const Range* ranges, std::size_t count, char32_t c) {
    std::size_t low = 0;
    std::size_t high = count;
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (c < ranges[mid].first) {
            high = mid;
        } else if (c > ranges[mid].last) {
            low = mid + 1;
        } else {
            return true;
        }
    }
    return false;
}

bool IsZeroWidth(char32_t c) {
    // The lowest range starts at 0x300, so the comparison spares Latin text the search without
    // changing any answer.
    return c >= 0x300 && InRanges(kZeroWidth, sizeof(kZeroWidth) / sizeof(kZeroWidth[0]), c);
}

bool IsMark(char32_t c) {
    // Format characters such as the zero-width joiner count as marks as well, since kZeroWidth
    // holds them; ClassOf then gives them CM and no line starts with one.
    return c >= 0x300 && (IsZeroWidth(c) || InRanges(kSpacingMarks, sizeof(kSpacingMarks) / sizeof(kSpacingMarks[0]), c));
}

// The punctuation is matched first and the ranges after it, and the order matters for the tab: it
// is below 0x20 and would become CM, which allows no break before it, if its own case did not
// return BA earlier.
Lb AsciiClass(char32_t c) {
    switch (c) {
    case ' ': return Lb::SP;
    case '\t': return Lb::BA;
    case '!': case '?': return Lb::EX;
    case '"': case '\'': return Lb::QU;
    case '$': case '+': case '\\': return Lb::PR;
    case '%': return Lb::PO;
    case '(': case '[': case '{': return Lb::OP;
    case ')': case ']': return Lb::CP;
    case '}': return Lb::CL;
    case ',': case '.': case ':': case ';': return Lb::IS;
    case '-': return Lb::HY;
    case '/': return Lb::SY;
    case '|': return Lb::BA;
    default: break;
    }
    if (c >= '0' && c <= '9') return Lb::NU;
    if (c < 0x20 || c == 0x7F) return Lb::CM;
    return Lb::AL;
}

Lb ClassOf(char32_t c) {
    if (c < 0x80) return AsciiClass(c);
    // Single characters are settled before any range test, because several of them also lie in a
    // range below. 0x200B and 0xFEFF are in kZeroWidth and would turn into CM, and the full-width
    // punctuation would turn into ID.
    switch (c) {
    case 0xA0: case 0x202F: case 0x2007: case 0x2011: case 0xFEFF: return Lb::GL;
    case 0x200B: return Lb::ZW;
    case 0x00AD: case 0x2010: case 0x2012: case 0x2013: return Lb::BA;
    case 0x2014: return Lb::B2;
    case 0x2024: case 0x2025: case 0x2026: return Lb::IN;
    case 0x00AB: case 0x00BB: case 0x2018: case 0x2019: case 0x201C: case 0x201D: case 0x2039: case 0x203A: return Lb::QU;
    case 0x00B0: case 0x2030: case 0x2031: case 0x2032: case 0x2033: case 0xFF05: case 0xFFE0: return Lb::PO;
    case 0x00A3: case 0x00A5: case 0x20AC: case 0xFF04: case 0xFFE1: case 0xFFE5: return Lb::PR;
    case 0x00A1: case 0x00BF: return Lb::OP;
    case 0x3001: case 0x3002: case 0xFF0C: case 0xFF0E: case 0xFE50: case 0xFE52: return Lb::CL;
    // The full-width colon and semicolon as gettext treats them.
    case 0xFF01: case 0xFF1F: case 0xFE56: case 0xFE57: case 0xFF1A: case 0xFF1B: return Lb::EX;
    case 0x30FB: case 0xFF65: case 0x30FC: case 0xFF70: case 0x3005: case 0x303B:
    case 0x309D: case 0x309E: case 0x30FD: case 0x30FE: case 0x301C: case 0x30A0: case 0x203C: case 0x2047:
    case 0x2048: case 0x2049: case 0xFE54: case 0xFE55:
        return Lb::NS;
    case 0xFF09: case 0xFF3D: return Lb::CP;
    case 0xFF08: case 0xFF3B: case 0xFF5B: case 0xFF5F: case 0xFE59: case 0xFE5B: case 0xFE5D: return Lb::OP;
    case 0xFF5D: case 0xFF60: case 0xFE5A: case 0xFE5C: case 0xFE5E: return Lb::CL;
    default: break;
    }
    // CJK brackets: the opening ones at even code points, closing at odd.
    if ((c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301B)) return (c & 1) == 0 ? Lb::OP : Lb::CL;
    if (c == 0x301D) return Lb::OP;
    if (c == 0x301E || c == 0x301F) return Lb::CL;
    // Marks have to be recognised before the ideographic ranges, which enclose some of them:
    // 0x3099 lies within 0x3040 to 0x30FF and would otherwise be an ID, letting a line break
    // between a kana and its voicing mark.
    if (IsMark(c)) return Lb::CM;
    if (c >= 0x2000 && c <= 0x200A && c != 0x2007) return Lb::BA;
    // Small kana do not start a line.
    if ((c >= 0x3041 && c <= 0x3096 && (c == 0x3041 || c == 0x3043 || c == 0x3045 || c == 0x3047 || c == 0x3049 ||
                                        c == 0x3063 || c == 0x3083 || c == 0x3085 || c == 0x3087 || c == 0x308E ||
                                        c == 0x3095 || c == 0x3096)) ||
        (c >= 0x30A1 && c <= 0x30F6 && (c == 0x30A1 || c == 0x30A3 || c == 0x30A5 || c == 0x30A7 || c == 0x30A9 ||
                                        c == 0x30C3 || c == 0x30E3 || c == 0x30E5 || c == 0x30E7 || c == 0x30EE ||
                                        c == 0x30F5 || c == 0x30F6))) {
        return Lb::NS;
    }
    if (c >= 0xAC00 && c <= 0xD7A3) return Lb::ID;
    // What reaches this point has had its brackets, punctuation, small kana and marks taken out,
    // so whole blocks can be given as ranges. Two ID characters side by side may be parted, which
    // is how text without spaces gets folded.
    if ((c >= 0x2E80 && c <= 0x2FFF) || (c >= 0x3003 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) ||
        (c >= 0x3100 && c <= 0x31FF) || (c >= 0x3200 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
        (c >= 0xA000 && c <= 0xA4CF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF01 && c <= 0xFF5A) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return Lb::ID;
    }
    return Lb::AL;
}

// Columns on a terminal: East Asian wide and full-width characters take
// two, combining marks and controls none.
int WidthOf(char32_t c) {
    // Controls that have a letter escape do not come here from Prepare, which counts the backslash
    // and the letter as one column each. The others are copied raw and take no column.
    if (c < 0x20 || c == 0x7F) return 0;
    if (c < 0x300) return 1;
    // Asked before the wide ranges, since some of those contain combining marks: 0x302A lies
    // within 0x2E80 to 0x303E and would count as two columns.
    if (IsZeroWidth(c)) return 0;
    // These ranges are kept apart from the ones in ClassOf and differ from them on purpose of use:
    // the pictographs from 0x1F300 are two columns wide here but alphabetic there, so a run of
    // them is measured as wide and yet not broken.
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
        (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
        (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
        (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

// Whether a line may break before a character of class `after`, the last
// character before it other than spaces being of class `before`.
bool MayBreak(Lb before, bool spaces, Lb after) {
    // Spaces stay at the end of the line they follow, and a mark stays with its base character.
    // Returning here also keeps these two classes from being used as a column.
    if (after == Lb::SP || after == Lb::CM) return false;
    // A zero-width space allows a break after itself, with or without spaces in between, and none
    // before itself. Of two in a row, the second may start a line, since the first one decides.
    if (before == Lb::ZW || after == Lb::ZW) return before == Lb::ZW;
    const auto row = static_cast<std::size_t>(before);
    const auto column = static_cast<std::size_t>(after);
    // Reached when `before` is still SP, the state Prepare starts from, which means that the text
    // so far is only spaces. The break is then allowed once there has been a space.
    if (row >= kTableClasses || column >= kTableClasses) return spaces;
    // A hyphen shows how the tables differ: directly before a letter the HY row of kAdjacent has
    // '1', directly before a digit '0', so "-5" stays whole; with a space between, kAfterSpaces
    // allows both.
    return (spaces ? kAfterSpaces : kAdjacent)[row][column] == '1';
}

// Reads the character at s[i] and moves i past it; i has to be below s.size(). For the bytes C3 A9
// the length is 2, the lead keeps its low five bits (3), and 3 << 6 | 0x29 gives 0xE9.
char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t length = lead < 0x80 ? 1 : lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // A sequence cut off by the end of the text is taken as one byte with its own value, as is a
    // stray continuation byte. So i moves on by at least one each time, and the caller's loop
    // ends.
    if (i + length > s.size()) length = 1;
    char32_t c = lead < 0x80 || length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += length;
    return c;
}

// Gives the letter that follows the backslash in the output, or '\0' for a character that is
// written as it is. Prepare tests for that '\0', so a zero byte in the text counts as needing no
// escape.
char EscapeLetter(char c) {
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '\\': return '\\';
    case '"': return '"';
    default: return '\0';
    }
}

// The end (one past) of the C format directive at s[at] == '%', or `at`
// when what follows is none.
std::size_t CDirectiveEnd(std::string_view s, std::size_t at) {
    // The parts are read in their fixed order: argument number, flags, width, precision, size,
    // conversion. In "%1$-5.2lf" they are "1$", "-", "5", ".2", "l" and "f", and the result is at
    // + 9. A space is a flag, so the "% o" of "100% of" is a directive as well and stays on one
    // line.
    std::size_t i = at + 1;
    const auto digits = [&] {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    };
    // Digits without a '$' after them are given back, because they are then flags or a width. For
    // "%05d" this reads "05", finds no '$' and rewinds, so that the flag loop takes the '0' and
    // the width the '5'.
    const auto argument = [&] {  // "N$" after a number
        const std::size_t from = i;
        digits();
        if (i > from && i < s.size() && s[i] == '$') {
            ++i;
        } else {
            i = from;
        }
    };
    argument();
    while (i < s.size() && std::string_view("-+ #0'I").find(s[i]) != std::string_view::npos) ++i;
    if (i < s.size() && s[i] == '*') {
        ++i;
        argument();
    } else {
        digits();
    }
    // The point alone is enough: digits() may match nothing, so "%.f" is accepted.
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (i < s.size() && s[i] == '*') {
            ++i;
            argument();
        } else {
            digits();
        }
    }
    while (i < s.size() && std::string_view("hlLqjzZt").find(s[i]) != std::string_view::npos) ++i;
    // '%' is among the conversions, so "%%" ends at + 2 and its second half does not start another
    // directive. Text that ends before a conversion falls through to returning `at`, which callers
    // read as an empty directive.
    if (i < s.size() && std::string_view("diouxXeEfFgGaAcCsSpnm%").find(s[i]) != std::string_view::npos) return i + 1;
    return at;
}

// The formats gettext knows, in the order it writes their flags.
constexpr std::string_view kFormats[] = {
    "c",          "objc",       "python",       "python-brace", "java",  "java-printf", "csharp",
    "javascript", "scheme",     "lisp",         "elisp",        "librep", "ruby",       "sh",
    "awk",        "lua",        "object-pascal", "smalltalk",   "qt",    "qt-plural",   "kde",
    "kde-kuit",   "boost",      "tcl",          "perl",         "perl-brace", "php",    "gcc-internal",
    "gfc-internal", "ycp",
};
// One past the last index, which FormatOf also returns for "no such format". Every use of its
// result as an index has to be guarded by a comparison with this.
constexpr std::size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

// The format a flag names ("c-format", "no-c-format", "possible-c-format"),
// kFormatCount when none; `negative` for "no-".
std::size_t FormatOf(std::string_view flag, bool& negative) {
    // A flag that is nothing but the suffix is refused by the size test. "no-c-format" loses its
    // suffix, then "no-", and the remaining "c" is found at index 0 with `negative` true.
    // "possible-" is removed without a trace, so such a flag is later written as a plain
    // "c-format".
    constexpr std::string_view kSuffix = "-format";
    if (flag.size() <= kSuffix.size() || flag.substr(flag.size() - kSuffix.size()) != kSuffix) return kFormatCount;
    std::string_view name = flag.substr(0, flag.size() - kSuffix.size());
    // Set only once the suffix has matched; for other flags the caller's own initial value stays.
    negative = false;
    if (name.substr(0, 3) == "no-") {
        negative = true;
        name.remove_prefix(3);
    } else if (name.substr(0, 9) == "possible-") {
        name.remove_prefix(9);
    }
    for (std::size_t i = 0; i < kFormatCount; ++i)
        if (kFormats[i] == name) return i;
    return kFormatCount;
}

// Builds the whole text in out_ for one document. Each string goes through WriteString, which
// hands it line by line to Prepare (escapes and possible breaks), Fold (the breaks chosen) and
// WriteLines (the output). These steps share escaped_, units_ and breaks_, so their order is
// fixed. The buffers are members to keep their memory from one string to the next. One object
// serves one Write, which moves the result out.
class Writer {
public:
    explicit Writer(const PoWriteOptions& options) : width_(options.width) {}

    std::string Write(const PoDocument& document) {
        // Room for all of it, folding and quoting included, so that the text
        // is never copied to grow.
        std::size_t estimate = 0;
        // An eighth more for escapes and quotes, and 16 for the fixed parts of a line: a text of
        // 80 bytes counts as 106. The sum is only a reservation; a document that needs more still
        // comes out whole, with the string growing as usual.
        const auto add = [&](const std::string& text) { estimate += text.size() + text.size() / 8 + 16; };
        for (const PoDomain& domain : document.domains) {
            for (const PoMessage& message : domain.messages) {
                // Stands for the keywords, prefixes and line ends of one message.
                estimate += 64;
                for (const auto* list : {&message.translatorComments, &message.extractedComments, &message.references,
                                         &message.flags, &message.translations})
                    for (const std::string& text : *list) add(text);
                for (const auto* text : {&message.previousContext, &message.previousId, &message.previousIdPlural,
                                         &message.context, &message.idPlural})
                    if (*text) add(**text);
                add(message.id);
            }
        }
        out_.reserve(estimate);
        // Blank lines go between entries and not at the top. A domain line also clears this, so
        // the first message after it is set off by a blank line.
        bool first = true;
        for (const PoDomain& domain : document.domains) {
            // A domain without a name leaves no line of its own, so without messages there is
            // nothing to write. A named one keeps its line even when it is empty.
            if (!domain.named && domain.messages.empty()) continue;
            if (domain.named) {
                if (!first) out_ += '\n';
                out_ += "domain \"";
                out_ += domain.name;
                out_ += "\"\n";
                first = false;
            }
            // Obsolete messages go last, as gettext's tools put them.
            for (int pass = 0; pass < 2; ++pass) {
                for (const PoMessage& message : domain.messages) {
                    // The first pass takes the live messages and the second the obsolete ones;
                    // within each, the document's order is kept. The split is made per domain, so
                    // obsolete messages stay under their own domain line.
                    if (message.obsolete != (pass == 1)) continue;
                    if (!first) out_ += '\n';
                    first = false;
                    WriteMessage(message);
                }
            }
        }
        // A member is not moved by a plain return as a local would be, so without std::move the
        // whole text would be copied here.
        return std::move(out_);
    }

private:
    // Writes one entry from top to bottom: comments, references, flags, the previous strings, then
    // the current ones. The strings all share one width and one setting of cFormat_, both settled
    // before the first of them is written.
    void WriteMessage(const PoMessage& message) {
        for (const std::string& comment : message.translatorComments) WriteComment("#", comment);
        for (const std::string& comment : message.extractedComments) WriteComment("#.", comment);
        WriteReferences(message.references);
        // The call has two results: it appends the flag line at this place, after the references,
        // and tells whether folding is allowed.
        const bool wrap = WriteFlags(message.flags);
        // A line never breaks inside a format directive.
        cFormat_ = message.HasFlag("c-format") || message.HasFlag("objc-format");
        // A zero turns folding off for this message's strings only. References go by width_ and
        // still fill their lines under "no-wrap".
        const unsigned width = wrap ? width_ : 0;
        // The mark is repeated on every line of a string and counted in its columns, so an
        // obsolete message folds a little earlier than a live one.
        const std::string_view previous = message.obsolete ? "#~| " : "#| ";
        // An absent optional writes nothing, while one that holds an empty string writes the
        // keyword with "". The two stay distinct in the output, here and for the current context.
        if (message.previousContext) WriteString(previous, "msgctxt", *message.previousContext, width);
        if (message.previousId) WriteString(previous, "msgid", *message.previousId, width);
        if (message.previousIdPlural) WriteString(previous, "msgid_plural", *message.previousIdPlural, width);
        const std::string_view prefix = message.obsolete ? "#~ " : "";
        if (message.context) WriteString(prefix, "msgctxt", *message.context, width);
        WriteString(prefix, "msgid", message.id, width);
        // The presence of the plural id, not the number of translations, decides between
        // "msgstr[0]", "msgstr[1]" and so on and the single "msgstr".
        if (message.idPlural) {
            WriteString(prefix, "msgid_plural", *message.idPlural, width);
            std::string keyword;
            for (std::size_t i = 0; i < message.translations.size(); ++i) {
                keyword = "msgstr[" + std::to_string(i) + "]";
                WriteString(prefix, keyword, message.translations[i], width);
            }
        } else {
            // An untranslated message still gets its "msgstr" line, with an empty string. The
            // conditional yields a temporary string that lives until the call returns, long enough
            // for the view that WriteString takes.
            WriteString(prefix, "msgstr", message.translations.empty() ? std::string() : message.translations[0], width);
        }
    }

    void WriteComment(std::string_view mark, const std::string& text) {
        out_ += mark;
        // An empty comment is the bare mark, without a trailing space. The text is copied
        // unescaped, so each element of the list has to be a single line without its newline.
        if (!text.empty()) {
            out_ += ' ';
            out_ += text;
        }
        out_ += '\n';
    }

    // References fill lines up to the width; never folding strings still
    // leaves them at gettext's default width.
    void WriteReferences(const std::vector<std::string>& references) {
        if (references.empty()) return;
        const std::size_t width = width_ != 0 ? width_ : 79;
        out_ += "#:";
        std::size_t column = 2;
        for (const std::string& reference : references) {
            // The space counts too: at column 70 with a width of 79, a reference of 8 bytes still
            // fits (70 + 1 + 8 = 79) and one of 9 moves to a new line. The test for column > 2
            // lets a reference longer than the width stand alone instead of leaving an empty "#:"
            // before it.
            if (column > 2 && column + 1 + reference.size() > width) {
                out_ += "\n#:";
                column = 2;
            }
            out_ += ' ';
            out_ += reference;
            column += 1 + reference.size();
        }
        out_ += '\n';
    }

    // gettext's order: fuzzy, the formats, the range, no-wrap; then the
    // flags it does not know, which it would drop, as they came. Returns
    // whether the message's strings may be folded.
    bool WriteFlags(const std::vector<std::string>& flags) {
        // Without flags there is no line to write and nothing that forbids folding.
        if (flags.empty()) return true;
        bool fuzzy = false;
        bool noWrap = false;
        const std::string* range = nullptr;
        // Per format: 0 unset, 1 set, 2 negated.
        std::uint8_t formats[kFormatCount] = {};
        bool anyFormat = false;
        for (const std::string& flag : flags) {
            bool negative = false;
            const std::size_t format = FormatOf(flag, negative);
            if (format < kFormatCount) {
                // The last flag for a format wins, so "c-format" followed by "no-c-format" is
                // written once, as the negated form.
                formats[format] = negative ? 2 : 1;
                anyFormat = true;
            } else if (flag == "fuzzy") {
                fuzzy = true;
            } else if (flag == "no-wrap") {
                noWrap = true;
            } else if (flag.compare(0, 6, "range:") == 0) {
                // A pointer into the caller's vector, which outlives its use below; a later range
                // replaces an earlier one.
                range = &flag;
            }
        }
        std::string& line = flagLine_;
        // Each part added below starts with a space and ends with a comma, which lets them be
        // joined without knowing which one comes last.
        line.assign("#,");
        if (fuzzy) line += " fuzzy,";
        if (anyFormat) {
            for (std::size_t i = 0; i < kFormatCount; ++i) {
                if (formats[i] == 0) continue;
                line += formats[i] == 2 ? " no-" : " ";
                line += kFormats[i];
                line += "-format,";
            }
        }
        if (range != nullptr) {
            line += " range: ";
            line += TrimmedRange(*range);
            line += ',';
        }
        if (noWrap) line += " no-wrap,";
        // A second walk for the flags that the first did not recognise, kept in their order and
        // with their duplicates. "wrap" is dropped here, since it only states the default.
        for (const std::string& flag : flags) {
            bool negative = false;
            if (FormatOf(flag, negative) < kFormatCount || flag == "fuzzy" || flag == "no-wrap" || flag == "wrap" ||
                flag.compare(0, 6, "range:") == 0) {
                continue;
            }
            line += ' ';
            line += flag;
            line += ',';
        }
        // More than the two characters of "#," means that a flag was added. The last comma then
        // becomes the line end: "#, fuzzy, c-format," loses its final comma. With "wrap" as the
        // only flag, no line is written.
        if (line.size() > 2) {
            line.back() = '\n';
            out_ += line;
        }
        return !noWrap;
    }

    static std::string_view TrimmedRange(std::string_view flag) {
        // The caller has checked that the flag starts with "range:", six characters, which
        // remove_prefix relies on. Dropping the spaces after it makes "range:0..5" and "range:
        // 0..5" come out alike.
        flag.remove_prefix(6);
        while (!flag.empty() && flag.front() == ' ') flag.remove_prefix(1);
        return flag;
    }

    // The smallest piece of output that Fold measures: a character with its bytes, or one half of
    // an escape. Its start is the end of the unit before it, or 0 for the first.
    struct Unit {
        std::size_t end;  // in escaped_, one past the unit
        int width;
        // Only an opportunity; Fold decides whether it is used.
        bool breakBefore;
    };

    // Escapes `portion` into escaped_ and finds its break opportunities.
    void Prepare(std::string_view portion) {
        escaped_.clear();
        units_.clear();
        // With SP as the class before the text, leading spaces may be followed by a break, through
        // the last case of MayBreak. `start` keeps the first unit itself from having a break
        // before it.
        Lb before = Lb::SP;
        bool spaces = false;
        bool start = true;
        // Has to be called after the unit's bytes were appended, because the unit's end is read
        // from the size of escaped_. The class is recorded even when `allowed` is false, so that
        // the next unit is judged by its true neighbour.
        const auto add = [&](Lb cls, int width, bool allowed) {
            bool breakBefore = false;
            if (!start && allowed) breakBefore = MayBreak(before, spaces, cls);
            if (cls == Lb::SP) {
                // `before` is left alone, so the pair judged later is the characters on either
                // side of the spaces. A mark changes neither variable and thus takes on the class
                // of its base; only at the very start, where there is no base, does it count as a
                // letter.
                spaces = true;
            } else if (cls != Lb::CM || start) {
                before = cls == Lb::CM ? Lb::AL : cls;
                spaces = false;
            }
            start = false;
            units_.push_back({escaped_.size(), width, breakBefore});
        };
        std::size_t i = 0;
        std::size_t directiveEnd = 0;  // no break before this
        while (i < portion.size()) {
            // Taken before directiveEnd is updated, so the '%' itself is not inside and a line may
            // still break in front of a directive. Inside one, a further '%' is not looked at as a
            // new start.
            const bool inside = i < directiveEnd;
            if (cFormat_ && !inside && portion[i] == '%') directiveEnd = CDirectiveEnd(portion, i);
            const char letter = EscapeLetter(portion[i]);
            if (letter != '\0') {
                // An escape is two units. A break may come before the backslash, judged as PR, but
                // not between it and its letter, whose add passes false. The letter's class then
                // governs what follows: a quote acts as QU, while a tab written as \t acts as AL
                // and not as BA.
                escaped_ += '\\';
                // Nothing breaks before a newline.
                add(Lb::PR, 1, letter != 'n' && !inside);
                escaped_ += letter;
                add(letter == '"' ? Lb::QU : letter == '\\' ? Lb::PR : Lb::AL, 1, false);
                ++i;
                continue;
            }
            // DecodeUtf8 moves i, so the start is kept in order to copy the original bytes; the
            // decoded value serves only for class and width.
            const std::size_t from = i;
            const char32_t c = DecodeUtf8(portion, i);
            escaped_.append(portion.data() + from, i - from);
            add(ClassOf(c), WidthOf(c), !inside);
        }
    }

    // Picks the breaks of escaped_ for lines that start at `column`, the
    // first one at `firstColumn`, with text up to `limit` columns.
    void Fold(std::size_t firstColumn, std::size_t column, std::size_t limit) {
        // Fills lines greedily. Take "aaaa bbbb" after `msgid "`, so firstColumn is 7, with limit
        // 15. The opportunity at unit 5 makes pieces of 5 and 4 columns; the first brings the line
        // to 12, and 12 + 4 exceeds 15, so 5 goes into breaks_. With limit 16 it would fit.
        breaks_.clear();
        std::size_t pieceStart = 0;  // unit index where the current piece starts
        // False for the first piece, which has no opportunity before it and stays on its line
        // however wide it is.
        bool canBreak = false;       // at pieceStart
        std::size_t lineColumn = firstColumn;
        std::size_t pieceWidth = 0;
        // A piece ends at the next opportunity: it goes on the line when it
        // fits, else on a new one.
        const auto endPiece = [&] {
            // Spaces at the end of a piece count in its width, so they too have to fit before the
            // closing quote.
            if (canBreak && lineColumn + pieceWidth > limit) {
                breaks_.push_back(pieceStart);
                lineColumn = column;
            }
        };
        for (std::size_t k = 0; k < units_.size(); ++k) {
            if (units_[k].breakBefore) {
                // The finished piece is placed first, and only then is its width added, to
                // whichever line endPiece left current.
                endPiece();
                lineColumn += pieceWidth;
                pieceWidth = 0;
                pieceStart = k;
                canBreak = true;
            }
            pieceWidth += static_cast<std::size_t>(units_[k].width);
        }
        // No opportunity follows the last piece, so it has to be closed here or it could run past
        // the limit.
        endPiece();
    }

    void WriteLines(std::string_view prefix) {
        // Cuts escaped_ into one more line than there are breaks. Each line starts where the last
        // one ended, so the quoted parts joined together give escaped_ again.
        std::size_t from = 0;
        for (std::size_t b = 0; b <= breaks_.size(); ++b) {
            // A break is the index of the unit that starts the next line, so this line ends with
            // the unit before it. The test for 0 keeps the index from going below zero.
            const std::size_t to = b < breaks_.size() ? (breaks_[b] == 0 ? 0 : units_[breaks_[b] - 1].end) : escaped_.size();
            out_ += prefix;
            out_ += '"';
            out_.append(escaped_, from, to - from);
            out_ += "\"\n";
            from = to;
        }
    }

    // Bytes equal columns here because the prefixes passed in are plain ASCII.
    static std::size_t Columns(std::string_view s) { return s.size(); }

    void WriteString(std::string_view prefix, std::string_view keyword, std::string_view value, unsigned width) {
        const std::size_t prefixColumns = Columns(prefix);
        // The 2 stands for the space and the opening quote: for "msgid" without a prefix, the text
        // starts after 7 columns.
        const std::size_t firstColumn = prefixColumns + keyword.size() + 2;
        // Text columns end before the closing quote.
        const std::size_t limit = width == 0 ? SIZE_MAX : width - 1;
        const std::size_t newline = value.find('\n');
        // A newline at the very end does not count: "a\n" can stay on the keyword's line, while
        // "a\nb" is laid out as several lines even when folding is off.
        const bool several = newline != std::string_view::npos && newline + 1 < value.size();
        std::size_t start = 0;
        bool first = true;
        // The loop below would not run for an empty value and would leave out the keyword
        // altogether.
        if (value.empty()) {
            out_ += prefix;
            out_ += keyword;
            out_ += " \"\"\n";
            return;
        }
        while (start < value.size()) {
            std::size_t end = value.find('\n', start);
            // The newline belongs to the portion it ends, so each portion closes with \n in the
            // output and the next one starts a new quoted line.
            end = end == std::string_view::npos ? value.size() : end + 1;
            Prepare(value.substr(start, end - start));
            if (first) {
                first = false;
                // A trial, to see whether the text fits behind the keyword. If it needs any break,
                // the result is discarded and the text is folded again below, from its own lines.
                if (!several && width != 0) Fold(firstColumn, prefixColumns + 1, limit);
                // The width is tested before breaks_ is read: when it is 0 no Fold has run for
                // this portion, and breaks_ may still hold those of an earlier string.
                if (several || (width != 0 && (!breaks_.empty() || firstColumn > limit))) {
                    out_ += prefix;
                    out_ += keyword;
                    out_ += " \"\"\n";
                } else {
                    out_ += prefix;
                    out_ += keyword;
                    out_ += " \"";
                    out_ += escaped_;
                    out_ += "\"\n";
                    // Ending here is right because `several` is false, so the first portion was
                    // the whole value.
                    return;
                }
            }
            if (width != 0) {
                // Lines after the keyword start behind the prefix and one quote, so there is more
                // room than in the trial. "aaaa bbbb" at a width of 16 does not fit behind `msgid
                // "`, but from column 1 it ends at 10, so it follows the empty string on one
                // unbroken line.
                Fold(prefixColumns + 1, prefixColumns + 1, limit);
            } else {
                // WriteLines reads breaks_ in any case; emptied, it gives one line per portion.
                breaks_.clear();
            }
            WriteLines(prefix);
            start = end;
        }
    }

    // Zero means that strings are not folded.
    unsigned width_;
    // Set by WriteMessage for each message and read by Prepare, so it has to be current before any
    // string is written.
    bool cFormat_ = false;
    std::string out_;
    std::string flagLine_;
    // The working state of one portion. units_ holds offsets into escaped_ and breaks_ holds
    // indices into units_, so the three only fit together after Prepare and then Fold, or a
    // cleared breaks_.
    std::string escaped_;
    std::vector<Unit> units_;
    std::vector<std::size_t> breaks_;
};

}  // namespace

// A fresh Writer for each call, so nothing carries over between documents; both arguments are only
// read.
std::string FormatPoDocument(const PoDocument& document, const PoWriteOptions& options) {
    return Writer(options).Write(document);
}

}  // namespace korvex::tvhdict
