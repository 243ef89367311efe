/*
 * Tests how KeychainStore routes reads, writes and deletes between the data-protection and legacy
 * keychains of the fake secret store. The probe cases check that useDataProtection is decided by a
 * round-trip of a probe item and then cached. The precedence cases check which keychain's value
 * read returns and what it logs. The timeout cases check that a held legacy call is abandoned
 * after the set limit and that legacy access then stays off for the run. Every test starts and
 * ends with resetForTesting, so cached probe answers, services, time limits and the latch never
 * carry over. Results are judged by the fake's recorded calls and items and by exact debug log
 * lines.
 */
#include "foundation/keychain/keychain_store.h"

#include "fake_secret_store.h"
#include "keychain_test_support.h"
#include "test_case.h"

#include <QTest>

#include <latch>
#include <thread>

using namespace velmo;
using test::FakeSecretStore;
using test::keychainService;
using test::logMessages;
using Operation = FakeSecretStore::Operation;

class KeychainStoreTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void probe_data();
    void probe();
    void readPrecedence_data();
    void readPrecedence();
    void dpAbsentIsLoggedOncePerAccount();
    void setWritesBothKeychainsWithTheAccountsClass();
    void authWriteThatDoesNotRoundTripIsLogged();
    void writeNoKeychainKeptFails_data();
    void writeNoKeychainKeptFails();
    void legacyTimeoutsLatchLegacyAccessOff();
    void deleteWithOnlyTheThisDeviceSwitchRemovesTheLegacyCopyOnly();
    void unansweredProbeIsAskedAgainLater();
    void legacyThatAnswersAtOnceRunsOnTheCallersThread();
    void anotherServiceLeavesTheUsualItemsAlone();

protected:
    void setUp() override { KeychainStore::resetForTesting(); }
    void tearDown() override { KeychainStore::resetForTesting(); }
};

void KeychainStoreTest::probe_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<qint32>("status"); // scripted for that data-protection operation; 0: none
    QTest::addColumn<bool>("works");
    QTest::addColumn<QString>("line");

    const QString prefix = QStringLiteral("Keychain probe [afterFirstUnlock]: ");
    // Each row scripts one data-protection operation of the probe; the expected line names the
    // probe's accessibility class and why it falls back to legacy.
    QTest::newRow("round-trip") << int(Operation::Add) << 0 << true
                                << prefix + QStringLiteral("DATA-PROTECTION ok — round-trip verified");
    QTest::newRow("unsigned build") << int(Operation::Add) << SecretStatus::MissingEntitlement << false
                                    << prefix
            + QStringLiteral("write refused (OSStatus -34018) errSecMissingEntitlement — unsigned/ad-hoc → legacy");
    QTest::newRow("no secret service") << int(Operation::Add) << SecretStatus::NotAvailable << false
                                       << prefix + QStringLiteral("write refused (OSStatus -25291) → legacy");
    // A lookup giving ItemNotFound after a successful add counts as failing to round-trip, not as
    // an empty keychain.
    QTest::newRow("absent on read-back")
        << int(Operation::Lookup) << SecretStatus::ItemNotFound << false
        << prefix
            + QStringLiteral("LEGACY — data-protection did not round-trip: write reported success, item ABSENT on "
                             "read-back");
    QTest::newRow("read-back fails")
        << int(Operation::Lookup) << qint32(-25293) << false
        << prefix + QStringLiteral("LEGACY — data-protection did not round-trip: read-back failed (OSStatus -25293)");
}

void KeychainStoreTest::probe()
{
    QFETCH(int, operation);
    QFETCH(qint32, status);
    QFETCH(bool, works);
    QFETCH(QString, line);

    // Zero leaves the fake unscripted, so the probe's add and lookup succeed and only the
    // round-trip row expects true.
    if (status != 0)
        secrets().scriptStatus(Operation(operation), Keychain::DataProtection, status);
    QCOMPARE(KeychainStore::useDataProtection(), works);
    QCOMPARE(logMessages(), QStringList{line});
    // Whatever the outcome, the probe removes its own item, leaving data-protection empty.
    QCOMPARE(secrets().itemCount(Keychain::DataProtection), 0);

    // Probed once per run: the answer is kept.
    const qsizetype calls = secrets().calls().size();
    // A second query must make no new store call, which shows the first answer is kept.
    QCOMPARE(KeychainStore::useDataProtection(), works);
    QCOMPARE(secrets().calls().size(), calls);
    // The probe's first call uses the probe account named after its accessibility class.
    QCOMPARE(secrets().calls().first().account, QStringLiteral("__velmo_kc_probe_afterFirstUnlock__"));
}

