/*
 * Records every script and returns the set outcome, guarding all its state with one mutex.
 */
#include "recording_script_runner.h"

#include <QMutexLocker>

namespace velmo::test {

void RecordingScriptRunner::setOutcome(Outcome outcome)
{
    const QMutexLocker lock(&m_mutex);
    m_outcome = std::move(outcome);
}

void RecordingScriptRunner::setOnRun(std::function<void(const QString &)> hook)
{
    const QMutexLocker lock(&m_mutex);
    m_onRun = std::move(hook);
}

QStringList RecordingScriptRunner::scripts() const
{
    const QMutexLocker lock(&m_mutex);
    return m_scripts;
}

ScriptRunner::Outcome RecordingScriptRunner::run(const QString &source)
{
    std::function<void(const QString &)> hook;
    Outcome outcome;
    {
        // Record and copy under the lock, then run the hook outside it, so a hook may call
        // setOutcome or scripts() without deadlock; an outcome the hook sets applies to the next
        // run.
        const QMutexLocker lock(&m_mutex);
        m_scripts.append(source);
        hook = m_onRun;
        outcome = m_outcome;
    }
    if (hook)
        hook(source);
    return outcome;
}

} // namespace velmo::test
