/*
 * Builds calendar-grid entries from the user's own events. The stored date text becomes the start
 * of a local day, falling back to today, and the "HH:mm" time text becomes minutes after midnight
 * for ordering. The helpers accept only plain decimal digits, so any malformed time leaves the
 * entry without minutes rather than failing.
 */
#include "records/calendar/cal_event.h"

#include "foundation/time/clock.h"
#include "records/calendar/velmo_event.h"
#include "records/record_json.h"
#include "records/uuid_text.h"

namespace velmo {

namespace {

// An optionally signed run of decimal digits, nothing else.
std::optional<qint64> integerText(QStringView text)
{
    // The sign is skipped only for the digit check; toLongLong below reads the whole text, sign
    // included.
    const QStringView digits = text.startsWith(u'+') || text.startsWith(u'-') ? text.sliced(1) : text;
    if (digits.isEmpty())
        return std::nullopt;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    // ok is false when the digits overflow qint64, which also gives none.
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// "15:30" gives 930: the first two and the last two characters as hours and
// minutes.
std::optional<qint64> minutesOf(const std::optional<QString> &startTime)
{
    if (!startTime)
        return std::nullopt;
    // "5:30" gives none, because its first two characters "5:" are not all digits.
    const std::optional<qint64> hours = integerText(QStringView(*startTime).left(2));
    const std::optional<qint64> minutes = integerText(QStringView(*startTime).right(2));
    if (!hours || !minutes)
        return std::nullopt;
    // "15:30": 15 * 60 + 30 = 930.
    return *hours * 60 + *minutes;
}

} // namespace

QDateTime CalEvent::dayFromDateText(const std::optional<QString> &startDate)
{
    const Clock &clock = Clock::current();
    QDate date;
    if (startDate)
        date = QDate::fromString(*startDate, QStringLiteral("yyyy-MM-dd"));
    // Covers a missing text and an unreadable one alike, such as "2026-02-30" or "15/01/2026".
    if (!date.isValid())
        date = clock.localNow().date();
    // Midnight in the clock's zone, not UTC, so the entry lands on the local day the text names.
    return date.startOfDay(clock.timeZone());
}

CalEvent CalEvent::fromVelmoEvent(const VelmoEvent &event)
{
    return CalEvent{
        .id = uuidText(event.id),
        .title = event.title,
        .day = dayFromDateText(event.startDate),
        .timeLabel = event.startTime,
        .notes = event.notes,
        .isVelmo = true,
        .colorHex = std::nullopt,
        .minutes = minutesOf(event.startTime),
    };
}

// Every field listed by forEachField goes into the hash, matching the defaulted equality.
size_t qHash(const CalEvent &entry, size_t seed)
{
    return hashRecord(entry, seed);
}

} // namespace velmo
