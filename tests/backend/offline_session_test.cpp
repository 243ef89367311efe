/*
 * Exercises the backend service's offline demonstration mode, where VELMO_DEMO is 1 and the
 * configuration names no backend address. setUp clears the session cache and the keychain, sets
 * the variable, and only then builds a fresh SupabaseService; tearDown destroys the service before
 * putting the variable back. Signing in with the demonstration address yields a session held in
 * memory. Reads and writes go to a table copy seeded through replaceOfflineCopy, and every other
 * request fails with insecureConnectionRefused. The last tests call OfflineQuery::parse and
 * OfflineTableCopy::answer directly, to check how filter text is parsed and how a bad filter is
 * answered.
 */
#include "backend/auth/auth_client.h"
#include "backend/backend_error.h"
#include "backend/offline/offline_demo.h"
#include "backend/offline/offline_query.h"
#include "backend/offline/offline_table_copy.h"
#include "backend/rest/backend_http_client.h"
#include "backend/supabase_service.h"
#include "backend/wire/item_update.h"
#include "backend/wire/profile_row.h"
#include "foundation/build/build_settings.h"
#include "foundation/keychain/keychain_store.h"
#include "foundation/settings/session_cache.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Builds an imessage pending item whose title fills both the raw content and the suggested title,
// created ageSeconds before now; 900 gives a row fifteen minutes old. The user id is left unset,
// and rows read back from the copy carry the demo user.
PendingItem item(const QString &title, const QString &status, qint64 ageSeconds, const QDateTime &now)
{
    PendingItem row;
    row.id = QUuid::createUuid();
    row.sourceType = u"imessage"_s;
    row.rawContent = title;
    row.suggestedTitle = title;
    row.status = status;
    row.createdAt = now.addSecs(-ageSeconds);
    return row;
}

// Builds a task; a completed one gets completedAt equal to createdAt, so the completion cutoffs in
// readsFollowTheProgramsFilters compare against the creation times given here.
VelmoTask task(const QString &title, bool completed, const QDateTime &createdAt)
{
    VelmoTask row;
    row.id = QUuid::createUuid();
    row.title = title;
    row.completed = completed;
    row.createdAt = createdAt;
    if (completed)
        row.completedAt = createdAt;
    return row;
}

// The transport code a failed call ended with; none when it succeeded or
// failed otherwise. Caught inside the task: waitFor hangs on a throw.
template<typename Work>
QCoro::Task<std::optional<UrlLoadingCode>> failureOf(Work work)
{
    try {
        co_await work();
    } catch (const BackendError &error) {
        co_return error.urlLoadingCode();
    }
    co_return std::nullopt;
}

template<typename Work>
void expectNoBackend(Work work)
{
    // Runs the work to completion on the spot. Success yields nullopt and a BackendError with
    // another code yields that code; either one fails the comparison.
    const std::optional<UrlLoadingCode> code = QCoro::waitFor(failureOf(std::move(work)));
    QCOMPARE(code, std::optional(UrlLoadingCode::insecureConnectionRefused));
}

} // namespace

// The backend client's offline demonstration session and its table copy,
// with VELMO_DEMO=1 and no backend address: nothing here has a network peer.
class OfflineSessionTest : public TestCase
{
    Q_OBJECT

private:
    // Holds the variable's value from before setUp, restored by tearDown. A null value means the
    // variable was unset, so it is removed again rather than left empty.
    QByteArray m_savedDemo;
    std::unique_ptr<SupabaseService> m_service;

    void setUp() override
    {
        SessionCache::clear();
        KeychainStore::resetForTesting();
        m_savedDemo = qgetenv("VELMO_DEMO");
        qputenv("VELMO_DEMO", "1");
        // Built only after the variable is set, so the service starts with demo mode on; the empty
        // configuration supplies no backend address.
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{});
    }

    void tearDown() override
    {
        // The service goes first, so it is never alive after the demo setting it was built under
        // is changed.
        m_service.reset();
        if (m_savedDemo.isNull())
            qunsetenv("VELMO_DEMO");
        else
            qputenv("VELMO_DEMO", m_savedDemo);
    }

    // Blocks until sign-in finishes with an empty password, and returns the signed-in user's id.
    QUuid signIn(const QString &email) { return QCoro::waitFor(m_service->signIn(email, QString())); }

