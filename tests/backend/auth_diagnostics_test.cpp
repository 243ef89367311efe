/*
 * Checks the auth diagnostics the service builds on its auth client: the expiry probe's log lines,
 * the "auth event:" line and feed kind each client event produces, the sign-out report sent to the
 * shared error reporter with its token-provenance verdict, and how AuthEventFeed hands kinds to
 * takers and to waiting coroutines. Tests drive the client directly, by emitting authStateChanged
 * and by writing sessions into its storage. The manual clock fixes both expiry times and the
 * probe's ticks. setUp lets the initial-session announcement run and then resets the shared
 * reporter, so each test sees only what it causes.
 */
#include "backend/auth/auth_client.h"
#include "backend/auth/auth_event_feed.h"
#include "backend/auth/auth_token_provenance.h"
#include "backend/error_reporter.h"
#include "manual_clock.h"
#include "table_test_case.h"

#include <QTest>
#include <QTimer>

using namespace velmo;
using namespace velmo::test;

namespace {

using Kind = SupabaseService::AuthEventKind;

// The logs show only the leading part, sess1234, so the expected lines below carry that shortened
// form.
const QString sessionId = QStringLiteral("sess1234-5678");

// Returns an empty insert when there are zero or several pending reports, so the comparisons that
// follow fail instead of picking one report.
ErrorLogInsert onlyReport()
{
    const QList<ErrorLogInsert> rows = ErrorReporter::shared().pending();
    return rows.size() == 1 ? rows.first() : ErrorLogInsert{};
}

} // namespace

class AuthDiagnosticsTest : public TableTestCase
{
    Q_OBJECT

protected:
    // Events are processed before the reporter is reset, so anything the initial-session
    // announcement reported is dropped before the test begins.
    void setUp() override
    {
        TableTestCase::setUp();
        // The client announces its initial session from the event loop.
        QCoreApplication::processEvents();
        ErrorReporter::resetShared();
        m_user = m_auth->addUser(QStringLiteral("ann@example.com"), QStringLiteral("secret-pass"));
    }

    // A session of the user expiring ttl seconds from now.
    AuthSession sessionExpiringIn(qint64 ttl, const QString &accessToken = QString())
    {
        // The expiry is counted from the manual clock, so a ttl of -5 gives a session that expired
        // five seconds ago.
        const qint64 expiresAt = clock().now().toSecsSinceEpoch() + ttl;
        AuthSession session;
        // A null token means one is minted by the fake auth server for this user and sessionId;
        // any token passed in is used as it is.
        session.accessToken = accessToken.isNull() ? m_auth->accessTokenFor(m_user, sessionId, expiresAt) : accessToken;
        session.tokenType = QStringLiteral("bearer");
        session.refreshToken = QStringLiteral("refresh-1");
        session.expiresIn = ttl;
        session.expiresAt = expiresAt;
        session.user.id = m_user;
        session.user.json = QJsonObject{{QStringLiteral("id"), m_user.toString(QUuid::WithoutBraces)}};
        return session;
    }

    AuthClient &client() const { return m_service->auth(); }

    void storeSession(const AuthSession &session)
    {
        // Writes the encoded session under the client's own storage key, where the probe and the
        // provenance check look for it.
        client().storage().store(client().sessionStorageKey(), session.encode());
    }

    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList lines;
        for (const QString &line : logMessages()) {
            if (line.startsWith(prefix))
                lines.append(line);
        }
        return lines;
    }

    QUuid m_user;

