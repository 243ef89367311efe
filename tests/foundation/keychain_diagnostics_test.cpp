/*
 * Exercises KeychainStore's diagnostic entry points against the fake secret store: purgeAll for
 * account deletion, the legacy-shadow audit over four APNs accounts, the round-trip self-test and
 * describeOutcome's text. Each test compares the exact lines in the debug log, so the helpers
 * below build the expected purge and shadow texts from their varying parts. setUp resets
 * KeychainStore and empties SessionCache before every test, and tearDown resets the store again,
 * so probe answers, the chosen service and latched legacy access do not carry over. Several tests
 * remove the debug log key mid-test so that only the step under test is compared.
 */
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"

#include "fake_secret_store.h"
#include "keychain_test_support.h"
#include "test_case.h"

#include <QTest>

using namespace velmo;
using test::FakeSecretStore;
using test::keychainService;
using test::logMessages;
using Operation = FakeSecretStore::Operation;
using Outcome = KeychainStore::ReadOutcome;

namespace {

// The audit names accounts in this order: the "two only in legacy" row expects apns.teamId before
// apns.p8.
const QStringList apnsAccounts{QStringLiteral("apns.keyId"), QStringLiteral("apns.teamId"), QStringLiteral("apns.p8"),
                               QStringLiteral("apns.topic")};

// Statuses are passed as text because the legacy one is UNAVAILABLE, not a number, once legacy
// access is latched off.
QString purgeLine(const QString &dp, const QString &legacy)
{
    return QStringLiteral("Keychain purged for account deletion — dp=%1 legacy=%2 (0 = deleted, -25300 = nothing to "
                          "delete)")
        .arg(dp, legacy);
}

QString shadowedLine(const QString &accounts)
{
    return QStringLiteral("⚠️ KEYCHAIN SHADOWED — %1 exist in the LEGACY keychain but NOT in data-protection, which is "
                          "the only one this app reads. They will read as absent and the feature will fail silently. "
                          "Written with `security add-generic-password`? Re-import through the app "
                          "(velmo://import-apns).")
        .arg(accounts);
}

// Keeps only the lines carrying the self-test's marker, so other lines logged in the same run do
// not disturb the comparison.
QStringList selfTestLines()
{
    return test::logMessagesStartingWith(QStringLiteral("🔬"));
}

} // namespace

class KeychainDiagnosticsTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void purgeRemovesEverythingAndEmptiesTheSessionCache();
    void purgeAfterALegacyTimeout();
    void audit_data();
    void audit();
    void auditStopsAtTheFirstLegacyTimeout();
    void selfTestWithBothKeychainsWorking();
    void selfTestWithEveryBackendFailing();
    void selfTestLeavesTheProbeWhenOnlyThisDeviceWorks();
    void describeOutcome();

protected:
    void setUp() override
    {
        // The session cache is emptied here because the purge test checks that it ends empty, so
        // it must not start filled by an earlier test.
        KeychainStore::resetForTesting();
        SessionCache::clear();
    }
    void tearDown() override { KeychainStore::resetForTesting(); }
};

void KeychainDiagnosticsTest::purgeRemovesEverythingAndEmptiesTheSessionCache()
{
    // First purge on empty keychains: both statuses are -25300, which the log line itself glosses
    // as nothing to delete.
    KeychainStore::purgeAll();
    QCOMPARE(logMessages(), QStringList{purgeLine(QStringLiteral("-25300"), QStringLiteral("-25300"))});

    // Removing the debug log key empties the log, so the second purge's line is the only one
    // compared.
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));
    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy}) {
        secrets().put(keychain, keychainService, QStringLiteral("auth.sb-token"), "session");
        secrets().put(keychain, keychainService, QStringLiteral("news.api.key"), "key");
        // The item under another service must survive in each keychain; it is the single item
        // counted in each afterwards.
        secrets().put(keychain, QStringLiteral("other.service"), QStringLiteral("news.api.key"), "kept");
    }
    // The cached session must go with the keychain copies, as the nullopt lookup below checks.
    SessionCache::store(QStringLiteral("auth.sb-token"), "session");

    KeychainStore::purgeAll();
    QCOMPARE(logMessages(), QStringList{purgeLine(QStringLiteral("0"), QStringLiteral("0"))});
    QCOMPARE(secrets().itemCount(Keychain::DataProtection), 1);
    QCOMPARE(secrets().itemCount(Keychain::Legacy), 1);
    QCOMPARE(SessionCache::lookup(QStringLiteral("auth.sb-token")), std::nullopt);
}