void KeychainStoreTest::readPrecedence_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("switchOn");
    QTest::addColumn<QByteArray>("dpValue");     // empty: no item
    QTest::addColumn<QByteArray>("legacyValue"); // empty: no item
    QTest::addColumn<qint32>("dpLookupStatus");  // 0: answers normally
    QTest::addColumn<QByteArray>("expected");    // empty: nothing
    QTest::addColumn<QStringList>("lines");

    const QString news = QStringLiteral("news.api.key");
    const QString session = QStringLiteral("auth.sb-token");
    // With the switch on, a non-auth account is read from data-protection only, so a legacy-only
    // news key reads as nothing. An auth account is dual-written, so it falls back to legacy and
    // logs the fallback.
    QTest::newRow("data-protection wins over legacy") << news << true << QByteArray("dp") << QByteArray("old") << 0
                                                      << QByteArray("dp") << QStringList{};
    QTest::newRow("auth: data-protection wins over legacy") << session << true << QByteArray("dp") << QByteArray("old")
                                                            << 0 << QByteArray("dp") << QStringList{};
    QTest::newRow("legacy-only item, switch on") << news << true << QByteArray() << QByteArray("old") << 0
                                                 << QByteArray() << QStringList{};
    QTest::newRow("legacy-only item, switch off") << news << false << QByteArray() << QByteArray("old") << 0
                                                  << QByteArray("old") << QStringList{};
    QTest::newRow("auth legacy-only item, switch on")
        << session << true << QByteArray() << QByteArray("old") << 0 << QByteArray("old")
        << QStringList{QStringLiteral("Keychain: DP absent for auth.sb-token — dual-written key, consulting legacy "
                                      "(logged once per key per launch)")};
    // A failing data-protection lookup is not taken as absence: even though a data-protection item
    // exists, the value comes from legacy and a warning is logged.
    QTest::newRow("data-protection lookup fails")
        << news << true << QByteArray("dp") << QByteArray("old") << qint32(-25293) << QByteArray("old")
        << QStringList{QStringLiteral("⚠️ Keychain DP read failed for news.api.key (OSStatus -25293) — trying legacy")};
    QTest::newRow("nowhere") << news << false << QByteArray() << QByteArray() << 0 << QByteArray() << QStringList{};
}

void KeychainStoreTest::readPrecedence()
{
    QFETCH(QString, account);
    QFETCH(bool, switchOn);
    QFETCH(QByteArray, dpValue);
    QFETCH(QByteArray, legacyValue);
    QFETCH(qint32, dpLookupStatus);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, lines);

    // Both switches are set alike, so each row only chooses on or off.
    test::fixSwitches(secrets(), switchOn, switchOn);
    // An empty value means no item, so no put is made.
    if (!dpValue.isEmpty())
        secrets().put(Keychain::DataProtection, keychainService, account, dpValue);
    if (!legacyValue.isEmpty())
        secrets().put(Keychain::Legacy, keychainService, account, legacyValue);
    if (dpLookupStatus != 0)
        secrets().scriptStatus(Operation::Lookup, Keychain::DataProtection, dpLookupStatus);

    const std::optional<QByteArray> read = KeychainStore::read(account);
    // An empty expected value stands for nullopt.
    QCOMPARE(read, expected.isEmpty() ? std::nullopt : std::optional(expected));
    QCOMPARE(logMessages(), lines);
}

