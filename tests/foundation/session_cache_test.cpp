/*
 * Checks SessionCache, a process-wide byte cache keyed by string, and its guarded write.
 * generation(key) notes a key's state, and storeIfUnchanged stores only when no store, remove or
 * clear has touched that key since. setUp clears the cache because its contents outlive each test.
 */
#include "foundation/settings/session_cache.h"

#include "test_case.h"

#include <QTest>

#include <functional>

using namespace velmo;

class SessionCacheTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void storeLookupRemove();
    void aReadBackIsCachedOnlyWhenNothingChangedMeanwhile();

protected:
    void setUp() override { SessionCache::clear(); }
};

void SessionCacheTest::storeLookupRemove()
{
    const QString key = QStringLiteral("auth.sb-token");
    QCOMPARE(SessionCache::lookup(key), std::nullopt);
    SessionCache::store(key, "one");
    SessionCache::store(QStringLiteral("auth.other"), "two");
    QCOMPARE(SessionCache::lookup(key), std::optional<QByteArray>("one"));
    SessionCache::remove(key);
    QCOMPARE(SessionCache::lookup(key), std::nullopt);
    QCOMPARE(SessionCache::lookup(QStringLiteral("auth.other")), std::optional<QByteArray>("two"));
    SessionCache::clear();
    QCOMPARE(SessionCache::lookup(QStringLiteral("auth.other")), std::nullopt);
}

void SessionCacheTest::aReadBackIsCachedOnlyWhenNothingChangedMeanwhile()
{
    const QString key = QStringLiteral("auth.sb-token");
    const QString other = QStringLiteral("auth.other");

    quint64 seen = SessionCache::generation(key);
    // A store under another key leaves this key's generation as it was, so the guarded write still
    // succeeds.
    SessionCache::store(other, "unrelated");
    QVERIFY(SessionCache::storeIfUnchanged(key, "read", seen));
    QCOMPARE(SessionCache::lookup(key), std::optional<QByteArray>("read"));

    // A store, a remove or a purge between noting the generation and caching
    // the read-back wins over the older bytes.
    using Change = std::function<void()>;
    const QList<Change> changes{
        [&] { SessionCache::store(key, "newer"); },
        [&] { SessionCache::remove(key); },
        [] { SessionCache::clear(); },
    };
    for (const Change &change : changes) {
        // Each change runs after the generation is noted; the guarded write must then fail and
        // leave the cache as the change left it.
        seen = SessionCache::generation(key);
        change();
        const std::optional<QByteArray> before = SessionCache::lookup(key);
        QVERIFY(!SessionCache::storeIfUnchanged(key, "older", seen));
        // before is the cache after the change: "newer" for the store, nothing for remove and
        // clear.
        QCOMPARE(SessionCache::lookup(key), before);
    }
}

VELMO_TEST_CLASS(SessionCacheTest)
#include "session_cache_test.moc"
