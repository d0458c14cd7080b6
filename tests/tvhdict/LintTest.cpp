// lint's checks on entries, each with the faults it must find and the
// look-alikes it must leave alone; C formats as msgfmt judges them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CFormat.h"
#include "Encoding.h"
#include "Lint.h"

namespace {

using namespace korvex::tvhdict::lint;

// Lint reads GBK, while the literals here are UTF-8, so the tables' strings pass through this
// first. A character without a GBK form is reported as a test failure and the string becomes
// empty, so the row still runs but the test cannot pass.
std::string Gbk(const std::string& utf8) {
    const std::optional<std::string> gbk = korvex::tvhdict::Utf8ToGbk(utf8);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and so cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(gbk.has_value()) << utf8;
    return gbk.value_or("");
}

// One row of a table: an entry, the single check to run on it and the outcome. LintOne converts
// key and remark to GBK just as it does the text.
struct Case {
    Check check;
    const char* key;
    const char* text;     // UTF-8, converted to GBK
    const char* remark;
    const char* finding;  // a part of the first finding expected, or null for none
};

// Runs one check on one entry. `options` is taken by value, so the switches set here don't leak
// into the caller's copy, which ExpectCases uses again for the next row. Limits, patterns and the
// glossary come through from the caller, but its choice of checks is overwritten.
std::vector<Finding> LintOne(const Case& c, Options options) {
    // All checks go off before the row's own goes on, so a finding from some other check can
    // neither satisfy a row nor spoil a look-alike. The enumerator's value is the index into
    // `enabled`, so the two must stay in step.
    for (bool& on : options.enabled) on = false;
    options.enabled[static_cast<size_t>(c.check)] = true;
    // Messages are wanted in UTF-8, so that the Chinese they quote compares equal to the literals
    // in the tables.
    options.utf8 = true;
    // Static, so the strings outlive the call; they last until the next call assigns new ones.
    // Anything that refers to them must be used before then.
    static std::vector<std::string> texts;
    texts = {Gbk(c.key), Gbk(c.text), Gbk(c.remark)};
    const std::vector<Entry> entries{{texts[0], texts[1], texts[2], {}}};
    return Lint(entries, options, [](size_t i) { return "entry " + std::to_string(i); });
}

// Runs a table row by row. A row with a null finding demands that lint stays silent. For the
// others only the first finding is looked at, so further findings on the same entry go unnoticed
// here.
void ExpectCases(const std::vector<Case>& cases, const Options& options = Options()) {
    for (const Case& c : cases) {
        const std::vector<Finding> findings = LintOne(c, options);
        const std::string label = std::string(CheckName(c.check)) + ": '" + c.key + "' -> '" + c.text + "'";
        if (c.finding == nullptr) {
            EXPECT_TRUE(findings.empty()) << label << ": " << (findings.empty() ? "" : findings[0].message);
            continue;
        }
        // An ASSERT because the next lines index findings[0]. It returns from this function, so
        // the first row that finds nothing ends the table and the rows after it are not run.
        ASSERT_FALSE(findings.empty()) << label;
        EXPECT_EQ(findings[0].check, c.check) << label;
        // A substring is enough, so rows may quote just the part of the message that matters, such
        // as "argument 1 is string" without the half about the text.
        EXPECT_NE(findings[0].message.find(c.finding), std::string::npos) << label << ": " << findings[0].message;
    }
}

// No entry here carries a format flag, so lint must judge from the key alone whether it is a C
// format. Arguments are matched by position: '%s has %d' against '%d 有 %s' makes argument 1 string
// in the key and int in the text, a fault, while '%2$d 属于 %1$s' names the positions and agrees.
TEST(LintFormat, FaultsAndLookAlikes) {
    ExpectCases({
        // Faults: a conversion lost, added, changed, reordered without positions.
        {Check::Format, "%s has %d items", "%s 有物品", "", "the key's '%d' (argument 2) is missing"},
        {Check::Format, "%d items", "%d 个物品，%s", "", "the text's '%s' (argument 2) is not in the key"},
        {Check::Format, "%d items", "%s 个物品", "", "argument 1 is int in the key ('%d') but string in the text ('%s')"},
        {Check::Format, "%s has %d", "%d 有 %s", "", "argument 1 is string"},
        {Check::Format, "%ld bytes", "%d 字节", "", "argument 1 is long int"},
        {Check::Format, "%u left", "剩余 %d", "", "argument 1 is unsigned int"},
        {Check::Format, "%d%% done", "完成 %d%", "", "the text is not a valid format"},
        {Check::Format, "%1$s and %2$s", "%1$s 和 %3$s", "", "the text is not a valid format"},
        {Check::Format, "%*d", "%d", "", "the key's '%*d' (argument 2) is missing"},  // '*' takes an argument
        // The issue's example: a key with no conversion, a text that adds one.
        {Check::Format, "lock account for SEC seconds\n", "锁定账户 %s 秒\n", "", "the text's '%s' is not in the key"},
        // Look-alikes: no finding.
        {Check::Format, "%B %Y", "%Y %B", "", nullptr},                 // strftime
        {Check::Format, "%l:%M %p", "%I:%M %p", "", nullptr},           // strftime
        {Check::Format, "100%", "100%", "", nullptr},                   // a lone percent
        {Check::Format, "50% off", "五折", "", nullptr},                 // "% o" then a word: prose
        {Check::Format, "100%% sure", "百分之百", "", nullptr},          // "%%" takes no argument
        {Check::Format, "%d%%", "%d%%", "", nullptr},
        {Check::Format, "%s has %d", "%2$d 属于 %1$s", "", nullptr},     // reordered by position
        {Check::Format, "%1$s has %2$d", "%2$d 属于 %1$s", "", nullptr},
        {Check::Format, "%5.2f km", "%.1f 公里", "", nullptr},           // width and precision differ, type agrees
        {Check::Format, "%d items", "%i 个物品", "", nullptr},           // d and i are one type
        {Check::Format, "%lf", "%f", "", nullptr},                      // l changes nothing for a double
        {Check::Format, "Level up", "升级 100%", "", nullptr},           // no conversion added
        {Check::Format, "Half price", "半价 50% off", "", nullptr},
    });
}

// With no '%' in the key, a digit decides between fault and prose: '%1' and '%.4.2g' are reported,
// '50%.' and '40% 到' are not. The quoted part stops where reading fails, hence '%.4.' and not the
// whole of '%.4.2g'. A doubled '%%' is reported too, although it takes no argument.
TEST(LintFormat, MalformedDirectivesAndAddedPercents) {
    ExpectCases({
        // A key without '%' whose text has what printf acts on.
        {Check::Format, "Level done", "第%1关", "", "the text's '%1' is no valid conversion"},
        {Check::Format, "Done", "完成%0$d", "", "the text's '%0$d' is no valid conversion"},
        {Check::Format, "Pi", "圆周率%.4.2g", "", "the text's '%.4.' is no valid conversion"},
        {Check::Format, "100 percent", "100%%", "", "the text has '%%', the key none"},
        // Prose: no digit after the '%'.
        {Check::Format, "40 to 60", "40% 到 60%", "", nullptr},
        {Check::Format, "Full", "100%的", "", nullptr},
        {Check::Format, "Half.", "50%.", "", nullptr},
    });
    // Whatever the text, a message quoting it never cuts a character.
    Options options;
    options.utf8 = true;
    // The '%' after '%d' is followed by the first byte of a two-byte GBK character. Quoting that
    // byte alone would put half a character into the message, so the message must describe the
    // character instead of showing it.
    const std::vector<Finding> cut = LintOne({Check::Format, "%d%% done", "完成%d%的任务", "", nullptr}, options);
    ASSERT_EQ(cut.size(), 1u);
    // Compared as a whole, unlike the table rows, so that a stray byte anywhere in the message
    // fails the test.
    EXPECT_EQ(cut[0].message,
              "the text is not a valid format as the key is: '%' before a non-ASCII character is not a conversion");
}

// Entries flagged with a format, as msgfmt -c judges them; `forms` holds
// msgstr[1..] of a plural entry.
struct FlaggedCase {
    // Goes into the entry's `formats` unchanged. With a flag set, the entry is judged by the
    // flagged format and not by a guess from the key.
    unsigned flags;
    const char* key;
    const char* keyPlural;  // null: not plural
    // The first element is msgstr[0] and must exist, since ExpectFlagged reads it for each row.
    // The rest are used only when keyPlural is set.
    std::vector<const char*> forms;
    const char* finding;  // a part of the first finding, or null
};

// The counterpart of ExpectCases for flagged entries: it builds each entry by hand, because
// LintOne has no way to set flags or plural forms. `often` tells for each form whether it stands
// for many numbers, in the order of msgstr, and comes from OftenForms.
void ExpectFlagged(const std::vector<FlaggedCase>& cases, const std::vector<bool>& often) {
    for (const FlaggedCase& c : cases) {
        Options options;
        for (bool& on : options.enabled) on = false;
        options.enabled[static_cast<size_t>(Check::Format)] = true;
        options.utf8 = true;
        std::vector<std::string> texts;
        texts.reserve(c.forms.size() + 2);
        // All forms are converted before the entry is made. Adding one later could make the vector
        // grow and move strings that the entry was already given.
        for (const char* form : c.forms) texts.push_back(Gbk(form));
        // A named string rather than a temporary, so that it is still alive when Lint runs further
        // down.
        const std::string keyPlural = c.keyPlural != nullptr ? c.keyPlural : "";
        // The key goes in without conversion, which works because the keys of these tables are
        // plain ASCII, the same bytes in GBK and UTF-8. A key with other characters would need
        // Gbk() first.
        Entry entry(c.key, texts[0]);
        entry.formats = c.flags;
        if (c.keyPlural != nullptr) {
            entry.keyPlural = keyPlural;
            // Starts at 1 because form 0 is already the entry's text.
            for (size_t f = 1; f < texts.size(); ++f) entry.otherForms.emplace_back(texts[f]);
            // A pointer to the caller's vector, so the vector has to live until Lint returns. It
            // stays unset for entries without a plural.
            entry.often = &often;
        }
        const std::vector<Finding> findings = Lint({entry}, options, [](size_t) { return std::string(); });
        const std::string label = std::string(c.key) + " -> " + c.forms[0];
        if (c.finding == nullptr) {
            EXPECT_TRUE(findings.empty()) << label << ": " << (findings.empty() ? "" : findings[0].message);
        } else {
            // Guards the findings[0] below; as in ExpectCases, a failure here ends the rest of the
            // table.
            ASSERT_FALSE(findings.empty()) << label;
            EXPECT_NE(findings[0].message.find(c.finding), std::string::npos) << label << ": " << findings[0].message;
        }
    }
}

// Named conversions are matched by name and so may change order, as '%(count)d' and '%(name)s' do;
// unnamed Python ones go by number, which is why the message calls the first one '1'. For a plural
// entry the conversions of the plural key count as well: 'One town' has none, yet '一座城镇' is
// refused because '%d towns' has one.
TEST(LintFormat, FlaggedEntriesAsMsgfmtJudgesThem) {
    // One form for all numbers, so msgstr[0] stands for many of them and must keep the number.
    const std::vector<bool> chinese = OftenForms("nplurals=1; plural=0;");
    ExpectFlagged({
        // msgfmt -c refuses each of these.
        {kPythonFormat, "%(count)d units", nullptr, {"%(count)s 个单位"}, "'count' is integer in the key"},
        {kPythonFormat, "%d units %s", nullptr, {"%s 个单位 %s"}, "'1' is integer in the key"},
        {kPythonFormat, "%(a)s and %(b)s", nullptr, {"%(a)s 和"}, "the key's '%(b)s' is missing"},
        {kPythonBraceFormat, "{a} units {b}", nullptr, {"{a} 个单位"}, "the key's '{b}' is missing"},
        {kPythonBraceFormat, "{a} units", nullptr, {"{a} 个单位 {c}"}, "the text's '{c}' is not in the key"},
        {kQtFormat, "%1 units %2", nullptr, {"%1 个单位"}, "the key's '%2' is missing"},
        {kQtFormat, "%1 units", nullptr, {"%1 个单位 %3"}, "the text's '%3' is not in the key"},
        {kCFormat, "%d unit", "%d units", {"%s 个单位"}, "msgstr[0]: argument 1 is int in the key ('%d') but string"},
        {kCFormat, "One town", "%d towns", {"一座城镇"}, "msgstr[0]: the key's '%d' (argument 1) is missing"},
        {kCFormat, "plain", nullptr, {"%s"}, "the text's '%s' (argument 1) is not in the key"},
        // ... and accepts these.
        {kPythonFormat, "%(name)s has %(count)d", nullptr, {"%(count)d 属于 %(name)s"}, nullptr},
        {kPythonBraceFormat, "{0} beats {1}", nullptr, {"{1} 输给 {0}"}, nullptr},
        {kPythonBraceFormat, "{{literal}} {n:>3}", nullptr, {"{{字面}} {n:>3}"}, nullptr},
        {kQtFormat, "%1 of %2", nullptr, {"%2 中的 %1"}, nullptr},
        {kCFormat, "One city", "%d cities", {"%d 座城市"}, nullptr},
        // A flag other than C's keeps lint from guessing C.
        {kOtherFormat, "%s%%", nullptr, {"%"}, nullptr},
    }, chinese);
    // Two forms, the first for 1 alone: it may leave the number out; the
    // second must keep it.
    const std::vector<bool> english = OftenForms("nplurals=2; plural=(n != 1);");
    // `english` is {false, true}. In the second row '一座城市' may drop the '%d', as form 0 is for 1
    // alone, but '很多城市' may not, as form 1 serves 0, 2, 3 and so on. The finding names the form,
    // so the row also proves that msgstr[0] was let through.
    ExpectFlagged({
        {kCFormat, "One city", "%d cities", {"一座城市", "%d 座城市"}, nullptr},
        {kCFormat, "One city", "%d cities", {"一座城市", "很多城市"}, "msgstr[1]: the key's '%d' (argument 1) is missing"},
        {kCFormat, "%d unit", "%d units", {"%d 个单位", "%s 个单位"}, "msgstr[1]: argument 1 is int"},
    }, english);
}

// OftenForms reads a Plural-Forms header and gives one flag per form. The flag decides whether
// that form may leave out the number.
TEST(LintFormat, PluralRulesTellFormsForManyNumbers) {
    EXPECT_EQ(OftenForms("nplurals=1; plural=0;"), (std::vector<bool>{true}));
    EXPECT_EQ(OftenForms("nplurals=2; plural=(n != 1);"), (std::vector<bool>{false, true}));
    // Both 0 and 1 select form 0 here, and the form still does not count as one for many numbers.
    // Serving two numbers is thus not enough to set the flag, whereas Russian's form 0, with 1,
    // 21, 31 and onwards, has it set.
    EXPECT_EQ(OftenForms("nplurals=2; plural=n>1;"), (std::vector<bool>{false, true}));
    // Russian: forms for 1, 21, 31... and 2-4, 22-24... stand for many.
    EXPECT_EQ(OftenForms("nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || "
                         "n%100>=20) ? 1 : 2);"),
              (std::vector<bool>{true, true, true}));
    // Arabic's forms for 0, 1 and 2 stand for one number each.
    EXPECT_EQ(OftenForms("nplurals=6; plural=n==0 ? 0 : n==1 ? 1 : n==2 ? 2 : n%100>=3 && n%100<=10 ? 3 : n%100>=11 ? 4 : 5;"),
              (std::vector<bool>{false, false, false, true, true, true}));
    // Both long rules are well-formed C expressions, yet they are expected to come back as
    // unreadable. A reader that calls itself for each bracket or '!' would go 100000 calls deep
    // and could exhaust the stack, so depth has to be limited in both places.
    const std::string deep = "nplurals=2; plural=" + std::string(100000, '(') + "n" + std::string(100000, ')') + ";";
    const std::string negated = "nplurals=2; plural=" + std::string(100000, '!') + "n;";
    // The short ones each stop at a different point: nothing at all, a count without a rule, an
    // operator lacking its right side, and a division by zero, which can only show up when the
    // rule is evaluated.
    for (const std::string& unreadable :
         {std::string(), std::string("nplurals=2;"), std::string("nplurals=2; plural=n !=;"),
          std::string("nplurals=2; plural=n/0;"), deep, negated}) {
        // An empty vector means the rule could not be read. The label is cut to 40 bytes because
        // two of the rules are over 100000 bytes long.
        EXPECT_TRUE(OftenForms(unreadable).empty()) << unreadable.substr(0, 40);
    }
}

// Tests the parser directly, then CheckFlaggedFormat, which compares a key with its text without
// going through Lint. The strings need no GBK conversion for that, since the conversions
// themselves are ASCII.
TEST(LintFormat, ParsesAsMsgfmtDoes) {
    // The first directive packs flags, width, precision and a length modifier together; the rest
    // go through the other lengths and conversions, with glibc's `'` and `I` flags at the end.
    EXPECT_TRUE(IsFormatKey(ParseCFormat("%-+ #05.3lld %hhu %zu %jd %td %Lf %p %n %ls %C %S %'d %Id")));
    // '%%' takes no argument but still makes the key a format. Having a directive is what counts,
    // which is why "no percent" below is not a format key although nothing in it is malformed.
    EXPECT_TRUE(IsFormatKey(ParseCFormat("%%")));
    // <inttypes.h> conversions, as msgunfmt writes them in real catalogues.
    EXPECT_TRUE(IsFormatKey(ParseCFormat("%<PRIdMAX> bytes %'<PRIu64> %<PRIxLEAST16> %-8<PRIiFAST32> %<PRIuPTR>")));
    EXPECT_TRUE(CheckFlaggedFormat("%<PRIdMAX> byte copied, %s", "已复制 %<PRIdMAX> 字节，%s").empty());
    // 'd' and 'i' are the same type, so the macros may be exchanged as the plain conversions may.
    EXPECT_TRUE(CheckFlaggedFormat("%<PRIdMAX> bytes", "%<PRIiMAX> 字节").empty());
    // The width in the macro's name is part of the type: MAX against 64 is a fault even on
    // platforms where both are 64 bits wide. The next line does the same for signedness.
    EXPECT_EQ(CheckFlaggedFormat("%<PRIdMAX> bytes", "%<PRId64> 字节").size(), 1u);
    EXPECT_EQ(CheckFlaggedFormat("%<PRIdMAX> bytes", "%<PRIuMAX> 字节").size(), 1u);
    EXPECT_FALSE(IsFormatKey(ParseCFormat("no percent")));
    // Each format with a part of the error it must give. In '%1$*d' the value is numbered but the
    // '*' is not, which counts as mixing. '%2$d' alone is invalid because printf cannot step over
    // argument 1 without knowing its type.
    const struct {
        const char* format;
        const char* error;
    } invalid[] = {
        {"%", "at the end"},
        {"%5", "at the end has no conversion"},
        {"%y", "'%y' is not a conversion"},
        {"%hf", "'%hf' is not a conversion"},
        {"%<PRIdMAX", "'%<' is not a conversion"},
        {"%<PRIqMAX>", "'%<' is not a conversion"},
        {"%<PRId128>", "'%<' is not a conversion"},
        {"%<SCNd64>", "'%<' is not a conversion"},
        {"%1$s %s", "mixes numbered and unnumbered"},
        {"%1$*d", "mixes numbered and unnumbered"},
        {"%0$d", "argument number 0"},
        {"%1$d %1$s", "taken as both int and string"},
        {"%2$d", "argument 2 is used but argument 1 is not"},
    };
    for (const auto& c : invalid) {
        const ParsedFormat parsed = ParseCFormat(c.format);
        EXPECT_FALSE(parsed.valid) << c.format;
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.format << ": " << parsed.error;
    }
    // '*' takes an int argument before the value's.
    const ParsedFormat star = ParseCFormat("%*.*s");
    // Checked with ASSERT since index 2 is read below. The width is argument 1, the precision
    // argument 2 and the string itself argument 3.
    ASSERT_EQ(star.arguments.size(), 3u);
    EXPECT_EQ(star.arguments[0], "int");
    EXPECT_EQ(star.arguments[2], "string");
    // A flagged entry: any key must be valid, even one without '%'.
    EXPECT_TRUE(CheckFlaggedFormat("plain", "纯文本").empty());
    EXPECT_EQ(CheckFlaggedFormat("plain", "%s").size(), 1u);
    // Under the flag '%B' is an error even though key and text agree. Without the flag the same
    // conversion is taken for strftime and left alone, as "%B %Y" is in the first table.
    EXPECT_EQ(CheckFlaggedFormat("%B", "%B").size(), 1u);
}

// Placeholders are compared by count and not just by presence: '{0} and {0}' against '{0}' is 2 to
// 1. Text is walked by GBK character, not by byte: '縶}' is 0xBF 0x7B 0x7D, and a byte search would
// see '{}' in its last two bytes and report a placeholder the key lacks.
TEST(LintPlaceholders, FaultsAndLookAlikes) {
    Options options;
    // Adds a pattern of the project's own to the built-in ones; '$GOLD$' is then looked for in the
    // text as one unit.
    options.placeholders.emplace_back(R"(\$\w+\$)");
    ExpectCases({
        {Check::Placeholders, "Hello {0}", "你好", "", "the key's '{0}' is missing from the text"},
        {Check::Placeholders, "Hello {name}", "你好 {名字}", "", "the key's '{name}' is missing"},
        {Check::Placeholders, "Hi", "你好 {0}", "", "the text's '{0}' is not in the key"},
        {Check::Placeholders, "{0} and {0}", "{0}", "", "the key has '{0}' 2 times, the text 1"},
        {Check::Placeholders, "<color=red>Fire</color>", "<color=red>火", "", "the key's '</color>' is missing"},
        {Check::Placeholders, "<b>Bold</b>", "<b>粗体</i>", "", "the key's '</b>' is missing"},
        {Check::Placeholders, "<i>Note</i>", "<b>注意</i>", "", "the text's tags do not pair up as the key's do"},
        {Check::Placeholders, "Gold: $GOLD$", "金币：", "", "the key's '$GOLD$' is missing"},
        // Look-alikes.
        {Check::Placeholders, "{1} beats {0}", "{0} 输给 {1}", "", nullptr},  // reordered
        {Check::Placeholders, "<b>Bold</b>", "<b>粗体</b>", "", nullptr},
        {Check::Placeholders, "a < b > c", "甲 < 乙 > 丙", "", nullptr},        // comparisons, no tags
        {Check::Placeholders, "{{literal}}", "{{字面}}", "", nullptr},          // escaped braces
        {Check::Placeholders, "{ not one }", "{ 不是 }", "", nullptr},
        {Check::Placeholders, "Gold: $GOLD$", "金币：$GOLD$", "", nullptr},
        // GBK trail bytes that are '{' or '}' ("縶" is 0xBF 0x7B) are no braces.
        {Check::Placeholders, "x", "縶}", "", nullptr},
    }, options);
}

// Runs with default options, so these forms must be known without a declared pattern. An attribute
// is part of the placeholder, so '[color=blue]' does not stand in for '[color=red]'. Bold may
// replace italics, but '<u>' may not. In a link the shown words may change and the target may not.
TEST(LintPlaceholders, GamesOwnKnownByDefault) {
    ExpectCases({
        {Check::Placeholders, "Heat: $heat_damage", "热：$temp_damage", "", "the key's '$heat_damage' is missing"},
        {Check::Placeholders, "Hello ${player.name}", "你好", "", "the key's '${player.name}' is missing"},
        {Check::Placeholders, "%1 attacks %2", "%1 攻击", "", "the key's '%2' is missing"},
        {Check::Placeholders, "%L1 gold", "金币", "", "the key's '%L1' is missing"},
        {Check::Placeholders, "[b]Warning[/b]", "[b]警告", "", "the key's '[/b]' is missing"},
        {Check::Placeholders, "[color=red]Fire[/color]", "[color=blue]火[/color]", "", "the key's '[color=red]' is missing"},
        {Check::Placeholders, "<i>Note</i>", "<u>注意</u>", "", "the key's '</i>' is missing"},
        {Check::Placeholders, "<a href=\"help/units\">Units</a>", "<a href=\"help/cities\">部队</a>", "",
         "a link's target differs from the key's"},
        {Check::Placeholders, "<ref>dst='units' text='Units'</ref>", "<ref>dst='城市' text='部队'</ref>", "",
         "a link's target differs from the key's"},
        // Look-alikes: a Chinese team's bold for italics, words in brackets,
        // prices, C's positional arguments, e-mail addresses.
        {Check::Placeholders, "<i>Note</i>", "<b>注意</b>", "", nullptr},
        {Check::Placeholders, "<italic>text='Note'</italic>", "<bold>text='注意'</bold>", "", nullptr},
        {Check::Placeholders, "Usage: /kick <player-name>", "用法：/kick <玩家名>", "", nullptr},
        {Check::Placeholders, "Press [Enter] or [Y/n]", "按 [回车] 或 [是/否]", "", nullptr},
        {Check::Placeholders, "Costs $5", "花费 5 美元", "", nullptr},
        {Check::Placeholders, "%s has %d", "%2$d 属于 %1$s", "", nullptr},
        {Check::Placeholders, "Author", "作者 <someone@example.org>", "", nullptr},
        {Check::Placeholders, "100%", "100%", "", nullptr},
    });
}

// Breaks are compared by number and by place. '\r\nTitle\r\n' and '标题\r\n\r\n' have two each, so
// the count agrees and only the missing one at the start gives the text away. For blanks, a
// full-width mark at the edge makes up for one: '名字：' passes for 'Name: ', '名字' does not.
TEST(LintBreaksAndBlanks, FaultsAndLookAlikes) {
    ExpectCases({
        {Check::Breaks, "Line one\r\nLine two", "第一行第二行", "", "the key has 1 line break, the text 0"},
        {Check::Breaks, "a\tb", "甲乙", "", "the key has 1 tab, the text 0"},
        {Check::Breaks, "\r\nTitle\r\n", "标题\r\n\r\n", "", "the key begins with a line break, the text does not"},
        {Check::Breaks, "Title\r\n", "\r\n标题", "", "the text begins with a line break"},
        {Check::Breaks, "Line one\r\nLine two", "第一行\r\n第二行", "", nullptr},
        {Check::Breaks, "a\nb", "甲\r\n乙", "", nullptr},  // LF and CR LF are one break each
        {Check::Blanks, " Name", "名字", "", "the key begins with a blank, the text does not"},
        {Check::Blanks, "Name: ", "名字", "", "the key ends with a blank, the text does not"},
        {Check::Blanks, "Name", "名字 ", "", "the text ends with a blank, the key does not"},
        {Check::Blanks, "Hello world", "你好  世界和平", "", "the text has a doubled blank, the key none"},
        {Check::Blanks, "Play", "开  始", "", nullptr},  // a menu word spaced out on purpose
        {Check::Blanks, "Name: ", "名字：　", "", nullptr},  // an ideographic space is a blank
        {Check::Blanks, "Name: ", "名字：", "", nullptr},    // a full-width mark carries its own space
        {Check::Blanks, "  (%d more)", "（还有 %d 个）", "", nullptr},
        {Check::Blanks, "A  B", "甲  乙", "", nullptr},
        {Check::Blanks, "A B", "甲乙", "", nullptr},
    });
}

// Lengths are in GBK bytes, two to a Chinese character, so the six characters of '一把很长的剑' make 12.
// A limit in the remark replaces the general one in both directions: 12 lets that text through
// despite the limit of 8, and 3 rejects the 4 bytes of '长剑', which 8 would allow.
TEST(LintLength, LimitsFromOptionsAndRemark) {
    Options options;
    options.maxBytes = 8;
    ExpectCases({
        {Check::Length, "Sword", "长剑", "", nullptr},                      // 4 bytes
        {Check::Length, "Sword", "一把很长的剑", "", "the text is 12 GBK bytes, over the limit of 8"},
        {Check::Length, "Sword", "一把很长的剑", "max-bytes=12", nullptr},   // the remark's own limit wins
        {Check::Length, "Sword", "长剑", "max-bytes=3", "over the limit of 3 in its remark"},
    }, options);
    Options growth;
    // The limit scales with the key: 'OK' allows 2 x 1.5 = 3 bytes, fewer than the 4 of '确定',
    // while 'Cancel' allows 6 x 1.5 = 9 and '取消' fits.
    growth.maxGrowth = 1.5;
    ExpectCases({
        {Check::Length, "OK", "确定", "", "the text is 4 GBK bytes, over 1.5 times the key's 2"},
        {Check::Length, "Cancel", "取消", "", nullptr},
    }, growth);
}

// The closing marks are compared by kind, so '。' equals '.' and '……' equals '...'. To find the
// mark, lint looks past closing quotes, tags and line breaks: in '<b>完成。</b>\r\n' it is the '。'. A
// half-width mark inside the text is a fault only with Chinese on both sides, so '1,5' passes.
TEST(LintPunctuation, FaultsAndLookAlikes) {
    ExpectCases({
        {Check::Punctuation, "Saved.", "已保存", "", "the key ends with a full stop, the text with no punctuation"},
        {Check::Punctuation, "Quit?", "退出。", "", "the key ends with a question mark, the text with a full stop"},
        {Check::Punctuation, "Loading...", "载入中。", "", "the key ends with an ellipsis"},
        {Check::Punctuation, "Saved", "已保存！", "", "the key ends with no punctuation, the text with an exclamation mark"},
        {Check::Punctuation, "Yes, and no", "是,不是", "", "half-width ',' between Chinese characters"},
        {Check::Punctuation, "Note", "注意:小心", "", "half-width ':' between Chinese characters"},
        // Chinese punctuation counts as its match; closings and tags are looked behind.
        {Check::Punctuation, "Saved.", "已保存。", "", nullptr},
        {Check::Punctuation, "Name:", "名字：", "", nullptr},
        {Check::Punctuation, "Quit?", "退出？", "", nullptr},
        {Check::Punctuation, "Go!", "出发！", "", nullptr},
        {Check::Punctuation, "Loading...", "载入中……", "", nullptr},
        {Check::Punctuation, "Loading...", "载入中...", "", nullptr},
        {Check::Punctuation, "Say \"hi.\"", "说“你好。”", "", nullptr},
        {Check::Punctuation, "<b>Done.</b>\r\n", "<b>完成。</b>\r\n", "", nullptr},
        {Check::Punctuation, "Version 1.5", "版本 1,5", "", nullptr},  // no Chinese on both sides
    });
}

// An accelerator in brackets is set aside before the end is judged: '保存剧情(_S)' then ends in '情',
// so the key's colon is missing, while '打开...(_O)' still ends with its ellipsis. The ',' between
// Chinese characters that is a fault for 'Yes, and no' is allowed for 'Alice,Bob,Carol', where the
// key too uses it without a blank.
TEST(LintPunctuation, ChineseConventions) {
    ExpectCases({
        {Check::Punctuation, "Saved.", "已保存.", "", "a half-width '.' ends the Chinese text"},
        {Check::Punctuation, "Done. Next", "完成.下一个", "", "half-width '.' between Chinese characters"},
        {Check::Punctuation, "Save Scenario:", "保存剧情(_S)", "", "the key ends with a colon, the text with no punctuation"},
        // Look-alikes: '！' for '.', "?!" either way, an accelerator or a
        // program's trailing line mark behind the end, a list's separator.
        {Check::Punctuation, "No units to upgrade.", "没有可以升级的部队！", "", nullptr},
        {Check::Punctuation, "Why always me?!?", "怎么又是我？！", "", nullptr},
        {Check::Punctuation, "Oh no!", "不要啊~", "", nullptr},
        {Check::Punctuation, "_Open...", "打开...(_O)", "", nullptr},
        {Check::Punctuation, "&Save As...", "另存为(&A)……", "", nullptr},
        {Check::Punctuation, "Ribbit!\\", "呱！", "", nullptr},
        {Check::Punctuation, "Alice,Bob,Carol", "爱丽丝,鲍勃,卡罗尔", "", nullptr},
        {Check::Punctuation, "Loading...", "载入中...", "", nullptr},
        {Check::Punctuation, "Version 1.5", "版本 1.5", "", nullptr},
    });
}

// Numbers are compared by value and across spellings: '07' equals 7, '八' equals 8, 'three' equals
// 3 and '１０' equals 10. Digits inside '{0}' or '%d' don't count. An '&' or '_' marks an
// accelerator only before a letter that could be one, so '&amp;', '&&' and the '_' within
// 'player_name' are passed over.
TEST(LintBracketsNumbersEscapesAccelerators, FaultsAndLookAlikes) {
    ExpectCases({
        {Check::Brackets, "Stock/Target:(Have/Need)", "（库存/目标", "", "the text's '（）' do not pair up"},
        {Check::Brackets, "Say \"hi\"", "说“你好", "", "the text's '“”' do not pair up"},
        {Check::Brackets, "Chapter", "「第一章", "", "the text's '「」' do not pair up"},
        {Check::Brackets, "<player>", "〈玩家>", "", "the text's '<' and '>' do not pair up as the key's do"},
        {Check::Brackets, "(unknown)", "（未知）", "", nullptr},
        {Check::Brackets, "(unknown)", "(未知）", "", nullptr},  // half a pair for the other
        {Check::Brackets, "1) First", "1) 第一", "", nullptr},   // the key's own
        {Check::Brackets, "a -> b", "甲 -> 乙", "", nullptr},
        {Check::Numbers, "18 scenarios", "21 个场景", "", "the text has 21, which the key does not"},
        {Check::Numbers, "4 players", "2人", "", "the text has 2, which the key does not"},
        {Check::Numbers, "Up to 8 players", "最多玩家", "", "the key's 8 is missing from the text"},
        {Check::Numbers, "Up to 8 players", "最多八名玩家", "", nullptr},  // in Chinese numerals
        {Check::Numbers, "three balls", "3个球", "", nullptr},            // the key's word
        {Check::Numbers, "Reroll on 1st 2 turns", "前2回合重投", "", nullptr},  // an ordinal is a word
        {Check::Numbers, "Level %d of 10", "第 %d 关，共 １０ 关", "", nullptr},  // full-width digits
        {Check::Numbers, "{0} beats {1}", "{1} 输给 {0}", "", nullptr},
        {Check::Numbers, "Version 07", "版本 7", "", nullptr},
        {Check::Escapes, "Use \\fBfile\\fR here", "在此用\\我文件", "", "a backslash before '我'"},
        {Check::Escapes, "Use \\fBfile\\fR here", "在此用 \\fB文件\\fR", "", nullptr},
        {Check::Escapes, "line one\\line two", "第一行\\第二行", "", nullptr},  // the program's own mark
        {Check::Accelerators, "&File", "文件", "", "the key has the accelerator '&F', the text none"},
        {Check::Accelerators, "Cancel _all meetings", "取消所有会议", "", "the key has the accelerator '_a'"},
        {Check::Accelerators, "&File", "文件(&F)", "", nullptr},
        {Check::Accelerators, "_Open", "打开(_O)", "", nullptr},
        {Check::Accelerators, "Salt &amp; pepper", "盐和胡椒", "", nullptr},  // an entity
        {Check::Accelerators, "Tom && Jerry", "汤姆和杰瑞", "", nullptr},
        {Check::Accelerators, "player_name", "玩家名", "", nullptr},       // an identifier
    });
}

// Equal key and text are a fault only if words remain once conversions, placeholders and tags are
// taken out: '{0}: <b>{1}</b>' leaves just a colon. The accelerator is ignored in the comparison,
// so moving the '&' in 'Un&changed' does not make it a translation.
TEST(LintUntranslated, FaultsAndLookAlikes) {
    ExpectCases({
        {Check::Untranslated, "Sword", "", "", "no translation"},
        {Check::Untranslated, "Sword", "Sword", "", "the text is the key itself"},
        {Check::Untranslated, "%d/%d", "%d/%d", "", nullptr},        // no words outside conversions
        {Check::Untranslated, "{0}: <b>{1}</b>", "{0}: <b>{1}</b>", "", nullptr},
        {Check::Untranslated, "100", "100", "", nullptr},
        {Check::Untranslated, "Sword", "剑", "", nullptr},
        {Check::Untranslated, "&Unchanged", "Un&changed", "", "the text is the key itself, but for its accelerator"},
        {Check::Untranslated, "verb^Build", "verb^建造", "", "the text keeps the key's context prefix 'verb^'"},
        {Check::Untranslated, "Build", "verb^建造", "", "the text begins with a context prefix 'verb^'"},
        {Check::Untranslated, "menu^Play", "开始", "", nullptr},
        {Check::Untranslated, "?noun:View", "?noun:视图", "", nullptr},  // freeciv cuts it from both
        {Check::Untranslated, "snd/select.ogg", "snd/select.ogg", "", nullptr},  // names, not words
        {Check::Untranslated, "P1", "P1", "", nullptr},
        {Check::Untranslated, "_AI", "_AI", "", nullptr},
    });
    // A key made only of declared placeholders has nothing to translate.
    Options declared;
    // '@NAME@' would be reported as a copy of the key if NAME counted as a word. The pattern takes
    // the whole of it out, and nothing is left to translate.
    declared.placeholders.emplace_back(R"(@\w+@)");
    ExpectCases({{Check::Untranslated, "@NAME@", "@NAME@", "", nullptr}}, declared);
}

// The private-use row is U+E000 written in UTF-8; Gbk() turns it into the code AAA1 that the
// message names. Tab, CR and LF are control characters too but are allowed.
TEST(LintCharacters, FaultsAndLookAlikes) {
    ExpectCases({
        {Check::Characters, "Bell", "铃\a", "", "the text holds the control character U+0007"},
        {Check::Characters, "Mark", "\xee\x80\x80", "", "the text holds a private-use character (GBK AAA1)"},
        {Check::Characters, "Tab\tand\r\nbreak", "制表\t和\r\n换行", "", nullptr},
        {Check::Characters, "Sword", "剑", "", nullptr},
    });
    // Bytes that are not GBK, and what a UTF-8 source held that GBK lacks.
    Options options;
    // These entries are built by hand because Gbk() yields only valid GBK and LintOne always
    // leaves the entry's fourth member empty.
    for (bool& on : options.enabled) on = false;
    options.enabled[static_cast<size_t>(Check::Characters)] = true;
    options.utf8 = true;
    // '\x81' is the first byte of a two-byte character with no second one. The fourth member
    // holds, in UTF-8, the characters that did not survive the conversion to GBK; the entry's text
    // itself is valid.
    const std::vector<Entry> entries{{"Bad", "\x81", "", {}}, {"Snow", "\xA1\xFE", "", "\xe2\x98\x83"}};
    const std::vector<Finding> findings = Lint(entries, options, [](size_t) { return std::string(); });
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].message, "the text is not valid GBK");
    EXPECT_EQ(findings[1].message, "the text holds characters GBK lacks: \xe2\x98\x83");
    // When messages are not in UTF-8 the lost characters cannot be shown, so each is named by its
    // code point.
    options.utf8 = false;
    const std::vector<Entry> twoLacking{{"Snow", "\xA1\xFE\xA1\xFE", "", "\xc3\xa9 \xe2\x98\x83"}};
    const std::vector<Finding> asCodes = Lint(twoLacking, options, [](size_t) { return std::string(); });
    // One finding per entry, however many characters were lost; the blank between the two in the
    // list is not reported as one of them.
    ASSERT_EQ(asCodes.size(), 1u);
    EXPECT_EQ(asCodes[0].message, "the text holds characters GBK lacks: U+00E9 U+2603");
}