void KeychainStoreTest::dpAbsentIsLoggedOncePerAccount()
{
    // Two auth accounts held only in legacy, with both switches on, take the fallback path on
    // every read.
    for (const char *account : {"auth.a", "auth.b"})
        secrets().put(Keychain::Legacy, keychainService, QLatin1String(account), "session");
    test::fixSwitches(secrets(), true, true);

    // Six reads in all, yet each account's fallback line appears once and nothing else is logged.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(KeychainStore::read(QStringLiteral("auth.a")), std::optional<QByteArray>("session"));
        QCOMPARE(KeychainStore::read(QStringLiteral("auth.b")), std::optional<QByteArray>("session"));
    }
    QCOMPARE(test::logMessagesStartingWith(QStringLiteral("Keychain: DP absent for auth.a ")).size(), 1);
    QCOMPARE(test::logMessagesStartingWith(QStringLiteral("Keychain: DP absent for auth.b ")).size(), 1);
    QCOMPARE(logMessages().size(), 2);
}

void KeychainStoreTest::setWritesBothKeychainsWithTheAccountsClass()
{
    test::fixSwitches(secrets(), true, true);
    // The existing data-protection value must be overwritten by set.
    secrets().put(Keychain::DataProtection, keychainService, QStringLiteral("news.api.key"), "old");

    KeychainStore::set("new", QStringLiteral("news.api.key"));
    KeychainStore::set("{\"token\":1}", QStringLiteral("auth.sb-token"));

    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy}) {
        QCOMPARE(secrets().item(keychain, keychainService, QStringLiteral("news.api.key")), QByteArray("new"));
        QCOMPARE(secrets().item(keychain, keychainService, QStringLiteral("auth.sb-token")), QByteArray("{\"token\":1}"));
    }
    // Every add, in either keychain, carries the class chosen by account: accounts starting
    // "auth." get AfterFirstUnlockThisDeviceOnly, all others AfterFirstUnlock.
    for (const FakeSecretStore::Call &call : secrets().calls()) {
        if (call.operation != Operation::Add)
            continue;
        const SecretAccessibility expected = call.account.startsWith(QLatin1String("auth."))
            ? SecretAccessibility::AfterFirstUnlockThisDeviceOnly
            : SecretAccessibility::AfterFirstUnlock;
        QCOMPARE(call.accessibility, std::optional(expected));
    }
    QCOMPARE(logMessages(), QStringList{});
}

void KeychainStoreTest::authWriteThatDoesNotRoundTripIsLogged()
{
    // With the switches off no data-protection write is made, which the line reports as
    // dp=skipped.
    test::fixSwitches(secrets(), false, false);
    // One legacy timeout switches legacy access off.
    KeychainStore::setLegacyTimeLimit(std::chrono::milliseconds(20));
    secrets().hold(Keychain::Legacy);
    // This read outlasts the 20 ms limit on the held store and latches legacy off, so the write
    // below cannot reach legacy either.
    QCOMPARE(KeychainStore::read(QStringLiteral("news.api.key")), std::nullopt);
    // Clearing the log leaves only the set's own line to compare.
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));

    KeychainStore::set("secret-session", QStringLiteral("auth.sb-token"));
    const QStringList lines = logMessages();
    QCOMPARE(lines,
             QStringList{QStringLiteral(
                 "⚠️ KEYCHAIN WRITE DID NOT ROUND-TRIP for auth.sb-token — dp=skipped legacy=TIMED OUT. Neither "
                 "backend can return what was just written; the session will not survive a relaunch. This is the "
                 "failure that used to be invisible until the next launch.")});
    // The written value itself must never appear in the debug log.
    QVERIFY(!debugLogLines().join(QLatin1Char('\n')).contains(QLatin1String("secret-session")));
}

void KeychainStoreTest::writeNoKeychainKeptFails_data()
{
    QTest::addColumn<bool>("dataProtection"); // the data-protection keychain is in use
    QTest::addColumn<qint32>("dpStatus");     // its add's status
    QTest::addColumn<qint32>("legacyStatus");
    QTest::addColumn<QString>("reason");      // empty: the write succeeds

    // set succeeds when at least one keychain keeps the item; only when none does is the error
    // text checked, and it follows the legacy status.
    QTest::newRow("both kept") << true << SecretStatus::Success << SecretStatus::Success << QString();
    QTest::newRow("only legacy kept") << true << SecretStatus::Failed << SecretStatus::Success << QString();
    QTest::newRow("only data-protection kept") << true << SecretStatus::Success << SecretStatus::Failed << QString();
    // Data-protection is not in use here, so the legacy NotAvailable alone decides the failure.
    QTest::newRow("no secret service") << false << SecretStatus::Success << SecretStatus::NotAvailable
                                       << QStringLiteral("no keyring service is available");
    QTest::newRow("both refused") << true << SecretStatus::Failed << SecretStatus::Failed
                                  << QStringLiteral("the keyring refused the item (status -26276)");
}

