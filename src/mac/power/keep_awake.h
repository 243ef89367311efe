#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace velmo {

// Holds one idle-sleep assertion while the user wants the machine kept awake
// for scheduled scans and it runs on external power; on battery it may always
// sleep. Main thread only; the power-service calls that may block (power
// source, taking the assertion) run on the thread pool.
class KeepAwake final : public QObject
{
    Q_OBJECT
public:
    static constexpr auto assertionName = "Velmo - keep awake for scheduled scans";

    explicit KeepAwake(QObject *parent = nullptr);
    // Waits for an evaluation under way and gives back what it took.
    ~KeepAwake() override;

    // The one instance of the run.
    static KeepAwake &shared();

    // Re-evaluates on every power-source change from now on (once per run;
    // a failed attempt may be repeated).
    void observePowerSource();
    // Holds or releases the assertion to match the setting and power source.
    // With the setting on, the power source is read and the assertion taken
    // off the main thread: the change lands later, from the event loop. A
    // call while one is under way runs again once it has finished.
    void reevaluate();
    bool isEvaluating() const { return m_evaluating; }
    void acquire();
    void release();

    bool isCreated() const { return m_isCreated; }
    quint32 assertionID() const { return m_assertionID; }

    // The assertion types the system lists for this process.
    static QSet<QString> heldAssertionTypes();

private:
    // What the thread pool found: whether the assertion is wanted and, when
    // it was asked for, the outcome of taking it.
    struct Evaluation
    {
        bool wanted = false;
        std::optional<qint32> created;
        quint32 id = 0;
    };

    void finishEvaluation();
    void adopt(qint32 result, quint32 id);

    quint32 m_assertionID = 0;
    bool m_observing = false;
    bool m_isCreated = false;
    bool m_evaluating = false;
    bool m_evaluateAgain = false;
    QFuture<Evaluation> m_evaluation;
};

// True when the machine draws power from its battery.
bool isOnBatteryPower();

} // namespace velmo
