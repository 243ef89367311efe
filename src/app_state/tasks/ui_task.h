#pragma once

#include "mac/calendar/event_kit_service.h"
#include "records/tasks/velmo_task.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <optional>

namespace velmo {

// One row of the tasks list, made from an own task or a reminder. Its
// identity in lists and selections is id: "velmo:" and the own task's id in
// upper-case canonical form, or "apple:" and the reminder's identifier.
struct UITask
{
    QString id;
    QString title;
    std::optional<QDateTime> due;
    std::optional<QString> subtitle;
    bool isVelmo = false;
    QString listName;
    std::optional<QString> colorHex;
    std::optional<qint64> sortIndex;
    // "high", "low" or none; the section builder hides a row with any other.
    std::optional<QString> priority;
    bool isRecurring = false;

    bool operator==(const UITask &) const = default;

    static UITask fromVelmoTask(const VelmoTask &task);
    static UITask fromReminder(const EventKitService::AppleReminder &reminder);
    // As above in a zone the caller looked up once, for callers that map
    // many rows at a time (looking up the system zone is not free).
    static UITask fromVelmoTask(const VelmoTask &task, const QTimeZone &zone);
    static UITask fromReminder(const EventKitService::AppleReminder &reminder, const QTimeZone &zone);
    // A "yyyy-MM-dd" day with an optional "HH:mm" time, in the clock's zone;
    // none when there is no day or the text does not parse. A bad time makes
    // the whole text fail: the day alone is not tried again.
    static std::optional<QDateTime> parseDue(const std::optional<QString> &date, const std::optional<QString> &time);
    static std::optional<QDateTime> parseDue(const std::optional<QString> &date, const std::optional<QString> &time,
                                             const QTimeZone &zone);
    // A "yyyy-MM-dd" day as parseDue reads it; none when it does not read.
    static std::optional<QDate> parseDay(const QString &text);
    // "9:05 AM" in the clock's zone.
    static QString reminderTimeLabel(const QDateTime &instant);
    static QString reminderTimeLabel(const QDateTime &instant, const QTimeZone &zone);

    // The orders of rows inside a group; each is a strict comes-before.
    // Due ascending, no due last.
    static bool dueBefore(const UITask &a, const UITask &b);
    // Sort index ascending (none last), then due ascending (none last).
    static bool sortIndexBefore(const UITask &a, const UITask &b);

    // A stored manual order: the first position of each id.
    class StoredOrder
    {
    public:
        explicit StoredOrder(const QStringList &ids);
        // The id's first position, or none when it is not listed.
        std::optional<qsizetype> position(const QString &id) const;

    private:
        QHash<QString, qsizetype> m_positions;
    };
    // Listed rows by position, before every unlisted row; rows of equal
    // position by due.
    static bool storedOrderBefore(const UITask &a, const UITask &b, const StoredOrder &order);
};

size_t qHash(const UITask &task, size_t seed = 0);

// "high" or "low" from an own task's priority text in any letter case (not
// trimmed); none for anything else.
std::optional<QString> normaliseTaskPriority(const std::optional<QString> &priority);

} // namespace velmo
