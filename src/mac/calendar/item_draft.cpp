/*
 * Turns a review item into the starting values of a reminder or calendar event.
 * prefersCalendarEvent picks the kind from the action type and then the suggested destination.
 * draftTitle cleans the best available text into a one-line title. resolveDraftDate and draftNotes
 * read Clock::current() for now and the time zone, so drafts follow whatever clock is installed.
 * The only state kept is function-local constants.
 */
#include "mac/calendar/item_draft.h"

#include "foundation/time/clock.h"
#include "platform/calendar/calendar_store.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace velmo {

namespace {

// Counted in user-perceived characters (grapheme clusters), not UTF-16 code units.
constexpr int titleLength = 120;
constexpr int defaultHour = 9;

// An empty string counts as absent, so the next fallback is used.
bool hasText(const std::optional<QString> &value)
{
    return value && !value->isEmpty();
}

// The length in code units of the first count user-perceived characters.
qsizetype graphemePrefix(const QString &text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        // toNextBoundary gives -1 once the text has no more boundaries, so asking for more
        // characters than exist yields the whole length; count 0 yields 0.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        end = next;
    }
    return end;
}

// The first character in upper case by its full mapping ("ß" gives "SS").
QString upperFirst(const QString &text)
{
    const qsizetype first = graphemePrefix(text, 1);
    return text.left(first).toUpper() + text.mid(first);
}

// Chosen by action type; an unknown or absent type gives "New reminder".
QString fallbackTitle(const std::optional<QString> &actionType)
{
    if (actionType == u"calendar_event")
        return QStringLiteral("New event");
    if (actionType == u"payment")
        return QStringLiteral("Payment to track");
    if (actionType == u"follow_up")
        return QStringLiteral("Follow up");
    return QStringLiteral("New reminder");
}

// A whole decimal integer with an optional sign, nothing else around it.
std::optional<int> decimalInteger(const QString &text)
{
    // \A and \z anchor the whole string, so "9am" or " 9" are rejected; toInt can still fail on
    // overflow, such as "99999999999", which also gives none.
    static const QRegularExpression pattern(QStringLiteral("\\A[+-]?[0-9]+\\z"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// The local day of day at a time of day; day itself when that makes no time.
QDateTime atTime(const QDateTime &day, int hour, int minute)
{
    const QTimeZone zone = Clock::current().timeZone();
    // wallClockInstant yields none when the day and time make no instant in the zone; the
    // unchanged input is returned then.
    return wallClockInstant(day.toTimeZone(zone).date(), QTime(hour, minute), zone).value_or(day);
}

QDateTime atSuggestedTime(const QDateTime &midnight, const QString &time)
{
    // "14:30" gives 14:30, "14" gives 14:00, "x:15" gives 09:15, and ":" splits to nothing and
    // gives 09:00; out-of-range numbers go on to atTime as they are.
    const QStringList pieces = time.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    const int hour = pieces.isEmpty() ? defaultHour : decimalInteger(pieces.at(0)).value_or(defaultHour);
    const int minute = pieces.size() >= 2 ? decimalInteger(pieces.at(1)).value_or(0) : 0;
    return atTime(midnight, hour, minute);
}

} // namespace

bool prefersCalendarEvent(const PendingItem &item)
{
    // An explicit calendar_event wins, then any reminder kind forces a reminder even when the
    // destination is Calendar; only otherwise does the destination decide.
    if (item.actionType == u"calendar_event")
        return true;
    static const QStringList reminderKinds{QStringLiteral("reminder"), QStringLiteral("task"), QStringLiteral("follow_up"),
                                           QStringLiteral("payment")};
    if (item.actionType && reminderKinds.contains(*item.actionType))
        return false;
    return item.suggestedDestination == u"Calendar";
}

QString draftTitle(const PendingItem &item)
{
    // An empty suggested title or summary is skipped, but the raw content is taken even when
    // empty.
    QString title = hasText(item.suggestedTitle) ? *item.suggestedTitle
        : hasText(item.aiSummary)                ? *item.aiSummary
                                                 : item.rawContent;
    title = title.trimmed();
    // Every ellipsis character is removed, wherever it stands, not only at the end.
    title.remove(QChar(0x2026));
    static const QString trailing = QStringLiteral(".,;:- ");
    // Strips trailing punctuation and the spaces it uncovers: "pay rent -" becomes "pay rent".
    while (!title.isEmpty() && trailing.contains(title.back()))
        title.chop(1);
    // Capitalised before the cut, so a first "ß" growing to "SS" is still counted within the
    // limit.
    title = upperFirst(title);
    title.truncate(graphemePrefix(title, titleLength));
    // Text made only of punctuation, such as "...", ends up empty and gets the title by kind.
    return title.isEmpty() ? fallbackTitle(item.actionType) : title;
}

DraftDate resolveDraftDate(const PendingItem &item)
{
    const Clock &clock = Clock::current();
    const QTimeZone zone = clock.timeZone();
    const QDate today = clock.now().toTimeZone(zone).date();
    // A day exactly seven days back is still accepted; older days fall through to tomorrow.
    const QDate cutoff = today.addDays(-7);

    // Only the exact yyyy-MM-dd form parses; anything else gives an invalid date and the tomorrow
    // default.
    const QDate day = hasText(item.suggestedDate) ? QDate::fromString(*item.suggestedDate, QStringLiteral("yyyy-MM-dd"))
                                                  : QDate();
    if (day.isValid() && day >= cutoff) {
        const QDateTime midnight = day.startOfDay(zone);
        if (hasText(item.suggestedTime))
            return {atSuggestedTime(midnight, *item.suggestedTime), true, true};
        return {atTime(midnight, defaultHour, 0), true, false};
    }
    // Tomorrow is counted from now in the clock's zone; atTime then keeps only its local date and
    // sets 09:00.
    const QDateTime tomorrow = clock.now().toTimeZone(zone).addDays(1);
    return {atTime(tomorrow, defaultHour, 0), false, false};
}

QString draftNotes(const PendingItem &item)
{
    const QDateTime created = item.createdAt.toTimeZone(Clock::current().timeZone());
    QString notes = QStringLiteral("From ") + item.sourceLabel() + QStringLiteral(" · ")
        + QLocale::c().toString(created, QStringLiteral("MMM d, h:mm AP"));
    if (hasText(item.suggestedNotes))
        notes += QLatin1Char('\n') + *item.suggestedNotes;
    return notes;
}

} // namespace velmo
