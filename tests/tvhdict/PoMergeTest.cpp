// The PO-to-PO merge on documents made here, each showing one thing a
// translator would lose if the merge got it wrong. The same cases as files,
// against msgmerge itself, are in TvhdictPoMergeTest.cpp.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "PoMerge.h"

namespace korvex::tvhdict {
namespace {

// An untranslated entry is one empty translation, not an empty list. The context stays unset,
// which Find tells apart from a context that is present.
PoMessage Message(std::string id, std::string translation = "") {
    PoMessage message;
    message.id = std::move(id);
    message.translations.push_back(std::move(translation));
    return message;
}

// For entries with a msgctxt. Together with the msgid the context makes the identity of an entry,
// so the same id may occur several times in one document.
PoMessage InContext(std::string context, std::string id, std::string translation = "") {
    PoMessage message = Message(std::move(id), std::move(translation));
    message.context = std::move(context);
    return message;
}

// Takes one translation for each plural form. A template entry passes two empty strings, whatever
// number of forms the translator's language has.
PoMessage Plural(std::string id, std::string plural, std::vector<std::string> translations) {
    PoMessage message;
    message.id = std::move(id);
    message.idPlural = std::move(plural);
    message.translations = std::move(translations);
    return message;
}

// Replaces the flags instead of adding to them, so several flags have to be given in one call.
PoMessage With(PoMessage message, std::vector<std::string> flags) {
    message.flags = std::move(flags);
    return message;
}

// Works on its own copy, so the message passed in can still be compared with the result
// afterwards.
PoMessage Obsolete(PoMessage message) {
    message.obsolete = true;
    return message;
}

// Makes a document with a single domain. Its name counts as given only when it is not "messages",
// the default, and that comparison has to come before the name is moved away.
PoDocument Document(std::vector<PoMessage> messages, std::string domain = "messages") {
    PoDocument document;
    PoDomain& only = document.domains.emplace_back();
    only.named = domain != "messages";
    only.name = std::move(domain);
    only.messages = std::move(messages);
    return document;
}

// In a PO file the header is the entry with an empty msgid, and its fields are the lines of the
// msgstr.
PoMessage Header(std::string text) { return Message("", std::move(text)); }

// A header as a translator leaves it, with the fields filled in. It has no Report-Msgid-Bugs-To,
// so that field in a merged header can only come from the template.
const std::string kZhHeader =
    "Project-Id-Version: game 1.0\n"
    "POT-Creation-Date: 2020-01-01 00:00+0000\n"
    "PO-Revision-Date: 2020-02-02 00:00+0800\n"
    "Last-Translator: Li Lei <li@example.org>\n"
    "Language-Team: Chinese (simplified) <zh@example.org>\n"
    "Language: zh_CN\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n"
    "Plural-Forms: nplurals=1; plural=0;\n";

// A header as a template has it, mostly placeholders. Only Report-Msgid-Bugs-To and
// POT-Creation-Date hold values that should reach the merged file; a placeholder in the result
// means that the wrong side won.
const std::string kPotHeader =
    "Project-Id-Version: PACKAGE VERSION\n"
    "Report-Msgid-Bugs-To: bugs@example.org\n"
    "POT-Creation-Date: 2021-05-05 12:00+0000\n"
    "PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\n"
    "Last-Translator: FULL NAME <EMAIL@ADDRESS>\n"
    "Language-Team: LANGUAGE <LL@li.org>\n"
    "Language: \n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=CHARSET\n"
    "Content-Transfer-Encoding: 8bit\n"
    "Plural-Forms: nplurals=INTEGER; plural=EXPRESSION;\n";

// Refers into the result, which must therefore be a named object that outlives the reference. A
// domain that is not there throws from at() instead of reading past the end.
const std::vector<PoMessage>& Messages(const PoMergeResult& result, size_t domain = 0) {
    return result.document.domains.at(domain).messages;
}

// Gives the first entry whose msgid and context both match, obsolete ones included, or null.
// Without a context argument it finds only entries that have no msgctxt, not those of any context.
// The pointer is valid as long as the result is.
const PoMessage* Find(const PoMergeResult& result, const std::string& id, const std::optional<std::string>& context = {},
                      size_t domain = 0) {
    for (const PoMessage& message : Messages(result, domain)) {
        if (message.id == id && message.context == context) return &message;
    }
    return nullptr;
}

bool Fuzzy(const PoMessage& message) {
    for (const std::string& flag : message.flags) {
        if (flag == "fuzzy") return true;
    }
    return false;
}

// The three entries share one msgid, so a merge that looks up by msgid alone would give all of
// them the same text. Each is an exact match and must therefore be free of the fuzzy flag.
TEST(PoMerge, KeepsEachContextsOwnTranslation) {
    const PoDocument old = Document({InContext("menu", "Open", "打开菜单"), InContext("door", "Open", "开门"),
                                     Message("Open", "打开")});
    const PoDocument pot = Document({InContext("menu", "Open"), InContext("door", "Open"), Message("Open")});
    // The third argument lists the compendia; an empty one means that OLD is the only source of
    // translations.
    const PoMergeResult result = MergePo(old, pot, {});
    ASSERT_EQ(Messages(result).size(), 3u);
    const struct {
        std::optional<std::string> context;
        std::string text;
    } expected[] = {{"menu", "打开菜单"}, {"door", "开门"}, {std::nullopt, "打开"}};
    for (const auto& want : expected) {
        const PoMessage* message = Find(result, "Open", want.context);
        ASSERT_NE(message, nullptr) << want.context.value_or("(none)");
        EXPECT_EQ(message->translations, std::vector<std::string>{want.text});
        EXPECT_FALSE(Fuzzy(*message));
    }
    // An exact match counts as kept and not as proposed, so these two numbers tell a lookup from a
    // guess that happened to be right.
    EXPECT_EQ(result.counts.kept, 3u);
    EXPECT_EQ(result.counts.proposed, 0u);
}

TEST(PoMerge, ANewContextIsProposedTheSameContextOrNoneFirst) {
    // Of equally similar old entries, one of the same msgctxt or of none
    // wins though it comes later; else the first.
    const struct {
        // OLD's entries in file order, as that order settles a tie; then the template entry's
        // context, the text that must win and the context that must be recorded for it.
        std::vector<PoMessage> old;
        std::optional<std::string> context;
        std::string text;
        std::optional<std::string> previousContext;
    } cases[] = {
        {{InContext("b", "Open the file", "乙"), InContext("a", "Open the file", "甲")}, "a", "甲", "a"},
        {{InContext("b", "Open the file", "乙"), InContext("a", "Open the file", "甲")}, "c", "乙", "b"},
        {{InContext("b", "Open the file", "乙"), Message("Open the file", "无")}, "c", "无", std::nullopt},
        {{InContext("b", "Open the file", "乙"), Message("Open the file", "无")}, std::nullopt, "无", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context.value_or("(none)") + " " + c.text);
        // One letter more than the "Open the file" in OLD, so no entry matches exactly and the
        // candidates of a case are equally similar. Only context and order are left to decide.
        PoMessage pot = Message("Open the files");
        pot.context = c.context;
        const PoMergeResult result = MergePo(Document(c.old), Document({pot}), {});
        const PoMessage& message = Messages(result).at(0);
        EXPECT_EQ(message.translations.at(0), c.text);
        // Records the context of the entry the text came from, not of the new one: in the second
        // case the entry in "c" takes its text from "b" and notes "b". A source without msgctxt
        // leaves this unset.
        EXPECT_EQ(message.previousContext, c.previousContext);
        EXPECT_EQ(message.previousId, std::optional<std::string>("Open the file"));
        EXPECT_TRUE(Fuzzy(message));
    }
}

// Both spellings stand in OLD and in the template. If either side were trimmed for the lookup,
// "Food" and " Food" would fall together and one would get the other's translation.
TEST(PoMerge, BlanksAtTheEdgesAreNeverTrimmedAway) {
    const PoDocument old = Document({Message("Food", "食物"), Message(" Food", " 食物")});
    const PoMergeResult kept = MergePo(old, Document({Message("Food"), Message(" Food")}), {});
    EXPECT_EQ(Find(kept, " Food")->translations.at(0), " 食物");
    EXPECT_EQ(Find(kept, "Food")->translations.at(0), "食物");
    EXPECT_FALSE(Fuzzy(*Find(kept, " Food")));

    // A msgid that only differs by a blank is another msgid: a proposal.
    const PoMergeResult proposed = MergePo(Document({Message("Food", "食物")}), Document({Message("Food ")}), {});
    const PoMessage& message = Messages(proposed).at(0);
    EXPECT_TRUE(Fuzzy(message));
    // The previous msgid tells the translator what the proposed text was made for, here the one
    // without the blank at the end.
    EXPECT_EQ(message.previousId, std::optional<std::string>("Food"));
}

// The msgid matches exactly, yet the merge must not take that as approval of the guess: the flag
// stays, and so does the older previous msgid, which must not be replaced by "A guess".
TEST(PoMerge, FuzzyTranslationsStayFuzzyWithTheirPreviousMsgid) {
    PoMessage guess = With(Message("A guess", "猜"), {"fuzzy"});
    guess.previousId = "An old guess";
    guess.translatorComments = {"check with the designer"};
    const PoMergeResult result = MergePo(Document({guess}), Document({With(Message("A guess"), {"c-format"})}), {});
    const PoMessage& message = Messages(result).at(0);
    // The flags come from both sides: "fuzzy" from OLD, then "c-format" from the template. The
    // order is part of the check.
    EXPECT_EQ(message.flags, (std::vector<std::string>{"fuzzy", "c-format"}));
    EXPECT_EQ(message.previousId, std::optional<std::string>("An old guess"));
    EXPECT_EQ(message.translations.at(0), "猜");
    EXPECT_EQ(message.translatorComments, std::vector<std::string>{"check with the designer"});
}

// Translator comments belong to the translator and come from OLD. Extracted comments and
// references describe the source code and are taken from the template, replacing OLD's instead of
// joining them: "old.c:1" must be gone.
TEST(PoMerge, CommentsAndReferencesFromTheirOwners) {
    PoMessage old = Message("Food", "食物");
    old.translatorComments = {"Preserve the leading space"};
    old.extractedComments = {"old note"};
    old.references = {"old.c:1"};
    PoMessage pot = Message("Food");
    pot.extractedComments = {"new note"};
    pot.references = {"new.c:2", "new.c:9"};
    const PoMergeResult result = MergePo(Document({old}), Document({pot}), {});
    const PoMessage& message = Messages(result).at(0);
    EXPECT_EQ(message.translatorComments, old.translatorComments);
    EXPECT_EQ(message.extractedComments, pot.extractedComments);
    EXPECT_EQ(message.references, pot.references);
}

// Of OLD's six entries, three are in the template and stay active or are revived, two end as
// obsolete, and "Untranslated" disappears because it has no translation worth keeping. That makes
// the five messages expected below.
TEST(PoMerge, ObsoleteEntriesAreKeptAndRevived) {
    PoMessage gone = With(Message("Gone %d", "没了 %d"), {"c-format"});
    gone.translatorComments = {"kept"};
    gone.references = {"a.c:1"};
    gone.extractedComments = {"dropped"};
    const PoDocument old = Document({Message("Stays", "留"), gone, Message("Untranslated"),
                                     Obsolete(Message("Comes back", "回来")),
                                     Obsolete(With(Message("Back fuzzy", "模糊"), {"fuzzy"})),
                                     Obsolete(Message("Still gone", "仍无"))});
    const PoMergeResult result =
        MergePo(old, Document({Message("Stays"), Message("Comes back"), Message("Back fuzzy")}), {});
    const std::vector<PoMessage>& messages = Messages(result);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[1].translations.at(0), "回来");
    // Being obsolete is no reason to doubt a translation: the msgid is the same, so the entry
    // returns without a fuzzy flag.
    EXPECT_FALSE(messages[1].obsolete || Fuzzy(messages[1]));
    // A flag that was there before stays, though. Revival clears only the obsolete mark.
    EXPECT_TRUE(Fuzzy(messages[2]));
    EXPECT_FALSE(messages[2].obsolete);
    // In OLD's order, with what msgmerge keeps of an obsolete entry.
    EXPECT_EQ(messages[3].id, "Gone %d");
    EXPECT_TRUE(messages[3].obsolete);
    EXPECT_EQ(messages[3].translatorComments, gone.translatorComments);
    EXPECT_EQ(messages[3].flags, gone.flags);
    // References and extracted comments point into source code that no longer has the message, so
    // they are dropped; the flags and the translator's comments stay.
    EXPECT_TRUE(messages[3].references.empty() && messages[3].extractedComments.empty());
    EXPECT_EQ(messages[4].id, "Still gone");
    EXPECT_TRUE(messages[4].obsolete);
    // Counts both entries that came back, the fuzzy one too.
    EXPECT_EQ(result.counts.revived, 2u);
    EXPECT_EQ(result.counts.obsolete, 2u);
}

// OLD's header is the base, comments included. The template gives the creation date of the POT and
// the address for bug reports, while the revision date stays the translator's. The template
// header's fuzzy flag must not carry over, and a field gettext does not know, X-Credits, ends up
// last.
TEST(PoMerge, TheTranslatorsHeaderWithTheTemplatesDates) {
    PoMessage oldHeader = Header(kZhHeader + "X-Credits: many\n");
    oldHeader.translatorComments = {"Chinese translation of game.", "Li Lei, 2020."};
    PoMessage potHeader = With(Header(kPotHeader), {"fuzzy"});
    potHeader.translatorComments = {"SOME DESCRIPTIVE TITLE."};
    const PoMergeResult result = MergePo(Document({oldHeader, Message("a", "甲")}), Document({potHeader, Message("a")}), {});
    const PoMessage& header = Messages(result).at(0);
    EXPECT_EQ(header.translatorComments, oldHeader.translatorComments);
    EXPECT_TRUE(header.flags.empty());
    EXPECT_EQ(header.translations.at(0),
              "Project-Id-Version: game 1.0\n"
              "Report-Msgid-Bugs-To: bugs@example.org\n"
              "POT-Creation-Date: 2021-05-05 12:00+0000\n"
              "PO-Revision-Date: 2020-02-02 00:00+0800\n"
              "Last-Translator: Li Lei <li@example.org>\n"
              "Language-Team: Chinese (simplified) <zh@example.org>\n"
              "Language: zh_CN\n"
              "MIME-Version: 1.0\n"
              "Content-Type: text/plain; charset=UTF-8\n"
              "Content-Transfer-Encoding: 8bit\n"
              "Plural-Forms: nplurals=1; plural=0;\n"
              "X-Credits: many\n");
}

// The first argument is OLD's header, the second the template's. In the first call X-A stands
// first in OLD but comes out last, the template's date lands between the known fields, and the
// missing Language is worked out as "de" from the team and put right after it. In the second call
// the template's Content-Type is not taken over.
TEST(PoMerge, HeaderFieldsInGettextsOrderAndALanguageFromTheTeam) {
    EXPECT_EQ(MergedHeader("X-A: 1\nLanguage-Team: German <de@li.org>\nProject-Id-Version: p\n",
                           "POT-Creation-Date: 2021\n"),
              "Project-Id-Version: p\nPOT-Creation-Date: 2021\nLanguage-Team: German <de@li.org>\nLanguage: de\n"
              "X-A: 1\n");
    // A template without the field leaves OLD's.
    EXPECT_EQ(MergedHeader("POT-Creation-Date: 2019\n", "Content-Type: text/plain; charset=UTF-8\n"),
              "POT-Creation-Date: 2019\n");
}

// The template's header is no substitute when OLD has none: it is left out, so the only message in
// the result is "a".
TEST(PoMerge, NoHeaderInOldMeansNoneWritten) {
    const PoMergeResult result = MergePo(Document({Message("a", "甲")}), Document({Header(kPotHeader), Message("a")}), {});
    ASSERT_EQ(Messages(result).size(), 1u);
    EXPECT_EQ(Messages(result)[0].id, "a");
}

// OLD's header decides how many forms a new plural gets, not the template's two empty strings.
// With nplurals=3, "%d pear" gets three empty forms, and "%d file", a singular until now, gets its
// one text three times.
TEST(PoMerge, PluralFormsAsOldsPluralFormsSays) {
    const struct {
        const char* pluralForms;
        size_t forms;
    } cases[] = {{"nplurals=1; plural=0;", 1}, {"nplurals=2; plural=(n != 1);", 2}, {"nplurals=3; plural=n%3;", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pluralForms);
        const PoDocument old = Document({Header(std::string("Plural-Forms: ") + c.pluralForms + "\n"),
                                         Message("%d file", "%d 个文件"),
                                         Plural("%d apple", "%d apples", {"%d 个苹果", "second form"})});
        const PoDocument pot = Document({Plural("%d file", "%d files", {"", ""}), Plural("%d apple", "%d apples", {"", ""}),
                                         Plural("%d pear", "%d pears", {"", ""})});
        const PoMergeResult result = MergePo(old, pot, {});
        // Singular made plural: OLD's text in each form, fuzzy.
        const PoMessage* file = Find(result, "%d file");
        EXPECT_EQ(file->translations, std::vector<std::string>(c.forms, "%d 个文件"));
        EXPECT_TRUE(Fuzzy(*file));
        // The previous msgid equals the present one, because only the plural was added; together
        // with the flag it marks what the text was written for.
        EXPECT_EQ(file->previousId, std::optional<std::string>("%d file"));
        // Plural kept as OLD has it.
        EXPECT_EQ(Find(result, "%d apple")->translations, (std::vector<std::string>{"%d 个苹果", "second form"}));
        // A plural that was already there is not fitted to the header's number: its two forms stay
        // two, even in the cases with one or three, and it gets no flag.
        EXPECT_FALSE(Fuzzy(*Find(result, "%d apple")));
        EXPECT_EQ(Find(result, "%d pear")->translations, std::vector<std::string>(c.forms, ""));
        // Only "%d file" counts. The pear is untranslated and the apple unchanged.
        EXPECT_EQ(result.counts.madeFuzzy, 1u);
    }
    EXPECT_EQ(PluralCount("Plural-Forms: nplurals=2; plural=n>1;\n"), 2u);
    // Zero means that the header has no Plural-Forms field, which sets it apart from a language
    // with a single form.
    EXPECT_EQ(PluralCount("Content-Type: text/plain\n"), 0u);
}

// The template marks all four as c-format, three of them for the first time. "result %s" is
// translated with "%d", a different argument type, so it becomes fuzzy; "file named %s" keeps its
// "%s" and passes.
TEST(PoMerge, ANewlyAddedCFormatFlagChecksTheKeptTranslation) {
    const PoDocument old = Document({Message("file named %s", "名为 %s 的文件"), Message("result %s", "结果 %d"),
                                     With(Message("count %d", "计 %s"), {"c-format"}),
                                     Message("  %b   total blocks\n", "  %b   块总数\n")});
    const PoDocument pot = Document({With(Message("file named %s"), {"c-format"}),
                                     With(Message("result %s"), {"c-format"}),
                                     With(Message("count %d"), {"c-format"}),
                                     With(Message("  %b   total blocks\n"), {"c-format"})});
    const PoMergeResult result = MergePo(old, pot, {});
    EXPECT_FALSE(Fuzzy(*Find(result, "file named %s")));
    const PoMessage* changed = Find(result, "result %s");
    EXPECT_TRUE(Fuzzy(*changed));
    EXPECT_EQ(changed->flags, (std::vector<std::string>{"fuzzy", "c-format"}));
    // The msgid itself did not change, but it is still recorded as the previous one when the check
    // makes an entry fuzzy.
    EXPECT_EQ(changed->previousId, std::optional<std::string>("result %s"));
    // Flagged before too: msgmerge leaves it to msgfmt.
    EXPECT_FALSE(Fuzzy(*Find(result, "count %d")));
    // A msgid that is no valid format ("%b") has nothing to check against.
    EXPECT_FALSE(Fuzzy(*Find(result, "  %b   total blocks\n")));
    ASSERT_EQ(result.notes.size(), 1u);
    // The note gives the position of the message counted from 0, so 1 is "result %s", second in
    // the template.
    EXPECT_EQ(result.notes[0].message, 1u);
}

// Entries are looked up only within the domain of the same name. "hello" is in both files, yet the
// template's copy in "game" stays untranslated while OLD's goes obsolete in "messages".
TEST(PoMerge, DomainsMergeByName) {
    // The template's domain has no counterpart in OLD, which has none:
    // OLD's entries go obsolete in its default domain, listed first.
    const PoMergeResult result =
        MergePo(Document({Header("Content-Type: text/plain; charset=UTF-8\n"), Message("hello", "你好")}),
                Document({Message("hello")}, "game"), {});
    ASSERT_EQ(result.document.domains.size(), 2u);
    EXPECT_EQ(result.document.domains[0].name, "messages");
    // Position 1, because OLD's header keeps the first place in its domain.
    EXPECT_TRUE(Messages(result, 0).at(1).obsolete);
    EXPECT_EQ(result.document.domains[1].name, "game");
    EXPECT_TRUE(result.document.domains[1].named);
    EXPECT_EQ(Messages(result, 1).at(0).translations.at(0), "");

    // The same name: merged.
    const PoMergeResult same =
        MergePo(Document({Message("hello", "你好")}, "game"), Document({Message("Hello")}, "game"), {});
    ASSERT_EQ(same.document.domains.size(), 1u);
    EXPECT_EQ(Messages(same).at(0).translations.at(0), "你好");
    // "Hello" and "hello" differ in case, so even within one domain this is a proposal and not an
    // exact match.
    EXPECT_TRUE(Fuzzy(Messages(same).at(0)));
}

// A compendium is searched like OLD: "Save" is found exactly and needs no flag, while "Quit the
// game!" is only similar to its source and becomes fuzzy. Compendia are passed as pointers, so
// they have to live until the merge returns.
TEST(PoMerge, CompendiaGiveExactAndFuzzyProposals) {
    const PoDocument compendium = Document({Message("Save", "保存"), Message("Quit the game", "退出游戏"),
                                            Message("Load", "载入")});
    const PoDocument old = Document({Message("Load"), Message("Delete", "删除")});
    const PoMergeResult result =
        MergePo(old, Document({Message("Save"), Message("Quit the game!"), Message("Load")}), {&compendium});
    EXPECT_EQ(Find(result, "Save")->translations.at(0), "保存");
    EXPECT_FALSE(Fuzzy(*Find(result, "Save")));
    EXPECT_TRUE(Fuzzy(*Find(result, "Quit the game!")));
    // OLD's untranslated entry gives way to the compendium's translation.
    EXPECT_EQ(Find(result, "Load")->translations.at(0), "载入");
    // Exact and fuzzy finds count alike: "Save", "Quit the game!" and "Load".
    EXPECT_EQ(result.counts.compendium, 3u);
    // Compendium entries are never obsolete entries of OLD.
    EXPECT_EQ(result.counts.obsolete, 1u);
    EXPECT_EQ(Messages(result).back().id, "Delete");
}

// Turns off the search for similar entries. "Open the files" would otherwise get the text of "Open
// the file"; now it stays empty, and the old entry is kept as obsolete, so the translation is not
// lost.
TEST(PoMerge, NoProposalsWhenAskedForNone) {
    PoMergeOptions options;
    options.propose = false;
    const PoMergeResult result = MergePo(Document({Message("Open the file", "打开文件")}),
                                         Document({Message("Open the files")}), {}, options);
    EXPECT_EQ(Messages(result).at(0).translations.at(0), "");
    EXPECT_EQ(result.counts.untranslated, 1u);
    EXPECT_TRUE(Messages(result).at(1).obsolete);
}

}  // namespace
}  // namespace korvex::tvhdict
