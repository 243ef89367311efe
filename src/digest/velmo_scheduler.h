#pragma once

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <functional>

namespace velmo {

class ClockTimer;

// Starts the daily digest once per calendar day: at the first check at or
// after the settings' velmoHour:velmoMinute. It checks when started and then
// every checkInterval; it generates nothing itself but records the day and
// runs the action it was given. The day is recorded before the action starts,
// so an action that fails or is still running does not fire again that day,
// and missed days are not caught up. Main thread only; lives for the run.
class VelmoScheduler final : public QObject
{
    Q_OBJECT
public:
    using FireAction = std::function<QCoro::Task<>()>;

    static constexpr std::chrono::seconds checkInterval{300};
    // The day of the last run, "yyyy-MM-dd" in the clock's zone.
    static constexpr auto lastRunDateKey = "velmo.scheduler.lastRunDate";

    explicit VelmoScheduler(FireAction onFire, QObject *parent = nullptr);
    ~VelmoScheduler() override;

    // Checks once, then every checkInterval (a timer made from the clock).
    void start();
    // Fires when today has no run yet and the configured time has come. The
    // action runs in a task of its own; check does not wait for it.
    void check();
    // Records today as run, so the scheduled digest does not follow a manual one.
    static void markRanToday();

    // None until start().
    ClockTimer *timer() const { return m_timer; }

private:
    FireAction m_onFire;
    ClockTimer *m_timer = nullptr;
};

} // namespace velmo
