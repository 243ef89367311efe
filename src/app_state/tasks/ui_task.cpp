#include "app_state/tasks/ui_task.h"

#include "foundation/time/clock.h"

#include <QUuid>

#include <limits>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// An absent value hashes as a marker no present one is likely to give.
template<typename T>
size_t hashOptional(const std::optional<T> &value)
{
    using ::qHash;
    return value ? qHash(*value) : size_t(0x9e3779b97f4a7c15ULL);
}

// A missing due counts as the distant future.
bool dueEarlier(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b)
{
    if (!a)
        return false;
    return !b || *a < *b;
}

// The numbers of a text made of digit runs of the given lengths joined by
// separator, such as "2026-01-15"; none for any other text.
std::optional<QList<int>> digitFields(QStringView text, std::initializer_list<int> lengths, QChar separator)
{
    QList<int> fields;
    qsizetype at = 0;
    for (const int length : lengths) {
        if (at > 0) {
            if (at >= text.size() || text[at] != separator)
                return std::nullopt;
            ++at;
        }
        int value = 0;
        for (int i = 0; i < length; ++i, ++at) {
            if (at >= text.size() || text[at] < u'0' || text[at] > u'9')
                return std::nullopt;
            value = value * 10 + (text[at].unicode() - u'0');
        }
        fields.append(value);
    }
    if (at != text.size())
        return std::nullopt;
    return fields;
}

// "HH:mm" as the format parser reads it; invalid when it does not read.
QTime readClockTime(const QString &text)
{
    if (const std::optional<QList<int>> fields = digitFields(text, {2, 2}, u':'))
        return QTime(fields->at(0), fields->at(1));
    return QTime::fromString(text, u"HH:mm"_s);
}

} // namespace

UITask UITask::fromVelmoTask(const VelmoTask &task)
{
    return fromVelmoTask(task, Clock::current().timeZone());
}

UITask UITask::fromVelmoTask(const VelmoTask &task, const QTimeZone &zone)
{
    UITask row;
    row.id = u"velmo:"_s + task.id.toString(QUuid::WithoutBraces).toUpper();
    row.title = task.title;
    row.due = parseDue(task.dueDate, task.dueTime, zone);
    QStringList parts;
    for (const std::optional<QString> &part : {task.dueDate, task.dueTime}) {
        if (part && !part->isEmpty())
            parts.append(*part);
    }
    if (!parts.isEmpty())
        row.subtitle = parts.join(u" · "_s);
    row.isVelmo = true;
    row.listName = u"Velmo"_s;
    row.sortIndex = task.sortIndex;
    row.priority = normaliseTaskPriority(task.priority);
    return row;
}

UITask UITask::fromReminder(const EventKitService::AppleReminder &reminder)
{
    return fromReminder(reminder, Clock::current().timeZone());
}

UITask UITask::fromReminder(const EventKitService::AppleReminder &reminder, const QTimeZone &zone)
{
    UITask row;
    row.id = u"apple:"_s + reminder.id;
    row.title = reminder.title;
    row.due = reminder.due;
    if (reminder.due)
        row.subtitle = reminderTimeLabel(*reminder.due, zone);
    row.listName = reminder.listName;
    row.colorHex = reminder.colorHex;
    row.isRecurring = reminder.isRecurring;
    // The calendar store's scale: 1 to 4 high, 5 medium, 6 to 9 low, 0 none.
    if (reminder.ekPriority >= 1 && reminder.ekPriority <= 4)
        row.priority = u"high"_s;
    else if (reminder.ekPriority >= 6 && reminder.ekPriority <= 9)
        row.priority = u"low"_s;
    return row;
}

std::optional<QDateTime> UITask::parseDue(const std::optional<QString> &date, const std::optional<QString> &time)
{
    return parseDue(date, time, Clock::current().timeZone());
}

