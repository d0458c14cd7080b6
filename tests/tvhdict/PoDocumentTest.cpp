// The PO document: read and written again, a catalogue comes out byte for
// byte as gettext's msgcat writes it, over gettext's own test inputs and
// real catalogues; each piece of the syntax, each charset, each error.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "tests/tvhdict/ExchangeTestSupport.h"
#include "Exchange.h"
#include "PoDocument.h"

namespace {

using korvex::tvhdict::FormatPoDocument;
using korvex::tvhdict::ParsePoDocument;
using korvex::tvhdict::PoDocument;
using korvex::tvhdict::PoMessage;
using korvex::tvhdict::PoWriteOptions;

const char kHeader[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Plural-Forms: nplurals=2; plural=n != 1;\\n\"\n";  // lines 1-4

std::string Rewrite(const std::string& text, unsigned width = 79) {
    PoWriteOptions options;
    options.width = width;
    return FormatPoDocument(ParsePoDocument(text, "in.po"), options);
}

const PoMessage& Message(const PoDocument& document, std::size_t index) {
    return document.domains.at(0).messages.at(index);
}

TEST(PoDocumentRead, EveryPartOfAMessage) {
    const PoDocument document = ParsePoDocument(std::string(kHeader) +
                                                    "\n"
                                                    "# translator, one blank dropped\n"
                                                    "#  indented\n"
                                                    "#\n"
                                                    "#. extracted\n"
                                                    "#: src/a.c:12 src/b.c:3\n"
                                                    "#: src/c.c\n"
                                                    "#, fuzzy, c-format\n"
                                                    "#| msgctxt \"old ctx\"\n"
                                                    "#| msgid \"Old %d file\"\n"  // line 14
                                                    "#| msgid_plural \"Old %d \"\n"
                                                    "#| \"files\"\n"
                                                    "msgctxt \"menu\"\n"
                                                    "msgid \"%d file\"\n"  // line 18
                                                    "msgid_plural \"%d files\"\n"
                                                    "msgstr[0] \"%d 个\"\n"
                                                    "\"文件\"\n"
                                                    "msgstr[1] \"\"\n",
                                                "in.po");
    ASSERT_EQ(document.domains.size(), 1u);
    ASSERT_EQ(document.domains[0].messages.size(), 2u);
    EXPECT_TRUE(Message(document, 0).IsHeader());
    EXPECT_EQ(Message(document, 0).line, 1u);
    EXPECT_EQ(document.HeaderField("Plural-Forms"), "nplurals=2; plural=n != 1;");
    EXPECT_EQ(document.HeaderField("Language"), std::nullopt);
    EXPECT_EQ(document.charset, "UTF-8");
    const PoMessage& m = Message(document, 1);
    EXPECT_EQ(m.translatorComments, (std::vector<std::string>{"translator, one blank dropped", " indented", ""}));
    EXPECT_EQ(m.extractedComments, std::vector<std::string>{"extracted"});
    EXPECT_EQ(m.references, (std::vector<std::string>{"src/a.c:12", "src/b.c:3", "src/c.c"}));
    EXPECT_EQ(m.flags, (std::vector<std::string>{"fuzzy", "c-format"}));
    EXPECT_EQ(m.previousContext, "old ctx");
    EXPECT_EQ(m.previousId, "Old %d file");
    EXPECT_EQ(m.previousIdPlural, "Old %d files");
    EXPECT_EQ(m.context, "menu");
    EXPECT_EQ(m.id, "%d file");
    EXPECT_EQ(m.idPlural, "%d files");
    EXPECT_EQ(m.translations, (std::vector<std::string>{"%d 个文件", ""}));
    EXPECT_EQ(m.line, 18u);
    EXPECT_TRUE(m.IsFuzzy());
    EXPECT_FALSE(m.IsTranslated());
    EXPECT_FALSE(m.obsolete);
}

TEST(PoDocumentRead, ObsoleteEntriesDomainsByteOrderMarkAndCrLf) {
    const PoDocument document = ParsePoDocument("\xEF\xBB\xBF" "msgid \"\"\r\n"
                                                "msgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
                                                "\r\n"
                                                "# kept\r\n"
                                                "#, fuzzy\r\n"
                                                "#~| msgid \"was\"\r\n"
                                                "#~ msgctxt \"c\"\r\n"
                                                "#~ msgid \"gone\"\r\n"  // line 8
                                                "#~ msgstr \"走了\"\r\n"
                                                "\r\n"
                                                "domain \"second\"\r\n"
                                                "msgctxt \"\"\r\n"
                                                "msgid \"\"\r\n"  // line 13: a context makes it no header
                                                "msgstr \"空\"\r\n",
                                                "in.po");
    EXPECT_TRUE(document.byteOrderMark);
    ASSERT_EQ(document.domains.size(), 2u);
    EXPECT_FALSE(document.domains[0].named);
    EXPECT_EQ(document.domains[0].name, "messages");
    const PoMessage& gone = Message(document, 1);
    EXPECT_TRUE(gone.obsolete);
    EXPECT_FALSE(gone.IsHeader());
    EXPECT_EQ(gone.translatorComments, std::vector<std::string>{"kept"});
    EXPECT_EQ(gone.previousId, "was");
    EXPECT_EQ(gone.context, "c");
    EXPECT_EQ(gone.id, "gone");
    EXPECT_EQ(gone.translations, std::vector<std::string>{"走了"});
    EXPECT_EQ(gone.line, 8u);
    EXPECT_TRUE(document.domains[1].named);
    EXPECT_EQ(document.domains[1].name, "second");
    ASSERT_EQ(document.domains[1].messages.size(), 1u);
    EXPECT_FALSE(document.domains[1].messages[0].IsHeader());
    EXPECT_EQ(document.domains[1].messages[0].line, 13u);
}

TEST(PoDocumentRead, EscapesAsGettextReadsThem) {
    const struct {
        const char* written;
        std::string meant;
    } cases[] = {
        {R"(\n\t\b\r\f\v\a)", "\n\t\b\r\f\v\a"},
        {R"(\\ \")", "\\ \""},
        {R"(\101\1012\7)", "AA2\7"},  // octal takes three digits at most
        {R"(\x41\x4a)", "AJ"},
        {R"(\x41b)", "\x1b"},  // hexadecimal takes every digit; the low byte counts
        {R"(a\0b)", "a"},      // a text ends at NUL, as gettext's C strings do
    };
    for (const auto& c : cases) {
        const PoDocument document = ParsePoDocument(std::string("msgid \"x\"\nmsgstr \"") + c.written + "\"\n", "in.po");
        EXPECT_EQ(Message(document, 0).translations.at(0), c.meant) << c.written;
    }
}

// Each error names the file, the line, and what is wrong.
TEST(PoDocumentRead, SyntaxErrors) {
    const struct {
        std::string text;
        unsigned line;
        const char* words;
    } cases[] = {
        {"msgid \"a\"\nmsgstr \"b\n", 2, "closing quote is missing"},
        {"msgid \"a\"\nmsgstr \"b\\q\"\n", 2, "invalid escape sequence \\q"},
        {"msgid \"a\"\nmsgstr \"\\x\"\n", 2, "\\x without hexadecimal digits"},
        {"msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"\"\n", 3, "msgstr is missing"},
        {"msgid \"a\"\n", 1, "msgid without msgstr"},
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr \"\"\n", 3, "expected msgstr[0]"},
        {"msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[1] \"\"\n", 3, "out of order: expected msgstr[0]"},
        {"msgid \"a\"\nmsgstr[0] \"\"\n", 2, "without msgid_plural"},
        {"msgstr \"b\"\n", 1, "msgstr without a msgid"},
        {"\"b\"\n", 1, "a string without msgctxt, msgid or msgstr"},
        {"msgid \"a\"\nmsgstr \"b\" x\n", 2, "unexpected text after the closing quote"},
        {"msgid \"a\"\nmsgstrr \"b\"\n", 2, "unknown keyword \"msgstrr\""},
        {"msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"a\"\nmsgstr \"c\"\n", 4, "msgid \"a\" is defined a second time"},
        {"msgid \"a\"\n#~ msgstr \"b\"\n", 2, "inconsistent use of '#~'"},
        {"msgid \"a\xff\"\nmsgstr \"\"\n", 1, "invalid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        korvex::exchangetest::ExpectExchangeError([&] { ParsePoDocument(c.text, "bad.po"); }, "bad.po", c.line,
                                                  c.words);
    }
}

// A message of the same msgid in another context or another domain is no
// repeat; an obsolete one is none either.
TEST(PoDocumentRead, RepeatsAreCheckedPerContextAndDomain) {
    const PoDocument document = ParsePoDocument("msgid \"a\"\nmsgstr \"1\"\n\n"
                                                "msgctxt \"c\"\nmsgid \"a\"\nmsgstr \"2\"\n\n"
                                                "#~ msgid \"a\"\n#~ msgstr \"3\"\n\n"
                                                "domain \"d\"\nmsgid \"a\"\nmsgstr \"4\"\n",
                                                "in.po");
    ASSERT_EQ(document.domains.size(), 2u);
    EXPECT_EQ(document.domains[0].messages.size(), 3u);
    EXPECT_EQ(document.domains[1].messages.at(0).translations.at(0), "4");
}

std::string HeaderIn(const std::string& charset) {
    return "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=" + charset + "\\n\"\n\n";
}

// Wine has no code page 54936 (GB18030); Windows has had it since 2000.
bool SystemHasGb18030() {
#ifdef _WIN32
    return IsValidCodePage(54936) != FALSE;
#else
    return true;
#endif
}

// Other charsets are read into UTF-8, a trail byte that is a backslash or
// a character beyond the two-byte range included; the header then says
// UTF-8 and `charset` what the file said.
TEST(PoDocumentRead, CharsetsConvertedToUtf8) {
    const struct {
        const char* charset;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"GBK", "\xD6\xD0\xCE\xC4 \x95\x5C", "中文 昞"},
        {"gb2312", "\xD6\xD0\xCE\xC4", "中文"},
        {"BIG5", "\xA4\xA4\xA4\xE5 \xA5\x5C", "中文 功"},
        {"GB18030", "\xA2\xE3\xA8\xA6 \x94\x39\xFC\x36", "€é \xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        if (std::string(c.charset) == "GB18030" && !SystemHasGb18030()) continue;
        SCOPED_TRACE(c.charset);
        const PoDocument document =
            ParsePoDocument(HeaderIn(c.charset) + "# " + c.bytes + "\nmsgid \"a\"\nmsgstr \"" + c.bytes + "\"\n", "in.po");
        EXPECT_EQ(document.charset, c.charset);
        EXPECT_EQ(document.HeaderField("Content-Type"), "text/plain; charset=UTF-8");
        EXPECT_EQ(Message(document, 1).translations.at(0), c.utf8);
        EXPECT_EQ(Message(document, 1).translatorComments.at(0), c.utf8);
        EXPECT_EQ(Message(document, 1).line, 5u);
    }
}

TEST(PoDocumentRead, CharsetErrors) {
    // 0xFF is no GBK byte; a Big5 lead byte cut by the line's end.
    korvex::exchangetest::ExpectExchangeError(
        [] { ParsePoDocument(HeaderIn("GBK") + "msgid \"a\"\nmsgstr \"\xD6\xD0\xFF\"\n", "bad.po"); }, "bad.po", 5,
        "not GBK");
    korvex::exchangetest::ExpectExchangeError(
        [] { ParsePoDocument(HeaderIn("BIG5") + "msgid \"a\"\n\nmsgstr \"\xA4\"\n", "bad.po"); }, "bad.po", 6,
        "not BIG5");
    korvex::exchangetest::ExpectExchangeError(
        [] { ParsePoDocument(HeaderIn("NO-SUCH-CHARSET") + "msgid \"a\"\nmsgstr \"\"\n", "bad.po"); }, "bad.po", 0,
        "unknown charset \"NO-SUCH-CHARSET\"");
}

// The layout gettext writes, on pieces of our own; the corpus test below
// holds the rest to msgcat itself.
TEST(PoDocumentWrite, Layout) {
    const struct {
        std::string in;
        unsigned width;
        std::string out;
    } cases[] = {
        // Flags in gettext's order, those it does not know kept after them.
        {"#, no-wrap, c-format, fuzzy, mine, python-format\nmsgid \"a\"\nmsgstr \"\"\n", 79,
         "#, fuzzy, c-format, python-format, no-wrap, mine\nmsgid \"a\"\nmsgstr \"\"\n"},
        // Comments lose and regain their one blank; references are refilled.
        {"#comment\n#.x\n#: a.c:1\n#: b.c:2\nmsgid \"a\"\nmsgstr \"\"\n", 79,
         "# comment\n#. x\n#: a.c:1 b.c:2\nmsgid \"a\"\nmsgstr \"\"\n"},
        // A newline inside a text starts the lines; one at its end does not.
        {"msgid \"a\\nb\\n\"\nmsgstr \"c\\n\"\n", 0, "msgid \"\"\n\"a\\n\"\n\"b\\n\"\nmsgstr \"c\\n\"\n"},
        // Obsolete messages go last, their comments unmarked.
        {"#~ msgid \"old\"\n#~ msgstr \"x\"\n\n# c\nmsgid \"new\"\nmsgstr \"y\"\n", 79,
         "# c\nmsgid \"new\"\nmsgstr \"y\"\n\n#~ msgid \"old\"\n#~ msgstr \"x\"\n"},
        // Folding at blanks, after the prefix of an obsolete message too.
        {"#~ msgid \"aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd\"\n#~ msgstr \"\"\n", 30,
         "#~ msgid \"\"\n#~ \"aaaaaaaaaa bbbbbbbbbb \"\n#~ \"cccccccccc dddddddddd\"\n#~ msgstr \"\"\n"},
        // Chinese folds between characters, two columns each, never before
        // a full-width comma: lines of 20 columns at most, quotes included.
        {"msgid \"a\"\nmsgstr \"一二三四五六七八九十，一二三四五\"\n", 20,
         "msgid \"a\"\nmsgstr \"\"\n\"一二三四五六七八九\"\n\"十，一二三四五\"\n"},
        // The no-wrap flag and width 0 keep long lines whole.
        {"#, no-wrap\nmsgid \"aaaaaaaaaa bbbbbbbbbb cccccccccc\"\nmsgstr \"\"\n", 20,
         "#, no-wrap\nmsgid \"aaaaaaaaaa bbbbbbbbbb cccccccccc\"\nmsgstr \"\"\n"},
        // Escapes as gettext writes them; other controls as they are.
        {"msgid \"\\a\\b\\f\\v\\r\\t\\\\\\\"\\001\"\nmsgstr \"\"\n", 79,
         "msgid \"\\a\\b\\f\\v\\r\\t\\\\\\\"\x01\"\nmsgstr \"\"\n"},
        // Never inside a C format directive: "%.*s" stays whole.
        {"#, c-format\nmsgid \"aaaaaaaaaaaaaaaaaa %.*s\"\nmsgstr \"\"\n", 24,
         "#, c-format\nmsgid \"\"\n\"aaaaaaaaaaaaaaaaaa \"\n\"%.*s\"\nmsgstr \"\"\n"},
        {"msgid \"aaaaaaaaaaaaaaaaaa %.*s\"\nmsgstr \"\"\n", 24,
         "msgid \"\"\n\"aaaaaaaaaaaaaaaaaa %.\"\n\"*s\"\nmsgstr \"\"\n"},
        // Domains, each with a line and a blank line after.
        {"msgid \"a\"\nmsgstr \"\"\ndomain \"d\"\nmsgid \"b\"\nmsgstr \"\"\n", 79,
         "msgid \"a\"\nmsgstr \"\"\n\ndomain \"d\"\n\nmsgid \"b\"\nmsgstr \"\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rewrite(c.in, c.width), c.out) << c.in;
    }
}

#ifndef _WIN32
// What a shell command writes on standard output, and its exit status.
std::string RunShell(const std::string& command, int& status) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return {};
    }
    std::string output;
    char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) output.append(chunk, got);
    status = ::pclose(pipe);
    return output;
}

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

