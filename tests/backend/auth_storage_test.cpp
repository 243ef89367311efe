#include "backend/auth/auth_token_provenance.h"
#include "backend/auth/velmo_auth_storage.h"
#include "backend/supabase_service.h"
#include "backend_test_support.h"
#include "fake_secret_store.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"

#include <QHash>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// A storage over a plain map that counts its reads; a hook can run inside a
// read to model a write landing meanwhile. While unanswered, reads fail as a
// locked keychain's do.
struct MapStorage
{
    QHash<QString, QByteArray> items;
    int reads = 0;
    bool writesFail = false;
    bool unanswered = false;
    std::function<void()> duringRead;

    VelmoAuthStorage storage()
    {
        VelmoAuthStorage result;
        result.backendRead = [this](const QString &account) {
            ++reads;
            using Outcome = KeychainStore::ReadOutcome;
            const Outcome value = unanswered ? Outcome::failed(SecretStatus::TimedOut)
                : items.contains(account)    ? Outcome::found(items.value(account))
                                             : Outcome::absent();
            if (duringRead)
                std::exchange(duringRead, nullptr)();
            return value;
        };
        result.backendWrite = [this](const QString &account, const QByteArray &bytes) {
            if (!writesFail)
                items.insert(account, bytes);
        };
        result.backendDelete = [this](const QString &account) { items.remove(account); };
        return result;
    }
};

const QString sessionKey = QStringLiteral("sb-ref-auth-token");

QString base64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