void KeychainStoreTest::writeNoKeychainKeptFails()
{
    QFETCH(bool, dataProtection);
    QFETCH(qint32, dpStatus);
    QFETCH(qint32, legacyStatus);
    QFETCH(QString, reason);

    test::fixSwitches(secrets(), dataProtection, dataProtection);
    // A scripted status answers without storing, so success is left to the fake.
    if (dpStatus != SecretStatus::Success)
        secrets().scriptStatus(Operation::Add, Keychain::DataProtection, dpStatus);
    if (legacyStatus != SecretStatus::Success)
        secrets().scriptStatus(Operation::Add, Keychain::Legacy, legacyStatus);

    // An ordinary and an auth account must give the same result.
    for (const char *account : {"ai.provider.key.openai", "auth.sb-token"}) {
        const Result<void, QString> written = KeychainStore::set("sk-secret", QLatin1String(account));
        QCOMPARE(written.ok(), reason.isEmpty());
        if (!written)
            QCOMPARE(written.error(), reason);
    }
    // The secret must not reach the debug log on success or failure.
    QVERIFY(!debugLogLines().join(QLatin1Char('\n')).contains(QLatin1String("sk-secret")));
}

void KeychainStoreTest::legacyTimeoutsLatchLegacyAccessOff()
{
    // Two reads start together and both run out of time. Where the limit
    // lapsed before the later one began (a loaded machine), it is doubled and
    // the pair run again.
    QStringList lines;
    // The first try uses 300 ms; each retry doubles it.
    for (std::chrono::milliseconds limit(300);; limit *= 2) {
        KeychainStore::resetForTesting();
        test::fixSwitches(secrets(), false, false);
        KeychainStore::setLegacyTimeLimit(limit);
        secrets().hold(Keychain::Legacy);
        // The latch lets both threads go together, so both reads are meant to reach the held
        // legacy store within one limit.
        std::latch start(2);
        std::thread first([&start] {
            start.arrive_and_wait();
            KeychainStore::read(QStringLiteral("news.api.key"));
        });
        std::thread second([&start] {
            start.arrive_and_wait();
            KeychainStore::read(QStringLiteral("apns.p8"));
        });
        first.join();
        second.join();
        lines = logMessages();
        // Two lines mean both reads overlapped, so the retries stop; one line means only one read
        // began in time.
        if (lines.size() != 1)
            break;
        // The limit is doubled from 300 ms, so the check fails when a single line is still logged
        // with a 76800 ms limit, on the ninth try.
        QVERIFY2(limit < std::chrono::minutes(1), "the second read never began within the limit");
        // The read that began finishes before the next try.
        secrets().release(Keychain::Legacy);
        // The released read must have its call recorded and none left held before the next try
        // resets the store.
        QTRY_COMPARE(secrets().calls().size(), 1);
        QTRY_COMPARE(secrets().heldCalls(), 0);
    }
    QCOMPARE(lines.size(), 2);

    // Exactly one read gets the long UNAVAILABLE line and the other the short abandoned line;
    // which is which depends on thread timing, so the account is taken from the long line.
    const QStringList longLines = test::logMessagesStartingWith(QStringLiteral("⚠️ LEGACY KEYCHAIN UNAVAILABLE — read of '"));
    QCOMPARE(longLines.size(), 1);
    const QString account = longLines.first().contains(QLatin1String("'apns.p8'")) ? QStringLiteral("apns.p8")
                                                                                   : QStringLiteral("news.api.key");
    QCOMPARE(longLines.first(),
             QStringLiteral("⚠️ LEGACY KEYCHAIN UNAVAILABLE — read of '%1' timed out after 1500ms. The file-based "
                            "keychain is ACL-gated and is almost certainly waiting on a securityd approval prompt this "
                            "app cannot show (re-signed binary, invalidated ACL). Legacy access is now disabled for "
                            "this launch so it cannot block anything else; data-protection is unaffected.")
                 .arg(account));
    const QString other = account == QLatin1String("apns.p8") ? QStringLiteral("news.api.key") : QStringLiteral("apns.p8");
    QVERIFY(lines.contains(QStringLiteral("⚠️ legacy read of '%1' abandoned after 1500ms").arg(other)));

    // Latched: later legacy calls start nothing and give nothing, and every
    // delete says its legacy copy may remain.
    DefaultsStore::standard().remove(QLatin1String(debugLogKey));
    // Both abandoned reads reach the store before its calls are forgotten.
    QTRY_COMPARE(secrets().heldCalls(), 2);
    // Forgetting the calls, storing a legacy item and releasing the store show that later reads
    // and deletes make no legacy call at all.
    secrets().clearCalls();
    secrets().put(Keychain::Legacy, keychainService, QStringLiteral("news.api.key"), "old");
    secrets().release(Keychain::Legacy);
    // The legacy item is there, but the latched read returns nullopt without asking the store.
    QCOMPARE(KeychainStore::read(QStringLiteral("news.api.key")), std::nullopt);
    KeychainStore::remove(QStringLiteral("news.api.key"));
    KeychainStore::remove(QStringLiteral("news.api.key"));
    // No call over one read and two removes: the switches are off for data-protection and legacy
    // is latched.
    QCOMPARE(secrets().calls().size(), 0);
    const QString incomplete = QStringLiteral(
        "⚠️ KEYCHAIN DELETE INCOMPLETE for news.api.key — the legacy copy could not be removed (backend unavailable). "
        "The data-protection copy is gone; a stale legacy item may remain.");
    // Each delete logs its own incomplete line; a repeat is not suppressed.
    QCOMPARE(logMessages(), (QStringList{incomplete, incomplete}));
}

