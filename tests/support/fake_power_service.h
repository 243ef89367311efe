#pragma once

#include "platform/power/power_service.h"

#include <QHash>
#include <QList>
#include <QThread>

#include <atomic>

namespace velmo::test {

// A power service in memory: scripted results, held assertions listed under
// this process, and power and sleep changes the test raises.
class FakePowerService final : public PowerService
{
public:
    qint32 createIdleSleepAssertion(const QString &name, quint32 *id) override;
    qint32 releaseAssertion(quint32 id) override;
    std::optional<QSet<QString>> assertionTypesOfProcess(qint64 pid) override;
    std::optional<QString> providingPowerSourceType() override;
    bool observePowerSourceChanges(std::function<void()> onChange) override;
    bool observeSleep(std::function<void()> willSleep, std::function<void()> didWake) override;

    // Sets the power source and tells the observers.
    void changePowerSource(const std::optional<QString> &type);
    void sleep();
    void wake();

    std::optional<QString> powerSource;      // none: nothing known
    qint32 createStatus = PowerStatus::Success;
    qint32 releaseStatus = PowerStatus::Success;
    bool canObserve = true;
    bool assertionsReadable = true;
    QHash<qint64, QSet<QString>> otherProcesses; // assertions of other pids
    int powerSourceQueries = 0;
    // The thread of the latest power-source query or assertion taken.
    std::atomic<QThread *> lastCallThread{nullptr};
    QHash<quint32, QString> held;                // id → name

private:
    quint32 m_lastId = 0;
    QList<std::function<void()>> m_powerObservers;
    QList<std::function<void()>> m_sleepObservers;
    QList<std::function<void()>> m_wakeObservers;
};

} // namespace velmo::test
