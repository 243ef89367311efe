/*
 * Checks that quitting the event loop while the fake server holds requests unanswered ends each
 * waiting coroutine quietly. Each test makes chosen requests answer with ScriptedResponse::silent,
 * starts an operation and waits until the held request is recorded, then quits. Afterwards the
 * task must be finished, and verifyNothingReported checks the reporter's in-memory and saved
 * queues and the state's auth and resend messages. The follow-up checks confirm that no request
 * was sent again and that no warning line was logged.
 */
#include "state_backend_case.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo::test {

// Requests the program's quit ends while the server still holds them: the
// quit is no failure, so nothing lands in the error queue that the next
// launch sends, no failure is shown and nothing is sent in their place.
class QuitTest : public StateBackendCase
{
    Q_OBJECT

private:
    // The zero-delay quit fires on the first turn of exec, so exec gives pending events one pass
    // and returns. The tests expect every held task to be finished by then.
    static void quit()
    {
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    // Returns the store's requests to one table, narrowed to a single HTTP method; for example,
    // requestsTo("users", "PATCH") keeps only the heartbeat writes.
    QList<RecordedRequest> requestsTo(const QString &name, const QByteArray &method) const
    {
        QList<RecordedRequest> matching = m_store->requests(name);
        matching.removeIf([&method](const RecordedRequest &request) { return request.method != method; });
        return matching;
    }

    // Covers the four places a failure could surface: the reporter's pending list, its saved queue
    // for the next launch, and the auth and resend messages.
    void verifyNothingReported() const
    {
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
        QVERIFY(ErrorReporter::loadQueue().isEmpty());
        QCOMPARE(m_state->authMessage(), std::nullopt);
        QCOMPARE(m_state->resendMessage(), std::nullopt);
    }

private slots:
    // The deletion may have gone through on the server: "Your account still
    // exists" would be wrong, and a critical report of it worse. The
    // heartbeat's second, smaller write would only fail at once.
    void quitWithADeletionAndAHeartbeatInFlight()
    {
        // These tables are defined so the store can answer every request except the two the
        // intercept holds.
        for (const QString &table : {u"velmo_tasks"_s, u"velmo_events"_s, u"scan_logs"_s, u"sources"_s})
            m_store->defineTable(table);
        signIn();
        // Any message left over from sign-in is cleared, so only what the quit causes can show.
        m_state->setAuthMessage(std::nullopt);
        // Only the delete_user call and PATCHes to users are held; every other request gets its
        // normal answer.
        m_intercept = [](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            const bool deletion = request.path.endsWith(u"/rpc/delete_user");
            const bool heartbeat = request.path.endsWith(u"/users") && request.method == "PATCH";
            if (deletion || heartbeat)
                return ScriptedResponse::silent();
            return std::nullopt;
        };

        QCoro::Task<> deletion = m_state->deleteAccount();
        QCoro::Task<> heartbeat = m_state->heartbeatTick();
        // Waits up to ten seconds for each held request to be recorded, so the quit lands while
        // both are in flight.
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(u"delete_user"_s, "POST").size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(u"users"_s, "PATCH").size(), 1, 10000);
        QVERIFY(m_state->isDeletingAccount());

        quit();

        QVERIFY(deletion.isReady());
        QVERIFY(heartbeat.isReady());
        verifyNothingReported();
        // The remaining checks only mean something once nothing was reported.
        if (QTest::currentTestFailed())
            return;
        // The deleting flag must be cleared, and there must be exactly one request of each kind,
        // so nothing was retried or sent in place of the held ones.
        QVERIFY(!m_state->isDeletingAccount());
        QCOMPARE(requestsTo(u"delete_user"_s, "POST").size(), 1);
        QCOMPARE(requestsTo(u"users"_s, "PATCH").size(), 1);
        QVERIFY(newLog().filter(u"⚠️"_s).isEmpty());
    }

    // The erase may have gone through too: no failure line in its place.
    void quitWithAnEraseInFlight()
    {
        signIn();
        m_state->setAuthMessage(std::nullopt);
        m_intercept = [](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "DELETE")
                return ScriptedResponse::silent();
            return std::nullopt;
        };
        // Counts DELETE requests across every table, since the erase may touch several.
        const auto deletes = [this] {
            const QList<RecordedRequest> requests = m_store->requests();
            return std::count_if(requests.cbegin(), requests.cend(),
                                 [](const RecordedRequest &request) { return request.method == "DELETE"; });
        };

        // The first DELETE the erase sends is held, so the count stays at 1 if the erase stops
        // waiting on it.
        QCoro::Task<> erase = m_state->deleteAllData();
        QTRY_COMPARE_WITH_TIMEOUT(deletes(), 1, 10000);
        quit();

        QVERIFY(erase.isReady());
        verifyNothingReported();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(deletes(), 1);
    }

    void quitDuringAnAccountRequest_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("sign-in") << u"signIn"_s << QByteArray("POST") << u"/auth/v1/token"_s;
        QTest::newRow("sign-up") << u"signUp"_s << QByteArray("POST") << u"/auth/v1/signup"_s;
        QTest::newRow("magic link") << u"magicLink"_s << QByteArray("POST") << u"/auth/v1/otp"_s;
        QTest::newRow("resend") << u"resend"_s << QByteArray("POST") << u"/auth/v1/resend"_s;
        QTest::newRow("reset e-mail") << u"reset"_s << QByteArray("POST") << u"/auth/v1/recover"_s;
        QTest::newRow("new password") << u"updatePassword"_s << QByteArray("PUT") << u"/auth/v1/user"_s;
        QTest::newRow("account details") << u"updateAccount"_s << QByteArray("PUT") << u"/auth/v1/user"_s;
    }

    void quitDuringAnAccountRequest()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // Every operation except sign-in needs a signed-in user first.
        if (operation != u"signIn")
            signIn();
        m_state->setAuthMessage(std::nullopt);
        // The silent response enqueued next is expected to answer this method and path, which
        // holds the request open.
        m_auth->bypass(method, path);
        m_auth->http().enqueue(ScriptedResponse::silent());
        const auto held = [this, &method, &path] {
            const QList<RecordedRequest> requests = m_auth->http().requests();
            return qsizetype(std::count_if(requests.cbegin(), requests.cend(), [&](const RecordedRequest &request) {
                return request.method == method && request.path == path;
            }));
        };
        // Sign-in above may already have sent a request to the same path, so the count is taken
        // here and one more request is awaited.
        const qsizetype before = held();

        QCoro::Task<> request = runAccountOperation(operation);
        QTRY_COMPARE_WITH_TIMEOUT(held(), before + 1, 10000);
        quit();

        QVERIFY(request.isReady());
        verifyNothingReported();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(newLog().filter(u"⚠️"_s).isEmpty());
    }
};

VELMO_TEST_CLASS(QuitTest)

} // namespace velmo::test

#include "quit_test.moc"
