#include "scanner/settling/scan_dedup.h"
#include "scanner/settling/title_measure_p.h"

#include "extraction/text/text_terms.h"

#include <QHash>
#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace velmo::ScanDedup {

namespace {

constexpr auto calendarEvent = "calendar_event";
// How far above the bar an item of a mid-sized group must be, and the share
// of that margin a Work signal still asks for.
constexpr double smallGroupMargin = 0.06;
constexpr double mediumGroupMargin = 0.14;
constexpr double workMarginShare = 0.4;

// Trimmed and lowercased; none when nothing is left.
std::optional<QString> senderKey(const std::optional<QString> &sender)
{
    if (!sender)
        return std::nullopt;
    QString key = text::lowercased(text::trimmed(*sender));
    if (key.isEmpty())
        return std::nullopt;
    return key;
}

bool isEmptyText(const std::optional<QString> &value)
{
    return !value || value->isEmpty();
}

} // namespace

struct SeenTitles::Memo
{
    QHash<QString, detail::SeenTitle> titles;
};

SeenTitles::SeenTitles()
    : d(std::make_shared<Memo>())
{
}

const detail::SeenTitle &SeenTitles::of(const QString &title)
{
    auto found = d->titles.find(title);
    if (found == d->titles.end()) {
        detail::SeenTitle seen;
        seen.prepared = detail::prepareTitle(title);
        seen.bare = bareTitle(title);
        seen.preparedBare = seen.bare == title ? seen.prepared : detail::prepareTitle(seen.bare);
        seen.numbers = numberTokens(title);
        found = d->titles.insert(title, std::move(seen));
    }
    return *found;
}

Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known)
{
    SeenTitles seen;
    return match(title, sender, type, chatGUID, known, seen);
}

Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known, SeenTitles &seenTitles)
{
    Match result;
    result.comparisons.reserve(known.size());
    const std::optional<QString> candidateKey = senderKey(sender);
    const QSet<QString> candidateNumbers = numberTokens(title);
    const QString candidateBare = bareTitle(title);
    // The candidate's side of every comparison is worked out once.
    const detail::PreparedTitle candidate = detail::prepareTitle(title);
    const detail::PreparedTitle preparedBare =
        candidateBare == title ? candidate : detail::prepareTitle(candidateBare);
    const bool candidateIsEvent = type == QLatin1String(calendarEvent);
    for (qsizetype i = 0; i < known.size(); ++i) {
        const SeenItem &item = known.at(i);
        DedupComparison comparison;
        comparison.candidateTitle = title;
        comparison.seenTitle = item.title;
        comparison.candidateBare = candidateBare;
        const detail::SeenTitle &seen = seenTitles.of(item.title);
        comparison.seenBare = seen.bare;
        comparison.candidateSender = sender;
        comparison.seenSender = item.sender;
        comparison.candidateType = type;
        comparison.seenType = item.type;
        comparison.score = detail::similarity(candidate, seen.prepared);
        comparison.bareScore = detail::similarity(preparedBare, seen.preparedBare);
        comparison.threshold = similarityThreshold;

        const QSet<QString> &seenNumbers = seen.numbers;
        if (!candidateNumbers.isEmpty() && !seenNumbers.isEmpty() && !candidateNumbers.intersects(seenNumbers)) {
            comparison.lane = u"number-guard"_s;
        } else if (comparison.score >= similarityThreshold) {
            comparison.lane = u"group-similarity"_s;
        } else if (candidateKey && senderKey(item.sender) == candidateKey
                   && comparison.score >= nearDuplicateThreshold) {
            // The number guard above already ruled out differing numbers.
            comparison.lane = u"same-sender-nearduplicate"_s;
        } else if (chatGUID && item.chatGUID && *chatGUID == *item.chatGUID && candidateIsEvent
                   && item.type == QLatin1String(calendarEvent)) {
            comparison.lane = u"same-thread-calendar"_s;
        } else {
            comparison.lane = u"none"_s;
        }
        comparison.matched = comparison.lane != u"number-guard"_s && comparison.lane != u"none"_s;
        result.comparisons.append(std::move(comparison));
        if (result.comparisons.constLast().matched) {
            result.index = i;
            break;
        }
    }
    return result;
}

QSet<QString> significantTitleWords(const QString &title)
{
    QSet<QString> words;
    for (const QString &word : normalizeTitle(title).split(u' ', Qt::SkipEmptyParts)) {
        if (text::characterCount(word) > 2)
            words.insert(word);
    }
    return words;
}

bool richerTitle(const QString &newTitle, const QString &oldTitle)
{
    const QSet<QString> newWords = significantTitleWords(newTitle);
    const QSet<QString> oldWords = significantTitleWords(oldTitle);
    if (oldWords.size() >= newWords.size())
        return false;
    if (oldWords.isEmpty())
        return true;
    const qsizetype kept = QSet<QString>(newWords).intersect(oldWords).size();
    return double(kept) / double(oldWords.size()) >= 0.5;
}

std::optional<SupabaseService::ItemUpdate> merge(const SeenItem &item, const QString &title,
                                                 const std::optional<QString> &date,
                                                 const std::optional<QString> &time, double confidence,
                                                 const std::optional<QString> &destination,
                                                 const std::optional<QString> &notes)
{
    SupabaseService::ItemUpdate update;
    bool changed = false;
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
    if (confidence > item.confidence)
        update.confidenceScore = confidence;
    else if (!changed)
        return std::nullopt;
    return update;
}

bool addressedToMe(const QString &text, const QStringList &nicknames)
{
    const QString lowered = text::lowercased(text);
    for (const QString &nickname : nicknames) {
        const QString name = text::lowercased(text::trimmed(nickname));
        if (text::characterCount(name) < 2)
            continue;
        const QRegularExpression word = text::pattern(u"\\b"_s + QRegularExpression::escape(name) + u"\\b"_s);
        if (text::matches(word, lowered))
            return true;
    }
    return false;
}

bool groupChatBar(qint64 participants, bool addressed, bool work, bool manualKeyword, double confidence,
                  double bar)
{
    if (manualKeyword)
        return true;
    if (participants <= 2 || addressed)
        return confidence >= bar;
    if (participants >= 9)
        return work && confidence >= bar;
    const double margin = participants <= 4 ? smallGroupMargin : mediumGroupMargin;
    return confidence >= bar + (work ? workMarginShare * margin : margin);
}

} // namespace velmo::ScanDedup
