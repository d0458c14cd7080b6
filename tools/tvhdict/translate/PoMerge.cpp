/*
 * Merges an old catalogue into a new template: translations whose key remains are kept, near ones
 * are proposed as fuzzy, and the rest of OLD turns obsolete. MergePo pairs domains by name and
 * gives each its own DomainMerger, which lists OLD's messages and then the compendia's in one
 * array; the exact hash chains and the fuzzy index both refer to that array by position. The
 * template's messages must all be merged before AppendObsolete writes what none of them used. The
 * mergers point into the input documents, which must stay alive and unchanged, and add their
 * counts and notes to one shared result.
 */
#include "PoMerge.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "CFormat.h"
#include "FuzzyMatch.h"

namespace korvex::tvhdict {

namespace {

constexpr std::string_view kDefaultDomain = "messages";

bool Has(const std::vector<std::string>& flags, std::string_view flag) {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

// A message with an empty msgid but a msgctxt is an ordinary message, and so is an obsolete one
// with an empty msgid.
bool IsHeaderMessage(const PoMessage& message) { return message.id.empty() && !message.context && !message.obsolete; }

// What msgmerge takes for a translation: a first form that is not empty.
bool HasTranslation(const PoMessage& message) {
    return !message.translations.empty() && !message.translations.front().empty();
}

// ---- the header ----

struct HeaderLine {
    std::string name;  // before the colon; "" for a line without one
    std::string line;  // whole, without its "\n"
};

std::vector<HeaderLine> HeaderLines(const std::string& text) {
    std::vector<HeaderLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        // Braced initialisers are evaluated left to right, so the name is copied out of `line`
        // before `line` is moved away.
        lines.push_back(HeaderLine{colon == std::string::npos ? std::string() : line.substr(0, colon), std::move(line)});
        // A final newline adds no empty line: "A: 1\nB: 2\n" gives two entries. An empty line in
        // the middle gives an entry with both strings empty.
        at = end + 1;
    }
    return lines;
}

const HeaderLine* FindField(const std::vector<HeaderLine>& lines, std::string_view name) {
    for (const HeaderLine& line : lines) {
        if (line.name == name) return &line;
    }
    return nullptr;
}

std::string FieldValue(const HeaderLine& line) {
    // Skips the name and its colon, so the line must have a colon. Lines that FindField returns
    // for a non-empty name do.
    size_t at = line.name.size() + 1;
    while (at < line.line.size() && line.line[at] == ' ') ++at;
    return line.line.substr(at);
}

// The Language-Team's language, by its English name, as msgmerge fills in
// a missing Language field. Only the languages that commonly have a team.
std::optional<std::string> LanguageOfTeam(const std::string& team) {
    static const std::pair<std::string_view, std::string_view> kNames[] = {
        {"Afrikaans", "af"},   {"Albanian", "sq"},     {"Arabic", "ar"},        {"Armenian", "hy"},
        {"Basque", "eu"},      {"Belarusian", "be"},   {"Bengali", "bn"},       {"Bulgarian", "bg"},
        {"Catalan", "ca"},     {"Chinese (simplified)", "zh_CN"},               {"Chinese (traditional)", "zh_TW"},
        {"Croatian", "hr"},    {"Czech", "cs"},        {"Danish", "da"},        {"Dutch", "nl"},
        {"English", "en"},     {"Esperanto", "eo"},    {"Estonian", "et"},      {"Finnish", "fi"},
        {"French", "fr"},      {"Galician", "gl"},     {"German", "de"},        {"Greek", "el"},
        {"Hebrew", "he"},      {"Hindi", "hi"},        {"Hungarian", "hu"},     {"Icelandic", "is"},
        {"Indonesian", "id"},  {"Irish", "ga"},        {"Italian", "it"},       {"Japanese", "ja"},
        {"Korean", "ko"},      {"Latvian", "lv"},      {"Lithuanian", "lt"},    {"Malay", "ms"},
        {"Norwegian Bokmaal", "nb"},                   {"Norwegian Nynorsk", "nn"},
        {"Persian", "fa"},     {"Polish", "pl"},       {"Portuguese", "pt"},    {"Romanian", "ro"},
        {"Russian", "ru"},     {"Serbian", "sr"},      {"Slovak", "sk"},        {"Slovenian", "sl"},
        {"Spanish", "es"},     {"Swedish", "sv"},      {"Thai", "th"},          {"Turkish", "tr"},
        {"Ukrainian", "uk"},   {"Vietnamese", "vi"},   {"Welsh", "cy"},
    };
    // The name runs up to the address or the list's URL.
    std::string name = team.substr(0, team.find_first_of("<("));
    if (team.compare(name.size(), std::string::npos, "(simplified)", 0, 12) == 0 ||
        team.compare(name.size(), std::string::npos, "(traditional)", 0, 13) == 0) {
        name = team.substr(0, team.find(')') + 1);
    }
    while (!name.empty() && name.back() == ' ') name.pop_back();
    // The whole name must match, case included: "French <list>" is cut to "French " and trimmed to
    // "French", which gives "fr", while "french" gives nothing.
    for (const auto& [english, code] : kNames) {
        if (name == english) return std::string(code);
    }
    return std::nullopt;
}

// ---- messages ----

// Where a definition is: OLD's domain or a compendium.
struct Definition {
    // Points into OLD or a compendium; the merger owns no message of its own.
    const PoMessage* message;
    bool fromCompendium;
};

// Merges one domain. An index below oldCount_ is a definition of OLD, a higher one comes from a
// compendium; definitions_ does not change after the constructor, so indices and references into
// it hold.
class DomainMerger {
public:
    DomainMerger(const PoDomain* old, const std::vector<const PoDocument*>& compendia, const PoMergeOptions& options,
                 PoMergeResult& result)
        : old_(old), options_(options), result_(result) {
        if (old_ != nullptr) {
            for (const PoMessage& message : old_->messages) {
                if (!IsHeaderMessage(message)) definitions_.push_back(Definition{&message, false});
            }
        }
        oldCount_ = definitions_.size();
        for (const PoDocument* compendium : compendia) {
            // Every domain of a compendium serves whichever domain is being merged; the domain
            // names are not compared.
            for (const PoDomain& domain : compendium->domains) {
                for (const PoMessage& message : domain.messages) {
                    // Leaves out a compendium's header, even an obsolete one, since its text
                    // translates nothing.
                    if (!message.id.empty() || message.context) definitions_.push_back(Definition{&message, true});
                }
            }
        }
        used_.assign(oldCount_, false);
        // Needs definitions_ complete, because the chain links are sized and numbered by it.
        TableDefinitions();
        const PoMessage* header = OldHeader();
        plurals_ = header != nullptr && !header->translations.empty() ? PluralCount(header->translations.front()) : 0;
    }

