#pragma once

#include "foundation/time/clock.h"

#include <QList>
#include <QPointer>

#include <optional>

namespace velmo::test {

// A clock whose time moves only when the test says so. Timers made from it
// fire, in order of their due time, while advance() moves past them.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start, QTimeZone zone = QTimeZone::utc());
    ~ManualClock() override;

    QDateTime now() const override { return m_now; }
    QTimeZone timeZone() const override { return m_zone; }
    ClockTimer *createTimer(QObject *parent) override;

    void setNow(const QDateTime &moment) { m_now = moment; }
    void setTimeZone(const QTimeZone &zone) { m_zone = zone; }
    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    // When the next running timer falls due; none when no timer runs.
    std::optional<QDateTime> nextDue() const;
    // When this running timer falls due next; none when it does not run.
    std::optional<QDateTime> dueOf(const ClockTimer *timer) const;

    // Called by its timers.
    void timerStarted(ClockTimer *timer);
    void timerStopped(ClockTimer *timer);

private:
    struct Entry
    {
        QPointer<ClockTimer> timer;
        QDateTime due;
        std::chrono::milliseconds interval;
        bool repeating;
    };

    QDateTime m_now;
    QTimeZone m_zone;
    QList<Entry> m_entries;
};

} // namespace velmo::test