TEST(LintGlossary, TermsAsWholeWords) {
    Options options;
    // The translations are converted because they are searched for in GBK text; the terms are
    // ASCII and need no conversion. Case does not matter in the key: 'A sharp sword' matches
    // 'Sword', and the message quotes the glossary's spelling. A term inside a longer word, as in
    // 'Broadswords', does not match.
    options.glossary = {{"Sword", Gbk("剑")}, {"health potion", Gbk("生命药水")}};
    ExpectCases({
        {Check::Glossary, "A sharp sword", "一把锋利的刀", "", "the key has 'Sword', the text lacks the glossary's '剑'"},
        {Check::Glossary, "Drink a Health Potion", "喝下药水", "", "the text lacks the glossary's '生命药水'"},
        {Check::Glossary, "A sharp sword", "一把锋利的剑", "", nullptr},
        {Check::Glossary, "Swordsman", "剑客", "", nullptr},
        {Check::Glossary, "Broadswords", "大刀", "", nullptr},  // not the whole word
    }, options);
}

// Lints all pairs in one call, as a check that compares entries with each other needs to see them
// together. The caller owns `storage`, so the strings outlive the call; the next call with the
// same vector clears them, so earlier findings should be examined first.
std::vector<Finding> LintMany(const std::vector<std::pair<std::string, std::string>>& pairs,
                              std::vector<std::string>& storage, Check only) {
    Options options;
    for (bool& on : options.enabled) on = false;
    options.enabled[static_cast<size_t>(only)] = true;
    options.utf8 = true;
    storage.clear();
    // Keys land on even indexes and texts on odd ones. The vector is filled completely before any
    // entry is made from it, because growing moves the strings. Keys are not converted and so have
    // to be ASCII.
    for (const auto& [key, text] : pairs) {
        storage.push_back(key);
        storage.push_back(Gbk(text));
    }
    std::vector<Entry> entries;
    for (size_t i = 0; i < storage.size(); i += 2) entries.push_back(Entry{storage[i], storage[i + 1], "", {}});
    // The label is the pair's position in the list, so expected messages can point to '#2' for the
    // third pair.
    return Lint(entries, options, [](size_t i) { return "#" + std::to_string(i); });
}