private slots:
    // The rows mark the boundary: 301 seconds left logs nothing, while 300 or fewer, including an
    // expired session, logs the remaining seconds.
    void expiryProbe_data()
    {
        QTest::addColumn<qint64>("ttl");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QStringList>("lines");

        QTest::newRow("301 s left") << qint64(301) << QString() << QStringList{};
        QTest::newRow("300 s left") << qint64(300) << QString()
                                    << QStringList{QStringLiteral("auth expiry probe: 300s to expiry sid=sess1234")};
        QTest::newRow("expired") << qint64(-5) << QString()
                                 << QStringList{QStringLiteral("auth expiry probe: -5s to expiry sid=sess1234")};
        // A token the fake auth server did not mint; the probe still logs the ttl, but with sid=-
        // because it finds no session id in it.
        QTest::newRow("foreign token") << qint64(10) << QStringLiteral("eyJhbGciOiJub25lIn0.bm90LWpzb24.c2ln")
                                       << QStringList{QStringLiteral("auth expiry probe: 10s to expiry sid=-")};
    }

    void expiryProbe()
    {
        QFETCH(qint64, ttl);
        QFETCH(QString, token);
        QFETCH(QStringList, lines);

        storeSession(sessionExpiringIn(ttl, token));
        // With the default interval the first check happens inside this call, since the lines are
        // compared right after it.
        m_service->startAuthExpiryProbe();
        QCOMPARE(linesStartingWith(QStringLiteral("auth expiry probe: ")), lines);
    }

    void theProbeLooksAgainEachInterval()
    {
        m_service->startAuthExpiryProbe(std::chrono::seconds(30));
        // No session is stored yet, so the check made at start logs nothing.
        QVERIFY(linesStartingWith(QStringLiteral("auth expiry probe: ")).isEmpty());

        // 330 seconds is above the limit now; after the first 30 s tick 300 are left and it logs,
        // and after the second 270 are left and it logs again.
        storeSession(sessionExpiringIn(330));
        clock().advance(std::chrono::seconds(30));
        clock().advance(std::chrono::seconds(30));
        QCOMPARE(linesStartingWith(QStringLiteral("auth expiry probe: ")),
                 (QStringList{QStringLiteral("auth expiry probe: 300s to expiry sid=sess1234"),
                              QStringLiteral("auth expiry probe: 270s to expiry sid=sess1234")}));
    }

    // Only passwordRecovery and signedIn map to kinds of their own here; every other event in
    // these rows maps to other, while the log keeps the event's own name.
    void eachClientEventIsLoggedAndMapped_data()
    {
        QTest::addColumn<AuthChangeEvent>("event");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");

        QTest::newRow("initial session") << AuthChangeEvent::initialSession << "initialSession" << Kind::other;
        QTest::newRow("password recovery") << AuthChangeEvent::passwordRecovery << "passwordRecovery"
                                           << Kind::passwordRecovery;
        QTest::newRow("signed in") << AuthChangeEvent::signedIn << "signedIn" << Kind::signedIn;
        QTest::newRow("token refreshed") << AuthChangeEvent::tokenRefreshed << "tokenRefreshed" << Kind::other;
        QTest::newRow("user updated") << AuthChangeEvent::userUpdated << "userUpdated" << Kind::other;
        QTest::newRow("user deleted") << AuthChangeEvent::userDeleted << "userDeleted" << Kind::other;
        QTest::newRow("MFA verified") << AuthChangeEvent::mfaChallengeVerified << "mfaChallengeVerified" << Kind::other;
    }

    void eachClientEventIsLoggedAndMapped()
    {
        QFETCH(AuthChangeEvent, event);
        QFETCH(QString, name);
        QFETCH(Kind, kind);

        // The feed is created before the emit, so the kind this event produces is queued on it.
        const std::unique_ptr<AuthEventFeed> feed = m_service->authEvents();
        const AuthSession session = sessionExpiringIn(3600);
        emit client().authStateChanged(event, session);

        // A present session is logged with its expiry in provenance format, its 3600 s ttl and the
        // shortened session id.
        QCOMPARE(linesStartingWith(QStringLiteral("auth event: ")),
                 QStringList{QStringLiteral("auth event: ") + name + QStringLiteral(" — session=present expires=")
                             + AuthTokenProvenance::formatWrittenAt(session.expiresAtDate())
                             + QStringLiteral(" ttl=3600s sid=sess1234")});
        QCOMPARE(feed->take(), std::optional<Kind>(kind));
        // One event queues one kind; take does not wait and gives nullopt once the queue is empty.
        QVERIFY(!feed->take());
        // Events other than sign-out file no error report.
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }

    // With no session and nothing ever stored, every field falls back: session=nil, expires none,
    // ttl and sid "-", and no prior write recorded.
    void aSignOutWithoutSessionOnAFirstRun()
    {
        const std::unique_ptr<AuthEventFeed> feed = m_service->authEvents();
        emit client().authStateChanged(AuthChangeEvent::signedOut, std::nullopt);

        QCOMPARE(linesStartingWith(QStringLiteral("auth ")),
                 (QStringList{QStringLiteral("auth event: signedOut — session=nil expires=none ttl=- sid=-"),
                              QStringLiteral("auth signed out — token provenance: no prior write recorded, last "
                                             "written unknown")}));
        // A sign-out files one critical report; occurred_at is the manual clock's time and the
        // context repeats the fallbacks from the log line.
        const ErrorLogInsert report = onlyReport();
        QCOMPARE(report.message, QStringLiteral("auth_signed_out"));
        QCOMPARE(report.subsystem, QStringLiteral("auth"));
        QCOMPARE(report.severity, QStringLiteral("critical"));
        QCOMPARE(report.context, (QMap<QString, QString>{{QStringLiteral("event"), QStringLiteral("signedOut")},
                                                         {QStringLiteral("occurred_at"), QStringLiteral("2026-01-15T12:00:00Z")},
                                                         {QStringLiteral("had_session"), QStringLiteral("no")},
                                                         {QStringLiteral("expires_at"), QStringLiteral("none")},
                                                         {QStringLiteral("token_provenance"),
                                                          QStringLiteral("no prior write recorded")},
                                                         {QStringLiteral("last_written"), QStringLiteral("unknown")}}));
        QCOMPARE(feed->take(), std::optional<Kind>(Kind::signedOut));
    }

    void aSignOutNamesWhereTheStoredTokenCameFrom_data()
    {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("verdict");

        // Each row leaves storage in a different state when the sign-out arrives; the verdict text
        // must match exactly, in the log and in the report.
        QTest::newRow("cleared") << "cleared"
                                 << "ABSENT (already cleared before we looked — expected on sign-out, says nothing)";
        QTest::newRow("same") << "same" << "same-as-last-write (rotation-lost)";
        QTest::newRow("older") << "older" << "OLDER than last write (stale value served)";
    }

    void aSignOutNamesWhereTheStoredTokenCameFrom()
    {
        QFETCH(QString, storage);
        QFETCH(QString, verdict);

        const AuthSession session = sessionExpiringIn(120);
        storeSession(session);
        // The write time is taken before the clock moves on, so last_written must be the storage
        // time, not the time of the event 20 s later.
        const QString writtenAt = AuthTokenProvenance::formatWrittenAt(clock().now());
        clock().advance(std::chrono::seconds(20));
        const VelmoAuthStorage &store = client().storage();
        const QString account = VelmoAuthStorage::account(client().sessionStorageKey());
        // "cleared" removes the stored key, "older" writes a session expiring in 60 s straight
        // under the account name, and "same" leaves the stored session as it was written.
        if (storage == QLatin1String("cleared"))
            store.remove(client().sessionStorageKey());
        else if (storage == QLatin1String("older"))
            store.backendWrite(account, sessionExpiringIn(60).encode());

        const std::unique_ptr<AuthEventFeed> feed = m_service->authEvents();
        emit client().authStateChanged(AuthChangeEvent::signedOut, session);

        QVERIFY(logMessages().contains(QStringLiteral("auth signed out — token provenance: ") + verdict
                                       + QStringLiteral(", last written ") + writtenAt));
        const ErrorLogInsert report = onlyReport();
        QCOMPARE(report.context.value(QStringLiteral("token_provenance")), verdict);
        QCOMPARE(report.context.value(QStringLiteral("last_written")), writtenAt);
        QCOMPARE(report.context.value(QStringLiteral("had_session")), QStringLiteral("yes"));
        QCOMPARE(report.context.value(QStringLiteral("expires_at")),
                 AuthTokenProvenance::formatWrittenAt(session.expiresAtDate()));
    }

    // Goes through the service's real sign-out instead of an emitted event; the report's verdict
    // is absent, which means storage was already empty when the event was handled.
    void aRealSignOutReachesTheConsumer()
    {
        signIn();
        const std::unique_ptr<AuthEventFeed> feed = m_service->authEvents();
        QVERIFY(await(m_service->signOut()).value);

        QList<Kind> kinds;
        // Drains the feed until take comes back empty, so any extra kind would show up in the
        // comparison.
        while (const std::optional<Kind> kind = feed->take())
            kinds.append(*kind);
        QCOMPARE(kinds, QList<Kind>{Kind::signedOut});
        QCOMPARE(onlyReport().message, QStringLiteral("auth_signed_out"));
        QCOMPARE(onlyReport().context.value(QStringLiteral("token_provenance")),
                 AuthTokenProvenance::rawValue(AuthTokenProvenance::Verdict::absent));
    }

    // The emits are queued with a zero-delay timer, so they run inside waitFor's event loop after
    // next() is already waiting; kinds arrive in the order emitted, and tokenRefreshed arrives as
    // other.
    void aWaitingConsumerGetsKindsInOrder()
    {
        const std::unique_ptr<AuthEventFeed> feed = m_service->authEvents();
        AuthClient *auth = &client();
        QTimer::singleShot(0, auth, [auth] {
            emit auth->authStateChanged(AuthChangeEvent::signedIn, std::nullopt);
            emit auth->authStateChanged(AuthChangeEvent::tokenRefreshed, std::nullopt);
        });
        QCOMPARE(QCoro::waitFor(feed->next()), std::optional<Kind>(Kind::signedIn));
        QCOMPARE(QCoro::waitFor(feed->next()), std::optional<Kind>(Kind::other));
    }

    // Two coroutines wait on one feed; dropping it ends both waits.
    void droppingAFeedEndsEveryWait()
    {
        // Not const, so the feed can be dropped while both waits are still pending.
        auto feed = m_service->authEvents();
        std::optional<std::optional<Kind>> first;
        std::optional<std::optional<Kind>> second;
        // The result is an optional around the optional kind, so "has not finished" can be told
        // apart from "finished with nullopt".
        const auto wait = [](AuthEventFeed *from, std::optional<std::optional<Kind>> *into) -> QCoro::Task<> {
            auto next = from->next();
            *into = co_await next;
        };
        auto firstWait = wait(feed.get(), &first);
        auto secondWait = wait(feed.get(), &second);
        // Dropping the feed while both coroutines wait must end both, each with nullopt;
        // QTRY_VERIFY spins the event loop until they resume.
        feed.reset();
        QTRY_VERIFY(first && second);
        QCOMPARE(*first, std::nullopt);
        QCOMPARE(*second, std::nullopt);
    }

    // A kind reaches one waiter; the next kind the other.
    void twoWaitersEachGetAKind()
    {
        // Both coroutines append to the same list, so the checks below show how many waiters each
        // kind reached.
        const auto feed = m_service->authEvents();
        QList<Kind> got;
        const auto wait = [](AuthEventFeed *from, QList<Kind> *into) -> QCoro::Task<> {
            auto next = from->next();
            // A wait that ends with nullopt appends nothing.
            if (const std::optional<Kind> kind = co_await next)
                into->append(*kind);
        };
        auto firstWait = wait(feed.get(), &got);
        auto secondWait = wait(feed.get(), &got);
        emit client().authStateChanged(AuthChangeEvent::signedIn, std::nullopt);
        // After one event the list holds a single signedIn, so only one waiter got it; the next
        // event reaches the other.
        QTRY_COMPARE(got, QList<Kind>{Kind::signedIn});
        emit client().authStateChanged(AuthChangeEvent::signedOut, std::nullopt);
        QTRY_COMPARE(got, (QList<Kind>{Kind::signedIn, Kind::signedOut}));
    }

    // Each feed logs its own "auth event:" line, so one event with two feeds gives two lines, and
    // after one feed is dropped the next event adds only one.
    void eachFeedIsItsOwnAndEndsWhenDropped()
    {
        std::unique_ptr<AuthEventFeed> first = m_service->authEvents();
        const std::unique_ptr<AuthEventFeed> second = m_service->authEvents();
        emit client().authStateChanged(AuthChangeEvent::signedIn, std::nullopt);
        QCOMPARE(linesStartingWith(QStringLiteral("auth event: ")).size(), 2);

        first.reset();
        emit client().authStateChanged(AuthChangeEvent::userUpdated, std::nullopt);
        QCOMPARE(linesStartingWith(QStringLiteral("auth event: ")).size(), 3);
        // The remaining feed keeps both kinds in order, with userUpdated arriving as other.
        QCOMPARE(second->take(), std::optional<Kind>(Kind::signedIn));
        QCOMPARE(second->take(), std::optional<Kind>(Kind::other));
    }
};

VELMO_TEST_CLASS(AuthDiagnosticsTest)
#include "auth_diagnostics_test.moc"