void KeychainDiagnosticsTest::purgeAfterALegacyTimeout()
{
    // useService succeeds because no keychain call has been made yet in this test; the purge's
    // last call must then target this service.
    QVERIFY(KeychainStore::useService(QStringLiteral("other.service")));
    // With the switches off the read goes to legacy, where the held store makes it outlast the 20
    // ms limit and latch legacy access off.
    test::fixSwitches(secrets(), false, false);
    KeychainStore::setLegacyTimeLimit(std::chrono::milliseconds(20));
    secrets().hold(Keychain::Legacy);
    KeychainStore::read(QStringLiteral("news.api.key"));
    // The abandoned read's thread may reach the store only now: let it, so
    // that its call comes before the purge's.
    QTRY_COMPARE(secrets().heldCalls(), 1);
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));

    KeychainStore::purgeAll();
    // With legacy latched off the purge makes no legacy call and reports UNAVAILABLE in place of a
    // status.
    QCOMPARE(logMessages(), QStringList{purgeLine(QStringLiteral("-25300"), QStringLiteral("UNAVAILABLE"))});
    QCOMPARE(secrets().calls().last().service, QStringLiteral("other.service"));
}

void KeychainDiagnosticsTest::audit_data()
{
    QTest::addColumn<QStringList>("inDataProtection");
    QTest::addColumn<QStringList>("inLegacy");
    QTest::addColumn<qint32>("legacyLookupStatus"); // 0: answers normally
    QTest::addColumn<bool>("switchesOn");
    QTest::addColumn<QStringList>("lines");

    // Only accounts present in legacy but missing from data-protection are named, joined with ", "
    // in apnsAccounts order; items in both, or in neither, log nothing.
    QTest::newRow("all in data-protection") << apnsAccounts << apnsAccounts << 0 << true << QStringList{};
    QTest::newRow("nowhere") << QStringList{} << QStringList{} << 0 << true << QStringList{};
    QTest::newRow("two only in legacy")
        << QStringList{QStringLiteral("apns.keyId"), QStringLiteral("apns.topic")} << apnsAccounts << 0 << true
        << QStringList{shadowedLine(QStringLiteral("apns.teamId, apns.p8"))};
    // With the switches off the audit still compares both keychains, so an item only in legacy is
    // reported.
    QTest::newRow("switches ignored") << QStringList{} << QStringList{QStringLiteral("apns.p8")} << 0 << false
                                      << QStringList{shadowedLine(QStringLiteral("apns.p8"))};
    // A failing legacy lookup turns each account missing from data-protection into an inconclusive
    // entry with that status; accounts present in data-protection are not listed.
    QTest::newRow("legacy unreadable")
        << QStringList{QStringLiteral("apns.keyId"), QStringLiteral("apns.teamId")} << QStringList{} << qint32(-25293)
        << true
        << QStringList{QStringLiteral("⚠️ Keychain shadow audit INCONCLUSIVE for apns.p8 (OSStatus -25293), apns.topic "
                                      "(OSStatus -25293) — the legacy keychain could not be read, so a shadowed value "
                                      "cannot be ruled out.")};
}

void KeychainDiagnosticsTest::audit()
{
    QFETCH(QStringList, inDataProtection);
    QFETCH(QStringList, inLegacy);
    QFETCH(qint32, legacyLookupStatus);
    QFETCH(bool, switchesOn);
    QFETCH(QStringList, lines);

    test::fixSwitches(secrets(), switchesOn, switchesOn);
    for (const QString &account : inDataProtection)
        secrets().put(Keychain::DataProtection, keychainService, account, "dp");
    for (const QString &account : inLegacy)
        secrets().put(Keychain::Legacy, keychainService, account, "legacy");
    if (legacyLookupStatus != 0)
        secrets().scriptStatus(Operation::Lookup, Keychain::Legacy, legacyLookupStatus);

    KeychainStore::auditLegacyShadows();
    QCOMPARE(logMessages(), lines);
}

void KeychainDiagnosticsTest::auditStopsAtTheFirstLegacyTimeout()
{
    for (const QString &account : apnsAccounts)
        secrets().put(Keychain::Legacy, keychainService, account, "legacy");
    // A 20 ms limit with the legacy store held makes the first account's read time out.
    KeychainStore::setLegacyTimeLimit(std::chrono::milliseconds(20));
    secrets().hold(Keychain::Legacy);

    KeychainStore::auditLegacyShadows();
    const QStringList lines = logMessages();
    QCOMPARE(lines.size(), 1);
    // One line in all: the audit stops after apns.keyId, the first account, instead of logging
    // each account.
    QVERIFY(lines.first().startsWith(QStringLiteral("⚠️ LEGACY KEYCHAIN UNAVAILABLE — read of 'apns.keyId' timed out")));
    // The timed-out read's thread may not have reached the store yet.
    QTRY_COMPARE(secrets().heldCalls(), 1);
    // Exactly one legacy call shows that no later account was tried after the timeout.
    int legacyCalls = 0;
    for (const FakeSecretStore::Call &call : secrets().calls())
        legacyCalls += call.keychain == Keychain::Legacy ? 1 : 0;
    QCOMPARE(legacyCalls, 1);
}

