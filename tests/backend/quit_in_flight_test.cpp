/*
 * Runs each write that can report a failure or fall back to a second write against a store that
 * never answers its target table, then quits the event loop while that first request is held.
 * setUp defines the tables the writes need and clears the shared error reporter. start maps a
 * data-row name to the coroutine that performs the write. The test slot signs in, installs an
 * interceptor that keeps requests to one table silent, starts the write and waits for its first
 * request. It then quits and checks four things: the write settled, no report was queued, no
 * second request was sent and nothing was logged.
 */
#include "backend/error_reporter.h"
#include "backend/wire/away_reply_status_patch.h"
#include "table_test_case.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// The writes that report a failure or fall back to a second write, each
// ended by the program's quit while the server holds its first request: the
// quit is no failure, so nothing is retried, logged or reported, and what a
// write throws says the quit ended it.
class QuitInFlightTest : public TableTestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        TableTestCase::setUp();
        // users gets id both as its key column and as its owner column; daily_velmos is keyed by
        // user and date, so the push-sent update has a row shape to match.
        m_store->defineTable(QStringLiteral("users"), {QStringLiteral("id")});
        m_store->setOwnerColumn(QStringLiteral("users"), QStringLiteral("id"));
        m_store->defineTable(QStringLiteral("daily_velmos"), {QStringLiteral("user_id"), QStringLiteral("date")});
        m_store->defineTable(QStringLiteral("away_send_requests"));
        // Reset so that a report left pending by an earlier test cannot make the emptiness checks
        // at the end of this one fail.
        ErrorReporter::resetShared();
    }

    // Any name that matches no branch, including "scan log", reaches the scan-log insert at the
    // end. The branches that build rows dereference currentUserID(), so they need a signed-in
    // service; the test slot calls signIn() before start().
    QCoro::Task<> start(const QString &operation)
    {
        SupabaseService *service = m_service.get();
        if (operation == u"heartbeat")
            return service->sendHeartbeat(true);
        if (operation == u"scan pause")
            return service->setScanPaused(true);
        if (operation == u"capabilities")
            return service->publishCapabilities(true, true);
        if (operation == u"filter config")
            return service->publishFilterConfig(QStringLiteral("cloud_ai"), QStringLiteral("balanced"));
        if (operation == u"away state")
            return service->publishAwayState(true, QStringLiteral("Back soon"));
        if (operation == u"push sent")
            return service->markDailyVelmoPushSent(QStringLiteral("2026-01-15"), QDateTime::currentDateTimeUtc());
        if (operation == u"away claim") {
            // The claim's result is awaited and dropped inside a coroutine lambda, so this branch
            // yields a plain QCoro::Task<> like the others.
            return [](SupabaseService *service) -> QCoro::Task<> {
                co_await service->claimManualAwaySend(QStringLiteral("r1"));
            }(service);
        }
        if (operation == u"away resolution")
            return service->resolveManualAwaySend(QStringLiteral("r1"), QStringLiteral("sent"), std::nullopt);
        if (operation == u"pending items") {
            PendingItemInsert row;
            row.userId = *service->currentUserID();
            row.sourceType = QStringLiteral("imessage");
            row.sourceId = QStringLiteral("guid-1");
            row.rawContent = QStringLiteral("Lunch on Friday?");
            row.contextSummary = QStringLiteral("lunch plans");
            return service->insertPendingItems({row});
        }
        if (operation == u"scan usage") {
            ScanUsageInsert row;
            row.userId = *service->currentUserID();
            row.scanType = QStringLiteral("scheduled");
            row.cursorHeld = false;
            return service->insertScanUsage(row);
        }
        ScanLogInsert row;
        row.userId = *service->currentUserID();
        row.sourceType = QStringLiteral("imessage");
        row.messagesReviewed = 3;
        return service->insertScanLog(row);
    }

private slots:
    void quitEndsTheWriteQuietly_data()
    {
        QTest::addColumn<QString>("operation");
        // The table name is matched against the end of each request path, both to silence it and
        // to count its requests.
        QTest::addColumn<QString>("table");
        const QString users = QStringLiteral("users");
        QTest::newRow("heartbeat") << u"heartbeat"_s << users;
        QTest::newRow("scan pause") << u"scan pause"_s << users;
        QTest::newRow("capabilities") << u"capabilities"_s << users;
        QTest::newRow("filter config") << u"filter config"_s << users;
        QTest::newRow("away state") << u"away state"_s << users;
        QTest::newRow("push sent") << u"push sent"_s << u"daily_velmos"_s;
        QTest::newRow("away claim") << u"away claim"_s << u"away_send_requests"_s;
        QTest::newRow("away resolution") << u"away resolution"_s << u"away_send_requests"_s;
        QTest::newRow("pending items") << u"pending items"_s << u"pending_items"_s;
        QTest::newRow("scan usage") << u"scan usage"_s << u"scan_usage"_s;
        QTest::newRow("scan log") << u"scan log"_s << u"scan_logs"_s;
    }

    void quitEndsTheWriteQuietly()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        signIn();
        // Counting relative to what is already recorded keeps the later comparisons right even if
        // signing in touched the same table.
        const qsizetype before = tableRequests(table).size();
        // Only paths ending in "/<table>" get the silent response; returning nullopt lets the
        // store answer every other request as usual.
        m_store->setInterceptor([table](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(QLatin1Char('/') + table))
                return ScriptedResponse::silent();
            return std::nullopt;
        });
        // caught() turns a thrown error into outcome.error instead of letting it escape, so the
        // quit's effect can be inspected afterwards.
        QCoro::Task<Outcome<Done>> write = caught(start(operation));
        // Waiting for exactly one new request guarantees the write is in flight before the quit,
        // with ten seconds allowed.
        QTRY_COMPARE_WITH_TIMEOUT(tableRequests(table).size(), before + 1, 10000);

        // A zero-delay timer queues the quit, so exec() enters the loop and returns as soon as it
        // processes that event.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();

        // Once exec() returns, the quit must already have ended the held write; a write still
        // pending would fail here.
        QVERIFY(write.isReady());
        const Outcome<Done> outcome = QCoro::waitFor(std::move(write));
        // A write may also finish without error; only when it throws must the error be the quit's
        // cancellation.
        if (outcome.error)
            QVERIFY(isQuitCancellation(*outcome.error));
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
        QVERIFY(ErrorReporter::loadQueue().isEmpty());
        // Still one request more than before: the quit triggered no retry and no fallback write.
        QCOMPARE(tableRequests(table).size(), before + 1);
        QCOMPARE(newLogMessages(), QStringList());
    }
};

VELMO_TEST_CLASS(QuitInFlightTest)

#include "quit_in_flight_test.moc"