// gettext's source, as scripts/install-packages.sh unpacks it.
const std::filesystem::path kGettext = "/usr/src/korvex/gettext";

// The PO and POT inputs of gettext's own tests: their files, and the ones
// each test script writes with `cat <<EOF > NAME.po`.
std::vector<std::filesystem::path> GettextTestInputs(const std::filesystem::path& into) {
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path tests = kGettext / "gettext-tools" / "tests";
    if (!std::filesystem::is_directory(tests)) return inputs;
    const std::regex start(R"(^cat <<\\?EOF > ([A-Za-z0-9_.-]+\.pot?)\s*$)");
    for (const auto& entry : std::filesystem::directory_iterator(tests)) {
        const std::string name = entry.path().filename().string();
        const std::string ext = entry.path().extension().string();
        if (ext == ".po" || ext == ".pot") {
            inputs.push_back(entry.path());
            continue;
        }
        if (name.rfind("msg", 0) != 0 && name.rfind("xgettext", 0) != 0) continue;
        std::ifstream script(entry.path());
        std::string line;
        std::smatch match;
        int count = 0;
        while (std::getline(script, line)) {
            if (!std::regex_match(line, match, start)) continue;
            const std::string written = match[1].str();
            std::string body;
            while (std::getline(script, line) && line != "EOF") body += line + "\n";
            const std::filesystem::path file = into / (name + "-" + std::to_string(++count) + "-" + written);
            korvex::testsupport::WriteBytes(file.string(), body);
            inputs.push_back(file);
        }
    }
    return inputs;
}

