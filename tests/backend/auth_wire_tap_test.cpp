/*
 * Tests the auth wire tap, which logs one line per auth request. The line cases feed a URL, an
 * optional status and a fixed 212 ms to AuthWireTap::line. The expected line holds the path, the
 * grant_type value or "-", and either the status with a verdict or a local-failure sentence when
 * no status came back. Non-auth paths give no line at all. The two end-to-end tests send real
 * requests through BackendHttpClient, to a fake server or a closed port, and read the captured log
 * messages.
 */
#include "backend/auth/auth_wire_tap.h"
#include "backend/rest/backend_http_client.h"
#include "backend_test_support.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QTcpServer>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

class AuthWireTapTest : public TestCase
{
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<QString>("url");
        // -1 is turned into an empty optional in line(), modelling a request that never got a
        // response.
        QTest::addColumn<int>("status"); // -1: no response
        QTest::addColumn<QString>("expected");

        const QString base = QStringLiteral("https://ref.example.co");
        QTest::newRow("rejected") << base + "/auth/v1/token?grant_type=password" << 400
                                  << "auth wire: /auth/v1/token grant=password status=400 SERVER REJECTED 212ms";
        // The grant is found even when grant_type is not the first query parameter.
        QTest::newRow("second parameter") << base + "/auth/v1/token?a=1&grant_type=refresh_token" << 200
                                          << "auth wire: /auth/v1/token grant=refresh_token status=200 ok 212ms";
        QTest::newRow("no grant") << base + "/auth/v1/logout?scope=local" << 204
                                  << "auth wire: /auth/v1/logout grant=- status=204 ok 212ms";
        // 299 still counts as ok; together with the 300 and 199 rows this fixes the ok range at
        // 200 through 299.
        QTest::newRow("no query") << base + "/auth/v1/user" << 299 << "auth wire: /auth/v1/user grant=- status=299 ok 212ms";
        // A present but empty grant prints as "grant=" rather than "grant=-", so empty and missing
        // stay distinguishable.
        QTest::newRow("empty grant") << base + "/auth/v1/token?grant_type=" << 300
                                     << "auth wire: /auth/v1/token grant= status=300 SERVER REJECTED 212ms";
        // 199 is below the ok range and is reported as rejected.
        QTest::newRow("199") << base + "/auth/v1/token?grant_type=pkce" << 199
                             << "auth wire: /auth/v1/token grant=pkce status=199 SERVER REJECTED 212ms";
        QTest::newRow("no response")
            << base + "/auth/v1/otp" << -1
            << "auth wire: /auth/v1/otp grant=- — LOCAL FAILURE, no response ever arrived (never left the machine or "
               "died in transit) after 212ms";
        // REST paths yield no line whether or not a status arrived; the empty QString compares
        // equal to value_or's fallback.
        QTest::newRow("table read") << base + "/rest/v1/users?select=id" << 200 << QString();
        QTest::newRow("rpc") << base + "/rest/v1/rpc/my_sender_bars" << -1 << QString();
    }

    void line()
    {
        QFETCH(QString, url);
        QFETCH(int, status);
        QFETCH(QString, expected);
        const std::optional<QString> text =
            AuthWireTap::line(QUrl(url), status < 0 ? std::nullopt : std::optional<int>(status), 212);
        QCOMPARE(text.value_or(QString()), expected);
    }

    // The tap sits on the client's network manager: it stamps the start when
    // the request is made and writes the line when the reply finishes.
    void tapsTheClientsRequests()
    {
        FakeHttpServer server;
        // The handler advances the manual clock by 212 ms while the request is in flight, so the
        // logged duration is exact. REST paths get 200 with an empty array; everything else gets a
        // 400.
        server.setHandler([this](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            clock().advance(std::chrono::milliseconds(212));
            if (request.path.startsWith(QLatin1String("/rest/")))
                return ScriptedResponse::json(QByteArray("[]"));
            return ScriptedResponse::json(QByteArray(R"({"msg":"Invalid login credentials"})"), 400);
        });
        BackendHttpClient client({server.url(), QStringLiteral("public-key")});

        HttpRequest signIn;
        signIn.method = "POST";
        signIn.path = QStringLiteral("/auth/v1/token");
        signIn.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("password"));
        signIn.body = R"({"email":"a@example.com","password":"hunter2"})";
        // A 400 arrives as a response value with a status, not as an error.
        QCOMPARE(await(client.send(signIn)).value->status, 400);

        HttpRequest table;
        table.path = QStringLiteral("/rest/v1/users");
        QVERIFY(await(client.send(table)).value);

        // Only the auth request appears in the log; the REST table read wrote nothing.
        QCOMPARE(logMessages(),
                 QStringList{QStringLiteral("auth wire: /auth/v1/token grant=password status=400 SERVER REJECTED 212ms")});
    }

    void noResponseIsALocalFailure()
    {
        // A port nobody listens on.
        QTcpServer probe;
        // Binding to port 0 on loopback picks a free port. Closing it right after leaves a port
        // nothing listens on, so the connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        BackendHttpClient client({QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), QStringLiteral("key")});

        HttpRequest request;
        request.method = "POST";
        request.path = QStringLiteral("/auth/v1/token");
        request.query.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        // With no response the send yields an error, and the tap gets no status.
        QVERIFY(await(client.send(request)).error);

        const QStringList lines = logMessages();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("auth wire: /auth/v1/token grant=refresh_token — LOCAL "
                                                         "FAILURE, no response ever arrived")),
                 qPrintable(lines.first()));
        // Nothing advances the manual clock here, so the measured time is 0ms.
        QVERIFY(lines.first().endsWith(QStringLiteral("after 0ms")));
    }
};

VELMO_TEST_CLASS(AuthWireTapTest)
#include "auth_wire_tap_test.moc"
