/*
 * Clears per-account data from the standard defaults and the app-group suite, and runs every
 * app-group access on a worker thread with a timeout. withGroupDefaults claims the shared guard's
 * in-flight slot under its mutex, opens the suite through the replaceable access, runs the body on
 * a fresh thread and waits on a semaphore in a shared box. A timed-out run or a suite that fails
 * to open leaves inFlight set, so later calls return none at once.
 */
#include "app_state/rules/local_account_purge.h"

#include "foundation/settings/app_group_defaults_guard.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

GroupDefaultsAccess defaultAccess()
{
    return {[] { return DefaultsStore::suite(QLatin1String(appGroupSuiteName)); }, GroupDefaultsAccess::defaultLimit};
}

GroupDefaultsAccess &access()
{
    // A function-local static, so the default is built on first use and a test replacement holds
    // for the rest of the process.
    static GroupDefaultsAccess current = defaultAccess();
    return current;
}

// What the body's thread and the waiting caller share; the thread keeps it
// alive, so a late finish writes into memory nobody frees under it.
struct ResultBox
{
    QSemaphore done;
    std::optional<bool> value;
};

} // namespace

QStringList perAccountDefaultsKeys()
{
    return {
        u"items.cache.v1"_s,
        u"velmo.list.v1"_s,
        u"review.enrichments.v1"_s,
        u"sender.reputation.v1"_s,
        u"contact.tags.v1"_s,
        u"commitments.v1"_s,
        u"delegations.v1"_s,
        u"waitingon.v1"_s,
        u"velmoplus.modules.v1"_s,
        u"velmoplus.seeded.v1"_s,
        u"velmoplus.seeded.v2"_s,
        u"user.nicknames.v1"_s,
        u"velmo.sections.collapsed.v1"_s,
        u"reprocessed.v5"_s,
        u"intent.pending.command.v1"_s,
        u"offline.alert.armed"_s,
        u"filter.degraded.dismissed"_s,
        u"filter.degraded.reason"_s,
    };
}

void purgeLocalAccountData(const QString &reason)
{
    const QStringList keys = perAccountDefaultsKeys();
    DefaultsStore &defaults = DefaultsStore::standard();
    for (const QString &key : keys)
        defaults.remove(key);

    const QString groupKey = QLatin1String(widgetSnapshotKey);
    // The label becomes "purge widget.snapshot.v1"; the result is not checked, so a refused or
    // timed-out access skips only this key.
    withGroupDefaults(u"purge "_s + groupKey, [groupKey](DefaultsStore &group) {
        group.remove(groupKey);
        return true;
    });

    // The group count is fixed at one, matching the single group key removed above.
    debugLog(u"Local account data purged ("_s + reason + u"): "_s + QString::number(keys.size()) + u" keys "_s
             + u"+ "_s + QString::number(1) + u" group key(s)"_s);
}

std::optional<bool> withGroupDefaults(const QString &label, std::function<bool(DefaultsStore &)> body)
{
    GroupDefaultsGuard &guard = groupDefaultsGuard();
    {
        QMutexLocker locker(&guard.lock);
        // A call made while another is running is refused at once instead of queued.
        if (guard.disabled || guard.inFlight)
            return std::nullopt;
        guard.inFlight = true;
    }

    // A copy, so the opener and limit used below stay fixed even if the access is replaced
    // meanwhile.
    const GroupDefaultsAccess current = access();
    // An empty opener is treated like one that returns nullptr.
    DefaultsStore *suite = current.openSuite ? current.openSuite() : nullptr;
    if (!suite) {
        reportAppGroupUnavailable(label, u"suite init returned nil"_s);
        return std::nullopt;
    }

    auto box = std::make_shared<ResultBox>();
    // The lambda holds its own share of the box, so the box outlives a caller that stopped
    // waiting.
    QThread *thread = QThread::create([box, suite, body = std::move(body)] {
        box->value = body(*suite);
        box->done.release();
    });
    thread->setObjectName(u"GroupDefaults."_s + label);
    thread->setStackSize(uint(GroupDefaultsAccess::stackSize));
    // The thread deletes itself when it ends, whether or not anyone is still waiting on it.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();

    // With the default limit, the caller blocks for at most 750 ms.
    if (box->done.tryAcquire(1, int(current.limit.count()))) {
        QMutexLocker locker(&guard.lock);
        guard.inFlight = false;
        return box->value;
    }
    reportAppGroupUnavailable(label, u"timed out after "_s + QString::number(current.limit.count()) + u"ms in cfprefsd "_s
                                         + u"(thread holds CFPreferences' process-wide lock; access disabled)"_s);
    return std::nullopt;
}

void setGroupDefaultsAccessForTesting(std::optional<GroupDefaultsAccess> replacement)
{
    access() = replacement ? std::move(*replacement) : defaultAccess();
}

} // namespace velmo