void KeychainDiagnosticsTest::selfTestWithBothKeychainsWorking()
{
    // Both switches on, so the probe is written to and read from both data-protection and legacy.
    test::fixSwitches(secrets(), true, true);
    KeychainStore::runSelfTest();

    // 2026-01-15 12:00:00 UTC is 1768478400 s after 1970.
    const QString found = QStringLiteral("found(16 bytes, matches=true)");
    QCOMPARE(selfTestLines(), (QStringList{
                                  QStringLiteral("🔬 keychain self-test — useDataProtection=true"),
                                  QStringLiteral("🔬 1. DP write  → OSStatus 0"),
                                  QStringLiteral("🔬 2. DP read BEFORE legacy write → ") + found,
                                  QStringLiteral("🔬 3. legacy write → OSStatus 0"),
                                  QStringLiteral("🔬 4. DP read AFTER legacy write  → ") + found,
                                  QStringLiteral("🔬 legacy read → ") + found,
                                  QStringLiteral("🔬 getData()   → recovered"),
                                  QStringLiteral("🔬 self-test complete, probe deleted"),
                              }));
    // Eight lines in the whole log, all of them self-test lines, so nothing else is logged here.
    QCOMPARE(logMessages().size(), 8);
    // Afterwards neither keychain holds the probe or any other item.
    QCOMPARE(secrets().item(Keychain::Legacy, keychainService, QStringLiteral("auth.__roundtrip_probe")), std::nullopt);
    QCOMPARE(secrets().itemCount(Keychain::DataProtection) + secrets().itemCount(Keychain::Legacy), 0);
}

void KeychainDiagnosticsTest::selfTestWithEveryBackendFailing()
{
    // With the switches off the data-protection write is skipped and its reads give ABSENT; the
    // scripted NotAvailable, shown as -25291, fails both legacy operations.
    test::fixSwitches(secrets(), false, false);
    secrets().scriptStatus(Operation::Add, Keychain::Legacy, SecretStatus::NotAvailable);
    secrets().scriptStatus(Operation::Lookup, Keychain::Legacy, SecretStatus::NotAvailable);

    KeychainStore::runSelfTest();
    QCOMPARE(selfTestLines(), (QStringList{
                                  QStringLiteral("🔬 keychain self-test — useDataProtection=false"),
                                  QStringLiteral("🔬 1. DP write  → OSStatus skipped"),
                                  QStringLiteral("🔬 2. DP read BEFORE legacy write → ABSENT"),
                                  QStringLiteral("🔬 3. legacy write → OSStatus -25291"),
                                  QStringLiteral("🔬 4. DP read AFTER legacy write  → ABSENT"),
                                  QStringLiteral("🔬 legacy read → failed(OSStatus -25291)"),
                                  QStringLiteral("🔬 getData()   → nil — THE SESSION WOULD BE LOST HERE"),
                                  QStringLiteral("🔬 self-test complete, probe deleted"),
                              }));
}

void KeychainDiagnosticsTest::selfTestLeavesTheProbeWhenOnlyThisDeviceWorks()
{
    // With only the this-device switch on, the test expects the probe item to remain in
    // data-protection with its value, while the closing line stays the same.
    test::fixSwitches(secrets(), false, true);
    KeychainStore::runSelfTest();
    QCOMPARE(secrets().item(Keychain::DataProtection, keychainService, QStringLiteral("auth.__roundtrip_probe")),
             QByteArray("probe-1768478400"));
    QCOMPARE(selfTestLines().last(), QStringLiteral("🔬 self-test complete, probe deleted"));
}

void KeychainDiagnosticsTest::describeOutcome()
{
    // The text gives the size of the found value and whether it equals the expected one; "abd"
    // against "abc" is still 3 bytes but matches=false.
    QCOMPARE(KeychainStore::describeOutcome(Outcome::found("abc"), "abc"), QStringLiteral("found(3 bytes, matches=true)"));
    QCOMPARE(KeychainStore::describeOutcome(Outcome::found("abd"), "abc"),
             QStringLiteral("found(3 bytes, matches=false)"));
    // A failure shows its status; absence shows ABSENT whatever value was expected.
    QCOMPARE(KeychainStore::describeOutcome(Outcome::failed(-25293), "abc"), QStringLiteral("failed(OSStatus -25293)"));
    QCOMPARE(KeychainStore::describeOutcome(Outcome::absent(), "abc"), QStringLiteral("ABSENT"));
}

VELMO_TEST_CLASS(KeychainDiagnosticsTest)
#include "keychain_diagnostics_test.moc"