void KeychainStoreTest::deleteWithOnlyTheThisDeviceSwitchRemovesTheLegacyCopyOnly()
{
    // With only the this-device switch on, remove leaves the data-protection item, takes the
    // legacy one and logs nothing.
    test::fixSwitches(secrets(), false, true);
    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy})
        secrets().put(keychain, keychainService, QStringLiteral("auth.sb-token"), "session");

    KeychainStore::remove(QStringLiteral("auth.sb-token"));
    QVERIFY(secrets().item(Keychain::DataProtection, keychainService, QStringLiteral("auth.sb-token")));
    QVERIFY(!secrets().item(Keychain::Legacy, keychainService, QStringLiteral("auth.sb-token")));
    QCOMPARE(logMessages(), QStringList{});
}

// A locked keyring holds the probe on its unlock prompt past the deadline.
// That proves nothing: reads say "no answer" rather than "nothing stored", and
// once the keyring is unlocked a later probe finds it.
void KeychainStoreTest::unansweredProbeIsAskedAgainLater()
{
    secrets().put(Keychain::DataProtection, keychainService, QStringLiteral("auth.sb-token"), "session");
    // A TimedOut probe clean-up leaves the state undecided (nullopt), so useDataProtection is
    // false and a lookup reports failed instead of absent.
    secrets().scriptStatus(Operation::Remove, Keychain::DataProtection, SecretStatus::TimedOut);
    QCOMPARE(KeychainStore::dataProtectionState(), std::nullopt);
    QCOMPARE(KeychainStore::useDataProtection(), false);
    QCOMPARE(KeychainStore::lookup(QStringLiteral("auth.sb-token")).kind, KeychainStore::ReadOutcome::Kind::failed);
    QCOMPARE(logMessages().first(), QStringLiteral("Keychain probe [afterFirstUnlock]: clean-up timed out — keychain "
                                                   "locked or busy, asking again later"));

    // Not before the retry interval is up, and never on the caller's thread.
    secrets().clearScripts();
    // With scripts and calls cleared, asking again before the interval is up must make no store
    // call.
    secrets().clearCalls();
    QCOMPARE(KeychainStore::dataProtectionState(), std::nullopt);
    QCOMPARE(secrets().calls().size(), 0);
    // A zero interval lets the retry run; QTRY waits because it happens on another thread.
    KeychainStore::setProbeRetryInterval(std::chrono::milliseconds(0));
    QTRY_COMPARE(KeychainStore::dataProtectionState(), std::optional(true));
    QTRY_COMPARE(KeychainStore::read(QStringLiteral("auth.sb-token")), std::optional<QByteArray>("session"));
    // Every probe call must come from a thread other than the test's.
    for (const FakeSecretStore::Call &call : secrets().calls()) {
        if (call.account.startsWith(QLatin1String("__velmo_kc_probe_")))
            QVERIFY(call.thread != QThread::currentThread());
    }
}

