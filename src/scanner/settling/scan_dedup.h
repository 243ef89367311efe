#pragma once

#include "backend/wire/item_update.h"
#include "scanner/settling/dedup_trace.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// The duplicate check of new items against the ones a scan already knows,
// and the group-chat tests of the per-item decision. Every function is pure:
// the task list and the audit reuse the title measure read-only.
namespace velmo::ScanDedup {

// Word overlap at which a title counts as an existing reminder.
inline constexpr double reminderMatchThreshold = 0.9;
// Similarity at which two titles are the same item, whoever sent them.
inline constexpr double similarityThreshold = 0.8;
// The lower similarity that suffices for two titles from one sender.
inline constexpr double nearDuplicateThreshold = 0.72;

// One item the scan already knows: seeded from stored items, or kept earlier
// in this scan (then without an id). Merges edit it in place.
struct SeenItem
{
    QString title;
    // Absent for dismissed or done stored items and for this scan's own.
    std::optional<QUuid> id;
    double confidence = 0;
    std::optional<QString> sender;
    QString type;
    std::optional<QString> date;
    std::optional<QString> time;
    std::optional<QString> destination;
    std::optional<QString> notes;
    // "pending", "routed", "dismissed" or "already_done".
    QString status;
    std::optional<QString> chatGUID;

    friend bool operator==(const SeenItem &, const SeenItem &) = default;
};

// The maximal runs of number characters (decimal digits, other digits,
// numerals, fractions such as "½") in the text as given: "Pay 1,200 by 5/3"
// gives 1, 200, 5 and 3. A combining mark stays with the number it follows.
QSet<QString> numberTokens(const QString &text);

// The lowercased text cut at every character that is neither a letter nor a
// number, keeping pieces of more than 2 characters.
QSet<QString> significantWords(const QString &text);

// Whether the title is already one of the user's reminders: it has at least 2
// significant words, and for some reminder title with any, the shared words
// make up at least 0.9 of the larger set. A reminder whose numbers share
// none with the title's is never a match ("pay 200 rent" is not "pay 300
// rent"); a number only one side has counts as an ordinary word.
bool matchesExistingReminder(const QString &title, const QStringList &reminderTitles);

// The title measure. Characters are user-perceived characters compared by
// canonical equivalence.

// Lowercased; characters other than letters, marks, numbers and blanks
// dropped without leaving a gap ("pick-up" gives "pickup"); blank runs made
// single spaces, none at the ends.
QString normalizeTitle(const QString &title);
// 1 minus the edit distance over the longer length; 0 when either is empty.
double levenshteinRatio(const QString &a, const QString &b);
// Shared words of 3 or more characters (split at spaces only) over the
// smaller word set; 0 when either set is empty.
double wordOverlap(const QString &a, const QString &b);
// 1 for equal normalized titles, else the larger of the two measures on the
// normalized titles; 0 when either is empty.
double similarity(const QString &a, const QString &b);

namespace detail {
struct ComparableTitleData;
struct SeenTitle;
}

// A title normalized and split into words once, for checking many titles
// against many (the task list compares every own task with every reminder).
class ComparableTitle
{
public:
    explicit ComparableTitle(const QString &title);

    // The normalized title is empty.
    bool isEmpty() const;

private:
    friend bool similarAtLeast(const ComparableTitle &a, const ComparableTitle &b, double threshold);
    std::shared_ptr<const detail::ComparableTitleData> d;
};

// Whether similarity() of the two titles reaches threshold. The edit
// distance is skipped when the length gap alone keeps it below.
bool similarAtLeast(const ComparableTitle &a, const ComparableTitle &b, double threshold);

// The title without a leading "Name — " of up to 40 characters; only the
// trace records it.
QString bareTitle(const QString &title);
// Similar enough for two titles from one sender, unless their numbers differ.
bool isNearDuplicate(const QString &a, const QString &b);

struct Match
{
    // The position of the matched known item.
    std::optional<qint64> index;
    // One per item examined; the last one is the match, when there is one.
    // closestMatch keeps only the closest of them.
    QList<DedupComparison> comparisons;
    // How many known items were examined.
    qsizetype compared = 0;
};

// The known items' side of the duplicate check, worked out once per title:
// a scan compares every new item with every item it knows, and would
// otherwise normalise each known title again for every new one. Copies
// share one memo; main thread only.
class SeenTitles
{
public:
    SeenTitles();

    // The title's working forms, made on first use.
    const detail::SeenTitle &of(const QString &title);
    // The same for the known item at position: found again without hashing
    // the title while that position holds the very same title text.
    const detail::SeenTitle &of(qsizetype position, const QString &title);

private:
    struct Memo;
    std::shared_ptr<Memo> d;
};

// The first known item the candidate duplicates, by the first rule that
// fires per item: differing numbers never match; similar titles match; a
// near-duplicate from the same sender (case and outer blanks ignored)
// matches; two calendar events of the same chat match.
Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known);
// The same, with the known titles' forms kept in seen for later checks.
Match match(const QString &title, const std::optional<QString> &sender, const QString &type,
            const std::optional<QString> &chatGUID, const QList<SeenItem> &known, SeenTitles &seen);
// The same match, with only the comparisons the trace keeps
// (closestPositions of all of them): a long backlog compares each new item
// with every one before it, and most comparisons would be written out only
// to be dropped.
Match closestMatch(const QString &title, const std::optional<QString> &sender, const QString &type,
                   const std::optional<QString> &chatGUID, const QList<SeenItem> &known, SeenTitles &seen);

// The normalized title's words of more than 2 characters, split at spaces.
QSet<QString> significantTitleWords(const QString &title);
// Whether the new title should replace the old: it has strictly more
// significant words and keeps at least half of the old title's.
bool richerTitle(const QString &newTitle, const QString &oldTitle);

// What a duplicate adds to a pending known item: the date, time, destination
// and notes it lacks (empty counts as lacking, blanks do not), a richer
// title (as the title and the summary) and a strictly higher confidence.
// None when it adds nothing.
std::optional<SupabaseService::ItemUpdate> merge(const SeenItem &item, const QString &title,
                                                 const std::optional<QString> &date,
                                                 const std::optional<QString> &time, double confidence,
                                                 const std::optional<QString> &destination,
                                                 const std::optional<QString> &notes);

// Whether the text names the user by one of the nicknames of 2 or more
// characters, as a whole word in any letter case.
bool addressedToMe(const QString &text, const QStringList &nicknames);

// Whether an item from a chat of this many people (the user included)
// passes: always with the manual keyword; at the bar in a chat of two or
// when addressed to the user; above it by a margin in chats of 3 to 8 (less
// of one with a Work signal); in larger chats only with a Work signal. A NaN
// confidence passes only with the keyword.
bool groupChatBar(qint64 participants, bool addressed, bool work, bool manualKeyword, double confidence,
                  double bar);

} // namespace velmo::ScanDedup
