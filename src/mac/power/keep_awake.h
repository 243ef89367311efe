#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace velmo {

// Holds one idle-sleep assertion while the user wants the machine kept awake
// for scheduled scans and it runs on external power; on battery it may always
// sleep. Main thread only.
class KeepAwake final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto assertionName = "Velmo - keep awake for scheduled scans";

    explicit KeepAwake(QObject *parent = nullptr);

    // The one instance of the run.
    static KeepAwake &shared();

    // Re-evaluates on every power-source change from now on (once per run;
    // a failed attempt may be repeated).
    void observePowerSource();
    // Holds or releases the assertion to match the setting and power source.
    void reevaluate();
    void acquire();
    void release();

    bool isCreated() const { return m_isCreated; }
    quint32 assertionID() const { return m_assertionID; }

    // The assertion types the system lists for this process.
    static QSet<QString> heldAssertionTypes();

private:
    quint32 m_assertionID = 0;
    bool m_observing = false;
    bool m_isCreated = false;
};

// True when the machine draws power from its battery.
bool isOnBatteryPower();

} // namespace velmo
