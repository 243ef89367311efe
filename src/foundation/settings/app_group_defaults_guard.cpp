/*
 * Keeps the single process-wide guard and turns app-group failures into one warning per run.
 * reportAppGroupUnavailable switches access off and marks the report under the lock. Only the
 * first caller then passes the line to a pool thread.
 */
#include "foundation/settings/app_group_defaults_guard.h"

#include "foundation/logging_p.h"

#include <QMutexLocker>
#include <QThreadPool>

namespace velmo {

GroupDefaultsGuard &groupDefaultsGuard()
{
    // A function-local static, built once and safely on whichever thread calls first.
    static GroupDefaultsGuard guard;
    return guard;
}

QString appGroupUnavailableLine(const QString &label, const QString &detail)
{
    return QStringLiteral("APP GROUP UNAVAILABLE — ") + label + QStringLiteral(": ") + detail + QStringLiteral(". ")
        + QStringLiteral("Group '") + QLatin1String(appGroupSuiteName)
        + QStringLiteral("' is requested but not granted by the provisioning profile. Widget snapshots will not update.");
}

void reportAppGroupUnavailable(const QString &label, const QString &detail)
{
    GroupDefaultsGuard &guard = groupDefaultsGuard();
    bool alreadyReported = false;
    {
        QMutexLocker locker(&guard.lock);
        guard.disabled = true;
        // Read and set in the same locked step, so of several callers at once only one sees false
        // and logs.
        alreadyReported = guard.reported;
        guard.reported = true;
    }
    if (alreadyReported)
        return;

    // The caller may be the main thread: it never waits on the log.
    const QByteArray line = appGroupUnavailableLine(label, detail).toUtf8();
    // The line is captured by value, so the task does not depend on the caller's strings.
    QThreadPool::globalInstance()->start([line] { qCWarning(lcFoundation, "%s", line.constData()); });
}

void resetGroupDefaultsGuardForTesting()
{
    GroupDefaultsGuard &guard = groupDefaultsGuard();
    QMutexLocker locker(&guard.lock);
    guard.disabled = false;
    guard.reported = false;
    guard.inFlight = false;
}

} // namespace velmo