// Real catalogues: gettext's own translations and those of its examples.
std::vector<std::filesystem::path> RealCatalogues() {
    std::vector<std::filesystem::path> inputs;
    for (const char* folder : {"gettext-tools/po", "gettext-runtime/po"}) {
        const std::filesystem::path po = kGettext / folder;
        if (!std::filesystem::is_directory(po)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(po))
            if (entry.path().extension() == ".po") inputs.push_back(entry.path());
    }
    const std::filesystem::path examples = kGettext / "gettext-tools" / "examples";
    if (std::filesystem::is_directory(examples)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(examples))
            if (entry.path().filename() == "zh_CN.po") inputs.push_back(entry.path());
    }
    return inputs;
}

// Where msgcat does more than rewrite one catalogue: it writes nothing of a
// lone header, and drops an obsolete message that is untranslated or whose
// key a live one has.
bool MsgcatMergesIt(const PoDocument& document) {
    std::size_t messages = 0;
    for (const auto& domain : document.domains) {
        std::set<std::pair<std::optional<std::string>, std::string>> live;
        for (const PoMessage& m : domain.messages) {
            if (!m.IsHeader()) ++messages;
            if (!m.obsolete) live.emplace(m.context, m.id);
        }
        for (const PoMessage& m : domain.messages) {
            if (!m.obsolete) continue;
            if (live.count({m.context, m.id}) != 0) return true;
            bool translated = false;
            for (const std::string& t : m.translations) translated = translated || !t.empty();
            if (!translated) return true;
        }
    }
    return messages == 0;
}

