/*
 * Decides whether a newly found item duplicates one already known, merges what a duplicate adds
 * into the stored item, and applies the confidence bar for group chats. A Candidate prepares the
 * new item's side once. match and closestMatch then walk the known list in order, take each known
 * title's prepared form from a SeenTitles memo, and stop at the first comparison that
 * Candidate::against marks matched. A caller can pass one memo to many calls, so each known title
 * is prepared once per run. merge fills only missing fields, and it takes a new title only when
 * richerTitle holds.
 */
#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/title_measure_p.h"

#include "extraction/text/text_terms.h"

#include <QHash>
#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanDedup {

namespace {

// Item type that both sides must have for the same-thread calendar rule to fire.
constexpr auto calendarEvent = "calendar_event";
// How far above the bar an item of a mid-sized group must be, and the share
// of that margin a Work signal still asks for.
constexpr double smallGroupMargin = 0.06;
// Applies to groups of 5 to 8 participants; smallGroupMargin applies to groups of 3 and 4.
constexpr double mediumGroupMargin = 0.14;
// With a Work signal, a group of 6 needs bar + 0.4 × 0.14 = bar + 0.056 instead of bar + 0.14.
constexpr double workMarginShare = 0.4;

// Trimmed and lowercased; none when nothing is left.
std::optional<QString> senderKey(const std::optional<QString> &sender)
{
    // An absent sender has no key, so the same-sender rule can never fire for it.
    if (!sender)
        return std::nullopt;
    // A sender of only blanks ends up empty and gets no key, so two blank senders never count as
    // the same sender.
    QString key = text::lowercased(text::trimmed(*sender));
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

// Absent and empty count alike, so merge treats an empty stored field as missing and never offers
// an empty value.
bool isEmptyText(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

} // namespace

// Backing store of SeenTitles. titles maps each distinct title text to its prepared form, and
// positions caches the last lookup made at each index of the known list.
struct SeenTitles::Memo
{
    // Shared, so a position's entry outlives a rehash of the table.
    QHash<QString, std::shared_ptr<const detail::SeenTitle>> titles;
    // The last lookup at one list position: the title string it was asked with, and the prepared
    // entry found for it.
    struct Slot
    {
        // Held, so its text cannot be freed and another title take its place.
        QString title;
        std::shared_ptr<const detail::SeenTitle> seen;
    };
    // Indexed by list position and grown on demand; a slot that was never asked for has a null
    // seen pointer and never hits.
    std::vector<Slot> positions;
};

SeenTitles::SeenTitles()
    : d(std::make_shared<Memo>())
{
}

// Looks a title up by its text and prepares it on a miss. It stores the normalized form, the
// bareTitle cut, the cut's prepared form and the ordered number tokens, so later calls with equal
// text get the same object.
const detail::SeenTitle &SeenTitles::of(const QString &title)
{
    auto found = d->titles.find(title);
    if (found == d->titles.end()) {
        auto seen = std::make_shared<detail::SeenTitle>();
        seen->prepared = detail::prepareTitle(title);
        seen->bare = bareTitle(title);
        seen->bareIsTitle = seen->bare == title;
        // When bareTitle cut nothing, the prepared form is copied instead of being prepared a
        // second time, and the copy shares the pattern pointer.
        seen->preparedBare = seen->bareIsTitle ? seen->prepared : detail::prepareTitle(seen->bare);
        seen->numbers = detail::orderedWords(numberTokens(title));
        found = d->titles.insert(title, std::move(seen));
    }
    return **found;
}

// A negative position skips the slot cache and goes straight to the lookup by text.
const detail::SeenTitle &SeenTitles::of(qsizetype position, const QString &title)
{
    if (position < 0)
        return of(title);
    const size_t at = size_t(position);
    if (at < d->positions.size()) {
        const Memo::Slot &slot = d->positions[at];
        // A hit needs the same string buffer and length, not just equal text. That avoids hashing
        // the title; an equal text in another buffer misses here but is still found by the lookup
        // by text below.
        if (slot.seen && slot.title.constData() == title.constData() && slot.title.size() == title.size())
            return *slot.seen;
    }
    const detail::SeenTitle &seen = of(title);
    if (at >= d->positions.size())
        d->positions.resize(at + 1);
    // The slot is overwritten with the current title and its shared entry, so a position whose
    // title changed is pointed at the new entry.
    d->positions[at] = Memo::Slot{title, d->titles.value(title)};
    return seen;
}

namespace {

// What one comparison found, before it is written out in full.
struct Verdict
{
    double score = 0;
    // Only reported and used to rank the closest items; no lane looks at it.
    double bareScore = 0;
    // Name of the rule that decided: number-guard, group-similarity, same-sender-nearduplicate,
    // same-thread-calendar or none.
    QString lane;
    bool matched = false;
};

// The new item's side of every comparison, worked out once.
class Candidate
{
public:
    // Prepares the whole candidate side up front: sender key, ordered number tokens, bare title
    // and both prepared forms. Each comparison then prepares nothing more on this side.
    Candidate(const QString &title, const std::optional<QString> &sender, const QString &type,
              const std::optional<QString> &chatGUID)
        : m_title(title)
        , m_sender(sender)
        , m_type(type)
        , m_chatGUID(chatGUID)
        , m_key(senderKey(sender))
        , m_numbers(detail::orderedWords(numberTokens(title)))
        , m_bare(bareTitle(title))
        , m_bareIsTitle(m_bare == title)
        , m_prepared(detail::prepareTitle(title))
        , m_preparedBare(m_bareIsTitle ? m_prepared : detail::prepareTitle(m_bare))
        , m_isEvent(type == QLatin1String(calendarEvent))
    {
    }

    // The first rule that fires: differing numbers never match; similar
    // titles match; a near-duplicate from the same sender (case and outer
    // blanks ignored) matches; two calendar events of the same chat match.
    Verdict against(const SeenItem &item, const detail::SeenTitle &seen) const
    {
        Verdict verdict;
        // Full normalized titles; this score alone drives the similarity lanes below.
        verdict.score = detail::similarity(m_prepared, seen.prepared);
        // Nothing cut on either side: the same two titles, the same score.
        verdict.bareScore = m_bareIsTitle && seen.bareIsTitle
            ? verdict.score
            : detail::similarity(m_preparedBare, seen.preparedBare);
        // The guard fires only when both titles carry numbers and share none. If either side has
        // no numbers, the check falls through to the later rules.
        if (!m_numbers.empty() && !seen.numbers.empty() && !detail::shareAny(m_numbers, seen.numbers)) {
            verdict.lane = u"number-guard"_s;
        } else if (verdict.score >= similarityThreshold) {
            // Any sender passes at similarityThreshold; the next rule needs only
            // nearDuplicateThreshold but requires matching sender keys.
            verdict.lane = u"group-similarity"_s;
        } else if (verdict.score >= nearDuplicateThreshold && m_key && senderKey(item.sender) == m_key) {
            // The number guard above already ruled out differing numbers.
            verdict.lane = u"same-sender-nearduplicate"_s;
        } else if (m_chatGUID && item.chatGUID && *m_chatGUID == *item.chatGUID && m_isEvent
                   && item.type == QLatin1String(calendarEvent)) {
            // Chat ids are compared exactly as stored, with no trimming or case folding, unlike
            // senders.
            verdict.lane = u"same-thread-calendar"_s;
        } else {
            verdict.lane = u"none"_s;
        }
        // Only these two lane names clear matched, so any other lane name counts as a match.
        verdict.matched = verdict.lane != u"number-guard"_s && verdict.lane != u"none"_s;
        return verdict;
    }

    // seenTitle comes from the item and seenBare from the memo. threshold is always
    // similarityThreshold, even when another lane decided.
    DedupComparison describe(const SeenItem &item, const detail::SeenTitle &seen, const Verdict &verdict) const
    {
        DedupComparison comparison;
        comparison.candidateTitle = m_title;
        comparison.seenTitle = item.title;
        comparison.candidateBare = m_bare;
        comparison.seenBare = seen.bare;
        comparison.candidateSender = m_sender;
        comparison.seenSender = item.sender;
        comparison.candidateType = m_type;
        comparison.seenType = item.type;
        comparison.score = verdict.score;
        comparison.bareScore = verdict.bareScore;
        comparison.threshold = similarityThreshold;
        comparison.lane = verdict.lane;
        comparison.matched = verdict.matched;
        return comparison;
    }

private:
    QString m_title;
    std::optional<QString> m_sender;
    QString m_type;
    std::optional<QString> m_chatGUID;
    // senderKey of the sender; when it is none, the same-sender lane is unreachable.
    std::optional<QString> m_key;
    // Ordered by hash, so shareAny can merge them against a seen title's numbers in one pass.
    std::vector<detail::Word> m_numbers;
    QString m_bare;
    // True when bareTitle cut nothing; against then reuses score as bareScore.
    bool m_bareIsTitle;
    detail::PreparedTitle m_prepared;
    detail::PreparedTitle m_preparedBare;
    bool m_isEvent;
};

} // namespace

// Uses a fresh memo, so every known title is prepared for this one call only.
Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known)
{
    SeenTitles seen;
    return match(title, sender, type, chatGUID, known, seen);
}

// Compares in list order and stops at the first match. comparisons holds one entry per item looked
// at, the matched one included, and index is set only on a match.
Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known, SeenTitles &seenTitles)
{
    const Candidate candidate(title, sender, type, chatGUID);
    Match result;
    result.comparisons.reserve(known.size());
    for (qsizetype i = 0; i < known.size(); ++i) {
        const SeenItem &item = known.at(i);
        // Passing i lets a memo reused with the same list skip the lookup by text.
        const detail::SeenTitle &seen = seenTitles.of(i, item.title);
        const Verdict verdict = candidate.against(item, seen);
        result.comparisons.append(candidate.describe(item, seen, verdict));
        // Counts the comparisons made, so a match at position i leaves compared at i + 1.
        ++result.compared;
        if (verdict.matched) {
            result.index = i;
            break;
        }
    }
    return result;
}

