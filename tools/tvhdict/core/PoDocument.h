// A PO or POT file held whole, as the translator wrote it: everything the
// format can carry, so that a catalogue read and written again, or merged
// with a new template, loses nothing. Texts are UTF-8, unescaped; the file's
// own charset is converted on reading (the header's Content-Type then says
// UTF-8, `charset` keeps what it said) and UTF-8 is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::tvhdict {

struct PoMessage {
    // "# " lines, each without the "#" and the one blank after it.
    std::vector<std::string> translatorComments;
    // "#." lines, each without the "#." and the one blank after it.
    std::vector<std::string> extractedComments;
    // "#:" references, one per item ("src/a.c:12"), in file order.
    std::vector<std::string> references;
    // "#," flags in file order ("fuzzy", "c-format", "no-c-format", ...).
    std::vector<std::string> flags;
    // "#|" lines: what a fuzzy translation was made for.
    std::optional<std::string> previousContext;
    std::optional<std::string> previousId;
    std::optional<std::string> previousIdPlural;

    std::optional<std::string> context;   // msgctxt; absent is not the same as ""
    std::string id;                        // msgid
    std::optional<std::string> idPlural;   // msgid_plural
    // msgstr, or msgstr[0], msgstr[1], ... of a plural message.
    std::vector<std::string> translations;

    bool obsolete = false;  // a "#~" entry
    unsigned line = 0;      // of the msgid in the file read; 0 when made here

    bool IsHeader() const { return id.empty() && !context && !obsolete; }
    bool HasFlag(std::string_view flag) const;
    bool IsFuzzy() const { return HasFlag("fuzzy"); }
    // Translated: not fuzzy and every form non-empty.
    bool IsTranslated() const;
};

// Messages are grouped by gettext's `domain "NAME"` lines; a file without
// one has the single domain "messages".
struct PoDomain {
    std::string name = "messages";
    bool named = false;  // written as a `domain` line
    std::vector<PoMessage> messages;  // the header first when there is one
};

struct PoDocument {
    std::vector<PoDomain> domains;
    // The charset the header declared ("UTF-8", "GBK", ...); "" when none.
    std::string charset;
    bool byteOrderMark = false;  // the file began with a UTF-8 byte order mark

    // The header's msgstr of the first domain, "" when it has none.
    const std::string& HeaderText() const;
    // A header field's value ("Plural-Forms"), if present.
    std::optional<std::string> HeaderField(std::string_view name) const;
};

// Reads a PO or POT file's bytes. Throws ExchangeError (Exchange.h) with the
// line for a syntax error, an unknown charset or a text that the declared
// charset cannot decode. `path` is only for messages.
PoDocument ParsePoDocument(std::string_view bytes, const std::string& path);

// A PO file's bytes (without a byte order mark) in UTF-8 when its header
// declares another charset, the header's charset then UTF-8, the lines
// where they were; nothing when they are UTF-8 already. For readers of
// UTF-8 alone. Throws ExchangeError as ParsePoDocument does.
std::optional<std::string> PoTextInUtf8(std::string_view bytes, const std::string& path);

struct PoWriteOptions {
    // Lines folded at this width as gettext folds them; 0 never folds.
    unsigned width = 79;
};

// The document's text, UTF-8, in the layout gettext's tools write.
std::string FormatPoDocument(const PoDocument& document, const PoWriteOptions& options = {});

}  // namespace korvex::tvhdict
