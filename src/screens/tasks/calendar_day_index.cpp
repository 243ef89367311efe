/*
 * Groups own and store entries by local date once, when constructed. It keeps two maps: one from
 * each day to the positions of that day's entries, sorted by start, and one from each day to at
 * most maxDots distinct dots. Both lists are addressed through at by one range of positions, own
 * entries first. Entries are copied out only when entriesOn asks for a day. dotOf picks an entry's
 * colour kind, and Dot::colourIn turns that kind into a colour against the palette at draw time.
 */
#include "screens/tasks/calendar_day_index.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/color_from_hex.h"
#include "screens/common/style/text_styles.h"

#include <algorithm>

namespace velmo {

CalendarDayIndex::CalendarDayIndex(const QList<CalEvent> &own, const QList<CalEvent> &store, const QTimeZone &zone)
    : m_own(own)
    , m_store(store)
{
    // Entries share a few day starts: each is read in the zone once.
    QHash<qint64, QDate> dates;
    const qsizetype total = m_own.size() + m_store.size();
    for (qsizetype i = 0; i < total; ++i) {
        // Example: ten entries with the same day start convert to the zone once; the other nine
        // reuse the date from the hash.
        const CalEvent &entry = at(i);
        const qint64 instant = entry.day.toMSecsSinceEpoch();
        auto date = dates.constFind(instant);
        if (date == dates.cend())
            date = dates.insert(instant, entry.day.toTimeZone(zone).date());
        m_days[*date].append(i);
    }
    // Positions, not entries, are sorted and kept: a busy month moves no
    // entry around.
    const auto byStart = [this](qsizetype a, qsizetype b) {
        // value_or(-1) ranks entries without minutes before any timed entry, since minutes start
        // at 0.
        return at(a).minutes.value_or(-1) < at(b).minutes.value_or(-1);
    };
    for (auto day = m_days.begin(); day != m_days.end(); ++day) {
        // A stable sort keeps the given order for equal starts, so at the same time own entries
        // stay ahead of store entries.
        std::stable_sort(day->begin(), day->end(), byStart);
        QList<Dot> &dots = m_dots[day.key()];
        // Dots are taken in sorted order, so the earliest entries decide which colours show.
        for (const qsizetype i : std::as_const(*day)) {
            const Dot dot = dotOf(at(i));
            // Dot equality compares kind and colour, so two calendars of the same colour give one
            // dot.
            if (!dots.contains(dot)) {
                dots.append(dot);
                if (dots.size() == maxDots)
                    break;
            }
        }
    }
}

const CalEvent &CalendarDayIndex::at(qsizetype position) const
{
    // Positions past the own list run into the store list: with 2 own entries, position 3 is store
    // entry 1.
    return position < m_own.size() ? m_own.at(position) : m_store.at(position - m_own.size());
}

QList<CalEvent> CalendarDayIndex::entriesOn(QDate day) const
{
    QList<CalEvent> entries;
    const auto found = m_days.constFind(day);
    if (found == m_days.cend())
        return entries;
    entries.reserve(found->size());
    for (const qsizetype i : *found)
        entries.append(at(i));
    return entries;
}

QList<CalendarDayIndex::Dot> CalendarDayIndex::dotsOn(QDate day) const
{
    // A day with no entries gives an empty list.
    return m_dots.value(day);
}

QColor CalendarDayIndex::Dot::colourIn(const QPalette &palette) const
{
    switch (kind) {
    case Kind::Accent:
        return brandAccent(palette);
    case Kind::Calendar:
        return colour;
    case Kind::Secondary:
        break;
    }
    return toneColor(TextTone::Secondary, palette);
}

CalendarDayIndex::Dot CalendarDayIndex::dotOf(const CalEvent &entry)
{
    if (entry.isVelmo)
        return {Dot::Kind::Accent, {}};
    if (entry.colorHex) {
        // An unreadable hex falls through to Secondary.
        if (const std::optional<QColor> colour = colorFromHex(*entry.colorHex))
            return {Dot::Kind::Calendar, *colour};
    }
    return {Dot::Kind::Secondary, {}};
}

} // namespace velmo
