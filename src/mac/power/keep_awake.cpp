#include "mac/power/keep_awake.h"

#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/power/power_service.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace velmo {

KeepAwake::KeepAwake(QObject *parent)
    : QObject(parent)
{
}

KeepAwake::~KeepAwake()
{
    if (!m_evaluating)
        return;
    const Evaluation found = m_evaluation.result();
    if (found.created == PowerStatus::Success)
        PowerService::instance().releaseAssertion(found.id);
}

KeepAwake &KeepAwake::shared()
{
    static KeepAwake *instance = new KeepAwake; // lives for the run
    return *instance;
}

void KeepAwake::observePowerSource()
{
    if (m_observing)
        return;
    QPointer<KeepAwake> self(this);
    m_observing = PowerService::instance().observePowerSourceChanges([self] {
        if (!self)
            return;
        // Re-evaluated from the event loop, not inside the notification.
        QMetaObject::invokeMethod(
            self, [self] {
                if (self)
                    self->reevaluate();
            },
            Qt::QueuedConnection);
    });
    if (!m_observing)
        debugLog(QStringLiteral("⚠️ keep-awake: could not observe power-source changes; the assertion will only be "
                                "re-evaluated on the scan tick."));
}

void KeepAwake::reevaluate()
{
    if (m_evaluating) {
        m_evaluateAgain = true;
        return;
    }
    if (!VelmoSettings::load().keepAwakeEnabled) {
        release();
        return;
    }
    m_evaluating = true;
    const bool held = m_isCreated;
    m_evaluation = QtConcurrent::run([held] {
        Evaluation found;
        found.wanted = !isOnBatteryPower();
        if (found.wanted && !held) {
            found.created =
                PowerService::instance().createIdleSleepAssertion(QString::fromLatin1(assertionName), &found.id);
        }
        return found;
    });
    auto *watcher = new QFutureWatcher<Evaluation>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        finishEvaluation();
    });
    watcher->setFuture(m_evaluation);
}

void KeepAwake::finishEvaluation()
{
    const Evaluation found = m_evaluation.result();
    m_evaluation = {};
    m_evaluating = false;
    if (!found.wanted) {
        release();
    } else if (found.created) {
        if (m_isCreated && *found.created == PowerStatus::Success)
            PowerService::instance().releaseAssertion(found.id); // taken meanwhile: keep one
        else if (!m_isCreated)
            adopt(*found.created, found.id);
    }
    if (std::exchange(m_evaluateAgain, false))
        reevaluate();
}

void KeepAwake::acquire()
{
    if (m_isCreated)
        return;
    quint32 id = 0;
    adopt(PowerService::instance().createIdleSleepAssertion(QString::fromLatin1(assertionName), &id), id);
}

void KeepAwake::adopt(qint32 result, quint32 id)
{
    if (result == PowerStatus::Success) {
        m_assertionID = id;
        m_isCreated = true;
        debugLog(QStringLiteral("Keep-awake ON — holding PreventUserIdleSystemSleep (on power)."));
        return;
    }
    // A debug-log line, in the words the log's readers search for.
    debugLog(QStringLiteral("⚠️ keep-awake: IOPMAssertionCreateWithName failed (IOReturn ") + QString::number(result)
             + QStringLiteral(") — ") + QStringLiteral("the Mac will idle-sleep normally."));
}

void KeepAwake::release()
{
    if (!m_isCreated)
        return;
    const qint32 result = PowerService::instance().releaseAssertion(m_assertionID);
    if (result != PowerStatus::Success)
        debugLog(QStringLiteral("⚠️ keep-awake: IOPMAssertionRelease failed (IOReturn ") + QString::number(result)
                 + QStringLiteral(")."));
    m_assertionID = 0;
    m_isCreated = false;
    debugLog(QStringLiteral("Keep-awake OFF — released PreventUserIdleSystemSleep."));
}

QSet<QString> KeepAwake::heldAssertionTypes()
{
    return PowerService::instance().assertionTypesOfProcess(QCoreApplication::applicationPid()).value_or(QSet<QString>());
}

bool isOnBatteryPower()
{
    return PowerService::instance().providingPowerSourceType() == QLatin1String(batteryPowerType);
}

} // namespace velmo