// Uses the same walk and stopping rule as match, but keeps only a light Verdict per item and
// describes just the positions closestPositions picks.
Match closestMatch(const QString &title, const std::optional<QString> &sender, const QString &type,
                   const std::optional<QString> &chatGUID, const QList<SeenItem> &known, SeenTitles &seenTitles)
{
    const Candidate candidate(title, sender, type, chatGUID);
    Match result;
    // Every verdict is kept light; only the closest are written out.
    std::vector<Verdict> verdicts;
    verdicts.reserve(size_t(known.size()));
    for (qsizetype i = 0; i < known.size(); ++i) {
        verdicts.push_back(candidate.against(known.at(i), seenTitles.of(i, known.at(i).title)));
        if (verdicts.back().matched) {
            result.index = i;
            break;
        }
    }
    // Either the matched position plus one, or the whole list length.
    result.compared = qsizetype(verdicts.size());
    const QList<qsizetype> chosen =
        closestPositions(result.compared, result.index.has_value(), [&verdicts](qsizetype i) {
            // Items are ranked by the better of the full and bare scores; for example, score 0.4
            // with bareScore 0.7 ranks as 0.7.
            return std::max(verdicts[size_t(i)].score, verdicts[size_t(i)].bareScore);
        });
    result.comparisons.reserve(chosen.size());
    for (const qsizetype i : chosen) {
        const SeenItem &item = known.at(i);
        result.comparisons.append(candidate.describe(item, seenTitles.of(i, item.title), verdicts[size_t(i)]));
    }
    return result;
}

