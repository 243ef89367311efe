#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

class EventKitService;

// One open reminder for the digest's "on your plate" list.
struct PlateEntry
{
    QString title;
    std::optional<QDateTime> due;
};

// The titles of the dated entries, earliest due first (ties keep their
// order), at most maxTitles of them, then "<n> more — overdue & upcoming"
// when some were left out. Undated entries are dropped and not counted.
QStringList plateLines(const QList<PlateEntry> &entries, int maxTitles);

// The user's open reminders that are overdue or due before the end of the
// fourteenth day after today, as plate lines of at most five titles. Asks
// for reminders access first; without it, or on any failure, empty.
QCoro::Task<QStringList> dueSoon(const EventKitService &service);

} // namespace velmo