private slots:
    void demoAddressGetsAHeldSession()
    {
        QSignalSpy events(&m_service->auth(), &AuthClient::authStateChanged);
        // A leading space and upper case still reach the demo user, and the email kept is the
        // trimmed text with its case unchanged.
        const QString typed = u" "_s + demoEmail().toUpper();
        QCOMPARE(signIn(typed), OfflineDemo::userId());
        QVERIFY(m_service->holdsOfflineSession());
        QCOMPARE(m_service->currentUserEmail().value_or(u"none"_s), demoEmail().toUpper());
        QVERIFY(!m_service->currentAccessToken());
        QVERIFY(std::any_of(events.cbegin(), events.cend(), [](const QList<QVariant> &event) {
            return event.first().value<AuthChangeEvent>() == AuthChangeEvent::signedIn;
        }));
        // Never stored, never refreshed.
        QVERIFY(!m_service->auth().storage().retrieve(m_service->auth().sessionStorageKey()));
        // Even 400 days on, refreshing answers with the same demo user.
        clock().setNow(clock().now().addDays(400));
        const AuthSession refreshed = QCoro::waitFor(m_service->auth().refreshSession());
        QCOMPARE(refreshed.user.id, OfflineDemo::userId());

        // Sign-out drops the held session. Afterwards even a table read fails as if no backend
        // existed, so the copy is reachable only while signed in.
        QCoro::waitFor(m_service->signOut());
        QVERIFY(!m_service->holdsOfflineSession());
        QVERIFY(!m_service->currentUserID());
        QVERIFY(!m_service->auth().storage().retrieve(m_service->auth().sessionStorageKey()));
        expectNoBackend([this]() -> QCoro::Task<> { co_await m_service->fetchPendingItems(10); });
    }

    // No server can be asked about another address: the error names the
    // one that works instead of a refused connection.
    void otherAddressesAreToldTheDemonstrationOne()
    {
        // Joins domain and description so one comparison checks both; an empty string means the
        // sign-in succeeded.
        const auto attempt = [this]() -> QCoro::Task<QString> {
            try {
                co_await m_service->signIn(u"ann@example.com"_s, u"pw"_s);
            } catch (const BackendError &error) {
                co_return error.domain() + u" "_s + error.localizedDescription();
            }
            co_return QString();
        };
        QCOMPARE(QCoro::waitFor(attempt()),
                 u"Velmo.Auth Demo mode has no backend: only the demonstration address, "_s + demoEmail()
                     + u", signs in offline."_s);
        // The refused attempt leaves no session behind.
        QVERIFY(!m_service->holdsOfflineSession());
        QVERIFY(!m_service->currentUserID());
    }

    void readsFollowTheProgramsFilters()
    {
        signIn(demoEmail());
        const QDateTime now = clock().now();
        // Three pending items aged 900, 60 and 300 seconds, and one routed item 30 seconds old.
        const QList<PendingItem> items{item(u"old"_s, u"pending"_s, 900, now), item(u"new"_s, u"pending"_s, 60, now),
                                       item(u"done"_s, u"routed"_s, 30, now), item(u"mid"_s, u"pending"_s, 300, now)};
        // Tasks a and c are open; b was completed 40 seconds ago.
        const QList<VelmoTask> tasks{task(u"a"_s, false, now.addSecs(-50)), task(u"b"_s, true, now.addSecs(-40)),
                                     task(u"c"_s, false, now.addSecs(-30))};
        m_service->replaceOfflineCopy(items, tasks, {}, std::nullopt);

        // Only the three pending rows count; the routed one does not.
        QCOMPARE(QCoro::waitFor(m_service->pendingCount()), qint64(3));
        QStringList titles;
        for (const PendingItem &row : QCoro::waitFor(m_service->fetchPendingItems(2)))
            titles.append(row.rawContent);
        // Limit 2 keeps the newest pending rows: new at 60 s and mid at 300 s. It drops old at 900
        // s.
        QCOMPARE(titles, (QStringList{u"new"_s, u"mid"_s}));
        // A 400-second window holds new, mid and done, so this read takes every status. Its rows
        // come back stamped with the demo user.
        const QList<PendingItem> since = QCoro::waitFor(m_service->fetchPendingItemsSince(now.addSecs(-400)));
        QCOMPARE(since.size(), 3);
        QCOMPARE(since.first().userId, OfflineDemo::userId());

        // False leaves out the completed task b; true adds it.
        QCOMPARE(QCoro::waitFor(m_service->fetchOpenTasks(false)).size(), 2);
        QCOMPARE(QCoro::waitFor(m_service->fetchOpenTasks(true)).size(), 3);
        // b was completed 40 s ago, which is after a 45 s cutoff but before a 35 s one, so the
        // counts are 1 then 0.
        QCOMPARE(QCoro::waitFor(m_service->fetchCompletedTasks(now.addSecs(-45))).size(), 1);
        QCOMPARE(QCoro::waitFor(m_service->fetchCompletedTasks(now.addSecs(-35))).size(), 0);
    }

    void writesChangeTheCopy()
    {
        const QUuid user = signIn(demoEmail());
        const QDateTime now = clock().now();
        const PendingItem first = item(u"first"_s, u"pending"_s, 60, now);
        m_service->replaceOfflineCopy({first}, {task(u"a"_s, false, now.addSecs(-60))}, {}, std::nullopt);

        SupabaseService::ItemUpdate update;
        update.status = u"routed"_s;
        // Routing the only pending item takes it out of the count.
        QCoro::waitFor(m_service->updatePendingItem(first.id, update));
        QCOMPARE(QCoro::waitFor(m_service->pendingCount()), qint64(0));

        VelmoTaskInsert insert;
        insert.userId = user;
        insert.title = u"from the queue"_s;
        insert.sourceItemId = first.id;
        // The inserted task joins a, which was created 60 s earlier, and lists ahead of it.
        QCoro::waitFor(m_service->insertTask(insert));
        QList<VelmoTask> open = QCoro::waitFor(m_service->fetchOpenTasks(false));
        QCOMPARE(open.size(), 2);
        QCOMPARE(open.first().title, u"from the queue"_s);
        QVERIFY(!open.first().completed);
        // Completing the new task and deleting a leaves no open task, and only the completed one
        // when completed tasks are included.
        QCoro::waitFor(m_service->completeTask(open.first().id));
        QCoro::waitFor(m_service->deleteTask(open.last().id));
        QCOMPARE(QCoro::waitFor(m_service->fetchOpenTasks(false)).size(), 0);
        QCOMPARE(QCoro::waitFor(m_service->fetchOpenTasks(true)).size(), 1);

        // One digest per day: a second upsert replaces the first.
        DailyVelmoInsert digest;
        digest.userId = user;
        digest.date = u"2026-01-15"_s;
        digest.contentJSON.date = digest.date;
        digest.contentJSON.greeting = u"Hello"_s;
        QCoro::waitFor(m_service->upsertDailyVelmo(digest));
        digest.contentJSON.greeting = u"Hello again"_s;
        QCoro::waitFor(m_service->upsertDailyVelmo(digest));
        QCOMPARE(QCoro::waitFor(m_service->fetchRecentDailyVelmos(10)).size(), 1);
        const std::optional<DailyVelmo> stored = QCoro::waitFor(m_service->fetchLatestDailyVelmo(u"2026-01-15"_s));
        QCOMPARE(stored->contentJSON.greeting, std::optional(u"Hello again"_s));
        // A date with no digest gives an empty result rather than the digest of another day.
        QVERIFY(!QCoro::waitFor(m_service->fetchLatestDailyVelmo(u"2026-01-16"_s)));
    }

    void everyOtherRequestFailsAtOnce()
    {
        signIn(demoEmail());
        // Operations the table copy does not cover fail with the same refused-connection code,
        // while the demo session stays held.
        expectNoBackend([this]() -> QCoro::Task<> { co_await m_service->updatePassword(u"new-password"_s); });
        expectNoBackend([this]() -> QCoro::Task<> {
            co_await m_service->insertScanLog(ScanLogInsert{});
        });
        expectNoBackend([this]() -> QCoro::Task<> { co_await m_service->fetchProfile(); });
        // Operations that never throw answer as they do without a backend.
        QVERIFY(!QCoro::waitFor(m_service->fetchScanPaused()));
        QVERIFY(m_service->holdsOfflineSession());
    }

    void aBackendAddressOrAnotherValueOffersNone_data()
    {
        // Each row gives a VELMO_DEMO value and a backend address, and none of them offers the
        // demo: 0, empty and yes are not 1, and the 1 comes with an address.
        QTest::addColumn<QByteArray>("demo");
        QTest::addColumn<QString>("address");
        QTest::newRow("0") << QByteArray("0") << QString();
        QTest::newRow("empty") << QByteArray("") << QString();
        QTest::newRow("yes") << QByteArray("yes") << QString();
        QTest::newRow("1 with a backend") << QByteArray("1") << u"https://backend.example"_s;
    }
    void aBackendAddressOrAnotherValueOffersNone()
    {
        QFETCH(QByteArray, demo);
        QFETCH(QString, address);
        qputenv("VELMO_DEMO", demo);
        QCOMPARE(OfflineDemo::offered(BackendConfiguration{QUrl(address), {}}), false);
        // Only 1 with no address offers it.
        qputenv("VELMO_DEMO", "1");
        QCOMPARE(OfflineDemo::offered(BackendConfiguration{}), true);
    }

    void malformedFiltersAreRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("unknown operator") << u"like.pend*"_s;
        QTest::newRow("no operator") << u"pending"_s;
        QTest::newRow("unclosed list") << u"in.(a,b"_s;
        QTest::newRow("text after a quoted item") << uR"(in.("a"b))"_s;
    }

    // Each malformed status filter is rejected by the parser, with the filter quoted in its
    // reason.
    void malformedFiltersAreRefused()
    {
        QFETCH(QString, filter);
        HttpRequest request;
        request.path = u"/rest/v1/pending_items"_s;
        request.query.addQueryItem(u"status"_s, filter);
        const QString reason = u"failed to parse filter ("_s + filter + u")"_s;
        const Result<OfflineQuery, QString> query = OfflineQuery::parse(request);
        QVERIFY(!query.ok());
        QCOMPARE(query.error(), reason);

        // The table copy turns the parse failure into a 400 reply carrying code PGRST100 and the
        // parser's reason.
        OfflineTableCopy copy(OfflineDemo::userId());
        const HttpResponse response = copy.answer(request);
        QCOMPARE(response.status, 400);
        const QJsonObject body = QJsonDocument::fromJson(response.body).object();
        QCOMPARE(body.value("code"_L1).toString(), u"PGRST100"_s);
        QCOMPARE(body.value("message"_L1).toString(), reason);
        // A path outside the copy's tables is not answered with a reply; answer throws instead.
        request.path = u"/rest/v1/users"_s;
        QVERIFY_THROWS_EXCEPTION(BackendError, copy.answer(request));
    }

    void wellFormedQueriesParse()
    {
        // No path is set, so parsing works from the query alone.
        HttpRequest request;
        // An in list may mix quoted and bare items, and an order item may sit beside the filter.
        request.query.addQueryItem(u"status"_s, u"in.(\"pending\",approved)"_s);
        request.query.addQueryItem(u"order"_s, u"created_at.desc"_s);
        const Result<OfflineQuery, QString> query = OfflineQuery::parse(request);
        QVERIFY(query.ok());
        QVERIFY(query->matches(QJsonObject{{u"status"_s, u"approved"_s}}));
        QVERIFY(!query->matches(QJsonObject{{u"status"_s, u"dismissed"_s}}));
    }
};

VELMO_TEST_CLASS(OfflineSessionTest)

} // namespace velmo::test

#include "offline_session_test.moc"
