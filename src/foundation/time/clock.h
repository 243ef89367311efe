#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <chrono>
#include <coroutine>
#include <memory>

namespace velmo {

// A timer made by a Clock. Production timers are QTimers; a manual clock's
// timers fire when a test advances its time.
class ClockTimer : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClockTimer() override = default;

    virtual void start(std::chrono::milliseconds interval, bool repeating) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void timeout();
};

// The one source of "now", the local time zone and timers, so that tests can
// move time instead of waiting for it.
class Clock
{
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    virtual QTimeZone timeZone() const = 0;
    // A stopped timer owned by parent.
    virtual ClockTimer *createTimer(QObject *parent) = 0;

    // The current time in the local time zone.
    QDateTime localNow() const { return now().toTimeZone(timeZone()); }

    // The clock every caller uses: the system clock unless a test installed
    // another.
    static Clock &current();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void setCurrent(Clock *clock);
};

// The system clock and QTimer.
class SystemClock final : public Clock
{
public:
    QDateTime now() const override;
    QTimeZone timeZone() const override;
    ClockTimer *createTimer(QObject *parent) override;
};

// A pause of clock time that a coroutine awaits and another caller may cut
// short: countdowns, retry pauses, undo windows and notices wait on one. One
// wait at a time: a new wait stops the one before. Destroying the delay ends
// its wait as stopped, resuming the waiter before the destructor returns.
class ClockDelay final : public QObject
{
    Q_OBJECT
public:
    explicit ClockDelay(QObject *parent = nullptr);
    ~ClockDelay() override;

    // True when the interval passed; false when stop(), a newer wait or the
    // delay's destruction came first.
    QCoro::Task<bool> wait(std::chrono::milliseconds interval);
    void stop();
    bool isWaiting() const;

private:
    struct Wait
    {
        std::coroutine_handle<> waiter;
        bool done = false;
        bool elapsed = false;
    };
    struct Awaiter;

    void finish(bool elapsed);

    ClockTimer *m_timer;
    std::shared_ptr<Wait> m_wait;
};

} // namespace velmo
