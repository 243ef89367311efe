/*
 * Turns a local day and time in a zone into one instant, makes each store's change notice at most
 * once, and tests a reminder against a query. changes() builds the notice, moves it to the
 * application's thread, then has the subclass's watchChanges start watching on that thread.
 * announceChange raises the notice only once it exists, and the destructor deletes it on the
 * thread it belongs to.
 */
#include "platform/calendar/calendar_store.h"

#include "platform/calendar/calendar_store_changes.h"

#include <QCoreApplication>
#include <QThread>

namespace velmo {

std::optional<QDateTime> wallClockInstant(QDate date, QTime time, const QTimeZone &zone)
{
    if (!date.isValid() || !time.isValid() || !zone.isValid())
        return std::nullopt;
    const QDateTime asUtc(date, time, QTimeZone::utc());
    const QDateTime moment(date, time, zone);
    if (moment.isValid()) {
        // Qt takes the later of a repeated time; the offset of the day before
        // finds the earlier one.
        const QDateTime earlier = asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
        const QDateTime local = earlier.toTimeZone(zone);
        // Example: where 02:30 comes twice as clocks go from UTC+2 to UTC+1, moment is 01:30Z. The
        // day-before offset gives 00:30Z, which reads back as 02:30, so the earlier instant is
        // returned.
        if (earlier < moment && local.date() == date && local.time() == time)
            return local;
        return moment;
    }
    // Skipped: read with the offset before the gap, the time lies past the
    // change, so the change itself is the first instant after the gap.
    const QDateTime pastTheChange = asUtc.addSecs(-zone.offsetFromUtc(asUtc.addDays(-1)));
    // Example: clocks jump from UTC+1 to UTC+2 at 02:00. Reading 02:00 at +1 gives 01:00Z, the
    // change itself, and the added second lets previousTransition find it, so the result is 03:00.
    const QTimeZone::OffsetData change = zone.previousTransition(pastTheChange.addSecs(1));
    if (!change.atUtc.isValid())
        return std::nullopt;
    return change.atUtc.toTimeZone(zone);
}

std::optional<QDateTime> CalendarStore::DueDate::toDateTime(const QTimeZone &userZone) const
{
    // A missing hour or minute counts as 0, so a bare day means midnight. An out-of-range hour or
    // minute gives an invalid time, and so none.
    return wallClockInstant(date, QTime(hour.value_or(0), minute.value_or(0)),
                            timeZone.isValid() ? timeZone : userZone);
}

CalendarStore::~CalendarStore()
{
    CalendarStoreChanges *changes = m_changes.load();
    if (!changes)
        return;
    // The last copy of a service may go on a worker thread.
    if (changes->thread() == QThread::currentThread())
        delete changes;
    else
        changes->deleteLater();
}

CalendarStoreChanges &CalendarStore::changes() const
{
    // call_once makes concurrent first callers wait until the pointer is stored. Without an
    // application the notice stays on the calling thread. Called from another thread, watchChanges
    // is queued and runs on the main thread after this returns.
    std::call_once(m_changesMade, [this] {
        auto *changes = new CalendarStoreChanges;
        QThread *main = QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
        if (main && main != QThread::currentThread())
            changes->moveToThread(main);
        m_changes.store(changes);
        QMetaObject::invokeMethod(changes, [this, changes] { watchChanges(*changes); },
                                  changes->thread() == QThread::currentThread() ? Qt::DirectConnection
                                                                                : Qt::QueuedConnection);
    });
    return *m_changes.load();
}

void CalendarStore::watchChanges(CalendarStoreChanges &) const
{
}

void CalendarStore::announceChange() const
{
    if (CalendarStoreChanges *changes = m_changes.load())
        changes->announce();
}

std::optional<CalendarStore::Calendar> CalendarStore::calendarHolding(const QString &identifier, EntityType type) const
{
    std::optional<Calendar> found = calendar(identifier);
    if (found && found->entityType != type)
        return std::nullopt;
    return found;
}

bool CalendarStore::ReminderQuery::matches(const Reminder &reminder, const QTimeZone &userZone) const
{
    if (!calendarIdentifiers.isEmpty() && !calendarIdentifiers.contains(reminder.calendarIdentifier))
        return false;
    // With no bound, every reminder passes, dated or not. With any bound, a reminder without a
    // date fails. Both bounds are inclusive.
    const auto within = [this](const std::optional<QDateTime> &moment) {
        if (!start && !end)
            return true;
        if (!moment)
            return false;
        return (!start || *moment >= *start) && (!end || *moment <= *end);
    };
    switch (kind) {
    case Kind::All:
        return true;
    case Kind::Incomplete:
        return !reminder.completed && within(reminder.due ? reminder.due->toDateTime(userZone) : std::nullopt);
    case Kind::Completed:
        return reminder.completed && within(reminder.completionDate);
    }
    return false;
}

} // namespace velmo