    // The template's domain merged, into `out`, counting what was done.
    void Merge(const PoDomain& pot, PoDomain& out, size_t& done, size_t total) {
        // The template's header is sought ahead of the loop because the output's header comes
        // first, wherever the template has its own.
        const PoMessage* potHeader = nullptr;
        for (const PoMessage& message : pot.messages) {
            if (IsHeaderMessage(message)) {
                potHeader = &message;
                break;
            }
        }
        // Without a header in OLD none is written, and the template's is not used in its place.
        if (const PoMessage* header = OldHeader()) out.messages.push_back(HeaderOf(*header, potHeader));
        for (const PoMessage& message : pot.messages) {
            // Reports at each 1024th message. `done` belongs to the caller and runs on over the
            // domains; it advances only when there is a progress callback.
            if (options_.progress && (++done & 0x3FF) == 0) options_.progress(done, total);
            if (IsHeaderMessage(message)) continue;
            if (message.obsolete) {
                MergeObsolete(message, out);
                continue;
            }
            MergeMessage(message, out);
        }
        // used_ is complete only now; any earlier, entries that later messages take would also be
        // listed as obsolete.
        AppendObsolete(out);
    }

    // OLD's domain with no template domain: every translation obsolete.
    void AppendObsolete(PoDomain& out) {
        if (old_ == nullptr) return;
        for (size_t i = 0; i < oldCount_; ++i) {
            const PoMessage& message = *definitions_[i].message;
            // An unused entry without a translation is dropped, as there is nothing in it to keep
            // for later.
            if (used_[i] || !HasTranslation(message)) continue;
            PoMessage obsolete = message;
            obsolete.obsolete = true;
            // Extracted comments and references describe a place in the program's source, which an
            // obsolete entry no longer has.
            obsolete.extractedComments.clear();
            obsolete.references.clear();
            obsolete.line = 0;
            out.messages.push_back(std::move(obsolete));
            ++result_.counts.obsolete;
        }
    }