// Normalized words longer than 2 characters, each once. For example, "Call Mom re: tax" gives
// {call, mom, tax}, because "re" is too short and the colon is dropped.
QSet<QString> significantTitleWords(const QString &title)
{
    QSet<QString> words;
    for (const QString &word : normalizeTitle(title).split(u' ', Qt::SkipEmptyParts)) {
        if (text::characterCount(word) > 2)
            words.insert(word);
    }
    return words;
}

// True when the new title has strictly more significant words and keeps at least half of the old
// ones. For example, old {pay, rent} against new {pay, rent, friday} gives 3 > 2 and 2/2 kept, so
// true; new {buy, milk, today} keeps 0/2, so false.
bool richerTitle(const QString &newTitle, const QString &oldTitle)
{
    const QSet<QString> newWords = significantTitleWords(newTitle);
    const QSet<QString> oldWords = significantTitleWords(oldTitle);
    if (oldWords.size() >= newWords.size())
        return false;
    // An old title with no significant words yields to any new title that has at least one.
    if (oldWords.isEmpty())
        return true;
    // intersect works in place, so newWords is copied first.
    const qsizetype kept = QSet<QString>(newWords).intersect(oldWords).size();
    return double(kept) / double(oldWords.size()) >= 0.5;
}

// Builds the update for a duplicate. Each of date, time, destination and notes is offered only
// where the stored value is missing or empty, and the title goes into both suggestedTitle and
// aiSummary when richerTitle holds. Returns none when nothing would change.
std::optional<SupabaseService::ItemUpdate> merge(const SeenItem &item, const QString &title,
                                                 const std::optional<QString> &date,
                                                 const std::optional<QString> &time, double confidence,
                                                 const std::optional<QString> &destination,
                                                 const std::optional<QString> &notes)
{
    SupabaseService::ItemUpdate update;
    bool changed = false;
    // Never overwrites a value the item already has, and never offers an empty one.
    const auto fill = [&changed](const std::optional<QString> &own, const std::optional<QString> &offered,
                                 std::optional<QString> &field) {
        if (isEmptyText(own) && !isEmptyText(offered)) {
            field = offered;
            changed = true;
        }
    };
    fill(item.date, date, update.suggestedDate);
    fill(item.time, time, update.suggestedTime);
    fill(item.destination, destination, update.suggestedDestination);
    fill(item.notes, notes, update.suggestedNotes);
    if (richerTitle(title, item.title)) {
        update.suggestedTitle = title;
        update.aiSummary = title;
        changed = true;
    }
    // A higher confidence alone is enough for an update, even when no field was filled.
    if (confidence > item.confidence)
        update.confidenceScore = confidence;
    else if (!changed)
        return std::nullopt;
    return update;
}

