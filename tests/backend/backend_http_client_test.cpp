/*
 * Drives BackendHttpClient against a local FakeHttpServer, a closed port or an address it must
 * refuse, and checks what each send ends in. Each case builds a client from a base URL and key,
 * sends a request made by get(), and waits for it through await(), or through caught() plus
 * QCoro::waitFor, reading either the response or the BackendError code. The timing cases move
 * clock() by hand, so a time-out fires only when the test advances it.
 */
#include "backend/rest/backend_http_client.h"
#include "backend_test_support.h"
#include "closed_port.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace velmo;
using namespace velmo::test;

namespace {

// Builds a request with only the path set; every other field keeps its default, so later cases
// differ from it only where they assign a field.
HttpRequest get(const QString &path)
{
    HttpRequest request;
    request.path = path;
    return request;
}

// Gives the backend error's code, or 0 when the send succeeded, so a comparison against any error
// code fails on an unexpected success.
int codeOf(const Outcome<HttpResponse> &outcome)
{
    return outcome.error ? outcome.error->code() : 0;
}

} // namespace

class BackendHttpClientTest : public TestCase
{
    Q_OBJECT

private slots:
    void sendsThePublicKey()
    {
        FakeHttpServer server;
        server.enqueue(ScriptedResponse::json(QByteArray("[]")));
        // The base URL ends in a slash and the path starts with one, yet the recorded path below
        // is still "/rest/v1/users", so the two are joined without a doubled slash.
        BackendHttpClient client({server.url().toString() + QStringLiteral("/"), QStringLiteral("public-key")});
        const Outcome<HttpResponse> outcome = await(client.send(get(QStringLiteral("/rest/v1/users"))));
        QCOMPARE(outcome.value->status, 200);
        const RecordedRequest request = server.requests().first();
        QCOMPARE(request.path, QStringLiteral("/rest/v1/users"));
        // With only the public key configured, it goes out twice: as the apikey header and as the
        // bearer token of Authorization.
        QCOMPARE(request.header("apikey"), QByteArray("public-key"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer public-key"));
    }

    void offlineFailsAtOnce()
    {
        const ClosedPort closed;
        BackendHttpClient client({closed.url(), QStringLiteral("key")});

        // The test's clock never moves: an answer means no time-out or retry
        // waited for it.
        const Outcome<HttpResponse> outcome = await(client.send(get(QStringLiteral("/auth/v1/user"))));
        // The refused connection comes back as a URL-loading error with cannotConnectToHost, not
        // as a time-out.
        QCOMPARE(outcome.error->domain(), QLatin1String(urlLoadingErrorDomain));
        QCOMPARE(codeOf(outcome), int(UrlLoadingCode::cannotConnectToHost));
    }

    // A server that takes the request and never answers: the transfer is
    // abandoned as timed out after 10 s without data, or after 30 s in all
    // where the stall limit is longer. Both are clock time.
    void silentServerTimesOut_data()
    {
        QTest::addColumn<int>("stallSeconds");
        QTest::addColumn<int>("expectedSeconds");
        // The 10 s stall limit ends it: at 9.999 s the task is still pending, and one more
        // millisecond ends it with timedOut.
        QTest::newRow("no data for 10 s") << 10 << 10;
        // A 60 s stall limit cannot fire first, so the 30 s overall limit, the second member of
        // the timing pair, ends it at 30 s.
        QTest::newRow("30 s in all") << 60 << 30;
    }

    void silentServerTimesOut()
    {
        QFETCH(int, stallSeconds);
        QFETCH(int, expectedSeconds);
        FakeHttpServer server;
        server.enqueue(ScriptedResponse::silent());
        BackendHttpClient client({server.url(), QStringLiteral("key")},
                                 {std::chrono::seconds(stallSeconds), std::chrono::seconds(30)});

        // caught() keeps a thrown BackendError as the outcome, so the task can be polled with
        // isReady() and later waited for without hanging.
        QCoro::Task<Outcome<HttpResponse>> pending = caught(client.send(get(QStringLiteral("/auth/v1/user"))));
        // The clock advances below only count once the server has recorded the request and the
        // transfer is in flight.
        QVERIFY(server.waitForRequests(1));
        // Stopping one millisecond short shows that the limit is not reached early.
        clock().advance(std::chrono::seconds(expectedSeconds) - std::chrono::milliseconds(1));
        QVERIFY(!pending.isReady());
        clock().advance(std::chrono::milliseconds(1));
        const Outcome<HttpResponse> outcome = QCoro::waitFor(std::move(pending));
        QCOMPARE(codeOf(outcome), int(UrlLoadingCode::timedOut));
    }

    // A slow answer only the wall clock sees (a loaded machine) is no stall.
    void slowAnswerIsNoStall()
    {
        FakeHttpServer server;
        ScriptedResponse late = ScriptedResponse::json(QByteArray("[]"));
        // The reply comes 300 ms late on the wall clock, three times the 100 ms stall limit, yet
        // succeeds because this case never advances the test clock.
        late.delayMs = 300;
        server.enqueue(late);
        BackendHttpClient client({server.url(), QStringLiteral("key")},
                                 {std::chrono::milliseconds(100), std::chrono::seconds(30)});
        const Outcome<HttpResponse> outcome = await(client.send(get(QStringLiteral("/auth/v1/user"))));
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->status, 200);
    }

    void cancelScopeAbortsTheRequest()
    {
        FakeHttpServer server;
        server.enqueue(ScriptedResponse::silent());
        BackendHttpClient client({server.url(), QStringLiteral("key")});
        // The test owns the scope; deleting it while the server stays silent is what cancels the
        // send.
        auto *scope = new QObject;
        HttpRequest request = get(QStringLiteral("/auth/v1/logout"));
        request.cancelScope = scope;
        QCoro::Task<Outcome<HttpResponse>> pending = caught(client.send(request));
        QVERIFY(server.waitForRequests(1));
        delete scope;
        const Outcome<HttpResponse> outcome = QCoro::waitFor(std::move(pending));
        QCOMPARE(codeOf(outcome), int(UrlLoadingCode::cancelled));
        // A deleted scope gives a plain cancellation, told apart from the quit cancellation
        // checked in the next case.
        QVERIFY(!isQuitCancellation(*outcome.error));
    }

    // A transfer the server never answers must not outlive the quit: the
    // awaiting task ends with an error while everything is still alive, and
    // nothing it starts afterwards reaches the network.
    void quitEndsRequestsInFlight()
    {
        FakeHttpServer server;
        server.enqueue(ScriptedResponse::silent());
        BackendHttpClient client({server.url(), QStringLiteral("key")});
        QCoro::Task<Outcome<HttpResponse>> pending = caught(client.send(get(QStringLiteral("/rest/v1/users"))));
        QVERIFY(server.waitForRequests(1));

        // Queued with a zero delay, quit runs once exec() has started the event loop, so exec()
        // returns right after the quit has been handled.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();

        // The pending send has ended during the quit, although no clock moved and the server never
        // answered.
        QVERIFY(pending.isReady());
        // Both tell callers that the quit ended them, not a failure.
        const Outcome<HttpResponse> ended = QCoro::waitFor(std::move(pending));
        QCOMPARE(codeOf(ended), int(UrlLoadingCode::cancelled));
        QVERIFY(isQuitCancellation(*ended.error));
        // A send started after the quit ends at once with the same quit cancellation; the server's
        // count of 1 shows it never went out.
        const Outcome<HttpResponse> later = await(client.send(get(QStringLiteral("/rest/v1/users"))));
        QCOMPARE(codeOf(later), int(UrlLoadingCode::cancelled));
        QVERIFY(isQuitCancellation(*later.error));
        QCOMPARE(server.requests().size(), 1);
    }

    void onlySecureBackends_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<bool>("secure");
        QTest::newRow("https") << "https://abc.example.co" << true;
        QTest::newRow("loopback http") << "http://127.0.0.1:8080" << true;
        QTest::newRow("localhost http") << "http://localhost:8080" << true;
        QTest::newRow("remote http") << "http://abc.example.co" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("other scheme") << "ftp://abc.example.co" << false;
    }

