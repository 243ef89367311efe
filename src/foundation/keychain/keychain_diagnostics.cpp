// Purge, shadow audit and self-test of KeychainStore.
#include "foundation/keychain/keychain_store.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/session_cache.h"

#include <QStringList>

namespace velmo {

namespace {

// The accounts the shadow audit checks, one per APNs setting.
const QStringList &auditedAccounts()
{
    static const QStringList accounts{QStringLiteral("apns.keyId"), QStringLiteral("apns.teamId"),
                                      QStringLiteral("apns.p8"), QStringLiteral("apns.topic")};
    return accounts;
}

// An absent status means the call gave no answer; missing names that case in the log, e.g.
// "skipped" or "TIMED OUT".
QString statusText(const std::optional<qint32> &status, const QString &missing)
{
    return status ? QString::number(*status) : missing;
}

} // namespace

// Summarises a read for the self-test log, e.g. "found(12 bytes, matches=true)"; expected is
// compared only for a found item.
QString KeychainStore::describeOutcome(const ReadOutcome &outcome, const QByteArray &expected)
{
    switch (outcome.kind) {
    case ReadOutcome::Kind::found:
        return QStringLiteral("found(%1 bytes, matches=%2)")
            .arg(outcome.bytes.size())
            .arg(outcome.bytes == expected ? QStringLiteral("true") : QStringLiteral("false"));
    case ReadOutcome::Kind::failed:
        return QStringLiteral("failed(OSStatus %1)").arg(outcome.status);
    case ReadOutcome::Kind::absent:
        break;
    }
    return QStringLiteral("ABSENT");
}

void KeychainStore::purgeAll()
{
    // Deletes every item of the service in the data-protection keychain directly, and in the
    // legacy one through runLegacy, which can return no status; the session cache is cleared after
    // both.
    const qint32 dpStatus = deleteItems(serviceQuery(true));
    // The service stands in for the account: it is what a timeout line names.
    const std::optional<qint32> legacyStatus =
        runLegacy<qint32>(QStringLiteral("purge"), service(), [] { return deleteItems(serviceQuery(false)); });
    SessionCache::clear();
    debugLog(QStringLiteral("Keychain purged for account deletion — dp=%1 legacy=%2 (0 = deleted, -25300 = nothing "
                            "to delete)")
                 .arg(QString::number(dpStatus), statusText(legacyStatus, QStringLiteral("UNAVAILABLE"))));
}

void KeychainStore::auditLegacyShadows()
{
    QStringList shadowed;
    QStringList inconclusive;
    // An account counts as shadowed only when data-protection lacks it and the legacy keychain has
    // it. A legacy read that fails is inconclusive, and one that gave no answer is skipped.
    for (const QString &account : auditedAccounts()) {
        if (account.startsWith(QLatin1String("auth.")))
            continue;
        if (readDataProtection(account, true).kind == ReadOutcome::Kind::found)
            continue;
        const std::optional<ReadOutcome> legacy = runLegacy<ReadOutcome>(
            QStringLiteral("read"), account, [account] { return readDataProtection(account, false); });
        if (!legacy)
            continue;
        if (legacy->kind == ReadOutcome::Kind::found)
            shadowed.append(account);
        else if (legacy->kind == ReadOutcome::Kind::failed)
            inconclusive.append(account + QStringLiteral(" (OSStatus %1)").arg(legacy->status));
    }
    const QString separator = QStringLiteral(", ");
    if (!inconclusive.isEmpty())
        debugLog(QStringLiteral("⚠️ Keychain shadow audit INCONCLUSIVE for %1 — the legacy keychain could not be read, "
                                "so a shadowed value cannot be ruled out.")
                     .arg(inconclusive.join(separator)));
    if (!shadowed.isEmpty())
        debugLog(QStringLiteral("⚠️ KEYCHAIN SHADOWED — %1 exist in the LEGACY keychain but NOT in data-protection, "
                                "which is the only one this app reads. They will read as absent and the feature will "
                                "fail silently. Written with `security add-generic-password`? Re-import through the "
                                "app (velmo://import-apns).")
                     .arg(shadowed.join(separator)));
}

void KeychainStore::runSelfTest()
{
    // The auth. prefix gives the probe the this-device-only class and the legacy fallback that
    // session items get in lookup.
    const QString account = QStringLiteral("auth.__roundtrip_probe");
    // The time suffix makes each run's value differ, so an item left from an earlier run does not
    // read as a match.
    const QByteArray value = "probe-" + QByteArray::number(Clock::current().now().toSecsSinceEpoch());
    debugLog(QStringLiteral("🔬 keychain self-test — useDataProtection=")
             + (useDataProtection() ? QStringLiteral("true") : QStringLiteral("false")));

    std::optional<qint32> dpStatus;
    // The write is gated by the this-device switch because the probe is an auth. account; when the
    // switch is off, the step logs "skipped".
    if (useDataProtectionThisDevice())
        dpStatus = writeDataProtection(value, account, true);
    debugLog(QStringLiteral("🔬 1. DP write  → OSStatus ") + statusText(dpStatus, QStringLiteral("skipped")));

    debugLog(QStringLiteral("🔬 2. DP read BEFORE legacy write → ")
             + describeOutcome(readDataProtection(account, true), value));

    // The legacy write sits between the two data-protection reads, so the log shows whether
    // writing legacy changes what data-protection returns.
    const std::optional<qint32> legacyStatus = runLegacy<qint32>(
        QStringLiteral("write"), account, [value, account] { return writeDataProtection(value, account, false); });
    debugLog(QStringLiteral("🔬 3. legacy write → OSStatus ") + statusText(legacyStatus, QStringLiteral("TIMED OUT")));

    debugLog(QStringLiteral("🔬 4. DP read AFTER legacy write  → ")
             + describeOutcome(readDataProtection(account, true), value));

    const std::optional<ReadOutcome> legacyRead = runLegacy<ReadOutcome>(
        QStringLiteral("read"), account, [account] { return readDataProtection(account, false); });
    debugLog(QStringLiteral("🔬 legacy read → ")
             + (legacyRead ? describeOutcome(*legacyRead, value) : QStringLiteral("UNAVAILABLE (latched/timed out)")));

    // read goes through lookup, trying data-protection and then legacy, as a real session load
    // does.
    debugLog(QStringLiteral("🔬 getData()   → ")
             + (read(account) ? QStringLiteral("recovered") : QStringLiteral("nil — THE SESSION WOULD BE LOST HERE")));

    // Removes the probe from both keychains; the legacy delete does nothing once legacy access is
    // disabled.
    if (useDataProtection())
        deleteItem(itemQuery(account, true));
    runLegacy<qint32>(QStringLiteral("delete"), account, [account] { return deleteItem(itemQuery(account, false)); });
    debugLog(QStringLiteral("🔬 self-test complete, probe deleted"));
}

} // namespace velmo
