#include "foundation/time/relative_time_text.h"

#include "foundation/time/clock.h"

#include <QLocale>
#include <QTimeZone>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

QString relativeTimeText(const QDateTime &date)
{
    const Clock &clock = Clock::current();
    const QDateTime now = clock.now();
    if (!date.isValid() || !now.isValid())
        return u"just now"_s;

    // Whole seconds, truncated, so 59.9 s still reads "just now".
    const qint64 interval = date.msecsTo(now) / 1000;
    if (interval < 60)
        return u"just now"_s;

    const qint64 minutes = interval / 60;
    if (minutes <= 59)
        return QString::number(minutes) + u" min ago"_s;

    const qint64 hours = interval / 3600;
    if (hours <= 23)
        return QString::number(hours) + (hours == 1 ? u" hour ago"_s : u" hours ago"_s);

    // Hours come first: a date of yesterday less than a day back reads in hours.
    const QTimeZone zone = clock.timeZone();
    const QDateTime local = date.toTimeZone(zone);
    if (local.date() == now.toTimeZone(zone).date().addDays(-1))
        return u"yesterday"_s;

    const qint64 days = interval / 86400;
    if (days > 6) {
        // English month names whatever the user's language, and no year.
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(local, u"MMM d"_s);
    }
    // One day back without being yesterday by the calendar: the day before
    // yesterday seen early in the morning, or a 25-hour day.
    if (days == 1)
        return u"1 day ago"_s;
    return QString::number(days) + u" days ago"_s;
}

} // namespace velmo
