#pragma once

#include "platform/power/power_service.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QVariantMap>

namespace velmo {

// The power service on Linux: idle-sleep assertions are logind inhibitor
// locks ("idle", mode "block"; closing the descriptor releases one), the power
// source is UPower's OnBattery, else /sys/class/power_supply, and sleep and
// wake are logind's PrepareForSleep. Without a system bus every call fails at
// once and nothing is observed.
class LogindPowerService final : public QObject, public PowerService
{
    Q_OBJECT
public:
    explicit LogindPowerService(const QDBusConnection &bus = QDBusConnection::systemBus(),
                                const QString &powerSupplyRoot = QStringLiteral("/sys/class/power_supply"),
                                QObject *parent = nullptr);
    ~LogindPowerService() override;

    qint32 createIdleSleepAssertion(const QString &name, quint32 *id) override;
    qint32 releaseAssertion(quint32 id) override;
    std::optional<QSet<QString>> assertionTypesOfProcess(qint64 pid) override;
    std::optional<QString> providingPowerSourceType() override;
    bool observePowerSourceChanges(std::function<void()> onChange) override;
    bool observeSleep(std::function<void()> willSleep, std::function<void()> didWake) override;

    // The power source read from the sysfs folder alone.
    static std::optional<QString> powerSourceFromSysfs(const QString &root);

private slots:
    void upowerPropertiesChanged(const QString &interfaceName, const QVariantMap &changed,
                                 const QStringList &invalidated);
    void prepareForSleep(bool start);

private:
    bool hasService(const QString &name) const;

    QDBusConnection m_bus;
    QString m_powerSupplyRoot;
    // Assertions are taken on the thread pool and released on the main thread.
    QMutex m_inhibitorsLock;
    QHash<quint32, QDBusUnixFileDescriptor> m_inhibitors;
    quint32 m_lastId = 0;
    QList<std::function<void()>> m_powerObservers;
    QList<std::function<void()>> m_sleepObservers;
    QList<std::function<void()>> m_wakeObservers;
    bool m_watchingPower = false;
    bool m_watchingSleep = false;
};

} // namespace velmo
