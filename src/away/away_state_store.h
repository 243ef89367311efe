#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

namespace velmo {

struct VelmoSettings;

// The one observable copy of whether away mode is on and until when, for the
// tray icon and the settings window. The settings record holds the truth:
// whoever saves a change to its away switch or end date calls sync() after,
// so watchers follow without reloading the settings. Never writes the
// settings. Main thread only; change signals fire only on a real change.
class AwayStateStore final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isOn READ isOn NOTIFY isOnChanged)
    Q_PROPERTY(std::optional<QDateTime> endsAt READ endsAt NOTIFY endsAtChanged)

public:
    // Made on first access from the stored settings and kept for the run.
    static AwayStateStore &shared();

    // A store of its own, started from the stored settings; the program uses
    // shared().
    explicit AwayStateStore(QObject *parent = nullptr);

    bool isOn() const { return m_isOn; }
    // None when no end is set.
    std::optional<QDateTime> endsAt() const { return m_endsAt; }

    // Takes the away switch and end date of settings, each only when it
    // differs (end dates compare as instants).
    void sync(const VelmoSettings &settings);

signals:
    void isOnChanged(bool isOn);
    void endsAtChanged();

private:
    void setIsOn(bool isOn);
    void setEndsAt(const std::optional<QDateTime> &endsAt);

    bool m_isOn = false;
    std::optional<QDateTime> m_endsAt;
};

} // namespace velmo