// Each input that msgcat reads, read and written again, equals what msgcat
// writes of it, at the default width and unfolded.
void ExpectAsMsgcatWrites(const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& work) {
    int compared = 0;
    for (const std::filesystem::path& input : inputs) {
        const std::string bytes = korvex::testsupport::ReadBytes(input.string());
        PoDocument document;
        bool parsed = true;
        try {
            document = ParsePoDocument(bytes, input.string());
        } catch (const korvex::tvhdict::ExchangeError& e) {
            // Then msgcat must refuse it too.
            int status = 0;
            RunShell("msgcat " + Quote(input.string()) + " >/dev/null 2>&1", status);
            EXPECT_NE(status, 0) << input << ": msgcat reads it, we said: " << e.what();
            parsed = false;
        }
        std::string charset = document.charset;
        for (char& c : charset) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool converted = !charset.empty() && charset != "UTF-8" && charset != "ASCII" && charset != "US-ASCII" &&
                               charset != "CHARSET";
        if (!parsed || MsgcatMergesIt(document)) continue;
        for (const unsigned width : {79u, 0u}) {
            int status = 0;
            const std::string options = std::string(width == 0 ? "--no-wrap " : "") + (converted ? "--to-code=UTF-8 " : "");
            const std::string expected =
                RunShell("msgcat " + options + Quote(input.string()) + " 2>/dev/null", status);
            if (status != 0) break;  // not a catalogue gettext reads
            PoWriteOptions write;
            write.width = width;
            const std::string ours = FormatPoDocument(document, write);
            if (ours != expected) {
                const std::filesystem::path mine = work / "ours.po";
                const std::filesystem::path theirs = work / "msgcat.po";
                korvex::testsupport::WriteBytes(mine.string(), ours);
                korvex::testsupport::WriteBytes(theirs.string(), expected);
                int diffStatus = 0;
                ADD_FAILURE() << input << " at width " << width << " differs from msgcat " << options << ":\n"
                              << RunShell("diff " + Quote(theirs.string()) + " " + Quote(mine.string()) + " | head -20",
                                          diffStatus);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

TEST(PoDocumentMsgcat, GettextTestInputs) {
    korvex::testsupport::TempDir dir;
    const std::vector<std::filesystem::path> inputs = GettextTestInputs(dir.path());
    if (inputs.empty()) GTEST_SKIP() << "gettext's source is not unpacked under " << kGettext;
    ExpectAsMsgcatWrites(inputs, dir.path());
}

TEST(PoDocumentMsgcat, RealCatalogues) {
    korvex::testsupport::TempDir dir;
    const std::vector<std::filesystem::path> inputs = RealCatalogues();
    if (inputs.empty()) GTEST_SKIP() << "gettext's source is not unpacked under " << kGettext;
    ExpectAsMsgcatWrites(inputs, dir.path());
}
#endif

}  // namespace