// The Linux store's legacy keychain answers at once: no thread, no time limit.
void KeychainStoreTest::legacyThatAnswersAtOnceRunsOnTheCallersThread()
{
    // With legacy answering at once, the read makes a single call, on this thread.
    secrets().setLegacyAnswersAtOnce(true);
    test::fixSwitches(secrets(), false, false);
    secrets().put(Keychain::Legacy, keychainService, QStringLiteral("news.api.key"), "old");
    QCOMPARE(KeychainStore::read(QStringLiteral("news.api.key")), std::optional<QByteArray>("old"));
    QCOMPARE(secrets().calls().size(), 1);
    QCOMPARE(secrets().calls().first().thread, QThread::currentThread());
}

// A run filed under a service of its own (the demonstration's) never reads,
// changes or removes an item of the usual service, and reads back its own.
void KeychainStoreTest::anotherServiceLeavesTheUsualItemsAlone()
{
    // own is the usual service name with ".demo" appended.
    const QString own = keychainService + QStringLiteral(".demo");
    const QStringList accounts{QStringLiteral("llm.openai.key"), QStringLiteral("news.api.key"),
                               QStringLiteral("auth.sb-token"), QStringLiteral("apns.p8")};
    // Every account holds "real" in both keychains under the usual service.
    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy}) {
        for (const QString &account : accounts)
            secrets().put(keychain, keychainService, account, "real");
    }
    // useService succeeds because no store call has been made yet in this test.
    QVERIFY(KeychainStore::useService(own));
    QCOMPARE(KeychainStore::service(), own);
    test::fixSwitches(secrets(), true, true);

    // No usual item reads through, even with both switches on.
    for (const QString &account : accounts)
        QCOMPARE(KeychainStore::read(account), std::nullopt);
    QVERIFY(KeychainStore::set("demo", QStringLiteral("llm.openai.key")));
    QVERIFY(KeychainStore::set("session", QStringLiteral("auth.sb-token")));
    QCOMPARE(KeychainStore::read(QStringLiteral("llm.openai.key")), std::optional<QByteArray>("demo"));
    QCOMPARE(secrets().item(Keychain::DataProtection, own, QStringLiteral("llm.openai.key")), QByteArray("demo"));
    // The removes and the purge act on the own service only; the purge also takes the item written
    // above.
    KeychainStore::remove(QStringLiteral("news.api.key"));
    KeychainStore::remove(QStringLiteral("auth.sb-token"));
    KeychainStore::purgeAll();
    QCOMPARE(KeychainStore::read(QStringLiteral("llm.openai.key")), std::nullopt);

    for (Keychain keychain : {Keychain::DataProtection, Keychain::Legacy}) {
        for (const QString &account : accounts)
            QCOMPARE(secrets().item(keychain, keychainService, account), QByteArray("real"));
    }
    // Every recorded call used the own service, never the usual one.
    for (const FakeSecretStore::Call &call : secrets().calls())
        QCOMPARE(call.service, own);

    // Once a call was made the run keeps its service.
    QVERIFY(!KeychainStore::useService(keychainService));
    QCOMPARE(KeychainStore::service(), own);
}

VELMO_TEST_CLASS(KeychainStoreTest)
#include "keychain_store_test.moc"
