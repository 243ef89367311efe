/*
 * Checks the test support doubles themselves. It covers the fake HTTP server: scripted, silent and
 * delayed replies and the requests it records. It also covers the temporary home that holds every
 * written file, the fake secret store with its scripted statuses and held calls across threads,
 * and the manual clock firing due timers in time order. Each slot builds its own server and
 * network manager; secrets() and clock() are shared across the process.
 */
#include "fake_http_server.h"
#include "fake_secret_store.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/debug_log.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "test_case.h"
#include "test_environment.h"

#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace velmo;

class SupportTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void recordsRequestsAndAnswersFromTheScript();
    void silentResponseRunsIntoTheTransferTimeout();
    void lateResponseArrives();
    void filesStayInsideTheTemporaryHome();
    void secretStoreDoubleScriptsAndHolds();
    void manualClockFiresDueTimersInOrder();
};

namespace {

// Signals are delivered only while the event loop runs, so a spy made here still catches the
// finish. Waits at most 10 s and returns the reply even if it is unfinished, so a caller's checks
// fail instead of hanging. The caller owns the reply.
QNetworkReply *waitFor(QNetworkReply *reply)
{
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(10000);
    return reply;
}

} // namespace

void SupportTest::recordsRequestsAndAnswersFromTheScript()
{
    test::FakeHttpServer server;
    server.enqueue("POST", QStringLiteral("/rest/v1/users"), test::ScriptedResponse::json(QByteArray(R"([{"id":1}])"), 201));

    QNetworkAccessManager network;
    // The query is recorded apart from the path, as the checks on path and on_conflict below show.
    QNetworkRequest request(server.url().resolved(QUrl(QStringLiteral("/rest/v1/users?on_conflict=id"))));
    request.setRawHeader("apikey", "public-key");
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    std::unique_ptr<QNetworkReply> reply(waitFor(network.post(request, QByteArray(R"({"id":"A"})"))));

    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QCOMPARE(reply->readAll(), QByteArray(R"([{"id":1}])"));

    QCOMPARE(server.requests().size(), 1);
    const test::RecordedRequest recorded = server.requests().first();
    QCOMPARE(recorded.method, QByteArray("POST"));
    QCOMPARE(recorded.path, QStringLiteral("/rest/v1/users"));
    QCOMPARE(recorded.query.queryItemValue(QStringLiteral("on_conflict")), QStringLiteral("id"));
    // Sent as "apikey", so this shows that the header lookup ignores case.
    QCOMPARE(recorded.header("APIKEY"), QByteArray("public-key"));
    QCOMPARE(recorded.json()[QStringLiteral("id")].toString(), QStringLiteral("A"));

    // Nothing scripted for this route: 404.
    std::unique_ptr<QNetworkReply> other(waitFor(network.get(QNetworkRequest(server.url().resolved(QUrl("/other"))))));
    QCOMPARE(other->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
}

void SupportTest::silentResponseRunsIntoTheTransferTimeout()
{
    test::FakeHttpServer server;
    // The server records the request but never answers, so only the 200 ms transfer timeout ends
    // it, with OperationCanceledError. That is well inside waitFor's 10 s limit.
    server.enqueue(test::ScriptedResponse::silent());

    QNetworkAccessManager network;
    QNetworkRequest request(server.url());
    request.setTransferTimeout(200);
    std::unique_ptr<QNetworkReply> reply(waitFor(network.get(request)));
    QVERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(server.requests().size(), 1);
}

void SupportTest::lateResponseArrives()
{
    test::FakeHttpServer server;
    test::ScriptedResponse late = test::ScriptedResponse::text("late");
    // No transfer timeout is set here, so the 100 ms delay only postpones the body and does not
    // make the request fail.
    late.delayMs = 100;
    server.enqueue(late);

    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(waitFor(network.get(QNetworkRequest(server.url()))));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(reply->readAll(), QByteArray("late"));
}

void SupportTest::filesStayInsideTheTemporaryHome()
{
    const QString home = test::temporaryHome();
    QVERIFY(!home.isEmpty());
    QCOMPARE(qEnvironmentVariable("HOME"), home);

    debugLog(QStringLiteral("written"));
    // Forces the defaults file onto disk so that the existence check below can see it.
    DefaultsStore::standard().synchronize();
    QVERIFY(DefaultsStore::standard().filePath().startsWith(home + QLatin1Char('/')));
    QVERIFY(appDataDirectory().startsWith(home + QLatin1Char('/')));
    QVERIFY(QFile::exists(DefaultsStore::standard().filePath()));
}

void SupportTest::secretStoreDoubleScriptsAndHolds()
{
    test::FakeSecretStore &store = secrets();
    QCOMPARE(&SecretStore::instance(), &store);

    // 0 is the success status; the item is stored only in the Legacy keychain, so the
    // DataProtection lookup reports ItemNotFound.
    QCOMPARE(store.add("svc", "acct", "v1", SecretAccessibility::AfterFirstUnlock, Keychain::Legacy), 0);
    QCOMPARE(store.lookup("svc", "acct", Keychain::Legacy).data, std::optional<QByteArray>("v1"));
    QCOMPARE(store.lookup("svc", "acct", Keychain::DataProtection).status, SecretStatus::ItemNotFound);

    // The scripted status makes the add fail, and nothing is stored.
    store.scriptStatus(test::FakeSecretStore::Operation::Add, Keychain::DataProtection, SecretStatus::MissingEntitlement);
    QCOMPARE(store.add("svc", "acct", "v", SecretAccessibility::AfterFirstUnlock, Keychain::DataProtection),
             SecretStatus::MissingEntitlement);
    QCOMPARE(store.itemCount(Keychain::DataProtection), 0);

    // From here on, Legacy calls block on the worker thread. heldCalls reaching 1 shows that the
    // lookup is waiting, and read stays empty until release.
    store.hold(Keychain::Legacy);
    std::optional<QByteArray> read;
    std::unique_ptr<QThread> worker(QThread::create([&] { read = store.lookup("svc", "acct", Keychain::Legacy).data; }));
    worker->start();
    QVERIFY(QTest::qWaitFor([&] { return store.heldCalls() == 1; }, 5000));
    QVERIFY(!read);
    store.release(Keychain::Legacy);
    // Waiting for the thread before reading read keeps the lambda's write from racing the
    // comparison.
    QVERIFY(worker->wait(5000));
    QCOMPARE(read, std::optional<QByteArray>("v1"));
    // Five recorded calls: add, two lookups, the failed add and the held lookup; itemCount is not
    // among them.
    QCOMPARE(store.calls().size(), 5);
}

void SupportTest::manualClockFiresDueTimersInOrder()
{
    QObject owner;
    QStringList fired;
    ClockTimer *every = clock().createTimer(&owner);
    ClockTimer *once = clock().createTimer(&owner);
    QObject::connect(every, &ClockTimer::timeout, &owner, [&] { fired << QStringLiteral("every@") + clock().now().toString(Qt::ISODate); });
    QObject::connect(once, &ClockTimer::timeout, &owner, [&] { fired << QStringLiteral("once@") + clock().now().toString(Qt::ISODate); });
    // Starting at 12:00:00Z, the repeating timer is due at 60 s and 120 s and the single-shot one
    // at 90 s. Advancing by 150 s fires them in that order, and each handler sees now() at its own
    // due time rather than at 150 s.
    every->start(std::chrono::seconds(60), true);
    once->start(std::chrono::seconds(90), false);

    const QDateTime start = clock().now();
    clock().advance(std::chrono::seconds(150));
    QCOMPARE(fired, QStringList({
                        QStringLiteral("every@2026-01-15T12:01:00Z"),
                        QStringLiteral("once@2026-01-15T12:01:30Z"),
                        QStringLiteral("every@2026-01-15T12:02:00Z"),
                    }));
    QCOMPARE(clock().now(), start.addSecs(150));
    QVERIFY(!once->isActive());
    QVERIFY(every->isActive());
}

VELMO_TEST_CLASS(SupportTest)
#include "support_test.moc"
