#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace velmo {

// The short text a planning sheet asks of the user's own cloud model, never
// of the backend's proxy. Finding the provider reads the keychain, which may
// take seconds, so every look-up runs off the main thread. A run goes on
// after its sheet closes, so the call is still booked; its outcome then
// reaches no one.
class OwnKeyNarrative : public QObject
{
    Q_OBJECT

public:
    OwnKeyNarrative(QString systemPrompt, QObject *parent = nullptr);

    // Whether the last look-up found a provider; false before the first ends.
    bool isAvailable() const { return m_available; }
    // Whether a look-up has ended yet.
    bool hasLookedUp() const { return m_appliedSerial > 0; }
    // From a press until its outcome, the look-up included.
    bool isRunning() const { return m_running; }
    // Look-ups started and not yet ended.
    int pendingLookups() const { return m_pendingLookups; }

    // Looks the provider up afresh and reports it by availabilityChanged.
    void refreshAvailability();
    // One narrative from userPrompt, unless one is running: the provider is
    // looked up again and, when there is one, asked once. Without one the
    // run ends with no outcome.
    void run(const QString &userPrompt);

signals:
    // After every look-up that counts, changed or not.
    void availabilityChanged(bool available);
    void runningChanged(bool running);
    // The reply trimmed (possibly empty), or none when the call failed.
    void finished(const std::optional<QString> &narrative);

private:
    friend struct OwnKeyNarrativeRun;
    void lookupEnded(quint64 serial, bool available);
    void setRunning(bool running);

    QString m_systemPrompt;
    bool m_available = false;
    bool m_running = false;
    int m_pendingLookups = 0;
    quint64 m_lookupSerial = 0;
    quint64 m_appliedSerial = 0;
};

} // namespace velmo
