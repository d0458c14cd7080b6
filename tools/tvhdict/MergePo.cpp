// `merge` with a PO file as OLD: the translator's catalogue merged whole
// with the template (PoMerge.h), never through a dictionary.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <korvex/platform/FileSystem.h>
#include <korvex/text/Output.h>

#include "DictEntries.h"
#include "Display.h"
#include "Encoding.h"
#include "ExchangeFiles.h"
#include "KeyList.h"
#include "Merge.h"
#include "PoDocument.h"
#include "PoMerge.h"
#include "ReplaceFile.h"
#include "ToolError.h"

namespace korvex::tvhdict {

namespace {

// The parser reports a malformed file as an ExchangeError; callers here let only the tool's
// InputError through, so the two are joined in this one place for OLD, KEYS and compendia alike.
PoDocument ParsedOrFail(std::string_view bytes, const std::string& path) {
    try {
        return ParsePoDocument(bytes, path);
    } catch (const ExchangeError& error) {
        throw AsInputError(error);
    }
}

// For sources that know no domains: all messages go into one whose other fields keep their
// defaults. No header is added, so DeclareUtf8 may later have to supply one.
PoDocument OneDomain(std::vector<PoMessage> messages) {
    PoDocument document;
    document.domains.emplace_back().messages = std::move(messages);
    return document;
}

// A dictionary as a catalogue: its keys as they are stored, blanks and all.
PoDocument DictionaryAsPo(const std::string& path) {
    const LoadedDict dict = LoadDict(path);
    std::vector<PoMessage> messages;
    for (ExchangeEntry& entry : EntriesInUtf8(dict)) {
        PoMessage& message = messages.emplace_back();
        message.id = std::move(entry.english);
        // Pushed even when empty, so that each message has one msgstr; an empty one is how a PO
        // file marks an untranslated message.
        message.translations.push_back(std::move(entry.chinese));
    }
    return OneDomain(std::move(messages));
}

// KEYS as a template: a PO or POT file as it is; a list or a dictionary, a
// message for each key.
PoDocument TemplateOf(const std::string& path) {
    {
        // The block ends this first reading, done only to tell the kind, before KeyList is built
        // from the same path.
        const InputText text(path);
        if (KeyListKindOf(text.bytes()) == KeyListKind::Po) return ParsedOrFail(text.bytes(), path);
    }
    const KeyList keys(path);
    std::vector<PoMessage> messages;
    for (const ExchangeEntry& key : keys.keys()) {
        // In a PO file the empty msgid is the header's, so an empty key would turn into a false
        // header.
        if (key.english.empty()) continue;
        PoMessage& message = messages.emplace_back();
        message.id = key.english;
        // A template's message carries one empty msgstr, since the keys bring no translation with
        // them.
        message.translations.emplace_back();
        if (!key.remark.empty()) message.extractedComments.push_back(key.remark);
    }
    return OneDomain(std::move(messages));
}

// Unlike KEYS, a compendium must bring translations, so a plain list of keys is refused here
// rather than taken as a catalogue with nothing in it. The kind is declared outside the block
// because it is still needed after the text is released.
PoDocument CompendiumOf(const std::string& path) {
    KeyListKind kind;
    {
        const InputText text(path);
        kind = KeyListKindOf(text.bytes());
        if (kind == KeyListKind::Po) return ParsedOrFail(text.bytes(), path);
    }
    if (kind == KeyListKind::List) {
        throw InputError(Where(path) + "is neither a PO file nor a dictionary, so it gives no translations");
    }
    return DictionaryAsPo(path);
}

// On a terminal, once the run has taken two seconds, a line that counts the
// messages merged, redrawn in place.
class Progress {
public:
    Progress() : start_(std::chrono::steady_clock::now()), terminal_(korvex::text::IsTerminal(korvex::text::Stream::Err)) {}
    // Ends the redrawn line, also when the merge throws, so that what is printed next starts on a
    // line of its own. Nothing is written if no progress was shown.
    ~Progress() {
        if (shown_) korvex::text::WriteText(korvex::text::Stream::Err, "\n");
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // MergePo calls this through mergeOptions.progress. Output that is not a terminal gets
    // nothing, and a merge finished within two seconds stays silent.
    void operator()(size_t done, size_t total) {
        if (!terminal_) return;
        // The clock is asked only until the first line is shown; from then on each call redraws.
        if (!shown_ && std::chrono::steady_clock::now() - start_ < std::chrono::seconds(2)) return;
        shown_ = true;
        // Rounded down by the integer division: 150 of 400 gives 37. A total of zero counts as
        // finished, which also avoids dividing by it.
        const unsigned percent = total == 0 ? 100u : static_cast<unsigned>(done * 100 / total);
        korvex::text::WriteText(korvex::text::Stream::Err, "\rtvhdict merge: " + std::to_string(done) + " of " +
                                                               std::to_string(total) + " messages (" +
                                                               std::to_string(percent) + "%)");
    }

private:
    std::chrono::steady_clock::time_point start_;
    bool terminal_;
    bool shown_ = false;
};

// Both failures throw, so the callback in RunPoMerge answers true only after the write has been
// reported as good.
void WriteBytes(const std::string& newFile, const std::string& bytes) {
    korvex::Result<std::unique_ptr<korvex::platform::File>> file =
        korvex::platform::Files().Open(newFile, korvex::platform::OpenMode::kReadWrite);
    if (!file) throw FileCallError(newFile, "cannot write", file.failure());
    if (const korvex::Status written = (*file)->WriteAt(0, bytes.data(), bytes.size()); !written) {
        throw FileCallError(newFile, "cannot write", written.failure());
    }
}

// PO texts are UTF-8 here. For GBK output they are converted first; a text GBK cannot hold is
// shown in its UTF-8 bytes rather than left out of the report.
std::string Quote(std::string_view utf8, bool utf8Out) {
    if (utf8Out) return QuotedAsIs(utf8);
    std::optional<std::string> gbk = Utf8ToGbk(utf8);
    return QuotedAsIs(gbk ? *gbk : std::string(utf8));
}

// Written in UTF-8: a catalogue with other than ASCII needs a header to
// say so, which one without a header gets, as msgmerge gives it.
void DeclareUtf8(PoDocument& document) {
    // The header would go into the first domain, so there must be one.
    if (document.domains.empty()) return;
    const auto ascii = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const auto asciiMessage = [&](const PoMessage& message) {
        // An absent plural or context stands as an empty text, which counts as ASCII.
        return ascii(message.id) && ascii(message.idPlural.value_or("")) && ascii(message.context.value_or("")) &&
               std::all_of(message.translations.begin(), message.translations.end(), ascii) &&
               std::all_of(message.translatorComments.begin(), message.translatorComments.end(), ascii);
    };
    // A header is looked for only as a domain's first message, and one in any domain is enough to
    // leave the document as it is.
    const bool hasHeader = std::any_of(document.domains.begin(), document.domains.end(), [](const PoDomain& domain) {
        return !domain.messages.empty() && domain.messages.front().IsHeader();
    });
    const bool allAscii = std::all_of(document.domains.begin(), document.domains.end(), [&](const PoDomain& domain) {
        return std::all_of(domain.messages.begin(), domain.messages.end(), asciiMessage);
    });
    if (!hasHeader && !allAscii) {
        PoMessage header;
        // The message's id stays empty, which is what makes it the header, and it goes in front
        // because a header is looked for there.
        header.translations.emplace_back("Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n");
        document.domains.front().messages.insert(document.domains.front().messages.begin(), std::move(header));
    }
}

// The file's lines less the header's POT-Creation-Date.
std::string WithoutCreationDate(std::string_view bytes) {
    std::string kept;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        // The line keeps its line break; a last line without one runs to the end of the bytes, so
        // the loop still moves on and ends.
        end = end == std::string_view::npos ? bytes.size() : end + 1;
        const std::string_view line = bytes.substr(at, end - at);
        // Looks for the field as a written PO file has it, opening a quoted string at the start of
        // a line. Text that has it further along the line is kept.
        if (line.rfind("\"POT-Creation-Date: ", 0) != 0) kept += line;
        at = end;
    }
    return kept;
}

// Each side loses its own date line, so a file with the field and one without it compare equal if
// the rest agrees.
bool SameButForCreationDate(std::string_view merged, std::string_view old) {
    return WithoutCreationDate(merged) == WithoutCreationDate(old);
}

}  // namespace

// All inputs are read and merged before anything is written, so an unreadable KEYS or compendium
// leaves OLD and OUT as they were. The report comes last, after the file is in place.
int RunPoMerge(const Context& context, const MergeOptions& options, std::string_view oldBytes) {
    // A name with a dictionary's format is refused before any parsing. With --update, out is OLD's
    // own name, so the check falls on that name too.
    if (FormatOfName(options.out)) {
        throw InputError(Where(options.out) +
                         "a PO file as OLD merges to a PO file; build the dictionary from it with import");
    }
    const PoDocument old = ParsedOrFail(oldBytes, options.old);
    const PoDocument pot = TemplateOf(options.keys);
    std::vector<PoDocument> compendia;
    compendia.reserve(options.compendia.size());
    for (const std::string& path : options.compendia) compendia.push_back(CompendiumOf(path));
    // MergePo takes pointers, so these are gathered only once compendia is complete: adding to
    // that vector later could move the documents and leave the pointers dangling.
    std::vector<const PoDocument*> memories;
    memories.reserve(compendia.size());
    for (const PoDocument& compendium : compendia) memories.push_back(&compendium);

    PoMergeResult result;
    {
        // The progress line lives in this block alone, so its closing line break is written before
        // the report.
        Progress progress;
        PoMergeOptions mergeOptions;
        mergeOptions.propose = !options.noFuzzy;
        mergeOptions.progress = [&progress](size_t done, size_t total) { progress(done, total); };
        result = MergePo(old, pot, memories, mergeOptions);
    }
    // Done to the merged document only, before it is formatted and compared. An OLD that lacked a
    // needed header therefore differs from the result and is rewritten.
    DeclareUtf8(result.document);
    const std::string bytes = FormatPoDocument(result.document);
    // Compared as written here, so that OLD's charset or layout alone is
    // no change.
    if (!options.backUp || !SameButForCreationDate(bytes, FormatPoDocument(old))) {
        // The backup comes first and throws when it fails, so OLD is not rewritten unless its
        // former contents were kept. Without --update backUp is empty and OUT is written whatever
        // the comparison would say.
        if (options.backUp) options.backUp();
        WriteReplacing(options.out, [&](const std::string& newFile) {
            WriteBytes(newFile, bytes);
            return true;
        });
    }

    const PoMergeCounts& counts = result.counts;
    // These four counts are shown even when zero; the rarer ones below only when they are not.
    std::string report = ShownName(options.out) + ": " + std::to_string(counts.kept) + " kept, " +
                         std::to_string(counts.proposed) + " proposed, " + std::to_string(counts.untranslated) +
                         " new, " + std::to_string(counts.obsolete) + " obsolete";
    std::string more;
    // Joins the non-zero counts with commas: 2 revived, 0 from compendia and 3 made fuzzy give "
    // (2 revived, 3 made fuzzy)", and three zeros give no parentheses at all.
    const auto add = [&more](size_t count, const char* what) {
        if (count != 0) more += (more.empty() ? "" : ", ") + std::to_string(count) + what;
    };
    add(counts.revived, " revived");
    add(counts.compendium, " from compendia");
    add(counts.madeFuzzy, " made fuzzy");
    report += (more.empty() ? "" : " (" + more + ")") + "\n";
    for (const PoMergeNote& note : result.notes) {
        // A note gives its domain by name, so the domain is looked up again in the merged
        // document; a note whose domain is not found is left out of the report.
        const PoDomain* domain = nullptr;
        for (const PoDomain& candidate : result.document.domains) {
            if (candidate.name == note.domain) domain = &candidate;
        }
        if (domain == nullptr) continue;
        report += ShownName(options.out) + ": " + Quote(domain->messages[note.message].id, context.modes.utf8Out) +
                  ": fuzzy: " + note.reason + "\n";
    }
    Print(report);
    return 0;
}

}  // namespace korvex::tvhdict