    const PoMessage* OldHeader() const {
        if (old_ == nullptr) return nullptr;
        for (const PoMessage& message : old_->messages) {
            if (IsHeaderMessage(message)) return &message;
        }
        return nullptr;
    }

private:
    static uint64_t Hash(std::string_view text) { return std::hash<std::string_view>()(text); }

    // msgctxt and msgid hashed together; the chains are checked for both.
    static uint64_t KeyHash(const PoMessage& message) {
        const uint64_t id = Hash(message.id);
        if (!message.context) return id;
        return id ^ (Hash(*message.context) * 0x9E3779B97F4A7C15u + 1);
    }

    // The contexts are compared as optionals, so a message without msgctxt differs from one whose
    // msgctxt is empty.
    static bool SameKey(const PoMessage& a, const PoMessage& b) { return a.context == b.context && a.id == b.id; }

    void TableDefinitions() {
        next_.assign(definitions_.size(), kNone);
        heads_.reserve(definitions_.size());
        // Backwards, so that each chain lists definitions in file order.
        for (size_t i = definitions_.size(); i-- > 0;) {
            const auto [at, added] = heads_.emplace(KeyHash(*definitions_[i].message), static_cast<uint32_t>(i));
            if (!added) {
                // The newcomer goes in front of the chain. With definitions 0, 3 and 7 of one
                // hash, 7 becomes head first, then 3 links to 7 and 0 to 3, so a walk sees 0, 3, 7
                // and then kNone.
                next_[i] = at->second;
                at->second = static_cast<uint32_t>(i);
            }
        }
    }

    // As msgmerge searches its definitions: a translated one before an
    // untranslated one, OLD before the compendia, a live entry of OLD
    // before an obsolete one, else the first.
    std::optional<size_t> Exact(const PoMessage& pot) const {
        const auto head = heads_.find(KeyHash(pot));
        if (head == heads_.end()) return std::nullopt;
        std::optional<size_t> best;
        int bestRank = -1;
        for (uint32_t i = head->second; i != kNone; i = next_[i]) {
            const PoMessage& message = *definitions_[i].message;
            // Different keys may share a hash and thus a chain, so the key itself is compared
            // here.
            if (!SameKey(message, pot)) continue;
            // Ranks are 3 for translated and live, 2 for translated but obsolete, 1 for live but
            // untranslated, 0 for neither. An obsolete translation therefore beats a live entry
            // without one.
            const int rank = (HasTranslation(message) ? 2 : 0) + (message.obsolete ? 0 : 1);
            // The strict comparison leaves a tie with the earlier definition, which puts OLD ahead
            // of a compendium of equal rank.
            if (rank > bestRank) {
                best = i;
                bestRank = rank;
            }
        }
        return best;
    }

    // Finds the nearest translated definition. The index is built on the first call and reused, so
    // a merge in which each message has an exact match does not pay for it.
    std::optional<FuzzyIndex::Match> Closest(const PoMessage& pot) {
        if (!index_) {
            std::vector<std::string_view> ids;
            std::vector<bool> proposable;
            std::vector<uint32_t> groups;
            std::unordered_map<std::string_view, uint32_t> contexts;
            ids.reserve(definitions_.size());
            proposable.reserve(definitions_.size());
            groups.reserve(definitions_.size());
            for (const Definition& definition : definitions_) {
                const PoMessage& message = *definition.message;
                ids.emplace_back(message.id);
                // Untranslated definitions are entered too, only marked as not proposable. Leaving
                // them out would shift the positions, and a match's key is used directly as an
                // index into definitions_.
                proposable.push_back(HasTranslation(message));
                // Numbers contexts from 1 in order of first appearance; a repeated context gets
                // its earlier number back, because emplace does not replace an entry. For contexts
                // "menu", none, "tool", "menu" the groups are 1, 0, 2, 1.
                groups.push_back(message.context ? contexts.emplace(*message.context, contexts.size() + 1).first->second
                                                 : 0);
            }
            index_ = std::make_unique<FuzzyIndex>(std::move(ids), proposable);
            index_->SetGroups(std::move(groups));
            // The map's keys are views into the definitions' own strings, so moving the map leaves
            // them valid.
            contexts_ = std::move(contexts);
        }
        // A context OLD lacks is a group of its own, of none of OLD's keys.
        uint32_t group = 0;
        if (pot.context) {
            const auto found = contexts_.find(*pot.context);
            group = found == contexts_.end() ? UINT32_MAX : found->second;
        }
        return index_->Closest(pot.id, group);
    }

