#pragma once

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

// Status codes of power-service calls, with the values of the platform's own
// I/O return codes, so logs read the same everywhere.
namespace PowerStatus {
inline constexpr qint32 Success = 0;
inline constexpr qint32 Error = qint32(0xE00002BC);       // the service refused or could not be reached
inline constexpr qint32 BadArgument = qint32(0xE00002C2); // no such assertion
} // namespace PowerStatus

// The power-source types the power service reports.
inline constexpr auto batteryPowerType = "Battery Power";
inline constexpr auto acPowerType = "AC Power";
// The assertion type that keeps the machine from idle-sleeping.
inline constexpr auto preventUserIdleSystemSleep = "PreventUserIdleSystemSleep";

// Idle-sleep assertions, the power source and sleep and wake, as the callers
// need them. Calls are synchronous and may block; taking an assertion and
// reading the power source may come from any thread, the rest from the main
// thread.
class PowerService
{
public:
    virtual ~PowerService() = default;

    // Takes an assertion that keeps the machine from idle-sleeping. On
    // success returns Success and sets id (never 0).
    virtual qint32 createIdleSleepAssertion(const QString &name, quint32 *id) = 0;
    virtual qint32 releaseAssertion(quint32 id) = 0;
    // The assertion types the system lists for the process; none when the
    // list cannot be read.
    virtual std::optional<QSet<QString>> assertionTypesOfProcess(qint64 pid) = 0;

    // batteryPowerType, acPowerType, or none when nothing is known.
    virtual std::optional<QString> providingPowerSourceType() = 0;
    // Calls onChange on the main thread whenever the power source may have
    // changed; false when changes cannot be observed.
    virtual bool observePowerSourceChanges(std::function<void()> onChange) = 0;
    // Calls willSleep before the machine sleeps and didWake after it wakes;
    // false when they cannot be observed.
    virtual bool observeSleep(std::function<void()> willSleep, std::function<void()> didWake) = 0;

    // The service every caller uses: the system's unless a test installed
    // another.
    static PowerService &instance();
    // Installs another service (not owned); nullptr restores the default.
    static void setInstance(PowerService *service);
};

} // namespace velmo
