/*
 * Drives fake timers from a clock that moves only on request. Each timer reports its starts and
 * stops to the clock, which keeps one entry per running timer with its due time. advance() fires
 * due entries in time order and reschedules repeating ones. Timers keep a plain pointer to the
 * clock and call it from their destructor, so the clock must outlive them.
 */
#include "manual_clock.h"

namespace velmo::test {

namespace {

class ManualClockTimer final : public ClockTimer
{
public:
    ManualClockTimer(ManualClock *clock, QObject *parent)
        : ClockTimer(parent)
        , m_clock(clock)
    {
    }
    ~ManualClockTimer() override { m_clock->timerStopped(this); }

    void start(std::chrono::milliseconds interval, bool repeating) override
    {
        m_interval = interval;
        m_repeating = repeating;
        m_active = true;
        m_clock->timerStarted(this);
    }
    void stop() override
    {
        m_active = false;
        m_clock->timerStopped(this);
    }
    bool isActive() const override { return m_active; }

    std::chrono::milliseconds interval() const { return m_interval; }
    bool repeating() const { return m_repeating; }
    // A single-shot timer goes inactive before its handler runs, so the handler may start it
    // again.
    void markFired()
    {
        if (!m_repeating)
            m_active = false;
    }

private:
    ManualClock *m_clock;
    std::chrono::milliseconds m_interval{0};
    bool m_repeating = false;
    bool m_active = false;
};

} // namespace

ManualClock::ManualClock(QDateTime start, QTimeZone zone)
    : m_now(std::move(start))
    , m_zone(std::move(zone))
{
}

ManualClock::~ManualClock() = default;

ClockTimer *ManualClock::createTimer(QObject *parent)
{
    return new ManualClockTimer(this, parent);
}

void ManualClock::timerStarted(ClockTimer *timer)
{
    // Starting a running timer replaces its entry, so the due time counts from now, not from the
    // first start.
    timerStopped(timer);
    auto *manual = static_cast<ManualClockTimer *>(timer);
    m_entries.append({timer, m_now.addMSecs(manual->interval().count()), manual->interval(), manual->repeating()});
}

void ManualClock::timerStopped(ClockTimer *timer)
{
    m_entries.removeIf([timer](const Entry &entry) { return entry.timer == timer || entry.timer.isNull(); });
}

void ManualClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    // The earliest due entry is searched again after every firing, because a handler may start,
    // stop or delete timers; ties go to the entry earlier in the list.
    for (;;) {
        m_entries.removeIf([](const Entry &entry) { return entry.timer.isNull(); });
        qsizetype next = -1;
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].due <= target && (next < 0 || m_entries[i].due < m_entries[next].due))
                next = i;
        }
        if (next < 0)
            break;
        // A copy, since the list changes below and inside the handler.
        Entry entry = m_entries[next];
        // An entry already due before now, as after setNow moved time on, fires without moving
        // time back.
        m_now = qMax(m_now, entry.due);
        // A repeating timer steps from its due time, not from now: interval 100 started at 0 and
        // advance(250) fire it at 100 and 200, leaving it due at 300. A zero interval is not
        // rescheduled, so the loop cannot spin on it.
        if (entry.repeating && entry.interval.count() > 0)
            m_entries[next].due = entry.due.addMSecs(entry.interval.count());
        else
            m_entries.removeAt(next);
        auto *timer = static_cast<ManualClockTimer *>(entry.timer.data());
        timer->markFired();
        emit timer->timeout();
    }
    m_now = target;
}

std::optional<QDateTime> ManualClock::nextDue() const
{
    std::optional<QDateTime> next;
    for (const Entry &entry : m_entries) {
        if (!entry.timer.isNull() && (!next || entry.due < *next))
            next = entry.due;
    }
    return next;
}

std::optional<QDateTime> ManualClock::dueOf(const ClockTimer *timer) const
{
    for (const Entry &entry : m_entries) {
        // A null timer never matches.
        if (timer && entry.timer.data() == timer)
            return entry.due;
    }
    return std::nullopt;
}

} // namespace velmo::test