// Keys are grouped without regard to case and outer blanks: 'Sword', ' sword ' and 'SWORD' are #0,
// #2 and #3 of one group, with '剑' twice and '刀' once. 'Unknown' also has two spellings of its
// text, but they differ only in bracket width and a final line break, so they count as one.
TEST(LintConsistency, OneKeyManyTexts) {
    std::vector<std::string> storage;
    const std::vector<Finding> findings = LintMany({{"Sword", "剑"},
                                                    {"Shield", "盾"},
                                                    {" sword ", "刀"},
                                                    {"SWORD", "剑"},
                                                    {"Close", "关闭"},
                                                    {"Shut", "关闭"},
                                                    {"_Close", "关闭(_C)"},
                                                    {"Unknown", "(未知)"},
                                                    {"Unknown", "（未知）\n"}},
                                                   storage, Check::Consistency);
    // One text for several keys ("Close", "Shut") is Chinese, not a fault;
    // an accelerator, outer blanks and full-width brackets are no difference.
    ASSERT_EQ(findings.size(), 1u);
    // A group is reported once, at its first entry, and not at each entry that disagrees.
    EXPECT_EQ(findings[0].entry, 0u);
    EXPECT_EQ(findings[0].message, "key 'Sword' has 2 texts: '剑' at #0, #3; '刀' at #2");
    // Keys that differ only in case and outer blanks, with one text: none.
    EXPECT_TRUE(LintMany({{"Sword", "剑"}, {"sword ", "剑"}}, storage, Check::Consistency).empty());
    // A finding about a key used everywhere stays one line.
    std::vector<std::pair<std::string, std::string>> many;
    many.reserve(40);
    // Even n share '确定', 20 places in all; each odd n gets a text of its own, from '好1' to '好39'.
    // That makes 21 texts over 40 entries.
    for (int n = 0; n < 40; ++n) many.emplace_back("OK", n % 2 == 0 ? "确定" : std::string("好") + std::to_string(n));
    const std::vector<Finding> crowded = LintMany(many, storage, Check::Consistency);
    ASSERT_EQ(crowded.size(), 1u);
    // Of the 20 places of '确定' three are listed, which leaves 17.
    EXPECT_NE(crowded[0].message.find("'确定' at #0, #2, #4 and 17 more places; '好1' at #1;"), std::string::npos)
        << crowded[0].message;
    // Four of the 21 texts are written out, '确定' and the first three single ones; the remaining 17
    // occur once each, hence 17 places again.
    EXPECT_NE(crowded[0].message.find("; and 17 others at 17 more places"), std::string::npos) << crowded[0].message;
    EXPECT_LT(crowded[0].message.size(), 200u);
}