    void onlySecureBackends()
    {
        QFETCH(QString, base);
        QFETCH(bool, secure);
        const BackendConfiguration configuration{QUrl(base), QStringLiteral("key")};
        QCOMPARE(configuration.isSecure(), secure);
        // Secure rows stop here because nothing listens at those addresses; insecure ones must end
        // in insecureConnectionRefused.
        if (secure)
            return;
        BackendHttpClient client(configuration);
        const Outcome<HttpResponse> outcome = await(client.send(get(QStringLiteral("/auth/v1/user"))));
        QCOMPARE(codeOf(outcome), int(UrlLoadingCode::insecureConnectionRefused));
    }

    void projectReferenceNamesTheSession()
    {
        // The key is empty; only the URL matters for these two values.
        const BackendConfiguration configuration{QUrl(QStringLiteral("https://abcdefgh.supabase.co")), {}};
        // The reference is the host's first label, "abcdefgh", and the session storage key wraps
        // it as sb-abcdefgh-auth-token.
        QCOMPARE(configuration.projectReference(), QStringLiteral("abcdefgh"));
        QCOMPARE(configuration.sessionStorageKey(), QStringLiteral("sb-abcdefgh-auth-token"));
    }
};

VELMO_TEST_CLASS(BackendHttpClientTest)
#include "backend_http_client_test.moc"
