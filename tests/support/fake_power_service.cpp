/*
 * In-memory power service for tests: public fields script each call's result, and held maps ids
 * counted up from one to assertion names. Observers registered through the observe methods run
 * synchronously when the test calls changePowerSource, sleep or wake.
 */
#include "fake_power_service.h"

#include <QCoreApplication>

namespace velmo::test {

qint32 FakePowerService::createIdleSleepAssertion(const QString &name, quint32 *id)
{
    lastCallThread = QThread::currentThread();
    // A failing status returns before an id is written or counted, so nothing is held.
    if (createStatus != PowerStatus::Success)
        return createStatus;
    *id = ++m_lastId;
    held.insert(*id, name);
    return PowerStatus::Success;
}

qint32 FakePowerService::releaseAssertion(quint32 id)
{
    // The id is removed even when releaseStatus reports failure.
    held.remove(id);
    return releaseStatus;
}

std::optional<QSet<QString>> FakePowerService::assertionTypesOfProcess(qint64 pid)
{
    if (!assertionsReadable)
        return std::nullopt;
    if (pid == QCoreApplication::applicationPid())
        return held.isEmpty() ? QSet<QString>() : QSet<QString>{QString::fromLatin1(preventUserIdleSystemSleep)};
    return otherProcesses.value(pid);
}

std::optional<QString> FakePowerService::providingPowerSourceType()
{
    lastCallThread = QThread::currentThread();
    ++powerSourceQueries;
    return powerSource;
}

bool FakePowerService::observePowerSourceChanges(std::function<void()> onChange)
{
    if (!canObserve)
        return false;
    m_powerObservers.append(std::move(onChange));
    return true;
}

bool FakePowerService::observeSleep(std::function<void()> willSleep, std::function<void()> didWake)
{
    if (!canObserve)
        return false;
    m_sleepObservers.append(std::move(willSleep));
    m_wakeObservers.append(std::move(didWake));
    return true;
}

void FakePowerService::changePowerSource(const std::optional<QString> &type)
{
    powerSource = type;
    for (const auto &observer : m_powerObservers)
        observer();
}

void FakePowerService::sleep()
{
    for (const auto &observer : m_sleepObservers)
        observer();
}

void FakePowerService::wake()
{
    for (const auto &observer : m_wakeObservers)
        observer();
}

} // namespace velmo::test