TEST(LintRemark, AcceptsFindingsAndSetsLimits) {
    // A remark is free text in which some lines are directives. 'menu title' is none and is passed
    // over; 'lint-ok' takes several check names separated by commas, and checks it does not name,
    // such as Format, stay in force.
    const RemarkDirectives read = ReadRemark("menu title\r\nlint-ok: punctuation, length\r\nmax-bytes=24");
    EXPECT_TRUE(read.accepted[static_cast<size_t>(Check::Punctuation)]);
    EXPECT_TRUE(read.accepted[static_cast<size_t>(Check::Length)]);
    EXPECT_FALSE(read.accepted[static_cast<size_t>(Check::Format)]);
    // Must stop the test on failure, as the next line reads the value and reading an empty
    // optional is undefined.
    ASSERT_TRUE(read.maxBytes.has_value());
    EXPECT_EQ(*read.maxBytes, 24u);
    // A limit without digits counts as no limit, not as a limit of 0, which would put any text
    // that isn't empty over it.
    EXPECT_FALSE(ReadRemark("max-bytes=").maxBytes.has_value());
    // An accepted check finds nothing for that entry only.
    ExpectCases({
        {Check::Punctuation, "Saved.", "已保存", "lint-ok: punctuation", nullptr},
        {Check::Punctuation, "Saved.", "已保存", "lint-ok: length", "the key ends with a full stop"},
    });
}

}  // namespace
