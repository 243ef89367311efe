/*
 * Reads and writes named secrets across two keychains. The data-protection keychain is used only
 * once a round-trip probe for the item's accessibility class has succeeded. Legacy keychain calls
 * each run on their own thread under a time limit. Accounts starting with "auth." use the
 * this-device-only class and fall back to legacy on a data-protection miss, while other accounts
 * trust such a miss. Writes go to both keychains and auth. writes are read back. A legacy call
 * that times out disables legacy access for the rest of the run, and every thread started here is
 * kept until it ends and is waited for at exit.
 */
#include "foundation/keychain/keychain_store.h"

#include "foundation/debug_log.h"
#include "platform/chosen_once.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

namespace velmo {

namespace {

// 512 KiB stack for each legacy-call thread.
constexpr uint legacyStackSize = 512 * 1024;

// auth. accounts hold the session: they get the this-device-only class, a legacy fallback on a
// data-protection miss, and a read-back after each write.
bool isAuthAccount(const QString &account)
{
    return account.startsWith(QLatin1String("auth."));
}

// Legacy-access state, guarded by one lock that is never held across a
// keychain call or a log write.
struct LegacyState
{
    QMutex lock;
    // Set by the first legacy timeout and cleared only by resetForTesting; while it is set,
    // runOnLegacyThread refuses to start work.
    bool legacyDisabled = false;
    // Makes the long explanation appear once per run; later timeouts log a short line.
    bool legacyTimeoutLogged = false;
    // auth. accounts whose data-protection miss has been logged, so each is logged once per run.
    QSet<QString> dpAbsentLogged;
};

LegacyState &legacyState()
{
    static LegacyState state;
    return state;
}

QString usualService()
{
    return QLatin1String(KeychainStore::serviceName);
}

// The service useService chose; fixed by the first keychain call.
ChosenOnce &chosenService()
{
    static ChosenOnce service(usualService);
    return service;
}

// The service of a keychain call about to be made.
QString callingService()
{
    return chosenService().use();
}

// Atomics, so a test can change the limit and the retry interval while worker threads read them.
std::atomic<qint64> legacyTimeLimitMs{KeychainStore::defaultLegacyTimeLimit.count()};

std::atomic<qint64> probeRetryMs{KeychainStore::defaultProbeRetryInterval.count()};

// One probed switch per accessibility class. The first user probes while
// concurrent first users wait; after a probe the keychain did not answer,
// callers get no answer and a new probe runs in the background when due.
struct ProbedSwitch
{
    QMutex lock;
    QWaitCondition settled;
    // Empty until a probe answers; true means data-protection round-tripped, false that it refused
    // the write or returned something else.
    std::optional<bool> value;
    bool probed = false;  // a probe has finished
    bool running = false;
    // Started when a probe goes unanswered; switchState probes again only once probeRetryMs has
    // passed on it.
    QElapsedTimer sinceUnanswered;
    SecretAccessibility accessibility;
    // Names the probe account and its log lines.
    const char *label;
};

ProbedSwitch &afterFirstUnlockSwitch()
{
    static ProbedSwitch probed{{}, {}, {}, false, false, {}, SecretAccessibility::AfterFirstUnlock, "afterFirstUnlock"};
    return probed;
}

ProbedSwitch &thisDeviceOnlySwitch()
{
    static ProbedSwitch probed{
        {}, {}, {}, false, false, {}, SecretAccessibility::AfterFirstUnlockThisDeviceOnly, "thisDeviceOnly"};
    return probed;
}

// Runs a probe the caller marked running, without holding the lock.
void runProbe(ProbedSwitch &probed)
{
    // The probe runs with the lock dropped so other callers are not held for the keychain's
    // answer; running stays true meanwhile, so no second probe starts.
    const std::optional<bool> answer =
        KeychainStore::probeDataProtection(probed.accessibility, QLatin1String(probed.label));
    QMutexLocker locker(&probed.lock);
    probed.running = false;
    probed.probed = true;
    probed.value = answer;
    // Only an unanswered probe restarts the timer; a true or false answer is final, since
    // switchState returns a set value without probing again.
    if (!answer)
        probed.sinceUnanswered.start();
    // Releases callers blocked in switchState and resetForTesting.
    probed.settled.wakeAll();
}

void keepUntilFinished(QThread *started);

void probeInBackground(const QList<ProbedSwitch *> &switches)
{
    // The probes run one after another on a single thread; the captured pointers name
    // function-local static switches, which outlive the thread.
    QThread *thread = QThread::create([switches] {
        for (ProbedSwitch *probed : switches)
            runProbe(*probed);
    });
    thread->setObjectName(QStringLiteral("KeychainStore.probe"));
    thread->start();
    // Kept so the thread object is freed after it finishes and is waited for at exit.
    keepUntilFinished(thread);
}

std::optional<bool> switchState(ProbedSwitch &probed)
{
    QMutexLocker locker(&probed.lock);
    // A settled answer, true or false, is returned with no keychain call.
    if (probed.value)
        return probed.value;
    if (probed.probed) {
        // The last probe went unanswered: ask again later, never block here.
        if (!probed.running && probed.sinceUnanswered.hasExpired(probeRetryMs.load())) {
            probed.running = true;
            probeInBackground({&probed});
        }
        return std::nullopt;
    }
    // Another thread is running the first probe: wait for it, whatever it answers, even none.
    if (probed.running) {
        while (probed.running)
            probed.settled.wait(&probed.lock);
        return probed.value;
    }
    // The first caller probes on its own thread and blocks only itself; the lock is dropped so
    // that others can wait on settled.
    probed.running = true;
    locker.unlock();
    runProbe(probed);
    locker.relock();
    return probed.value;
}

bool switchValue(ProbedSwitch &probed)
{
    // An unanswered probe counts as no data-protection, so writes and deletes skip that keychain.
    return switchState(probed).value_or(false);
}

// Why no keychain kept a write: the legacy keychain's answer, which every
// write tries, else the data-protection one's.
QString writeFailureReason(std::optional<qint32> dpStatus, std::optional<qint32> legacyStatus)
{
    // The legacy status wins when there is one; with no legacy status the data-protection one is
    // reported, and with neither the text blames a timeout.
    const std::optional<qint32> status = legacyStatus ? legacyStatus : dpStatus;
    if (!status || *status == SecretStatus::TimedOut)
        return QStringLiteral("the keyring did not answer in time");
    if (*status == SecretStatus::NotAvailable)
        return QStringLiteral("no keyring service is available");
    return QStringLiteral("the keyring refused the item (status %1)").arg(*status);
}

// The switch for the account's class: this-device-only for auth. accounts, after-first-unlock for
// the rest.
bool classSwitch(const QString &account)
{
    return isAuthAccount(account) ? KeychainStore::useDataProtectionThisDevice() : KeychainStore::useDataProtection();
}

Keychain keychainFor(bool dataProtection)
{
    return dataProtection ? Keychain::DataProtection : Keychain::Legacy;
}

// Threads the store started, until they have ended: legacy threads that
// timed out may run on; finished ones are joined and freed the next time a
// thread starts. The list is never destroyed, so that a thread still stuck at
// exit is not torn down under its feet.
struct KeptThreads
{
    QMutex mutex;
    QList<QThread *> threads;
};

// One deadline shared by all kept threads; exit waits at most this long in total before leaving
// the rest running.
constexpr std::chrono::milliseconds exitWaitLimit{3000};

KeptThreads &keptThreads();

// A probe or keychain call still running as the application object goes
// uses the switches, the keyring and the debug log, which go with the
// program's statics right after: it is given a while to end first. A
// batch job refused at once ends while its start-up probes run.
void waitForKeptThreadsAtExit()
{
    KeptThreads &kept = keptThreads();
    QList<QThread *> running;
    {
        QMutexLocker locker(&kept.mutex);
        // Swapped out so the waiting happens without the lock; a thread kept meanwhile goes into
        // the emptied list.
        running.swap(kept.threads);
    }
    const QDeadlineTimer deadline(exitWaitLimit);
    QList<QThread *> stuck;
    for (QThread *thread : std::as_const(running)) {
        // Only threads that ended are deleted, since destroying a running QThread is not allowed;
        // stuck ones are put back.
        if (thread->wait(deadline))
            delete thread;
        else
            stuck.append(thread);
    }
    QMutexLocker locker(&kept.mutex);
    kept.threads.append(stuck);
}

KeptThreads &keptThreads()
{
    // The first use registers the exit wait as a Qt post routine, so it runs while the application
    // object is destroyed.
    static KeptThreads *const kept = [] {
        qAddPostRoutine(waitForKeptThreadsAtExit);
        return new KeptThreads;
    }();
    return *kept;
}

void keepUntilFinished(QThread *started)
{
    KeptThreads &kept = keptThreads();
    QMutexLocker locker(&kept.mutex);
    // Each start joins and deletes the threads that have finished, under the lock, so the list
    // holds only the threads still running plus those that ended since the last start.
    kept.threads.removeIf([](QThread *thread) {
        if (!thread->isFinished())
            return false;
        thread->wait();
        delete thread;
        return true;
    });
    kept.threads.append(started);
}

} // namespace

bool KeychainStore::useDataProtection()
{
    return switchValue(afterFirstUnlockSwitch());
}

bool KeychainStore::useDataProtectionThisDevice()
{
    return switchValue(thisDeviceOnlySwitch());
}

// Unlike useDataProtection, reports an unanswered probe as nullopt instead of folding it into
// false.
std::optional<bool> KeychainStore::dataProtectionState()
{
    return switchState(afterFirstUnlockSwitch());
}

// Starts, on one background thread, the probes of switches that were never probed and are not
// probing now; a switch whose probe went unanswered is left to the retry in switchState.
void KeychainStore::startProbes()
{
    QList<ProbedSwitch *> due;
    for (ProbedSwitch *probed : {&afterFirstUnlockSwitch(), &thisDeviceOnlySwitch()}) {
        QMutexLocker locker(&probed->lock);
        if (probed->probed || probed->running)
            continue;
        probed->running = true;
        due.append(probed);
    }
    if (!due.isEmpty())
        probeInBackground(due);
}

bool KeychainStore::legacyAnswersAtOnce()
{
    return SecretStore::instance().legacyAnswersAtOnce();
}

bool KeychainStore::legacyEnabled()
{
    LegacyState &state = legacyState();
    QMutexLocker locker(&state.lock);
    return !state.legacyDisabled;
}

QString KeychainStore::service()
{
    return chosenService().value();
}

bool KeychainStore::useService(const QString &name)
{
    return chosenService().choose(name);
}

KeychainStore::ItemQuery KeychainStore::itemQuery(const QString &account, bool dataProtection)
{
    return {callingService(), account, dataProtection};
}

KeychainStore::ServiceQuery KeychainStore::serviceQuery(bool dataProtection)
{
    return {callingService(), dataProtection};
}

SecretAccessibility KeychainStore::accessibilityFor(const QString &account)
{
    return isAuthAccount(account) ? SecretAccessibility::AfterFirstUnlockThisDeviceOnly
                                  : SecretAccessibility::AfterFirstUnlock;
}

// dataProtection chooses the keychain. A success without data reads as absent, ItemNotFound also
// reads as absent, and any other status reads as failed.
KeychainStore::ReadOutcome KeychainStore::readDataProtection(const QString &account, bool dataProtection)
{
    const SecretLookup lookup = SecretStore::instance().lookup(callingService(), account, keychainFor(dataProtection));
    if (lookup.status == SecretStatus::Success)
        return lookup.data ? ReadOutcome::found(*lookup.data) : ReadOutcome::absent();
    if (lookup.status == SecretStatus::ItemNotFound)
        return ReadOutcome::absent();
    return ReadOutcome::failed(lookup.status);
}

qint32 KeychainStore::writeDataProtection(const QByteArray &bytes, const QString &account, bool dataProtection)
{
    // Any existing item is deleted first so the add does not collide with it; the delete's status
    // is ignored and the add's status is returned.
    deleteItem(itemQuery(account, dataProtection));
    return SecretStore::instance().add(callingService(), account, bytes, accessibilityFor(account),
                                       keychainFor(dataProtection));
}

qint32 KeychainStore::deleteItem(const ItemQuery &query)
{
    return SecretStore::instance().remove(query.service, query.account, keychainFor(query.dataProtection));
}

qint32 KeychainStore::deleteItems(const ServiceQuery &query)
{
    return SecretStore::instance().removeService(query.service, keychainFor(query.dataProtection));
}

std::optional<bool> KeychainStore::probeDataProtection(SecretAccessibility accessibility, const QString &label)
{
    // One fixed probe account per class, e.g. "__velmo_kc_probe_thisDeviceOnly__"; it is deleted
    // before and after the round trip, so a leftover cannot pass the read-back.
    const QString account = QStringLiteral("__velmo_kc_probe_") + label + QStringLiteral("__");
    const QByteArray value = (QStringLiteral("roundtrip-") + label).toUtf8();
    const ItemQuery base = itemQuery(account, true);
    // Only the debug log shows these lines.
    const QString prefix = QStringLiteral("Keychain probe [") + label + QStringLiteral("]: ");

    const auto unanswered = [&prefix](const QString &step) {
        debugLog(prefix + step + QStringLiteral(" timed out — keychain locked or busy, asking again later"));
        // nullopt tells the switch to probe again later, while true and false are final.
        return std::nullopt;
    };
    // Only a timed-out clean-up stops the probe; any other status, such as nothing to delete, goes
    // on to the write.
    if (deleteItem(base) == SecretStatus::TimedOut)
        return unanswered(QStringLiteral("clean-up"));
    const qint32 added = SecretStore::instance().add(base.service, account, value, accessibility, Keychain::DataProtection);
    if (added == SecretStatus::TimedOut)
        return unanswered(QStringLiteral("write"));
    // A refused write is a settled no, and the class uses legacy for the run.
    if (added != SecretStatus::Success) {
        QString line = prefix + QStringLiteral("write refused (OSStatus %1)").arg(added);
        if (added == SecretStatus::MissingEntitlement)
            line += QStringLiteral(" errSecMissingEntitlement — unsigned/ad-hoc");
        debugLog(line + QStringLiteral(" → legacy"));
        return false;
    }

    const SecretLookup lookup = SecretStore::instance().lookup(base.service, account, Keychain::DataProtection);
    // Deleted before the read-back is judged, so the probe item never stays behind; this delete's
    // status is ignored.
    deleteItem(base);

    QString reason;
    if (lookup.status == SecretStatus::TimedOut)
        return unanswered(QStringLiteral("read-back"));
    if (lookup.status == SecretStatus::ItemNotFound) {
        reason = QStringLiteral("write reported success, item ABSENT on read-back");
    } else if (lookup.status != SecretStatus::Success) {
        reason = QStringLiteral("read-back failed (OSStatus %1)").arg(lookup.status);
    } else if (lookup.data && *lookup.data == value) {
        debugLog(prefix + QStringLiteral("DATA-PROTECTION ok — round-trip verified"));
        return true;
    } else {
        reason = QStringLiteral("read-back returned a DIFFERENT value");
    }
    debugLog(prefix + QStringLiteral("LEGACY — data-protection did not round-trip: ") + reason);
    return false;
}

// Returns only found bytes; an absent item and a failed read both give nullopt.
std::optional<QByteArray> KeychainStore::read(const QString &account)
{
    const ReadOutcome outcome = lookup(account);
    if (outcome.kind == ReadOutcome::Kind::found)
        return outcome.bytes;
    return std::nullopt;
}

KeychainStore::ReadOutcome KeychainStore::lookup(const QString &account)
{
    // The switch is read as a state, so an unanswered probe is told apart from a settled no.
    const std::optional<bool> dataProtection = isAuthAccount(account) ? switchState(thisDeviceOnlySwitch())
                                                                       : switchState(afterFirstUnlockSwitch());
    // Set when the data-protection keychain could not say whether it holds
    // the item: then a miss is no proof of absence.
    std::optional<qint32> unanswered;
    // With no answer, data-protection is not read, and a legacy miss is then reported as failed,
    // not absent.
    if (!dataProtection)
        unanswered = SecretStatus::TimedOut;
    if (dataProtection.value_or(false)) {
        const ReadOutcome outcome = readDataProtection(account, true);
        switch (outcome.kind) {
        case ReadOutcome::Kind::found:
            return outcome;
        case ReadOutcome::Kind::failed:
            debugLog(QStringLiteral("⚠️ Keychain DP read failed for %1 (OSStatus %2) — trying legacy")
                         .arg(account)
                         .arg(outcome.status));
            unanswered = outcome.status;
            break;
        case ReadOutcome::Kind::absent: {
            // A data-protection miss for an account that is not auth. is final, so legacy is not
            // asked.
            if (!isAuthAccount(account))
                return outcome;
            bool firstMiss = false;
            {
                LegacyState &state = legacyState();
                QMutexLocker locker(&state.lock);
                firstMiss = !state.dpAbsentLogged.contains(account);
                state.dpAbsentLogged.insert(account);
            }
            if (firstMiss)
                debugLog(QStringLiteral("Keychain: DP absent for %1 — dual-written key, consulting legacy "
                                        "(logged once per key per launch)")
                             .arg(account));
            break;
        }
        }
    }
    // Reached when data-protection is off, unanswered or failed, or when an auth. item is absent
    // from it.
    const std::optional<ReadOutcome> legacy = runLegacy<ReadOutcome>(
        QStringLiteral("read"), account, [account] { return readDataProtection(account, false); });
    if (legacy && legacy->kind == ReadOutcome::Kind::found)
        return *legacy;
    // A legacy keychain that is switched off or fails stays off or failing
    // for the run, so it does not make the miss any less final.
    return unanswered ? ReadOutcome::failed(*unanswered) : ReadOutcome::absent();
}

Result<void, QString> KeychainStore::set(const QByteArray &bytes, const QString &account)
{
    std::optional<qint32> dpStatus;
    // Data-protection is written only when the class switch is on; legacy is tried on every write.
    if (classSwitch(account))
        dpStatus = writeDataProtection(bytes, account, true);
    const std::optional<qint32> legacyStatus = runLegacy<qint32>(
        QStringLiteral("write"), account, [bytes, account] { return writeDataProtection(bytes, account, false); });
    // One success in either keychain is enough to report the write as kept.
    const bool kept = dpStatus == SecretStatus::Success || legacyStatus == SecretStatus::Success;
    const Result<void, QString> outcome = kept ? Result<void, QString>::success()
                                               : Result<void, QString>(writeFailureReason(dpStatus, legacyStatus));
    if (!isAuthAccount(account))
        return outcome;

    // auth. writes are read back through lookup; a read-back equal to bytes leaves the outcome as
    // it was.
    const std::optional<QByteArray> readBack = read(account);
    if (readBack && *readBack == bytes)
        return outcome;
    debugLog(QStringLiteral("⚠️ KEYCHAIN WRITE DID NOT ROUND-TRIP for %1 — dp=%2 legacy=%3. Neither backend can return "
                            "what was just written; the session will not survive a relaunch. This is the failure "
                            "that used to be invisible until the next launch.")
                 .arg(account,
                      dpStatus ? QString::number(*dpStatus) : QStringLiteral("skipped"),
                      legacyStatus ? QString::number(*legacyStatus) : QStringLiteral("TIMED OUT")));
    // A write reported kept but not returned becomes an error; a write that already failed keeps
    // its own reason.
    return kept ? Result<void, QString>(QStringLiteral("the keychain did not return what was written")) : outcome;
}

void KeychainStore::remove(const QString &account)
{
    // The data-protection delete runs only when the after-first-unlock switch is on, and its
    // status is not checked.
    if (useDataProtection())
        deleteItem(itemQuery(account, true));
    const std::optional<qint32> legacyStatus = runLegacy<qint32>(
        QStringLiteral("delete"), account, [account] { return deleteItem(itemQuery(account, false)); });
    // Only a missing legacy status is logged; a legacy delete that ran and returned a failure is
    // not.
    if (!legacyStatus)
        debugLog(QStringLiteral("⚠️ KEYCHAIN DELETE INCOMPLETE for %1 — the legacy copy could not be removed (backend "
                                "unavailable). The data-protection copy is gone; a stale legacy item may remain.")
                     .arg(account));
}

// Starts work on a kept thread and waits up to the time limit for done, which the work is to
// release; it returns false without starting anything while legacy access is disabled.
bool KeychainStore::runOnLegacyThread(const QString &operation, const QString &account, std::function<void()> work,
                                      QSemaphore &done)
{
    LegacyState &state = legacyState();
    {
        QMutexLocker locker(&state.lock);
        if (state.legacyDisabled)
            return false;
    }

    QThread *thread = QThread::create(std::move(work));
    // The thread name carries the operation, e.g. "KeychainStore.legacy.read".
    thread->setObjectName(QStringLiteral("KeychainStore.legacy.") + operation);
    thread->setStackSize(legacyStackSize);
    thread->start();
    keepUntilFinished(thread);

    // On a timeout the thread is left running, and keepUntilFinished frees it once it ends.
    if (done.tryAcquire(1, int(legacyTimeLimitMs.load())))
        return true;

    bool alreadyLogged = false;
    {
        QMutexLocker locker(&state.lock);
        // The first timeout disables legacy access, so each later legacy call returns at once for
        // the rest of the run.
        state.legacyDisabled = true;
        alreadyLogged = state.legacyTimeoutLogged;
        state.legacyTimeoutLogged = true;
    }
    // The figure is the production limit, whatever a test set.
    if (alreadyLogged)
        debugLog(QStringLiteral("⚠️ legacy %1 of '%2' abandoned after 1500ms").arg(operation, account));
    else
        debugLog(QStringLiteral("⚠️ LEGACY KEYCHAIN UNAVAILABLE — %1 of '%2' timed out after 1500ms. The file-based "
                                "keychain is ACL-gated and is almost certainly waiting on a securityd approval prompt "
                                "this app cannot show (re-signed binary, invalidated ACL). Legacy access is now "
                                "disabled for this launch so it cannot block anything else; data-protection is "
                                "unaffected.")
                     .arg(operation, account));
    return false;
}

void KeychainStore::setLegacyTimeLimit(std::chrono::milliseconds limit)
{
    legacyTimeLimitMs.store(limit.count());
}

void KeychainStore::setProbeRetryInterval(std::chrono::milliseconds interval)
{
    probeRetryMs.store(interval.count());
}

// Restores the limits, flags and switches to their start state; it waits for running probes first,
// so none stores a value after the reset.
void KeychainStore::resetForTesting()
{
    legacyTimeLimitMs.store(defaultLegacyTimeLimit.count());
    probeRetryMs.store(defaultProbeRetryInterval.count());
    {
        LegacyState &state = legacyState();
        QMutexLocker locker(&state.lock);
        state.legacyDisabled = false;
        state.legacyTimeoutLogged = false;
        state.dpAbsentLogged.clear();
    }
    for (ProbedSwitch *probed : {&afterFirstUnlockSwitch(), &thisDeviceOnlySwitch()}) {
        QMutexLocker locker(&probed->lock);
        while (probed->running)
            probed->settled.wait(&probed->lock);
        probed->value.reset();
        probed->probed = false;
    }
    chosenService().reset();
}

} // namespace velmo