class AuthStorageTest : public TestCase
{
    Q_OBJECT

protected:
    void setUp() override { SessionCache::clear(); }

private slots:
    void retrieveAfterStoreNeedsNoRead()
    {
        MapStorage map;
        map.writesFail = true; // the keychain refused the write
        const VelmoAuthStorage storage = map.storage();
        storage.store(sessionKey, "session-1");
        QCOMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("session-1"));
        QCOMPARE(map.reads, 0);
        QVERIFY(map.items.isEmpty());
    }

    // Signed out, the keychain is asked once: the miss is kept until the key
    // changes. A read the keychain could not answer proves nothing and is
    // asked again.
    void missIsCachedUntilTheKeyChanges()
    {
        MapStorage map;
        const VelmoAuthStorage storage = map.storage();
        map.unanswered = true;
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        map.unanswered = false;
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        QCOMPARE(map.reads, 2);

        storage.store(sessionKey, "signed in");
        storage.remove(sessionKey);
        map.items.insert(QStringLiteral("auth.sb-ref-auth-token"), "written elsewhere");
        QCOMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("written elsewhere"));
        QCOMPARE(map.reads, 3);
    }

    // The program's storage over the keychain: signed out, the first read asks
    // it and later ones do not; while a locked keyring leaves the probe
    // unanswered, reads fail without waiting, and the stored session is read
    // once the keyring answers.
    void keychainIsAskedOnceWhileSignedOut()
    {
        const VelmoAuthStorage storage = VelmoAuthStorage::makeDefault();
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        secrets().clearCalls();
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        QVERIFY(secrets().calls().isEmpty());
    }

    void sessionIsReadOnceALockedKeyringAnswers()
    {
        const QString account = VelmoAuthStorage::account(sessionKey);
        secrets().put(Keychain::DataProtection, QLatin1String(KeychainStore::serviceName), account, "session");
        secrets().scriptStatus(FakeSecretStore::Operation::Remove, Keychain::DataProtection, SecretStatus::TimedOut);
        const VelmoAuthStorage storage = VelmoAuthStorage::makeDefault();
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);

        secrets().clearScripts();
        KeychainStore::setProbeRetryInterval(std::chrono::milliseconds(0));
        QTRY_COMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("session"));
    }

    // A store landing while a read that missed is under way must win too.
    void storeDuringMissKeepsTheNewerValue()
    {
        MapStorage map;
        const VelmoAuthStorage storage = map.storage();
        map.duringRead = [&] { storage.store(sessionKey, "new"); };
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
        QCOMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("new"));
    }

    // A store landing while an uncached read is under way must win: the
    // reader's older value is not cached over it.
    void storeDuringReadKeepsTheNewerValue()
    {
        MapStorage map;
        map.items.insert(QStringLiteral("auth.sb-ref-auth-token"), "old");
        const VelmoAuthStorage storage = map.storage();
        map.duringRead = [&] { storage.store(sessionKey, "new"); };
        QCOMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("old"));
        QCOMPARE(storage.retrieve(sessionKey), std::optional<QByteArray>("new"));
    }

    void removeClearsBothCopies()
    {
        MapStorage map;
        const VelmoAuthStorage storage = map.storage();
        storage.store(sessionKey, "session");
        storage.remove(sessionKey);
        QVERIFY(map.items.isEmpty());
        QCOMPARE(storage.retrieve(sessionKey), std::nullopt);
    }

    void fingerprint()
    {
        QCOMPARE(AuthTokenProvenance::fingerprint("abc"), QStringLiteral("ba7816bf8f01"));
    }

    void recordWriteOnlyForSessionAccounts()
    {
        MapStorage map;
        const VelmoAuthStorage storage = map.storage();
        storage.store(sessionKey, "session");
        const QDateTime firstWrite = clock().now();
        clock().advance(std::chrono::minutes(5));
        storage.store(QStringLiteral("sb-ref-code-verifier"), "verifier");

        DefaultsStore &defaults = DefaultsStore::standard();
        QCOMPARE(defaults.value(QLatin1String(AuthTokenProvenance::fingerprintKey)).toString(),
                 AuthTokenProvenance::fingerprint("session"));
        QCOMPARE(defaults.value(QLatin1String(AuthTokenProvenance::writtenAtKey)).toDateTime(), firstWrite);

        AuthTokenProvenance::recordWrite(QStringLiteral("auth.supabase.session"), "other");
        QCOMPARE(defaults.value(QLatin1String(AuthTokenProvenance::fingerprintKey)).toString(),
                 AuthTokenProvenance::fingerprint("other"));
    }

    void check_data()
    {
        QTest::addColumn<bool>("recorded");
        QTest::addColumn<QByteArray>("stored"); // null: nothing stored
        QTest::addColumn<QString>("verdictText");
        QTest::addColumn<bool>("knowsDate");

        QTest::newRow("no record") << false << QByteArray("session") << "no prior write recorded" << false;
        QTest::newRow("same") << true << QByteArray("session") << "same-as-last-write (rotation-lost)" << true;
        QTest::newRow("older") << true << QByteArray("stale") << "OLDER than last write (stale value served)" << true;
        QTest::newRow("absent") << true << QByteArray()
                                << "ABSENT (already cleared before we looked — expected on sign-out, says nothing)"
                                << true;
    }

    void check()
    {
        QFETCH(bool, recorded);
        QFETCH(QByteArray, stored);
        QFETCH(QString, verdictText);
        QFETCH(bool, knowsDate);

        if (recorded)
            AuthTokenProvenance::recordWrite(QStringLiteral("auth.sb-ref-auth-token"), "session");
        QHash<QString, QByteArray> store;
        if (!stored.isNull())
            store.insert(QStringLiteral("auth.supabase.session"), stored); // the older key is looked at too
        const auto read = [&store](const QString &account) -> std::optional<QByteArray> {
            return store.contains(account) ? std::optional<QByteArray>(store.value(account)) : std::nullopt;
        };

        const AuthTokenProvenance::SignedOutCheck result = AuthTokenProvenance::checkSignedOut(read, sessionKey);
        QCOMPARE(result.verdictText, verdictText);
        QCOMPARE(result.lastWrittenText != QLatin1String("unknown"), knowsDate);
        QCOMPARE(logMessages(), QStringList{QStringLiteral("auth signed out — token provenance: ") + verdictText
                                            + QStringLiteral(", last written ") + result.lastWrittenText});
    }

    void writtenAtOfTheWrongKindIsNoDate()
    {
        DefaultsStore::standard().setValue(QLatin1String(AuthTokenProvenance::fingerprintKey),
                                           AuthTokenProvenance::fingerprint("session"));
        DefaultsStore::standard().setValue(QLatin1String(AuthTokenProvenance::writtenAtKey), QStringLiteral("today"));
        const std::optional<AuthTokenProvenance::Result> result = AuthTokenProvenance::check(QByteArray("session"));
        QVERIFY(result);
        QCOMPARE(result->verdict, AuthTokenProvenance::Verdict::sameAsLastWrite);
        QCOMPARE(result->writtenAt, std::nullopt);
        QCOMPARE(AuthTokenProvenance::verdict(QStringLiteral("same-as-last-write")), std::nullopt);
    }

    void sessionTag_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("expected"); // empty: none
        const QString header = base64Url(R"({"alg":"HS256"})");
        const auto token = [&header](const QByteArray &payload) {
            return header + QLatin1Char('.') + base64Url(payload) + QStringLiteral(".sig");
        };
        QTest::newRow("session id") << token(R"({"session_id":"3f1c9a7e-0000-4000-8000-000000000000"})") << "3f1c9a7e";
        QTest::newRow("short id") << token(R"({"session_id":"abc"})") << "abc";
        // "??>" encodes to base64url "Pz8-", which needs the alphabet swap.
        QTest::newRow("url alphabet") << token(R"({"x":"??>","session_id":"ffeeddcc99"})") << "ffeeddcc";
        QTest::newRow("empty segments dropped") << QStringLiteral("..") + token(R"({"session_id":"12345678x"})")
                                              << "12345678";
        QTest::newRow("two parts") << header + QStringLiteral(".") + base64Url(R"({"session_id":"a"})") << "";
        QTest::newRow("four parts") << token(R"({"session_id":"abcdefgh"})") + QStringLiteral(".x") << "";
        QTest::newRow("no session id") << token(R"({"sub":"abc"})") << "";
        QTest::newRow("number id") << token(R"({"session_id":12345678})") << "";
        QTest::newRow("not an object") << token(R"(["session_id"])") << "";
        QTest::newRow("not base64") << header + QStringLiteral(".%%%%.sig") << "";
    }

    void sessionTag()
    {
        QFETCH(QString, token);
        QFETCH(QString, expected);
        QCOMPARE(SupabaseService::sessionTag(token).value_or(QString()), expected);
    }
};

VELMO_TEST_CLASS(AuthStorageTest)
#include "auth_storage_test.moc"
