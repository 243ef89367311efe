#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace velmo {

struct VelmoEvent;

// One entry of the calendar month grid: an own event or one from the user's
// calendars, in one shape so the grid can place, order and colour them alike.
// Never stored.
struct CalEvent
{
    QString id{};
    QString title{};
    // The start of the local day on which the entry shows.
    QDateTime day{};
    std::optional<QString> timeLabel{};
    std::optional<QString> notes{};
    bool isVelmo = false;
    // Six hexadecimal digits, with or without a leading #; none for own events.
    std::optional<QString> colorHex{};
    // Minutes after midnight; none without a start time.
    std::optional<qint64> minutes{};

    bool operator==(const CalEvent &) const = default;

    // An own event: shown on its start day, or on today when that is missing
    // or unreadable, labelled with its start time as stored.
    static CalEvent fromVelmoEvent(const VelmoEvent &event);
    // The start, in the clock's zone, of the day a "yyyy-MM-dd" text names;
    // of today when the text is missing or names no day.
    static QDateTime dayFromDateText(const std::optional<QString> &text);

    // Every field in declaration order, for hashing; the entry has no JSON
    // form.
    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("id", s.id);
        f("title", s.title);
        f("day", s.day);
        f("timeLabel", s.timeLabel);
        f("notes", s.notes);
        f("isVelmo", s.isVelmo);
        f("colorHex", s.colorHex);
        f("minutes", s.minutes);
    }
};

size_t qHash(const CalEvent &entry, size_t seed = 0);

} // namespace velmo