    void MergeMessage(const PoMessage& pot, PoDomain& out) {
        std::optional<size_t> found = Exact(pot);
        bool proposal = false;
        // The similarity search runs only when no definition has the key. An exact but
        // untranslated entry stays untranslated and is not given a near text. An empty msgid (one
        // with a msgctxt) is not searched for either.
        if (!found && options_.propose && !pot.id.empty()) {
            if (const std::optional<FuzzyIndex::Match> match = Closest(pot)) {
                found = match->key;
                proposal = true;
            }
        }
        // A proposal needs no check for a translation here, since the index returns only
        // definitions that have one.
        if (!found || (!proposal && !HasTranslation(*definitions_[*found].message))) {
            if (found) {
                // OLD's untranslated entry: its translator comments stay.
                Use(*found);
                out.messages.push_back(Merged(pot, *definitions_[*found].message, false, nullptr));
            } else {
                out.messages.push_back(Untranslated(pot));
            }
            ++result_.counts.untranslated;
            return;
        }
        const Definition& definition = definitions_[*found];
        // A proposal uses up its source as well: when "Open file" became "Open files", the old
        // entry is not repeated among the obsolete ones. The mark does not reserve it, and several
        // messages may draw on the same definition.
        Use(*found);
        std::string reason;
        out.messages.push_back(Merged(pot, *definition.message, proposal, &reason));
        // Counted on top of `proposed` or `kept`, so these counts overlap and do not add up to the
        // number of messages.
        if (definition.fromCompendium) ++result_.counts.compendium;
        if (proposal) {
            ++result_.counts.proposed;
            // A proposal is fuzzy by nature, so its reason is not noted and it does not count as
            // kept.
            return;
        }
        ++result_.counts.kept;
        if (definition.message->obsolete) ++result_.counts.revived;
        if (!reason.empty()) {
            ++result_.counts.madeFuzzy;
            // The position is that of the message just appended, so the note must follow the
            // push_back. It names the domain instead of numbering it, which holds even when
            // MergePo later erases other domains.
            result_.notes.push_back(PoMergeNote{out.name, out.messages.size() - 1, std::move(reason)});
        }
    }

    // The template's own obsolete entry (a PO given as template) stays
    // obsolete, with OLD's translation of the same msgid if OLD has one.
    void MergeObsolete(const PoMessage& pot, PoDomain& out) {
        // Only the exact key is looked up; no similar text is proposed for an obsolete entry.
        const std::optional<size_t> found = Exact(pot);
        PoMessage message = pot;
        if (found && HasTranslation(*definitions_[*found].message)) {
            // Keeps AppendObsolete from writing the same entry a second time.
            Use(*found);
            message = Merged(pot, *definitions_[*found].message, false, nullptr);
        }
        // Set after the merge, because Merged builds a new message that does not take over the
        // obsolete state.
        message.obsolete = true;
        message.extractedComments.clear();
        message.references.clear();
        message.line = 0;
        out.messages.push_back(std::move(message));
        ++result_.counts.obsolete;
    }

    void Use(size_t definition) {
        // Compendium entries are not tracked: those left unused are simply not written.
        if (definition < oldCount_) used_[definition] = true;
    }

    // The number of msgstr forms to create. With nplurals=3 in OLD's header a plural message gets
    // 3; when the header gives no count it gets as many as the template has, but at least 2.
    size_t FormsFor(const PoMessage& pot) const {
        if (!pot.idPlural) return 1;
        if (plurals_ != 0) return plurals_;
        return std::max<size_t>(pot.translations.size(), 2);
    }

    PoMessage Untranslated(const PoMessage& pot) const {
        PoMessage message = pot;
        message.line = 0;
        // Also true for an empty list, so a message without any form gets its empty ones here. If
        // the template itself carries a text, its forms stay as they are.
        const bool empty = std::all_of(message.translations.begin(), message.translations.end(),
                                       [](const std::string& text) { return text.empty(); });
        if (empty) message.translations.assign(FormsFor(pot), std::string());
        return message;
    }

