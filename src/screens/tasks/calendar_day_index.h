#pragma once

#include "records/calendar/cal_event.h"

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QTimeZone>

class QPalette;

namespace velmo {

// The month grid's entries grouped by day, built once per change so that
// drawing a cell or listing a day looks up one day only.
class CalendarDayIndex
{
public:
    // How a dot or colour bar is coloured: the brand accent (own entries),
    // the entry's calendar colour, or the secondary text colour (no or an
    // unreadable calendar colour).
    struct Dot
    {
        enum class Kind { Accent, Calendar, Secondary };
        Kind kind = Kind::Secondary;
        QColor colour; // for Calendar
        bool operator==(const Dot &) const = default;

        QColor colourIn(const QPalette &palette) const;
    };

    static constexpr int maxDots = 3;

    CalendarDayIndex() = default;
    // Own entries first, then the store's, each in the order given; days
    // are read in zone.
    CalendarDayIndex(const QList<CalEvent> &own, const QList<CalEvent> &store, const QTimeZone &zone);

    // The day's entries by start, entries without minutes first (all-day
    // ones and own events without a usable time), ties in the given order.
    QList<CalEvent> entriesOn(QDate day) const;
    // Up to three distinct colours of the day's entries, first seen first.
    QList<Dot> dotsOn(QDate day) const;

    static Dot dotOf(const CalEvent &entry);

private:
    // Own entries first, then the store's.
    const CalEvent &at(qsizetype position) const;

    QList<CalEvent> m_own;
    QList<CalEvent> m_store;
    QHash<QDate, QList<qsizetype>> m_days; // positions, in list order
    QHash<QDate, QList<Dot>> m_dots;
};

} // namespace velmo