// Searches the lowercased text for each nickname as a whole word. Nicknames shorter than 2
// characters after trimming are skipped, so a one-letter nickname never matches.
bool addressedToMe(const QString &text, const QStringList &nicknames)
{
    const QString lowered = text::lowercased(text);
    for (const QString &nickname : nicknames) {
        const QString name = text::lowercased(text::trimmed(nickname));
        if (text::characterCount(name) < 2)
            continue;
        // The name is escaped, so a dot in it matches only a dot; the word boundaries keep "ann"
        // from matching inside "joanne".
        const QRegularExpression word = text::pattern(u"\\b"_s + QRegularExpression::escape(name) + u"\\b"_s);
        if (text::matches(word, lowered))
            return true;
    }
    return false;
}

// A manual keyword always passes. A direct chat, or a message addressed to the user, needs only
// the bar; groups of 9 or more also need a Work signal; groups of 3 to 8 need the bar plus a
// margin. For example, with bar 0.7, 4 people with no Work signal need 0.76.
bool groupChatBar(qint64 participants, bool addressed, bool work, bool manualKeyword, double confidence,
                  double bar)
{
    if (manualKeyword)
        return true;
    // Any count up to 2, zero included, is treated as a direct chat.
    if (participants <= 2 || addressed)
        return confidence >= bar;
    if (participants >= 9)
        return work && confidence >= bar;
    const double margin = participants <= 4 ? smallGroupMargin : mediumGroupMargin;
    return confidence >= bar + (work ? workMarginShare * margin : margin);
}

} // namespace velmo::ScanDedup