    // Why a translation that agreed with its msgid before no longer does
    // under a format flag the template adds: "" when it still agrees.
    static std::string FormatChange(const PoMessage& pot, const PoMessage& old,
                                    const std::vector<std::string>& translations) {
        // Only a newly added flag is checked. If OLD's entry was c-format already, the translation
        // is left as it stands.
        if (!Has(pot.flags, "c-format") || Has(old.flags, "c-format")) return std::string();
        // A msgid that is no valid format (coreutils' "%b" lists) gives
        // nothing to check against, as msgmerge finds.
        if (!lint::ParseCFormat(pot.id).valid) return std::string();
        // One form that agrees with neither msgid is enough to give the reason.
        for (size_t form = 0; form < translations.size(); ++form) {
            // A form may follow either msgid, as msgfmt allows of plural forms.
            const bool singular = lint::CheckFlaggedFormat(pot.id, translations[form]).empty();
            const bool plural = pot.idPlural && lint::CheckFlaggedFormat(*pot.idPlural, translations[form]).empty();
            if (!singular && !plural) {
                return "the template makes it a C format, which the translation does not follow";
            }
        }
        return std::string();
    }

    // A plural message's "range: A..B" flag: a translation made for a range
    // may not suit numbers outside it.
    static std::optional<std::pair<long, long>> RangeOf(const PoMessage& message) {
        for (const std::string& flag : message.flags) {
            if (flag.rfind("range:", 0) != 0) continue;
            // For "range: 0..10" this skips the six characters of "range:"; strtol passes over the
            // blank and reads 0, ".." follows, and the second strtol reads 10. A flag that does
            // not parse so is passed over.
            const char* at = flag.c_str() + 6;
            char* end = nullptr;
            const long low = std::strtol(at, &end, 10);
            if (end == at || std::strncmp(end, "..", 2) != 0) continue;
            at = end + 2;
            const long high = std::strtol(at, &end, 10);
            if (end != at) return std::make_pair(low, high);
        }
        return std::nullopt;
    }

    // With an old range of 0..10, a new range of 1..5 lies inside it and gives "", while 0..20 or
    // no range at all gives the reason. An old entry without a range sets no limit to break.
    static std::string RangeChange(const PoMessage& pot, const PoMessage& old) {
        const std::optional<std::pair<long, long>> was = RangeOf(old);
        if (!was) return std::string();
        const std::optional<std::pair<long, long>> now = RangeOf(pot);
        if (now && now->first >= was->first && now->second <= was->second) return std::string();
        return "the template widened or dropped its range of numbers";
    }

    // `old`'s translation on the template's message. `reason` (for a kept
    // translation) gets why it was made fuzzy.
    PoMessage Merged(const PoMessage& pot, const PoMessage& old, bool proposal, std::string* reason) const {
        // Only the translator's comments and the translation come from `old`; key, references and
        // extracted comments are the template's, since they describe the new program.
        PoMessage message;
        message.translatorComments = old.translatorComments;
        message.extractedComments = pot.extractedComments;
        message.references = pot.references;
        message.context = pot.context;
        message.id = pot.id;
        message.idPlural = pot.idPlural;
        std::string why;
        if (pot.idPlural && old.idPlural) {
            // The forms are copied as they are, even if their number differs from nplurals.
            message.translations = old.translations;
            if (*pot.idPlural != *old.idPlural) why = "the template changed its msgid_plural";
        } else if (pot.idPlural) {
            // The one old text fills each form: with nplurals=3 it stands three times, for the
            // translator to adapt.
            message.translations.assign(FormsFor(pot), old.translations.empty() ? std::string() : old.translations[0]);
            why = "the template made it a plural message";
        } else {
            // Of a plural translation only the first form is kept.
            message.translations.assign(1, old.translations.empty() ? std::string() : old.translations[0]);
            if (old.idPlural) why = "the template made it a singular message";
        }
        // The first reason found is the one given, so the format is looked at only if the plural
        // shape is unchanged, and the range only after that. The check takes the forms as they
        // will be written.
        if (why.empty() && HasTranslation(old)) why = FormatChange(pot, old, message.translations);
        if (why.empty() && HasTranslation(old)) why = RangeChange(pot, old);
        // An untranslated message is never fuzzy, nor has a previous msgid.
        const bool translated = HasTranslation(message);
        const bool wasFuzzy = Has(old.flags, "fuzzy") && translated;
        // Three ways lead to fuzzy: OLD had it so, the text is a proposal, or the template changed
        // something that matters.
        const bool fuzzy = translated && (wasFuzzy || proposal || !why.empty());
        if (fuzzy) message.flags.emplace_back("fuzzy");
        // The template's own fuzzy mark says nothing about this translation and is left out. OLD's
        // flags other than fuzzy are not carried over.
        for (const std::string& flag : pot.flags) {
            if (flag != "fuzzy") message.flags.push_back(flag);
        }
        if (wasFuzzy) {
            // An entry already fuzzy keeps the msgid its translation was made for. If "A" became
            // "B" in one merge and "B" becomes "C" in the next, the previous msgid stays "A";
            // taking old.id would name "B", which was not what was translated.
            message.previousContext = old.previousContext;
            message.previousId = old.previousId;
            message.previousIdPlural = old.previousIdPlural;
        } else if (fuzzy) {
            message.previousContext = old.context;
            message.previousId = old.id;
            message.previousIdPlural = old.idPlural;
        }
        // What was fuzzy before is not reported again, so notes tell only of translations this
        // merge made fuzzy.
        if (reason != nullptr && fuzzy && !wasFuzzy) *reason = why;
        return message;
    }