std::optional<QDateTime> UITask::parseDue(const std::optional<QString> &date, const std::optional<QString> &time,
                                          const QTimeZone &zone)
{
    if (!date)
        return std::nullopt;
    // Day and time are read apart and joined in the clock's zone: parsing the
    // joined text would place it in the process's zone instead.
    const std::optional<QDate> parsedDay = parseDay(*date);
    if (!parsedDay)
        return std::nullopt;
    const QDate day = *parsedDay;
    if (!time || time->isEmpty())
        return day.startOfDay(zone);
    const QTime clockTime = readClockTime(*time);
    if (!clockTime.isValid())
        return std::nullopt;
    const QDateTime due(day, clockTime, zone);
    if (due.isValid())
        return due;
    // A wall time the clocks skip when they go forward: read it with the
    // offset in force before the change, which lands as far past the change
    // as the time was into the gap (02:30 becomes 03:30).
    const QDateTime wall(day, clockTime, QTimeZone::utc());
    const int offsetBefore = zone.offsetFromUtc(wall.addDays(-1));
    return wall.addSecs(-offsetBefore).toTimeZone(zone);
}

QString UITask::reminderTimeLabel(const QDateTime &instant)
{
    return reminderTimeLabel(instant, Clock::current().timeZone());
}

QString UITask::reminderTimeLabel(const QDateTime &instant, const QTimeZone &zone)
{
    // "h:mm AP" in the C locale, written out: rows are labelled in bulk.
    const QTime time = instant.toTimeZone(zone).time();
    const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return u"%1:%2 %3"_s.arg(hour).arg(time.minute(), 2, 10, QLatin1Char('0')).arg(time.hour() < 12 ? u"AM"_s : u"PM"_s);
}

std::optional<QDate> UITask::parseDay(const QString &text)
{
    // The usual exact shape is read by hand; any other text goes through
    // the format parser, which decides the same for this shape.
    QDate day;
    if (const std::optional<QList<int>> fields = digitFields(text, {4, 2, 2}, u'-'))
        day = QDate(fields->at(0), fields->at(1), fields->at(2));
    else
        day = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!day.isValid())
        return std::nullopt;
    return day;
}

bool UITask::dueBefore(const UITask &a, const UITask &b)
{
    return dueEarlier(a.due, b.due);
}

bool UITask::sortIndexBefore(const UITask &a, const UITask &b)
{
    constexpr qint64 missing = std::numeric_limits<qint64>::max();
    const qint64 left = a.sortIndex.value_or(missing);
    const qint64 right = b.sortIndex.value_or(missing);
    if (left != right)
        return left < right;
    return dueEarlier(a.due, b.due);
}

UITask::StoredOrder::StoredOrder(const QStringList &ids)
{
    m_positions.reserve(ids.size());
    // Backwards, so a repeated id keeps its first place.
    for (qsizetype i = ids.size() - 1; i >= 0; --i)
        m_positions.insert(ids.at(i), i);
}

std::optional<qsizetype> UITask::StoredOrder::position(const QString &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    return *found;
}

bool UITask::storedOrderBefore(const UITask &a, const UITask &b, const StoredOrder &order)
{
    constexpr qsizetype unlisted = std::numeric_limits<qsizetype>::max();
    const qsizetype left = order.position(a.id).value_or(unlisted);
    const qsizetype right = order.position(b.id).value_or(unlisted);
    if (left != right)
        return left < right;
    return dueEarlier(a.due, b.due);
}

size_t qHash(const UITask &task, size_t seed)
{
    return qHashMulti(seed, task.id, task.title, hashOptional(task.due), hashOptional(task.subtitle), task.isVelmo,
                      task.listName, hashOptional(task.colorHex), hashOptional(task.sortIndex),
                      hashOptional(task.priority), task.isRecurring);
}

std::optional<QString> normaliseTaskPriority(const std::optional<QString> &priority)
{
    if (!priority)
        return std::nullopt;
    const QString lowered = priority->toLower();
    if (lowered == u"high"_s || lowered == u"low"_s)
        return lowered;
    return std::nullopt;
}

} // namespace velmo
