#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <optional>

namespace velmo {

// A process-wide text (a folder, a service name) that start-up may choose
// until it is first used, after which it stays: one run never reads under
// one value and writes under another. Thread-safe.
class ChosenOnce
{
public:
    // fallback gives the value when none was chosen; it is asked each time,
    // so it may depend on the environment at that moment.
    explicit ChosenOnce(QString (*fallback)())
        : m_fallback(fallback)
    {
    }

    // The value, without fixing it.
    QString value() const
    {
        QMutexLocker locker(&m_mutex);
        return m_chosen.value_or(m_fallback());
    }
    // The value for a use: no choice is taken after this.
    QString use()
    {
        QMutexLocker locker(&m_mutex);
        m_fixed = true;
        return m_chosen.value_or(m_fallback());
    }
    // false, and nothing changes, once the value was used.
    bool choose(const QString &value)
    {
        QMutexLocker locker(&m_mutex);
        if (m_fixed)
            return false;
        m_chosen = value;
        return true;
    }
    // For tests: nothing chosen, nothing used.
    void reset()
    {
        QMutexLocker locker(&m_mutex);
        m_chosen.reset();
        m_fixed = false;
    }

private:
    QString (*m_fallback)();
    mutable QMutex m_mutex;
    std::optional<QString> m_chosen;
    bool m_fixed = false;
};

} // namespace velmo