    PoMessage HeaderOf(const PoMessage& old, const PoMessage* pot) const {
        // OLD's header is the base, with its translator comments and flags; from the template come
        // the source-related comments and, through MergedHeader, a few fields.
        PoMessage header = old;
        header.line = 0;
        if (pot == nullptr) return header;
        header.extractedComments = pot->extractedComments;
        header.references = pot->references;
        if (!header.translations.empty() && !pot->translations.empty()) {
            header.translations.front() = MergedHeader(header.translations.front(), pot->translations.front());
        }
        return header;
    }

    // Ends a chain. It cannot be mistaken for a position as long as there are fewer definitions
    // than this value.
    static constexpr uint32_t kNone = UINT32_MAX;

    const PoDomain* old_;
    // The options and the result are held by reference and must outlive the merger.
    const PoMergeOptions& options_;
    PoMergeResult& result_;
    std::vector<Definition> definitions_;  // OLD's, then the compendia's
    size_t oldCount_ = 0;
    std::vector<bool> used_;  // OLD's definitions that a message took
    // The first definition of each hash; next_ leads from it to the others.
    std::unordered_map<uint64_t, uint32_t> heads_;
    std::vector<uint32_t> next_;
    std::unique_ptr<FuzzyIndex> index_;  // built at the first message OLD lacks
    std::unordered_map<std::string_view, uint32_t> contexts_;  // group of each msgctxt
    // From OLD's header; 0 when that gives no usable count, in which case FormsFor falls back on
    // the template.
    size_t plurals_ = 0;
};

// Obsolete messages count too, so a document with nothing else is still written.
bool HasMessages(const PoDomain& domain) {
    return std::any_of(domain.messages.begin(), domain.messages.end(),
                       [](const PoMessage& message) { return !IsHeaderMessage(message); });
}

}  // namespace

size_t PluralCount(const std::string& header) {
    for (const HeaderLine& line : HeaderLines(header)) {
        if (line.name != "Plural-Forms") continue;
        const size_t at = line.line.find("nplurals");
        if (at == std::string::npos) return 0;
        // Steps over the 8 letters of "nplurals" and any blanks and equals signs. In "nplurals=2;
        // plural=(n != 1);" this finds the 2, reading stops at the semicolon, and the result is 2.
        // If nothing follows, npos fails the loop's first test and the count is 0.
        size_t digit = line.line.find_first_not_of(" \t=", at + 8);
        size_t count = 0;
        // The limit on `count` keeps the sum from overflowing on a long row of digits: reading
        // stops once it reaches 1000, so the result is at most 9999.
        while (digit < line.line.size() && line.line[digit] >= '0' && line.line[digit] <= '9' && count < 1000) {
            count = count * 10 + static_cast<size_t>(line.line[digit++] - '0');
        }
        return count;
    }
    return 0;
}

// Builds the header text line by line, each ended by a newline. Fields are matched by exact name,
// and where OLD repeats a known field only its first line is kept.
std::string MergedHeader(const std::string& old, const std::string& pot) {
    // gettext's own fields in its order; the rest follow as OLD has them.
    static const std::string_view kKnown[] = {
        "Project-Id-Version", "Report-Msgid-Bugs-To", "POT-Creation-Date", "PO-Revision-Date",
        "Last-Translator",    "Language-Team",        "Language",          "MIME-Version",
        "Content-Type",       "Content-Transfer-Encoding",
    };
    const std::vector<HeaderLine> oldLines = HeaderLines(old);
    const std::vector<HeaderLine> potLines = HeaderLines(pot);
    std::string text;
    for (std::string_view name : kKnown) {
        // These two fields describe the template, so its values win; OLD's are used if the
        // template lacks them. Other fields of the template are ignored.
        const bool fromPot = name == "Report-Msgid-Bugs-To" || name == "POT-Creation-Date";
        const HeaderLine* line = fromPot ? FindField(potLines, name) : nullptr;
        if (line == nullptr) line = FindField(oldLines, name);
        if (line != nullptr) {
            text += line->line + "\n";
        } else if (name == "Language") {
            const HeaderLine* team = FindField(oldLines, "Language-Team");
            if (const std::optional<std::string> language = team ? LanguageOfTeam(FieldValue(*team)) : std::nullopt) {
                text += "Language: " + *language + "\n";
            }
        }
    }
    for (const HeaderLine& line : oldLines) {
        // Carries over fields such as Plural-Forms, and lines without a colon too, since their
        // empty name is not among the known ones.
        if (std::find(std::begin(kKnown), std::end(kKnown), line.name) == std::end(kKnown)) text += line.line + "\n";
    }
    return text;
}

PoMergeResult MergePo(const PoDocument& old, const PoDocument& pot, const std::vector<const PoDocument*>& compendia,
                      const PoMergeOptions& options) {
    PoMergeResult result;
    const auto oldDomain = [&](std::string_view name) -> const PoDomain* {
        for (const PoDomain& domain : old.domains) {
            if (domain.name == name) return &domain;
        }
        return nullptr;
    };
    // The template's domains in its order, the default one first even when
    // the template has no message outside a `domain` line.
    std::vector<const PoDomain*> potDomains;
    // Stands in for a default domain the template lacks, so that OLD's messages there still go
    // through the merge and become obsolete. potDomains may point to it, so it must live as long
    // as that list.
    const PoDomain defaultDomain;
    const auto potDefault = std::find_if(pot.domains.begin(), pot.domains.end(),
                                         [](const PoDomain& domain) { return domain.name == kDefaultDomain; });
    potDomains.push_back(potDefault != pot.domains.end() ? &*potDefault : &defaultDomain);
    for (const PoDomain& domain : pot.domains) {
        if (domain.name != kDefaultDomain) potDomains.push_back(&domain);
    }
    size_t total = 0;
    // Headers and obsolete messages are included, as Merge counts them in `done` as well.
    for (const PoDomain* domain : potDomains) total += domain->messages.size();
    size_t done = 0;
    for (const PoDomain* domain : potDomains) {
        PoDomain out;
        // The name must be set before merging, because Merge copies it into its notes.
        out.name = domain->name;
        out.named = domain->named;
        DomainMerger merger(oldDomain(domain->name), compendia, options, result);
        merger.Merge(*domain, out, done, total);
        result.document.domains.push_back(std::move(out));
    }
    // Domains the template does not have: the header stays unchanged and each translated message
    // turns obsolete.
    for (const PoDomain& domain : old.domains) {
        const bool inPot = std::any_of(potDomains.begin(), potDomains.end(),
                                       [&](const PoDomain* potDomain) { return potDomain->name == domain.name; });
        if (inPot) continue;
        PoDomain out;
        out.name = domain.name;
        out.named = domain.named;
        // The empty list of compendia is a temporary; the constructor reads it but keeps no
        // reference to it.
        DomainMerger merger(&domain, {}, options, result);
        if (const PoMessage* header = merger.OldHeader()) out.messages.push_back(*header);
        merger.AppendObsolete(out);
        result.document.domains.push_back(std::move(out));
    }
    // A domain with nothing but a header is not written; nor is a document
    // with no message at all, as msgmerge writes nothing then.
    auto& domains = result.document.domains;
    if (std::none_of(domains.begin(), domains.end(), HasMessages)) {
        domains.clear();
    } else {
        domains.erase(std::remove_if(domains.begin(), domains.end(),
                                     [](const PoDomain& domain) { return domain.messages.empty(); }),
                      domains.end());
    }
    result.document.charset = "UTF-8";
    result.document.byteOrderMark = false;
    // Merge reports only at multiples of 1024, so this last call is what brings the progress to
    // its end.
    if (options.progress) options.progress(total, total);
    return result;
}

}  // namespace korvex::tvhdict
