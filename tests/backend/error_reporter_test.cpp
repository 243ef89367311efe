/*
 * Exercises the shared error reporter against a fake table store. Each slot resets the singleton
 * and drives it through report(), start(), reportWriteFailure() or checkUncleanExit(). It then
 * checks the pending queue, the copy persisted in the defaults store, the rows the fake store
 * received and the local log lines. Time comes from a manual clock, so the two-second flush delay
 * and the age of core files are advanced or set explicitly rather than waited for. Store
 * interceptors inject failing responses, and new reports, while an insert is in flight.
 */
#include "backend/error_reporter.h"
#include "foundation/build/app_version.h"
#include "foundation/build/build_settings.h"
#include "manual_clock.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace velmo;
using namespace velmo::test;

namespace {

using Subsystem = ErrorReporter::Subsystem;
using Severity = ErrorReporter::Severity;

// Looks the singleton up on every call, so a test sees the instance created by the latest
// resetShared() rather than one captured earlier.
ErrorReporter &reporter()
{
    return ErrorReporter::shared();
}

QStringList messagesOf(const QList<ErrorLogInsert> &rows)
{
    QStringList messages;
    for (const ErrorLogInsert &row : rows)
        messages.append(row.message);
    return messages;
}

// Builds prefix plus i for every i from from to to inclusive; for example ("m", 2, 51) gives the
// 50 strings m2 through m51, and from greater than to gives an empty list.
QStringList numbered(const QString &prefix, int from, int to)
{
    QStringList texts;
    for (int i = from; i <= to; ++i)
        texts.append(prefix + QString::number(i));
    return texts;
}

// Stores a queue as an earlier run left it and starts a fresh reporter on it.
void storeQueue(const QStringList &messages)
{
    // Every row gets the same fixed platform, severity and subsystem; only the message varies,
    // which is all the tests read back.
    QJsonArray rows;
    for (const QString &message : messages) {
        ErrorLogInsert row;
        row.platform = QStringLiteral("mac");
        row.severity = QStringLiteral("warning");
        row.subsystem = QStringLiteral("sync");
        row.message = message;
        rows.append(row.toJson());
    }
    // The queue is kept as compact JSON bytes under queueKey, the same key
    // theStoredQueueIsReadBack fills with raw bytes.
    DefaultsStore::standard().setValue(QLatin1String(ErrorReporter::queueKey),
                                       QJsonDocument(rows).toJson(QJsonDocument::Compact));
    ErrorReporter::resetShared();
}

} // namespace

// Runs each slot against a fresh reporter and an error_logs table in the fake store; m_store and
// m_service come from TableTestCase.
class ErrorReporterTest : public TableTestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        TableTestCase::setUp();
        // Defines the table that flushes insert into and that storedMessages() reads back.
        m_store->defineTable(QStringLiteral("error_logs"));
        // Drops the reporter left by an earlier slot, so its pending rows are not carried into
        // this one.
        ErrorReporter::resetShared();
    }

    // The service goes away with the test: let every insert hear its answer
    // first, or its flush would wait for good.
    void tearDown() override
    {
        QTRY_COMPARE(reporter().flushesInFlight(), 0);
        TableTestCase::tearDown();
    }

    // Reads the message column of every row the fake store accepted, in the order the store
    // returns them.
    QStringList storedMessages() const
    {
        QStringList messages;
        for (const QJsonObject &row : m_store->rows(QStringLiteral("error_logs")))
            messages.append(row.value(QLatin1String("message")).toString());
        return messages;
    }

    // Counts requests addressed to error_logs whether they succeeded or failed; a batched flush
    // counts once however many rows it carries.
    qsizetype insertRequests() const { return tableRequests(QStringLiteral("error_logs")).size(); }

private slots:
    void aReportBuildsARedactedRow()
    {
        // Nobody is signed in, and both the message and a context value hold addresses, so
        // redaction is checked in each place and regardless of letter case.
        reporter().report(Subsystem::proxy, QStringLiteral("bad reply for Ann.Lee@Example.COM"), Severity::critical,
                          {{QStringLiteral("model"), QStringLiteral("haiku")},
                           {QStringLiteral("error"), QStringLiteral(R"(duplicate key: (email)=(bo@shop.example.org))")}});

        QCOMPARE(reporter().pending().size(), 1);
        const ErrorLogInsert row = reporter().pending().first();
        // The mixed-case address is replaced wholesale by the <email> placeholder while the words
        // around it stay.
        QCOMPARE(row.message, QStringLiteral("bad reply for <email>"));
        QCOMPARE(row.subsystem, QStringLiteral("proxy"));
        QCOMPARE(row.severity, QStringLiteral("critical"));
        QCOMPARE(row.platform, QStringLiteral("mac"));
        QCOMPARE(row.appVersion, appVersionString());
        QCOMPARE(row.buildSha, buildSha());
        // Context keys are kept and only their values are redacted, including an address wrapped
        // in parentheses inside a database error.
        QCOMPARE(row.context, (QMap<QString, QString>{{QStringLiteral("model"), QStringLiteral("haiku")},
                                                      {QStringLiteral("error"),
                                                       QStringLiteral("duplicate key: (email)=(<email>)")}}));
        // Without signIn() the row carries no user id.
        QVERIFY(!row.userId);
        // The local log keeps the message as written.
        QCOMPARE(logMessages().last(), QStringLiteral("⚠️ [proxy] bad reply for Ann.Lee@Example.COM"));
        // The queue is on disk at once.
        QCOMPARE(messagesOf(ErrorReporter::loadQueue()), QStringList{QStringLiteral("bad reply for <email>")});
    }

    void switchedOffAddsNothing()
    {
        // The switch is read at report time, so no reporter reset is needed after setting it.
        DefaultsStore::standard().setValue(QLatin1String(ErrorReporter::disabledKey), true);
        const QStringList lines = logMessages();
        reporter().report(Subsystem::sync, QStringLiteral("ignored"), Severity::error);

        QVERIFY(reporter().pending().isEmpty());
        // Unlike the enabled case, not even the local log gains a line.
        QCOMPARE(logMessages(), lines);
        // The queue key is never written, so a disabled report leaves nothing on disk.
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(ErrorReporter::queueKey)));
    }

    void longMessagesAreCutByCharacters_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");

        // A family emoji is several code units joined into one user-perceived character.
        const QString family = QStringLiteral("👨‍👩‍👧");
        QTest::newRow("600 letters") << QString(600, u'x') << QString(500, u'x');
        // 499 letters plus the family is exactly 500 characters, so the cut falls right after the
        // emoji and only bcd is dropped; counting UTF-16 units instead would split the emoji.
        QTest::newRow("emoji counts once") << QString(499, u'a') + family + QStringLiteral("bcd")
                                           << QString(499, u'a') + family;
        QTest::newRow("500 stay whole") << QString(500, u'y') << QString(500, u'y');
    }

    void longMessagesAreCutByCharacters()
    {
        QFETCH(QString, message);
        QFETCH(QString, stored);
        reporter().report(Subsystem::ui, message, Severity::warning);
        QCOMPARE(reporter().pending().first().message, stored);
    }

    void theFiftyFirstReportDropsTheOldest()
    {
        for (int i = 1; i <= 51; ++i)
            reporter().report(Subsystem::scanner, QStringLiteral("m%1").arg(i), Severity::warning);

        // The oldest row, m1, is dropped; the other fifty keep their order, and the persisted copy
        // matches.
        QCOMPARE(messagesOf(reporter().pending()), numbered(QStringLiteral("m"), 2, 51));
        QCOMPARE(messagesOf(ErrorReporter::loadQueue()), numbered(QStringLiteral("m"), 2, 51));
    }

    void theStoredQueueIsReadBack_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QStringList>("loaded");

        QJsonArray seventy;
        for (int i = 1; i <= 70; ++i) {
            ErrorLogInsert row;
            row.message = QStringLiteral("r%1").arg(i);
            seventy.append(row.toJson());
        }
        // Loading applies the same cap and keeps the last fifty, r21 to r70.
        QTest::newRow("70 rows keep the newest 50")
            << QJsonDocument(seventy).toJson() << numbered(QStringLiteral("r"), 21, 70);
        // Bytes that do not parse as JSON yield an empty queue.
        QTest::newRow("not JSON") << QByteArray("{oops") << QStringList{};
        // The only row lacks the context key and is not loaded.
        QTest::newRow("a row without its context")
            << QByteArray(R"([{"platform":"mac","severity":"error","subsystem":"ui","message":"x",)"
                          R"("app_version":"1","build_sha":"abc"}])")
            << QStringList{};
    }

    void theStoredQueueIsReadBack()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QStringList, loaded);
        // A fresh reporter reads these raw bytes when it is created.
        DefaultsStore::standard().setValue(QLatin1String(ErrorReporter::queueKey), stored);
        ErrorReporter::resetShared();
        QCOMPARE(messagesOf(reporter().pending()), loaded);
    }

    void aFlushSendsOneBatchStampedWithTheUser()
    {
        // signIn() returns the user id the flushed row is expected to carry.
        const QUuid user = signIn();
        reporter().start(m_service.get());
        reporter().report(Subsystem::sync, QStringLiteral("first"), Severity::warning);

        // The flush fires two seconds after the report on the manual clock: at 1999 ms nothing is
        // sent, and the last millisecond triggers it.
        clock().advance(std::chrono::milliseconds(1999));
        QCOMPARE(insertRequests(), 0);
        clock().advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(storedMessages(), QStringList{QStringLiteral("first")});
        QCOMPARE(m_store->rows(QStringLiteral("error_logs")).first().value(QLatin1String("user_id")).toString(),
                 uuidText(user));
        // After a successful insert both the memory queue and its persisted copy are empty.
        QVERIFY(reporter().pending().isEmpty());
        QVERIFY(ErrorReporter::loadQueue().isEmpty());
    }

    void aNewerReportSendsTheWaitingFlushAtOnce()
    {
        signIn();
        reporter().start(m_service.get());
        reporter().report(Subsystem::sync, QStringLiteral("one"), Severity::warning);
        // The second report arrives one second in, while the first flush is still waiting.
        clock().advance(std::chrono::seconds(1));
        reporter().report(Subsystem::sync, QStringLiteral("two"), Severity::warning);

        // Both rows arrive in a single request rather than two batches.
        QTRY_COMPARE(storedMessages(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));
        QCOMPARE(insertRequests(), 1);
        // The next flush, two seconds after the second report, finds nothing.
        clock().advance(std::chrono::seconds(2));
        // Lets the timer that came due run before the requests are counted again.
        QCoreApplication::processEvents();
        QCOMPARE(insertRequests(), 1);
    }

    void signedOutFlushesKeepTheRowsSilently()
    {
        storeQueue({QStringLiteral("a"), QStringLiteral("b")});
        reporter().start(m_service.get());
        // start() announces leftover rows with their count as soon as it loads them.
        QCOMPARE(logMessages().last(), QStringLiteral("ErrorReporter: 2 queued row(s) from a previous run — draining"));
        const qsizetype lines = logMessages().size();

        clock().advance(std::chrono::seconds(2));
        QCoreApplication::processEvents();
        // With no user the flush keeps both rows in memory and on disk and sends nothing.
        QCOMPARE(messagesOf(reporter().pending()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(messagesOf(ErrorReporter::loadQueue()), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
        QCOMPARE(insertRequests(), 0);
        // Only lines written after the drain notice are checked; none may name the reporter or its
        // table.
        for (const QString &line : logMessages().mid(lines))
            QVERIFY2(!line.contains(QLatin1String("ErrorReporter")) && !line.contains(QLatin1String("error_logs")),
                     qPrintable(line));
    }

    void aFailedInsertPutsTheBatchBeforeNewerRows()
    {
        signIn();
        storeQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        bool reported = false;
        // Every request gets a 500, and on the first request only a new report is filed while that
        // insert is still in flight; the flag stops later requests from adding more.
        m_store->setInterceptor([&reported](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            if (!reported) {
                reported = true;
                reporter().report(Subsystem::sync, QStringLiteral("meanwhile"), Severity::warning);
            }
            return ScriptedResponse::json(QByteArray(R"({"code":"XX000","message":"table is on fire"})"), 500);
        });
        reporter().start(m_service.get());
        clock().advance(std::chrono::seconds(2));

        QTRY_VERIFY(logMessages().last().startsWith(QLatin1String("ErrorReporter: insert failed")));
        // The count is the three requeued rows, not the one reported meanwhile.
        QCOMPARE(logMessages().last(), QStringLiteral("ErrorReporter: insert failed, 3 row(s) requeued — table is on fire"));
        // The service logs its own non-fatal line with the server's message as well.
        QVERIFY(logMessages().contains(QStringLiteral("error_logs insert failed (non-fatal): table is on fire")));
        // The failed batch goes back ahead of the newer row, keeping oldest-first order in memory
        // and on disk.
        const QStringList expected{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                                   QStringLiteral("meanwhile")};
        QCOMPARE(messagesOf(reporter().pending()), expected);
        QCOMPARE(messagesOf(ErrorReporter::loadQueue()), expected);
    }

    void aFlushTrimsTheQueueToFifty()
    {
        signIn();
        // A full queue of fifty goes out as one batch.
        storeQueue(numbered(QStringLiteral("old"), 1, 50));
        bool reported = false;
        m_store->setInterceptor([&reported](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            if (!reported) {
                reported = true;
                reporter().report(Subsystem::sync, QStringLiteral("new"), Severity::warning);
            }
            return ScriptedResponse::json(QByteArray(R"({"message":"down"})"), 503);
        });
        reporter().start(m_service.get());
        clock().advance(std::chrono::seconds(2));
        QTRY_VERIFY(logMessages().last().startsWith(QLatin1String("ErrorReporter: insert failed, 50 row(s)")));

        // The batch plus the row reported during the failing insert makes fifty-one, so requeuing
        // drops the oldest, old1, leaving old2 to old50 ahead of new.
        QCOMPARE(messagesOf(reporter().pending()),
                 numbered(QStringLiteral("old"), 2, 50) + QStringList{QStringLiteral("new")});
    }

    void theLastRunIsCheckedAtLaunch_data()
    {
        // An invalid QVariant leaves the running marker unset, as on a first launch.
        QTest::addColumn<QVariant>("marker");
        QTest::addColumn<QString>("lastSha");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("severity");

        // Core file names carry the current user's uid, so the matching core is built from
        // getuid().
        const QString uid = QString::number(getuid());
        const QString core = QStringLiteral("core.velmo.%1.8f2e.4242.1768478400.zst").arg(uid);
        QTest::newRow("first launch") << QVariant() << QString() << QString() << 0 << QString() << QString();
        // A false marker means the previous run exited cleanly, and even a recent core file then
        // adds no row.
        QTest::newRow("clean exit") << QVariant(false) << QString() << core << 2 << QString() << QString();
        QTest::newRow("no crash file") << QVariant(true) << QString() << QString() << 0
                                       << QStringLiteral("unclean_exit_no_crash_report") << QStringLiteral("warning");
        // A two-hour-old core of this program and user counts as a crash.
        QTest::newRow("core two hours old") << QVariant(true) << QStringLiteral("abc1234") << core << 2
                                            << QStringLiteral("crashed_last_session") << QStringLiteral("critical");
        // The same core at 25 hours is too old, so the exit is reported as unclean with no crash.
        QTest::newRow("core 25 hours old") << QVariant(true) << QStringLiteral("abc1234") << core << 25
                                           << QStringLiteral("unclean_exit_no_crash_report") << QStringLiteral("warning");
        // The program name must match exactly; velmod does not match.
        QTest::newRow("another program's core")
            << QVariant(true) << QString() << QStringLiteral("core.velmod.1000.8f2e.4242.1768478400") << 2
            << QStringLiteral("unclean_exit_no_crash_report") << QStringLiteral("warning");
        // A core for uid plus one belongs to another user and is ignored.
        QTest::newRow("another user's core")
            << QVariant(true) << QString() << QStringLiteral("core.velmo.%1.8f2e.4242.1768478400").arg(getuid() + 1) << 2
            << QStringLiteral("unclean_exit_no_crash_report") << QStringLiteral("warning");
        // Name matching is case sensitive, so Velmo does not count.
        QTest::newRow("capitalised name") << QVariant(true) << QString() << QStringLiteral("core.Velmo.1000.1.2.3") << 2
                                          << QStringLiteral("unclean_exit_no_crash_report") << QStringLiteral("warning");
    }

    void theLastRunIsCheckedAtLaunch()
    {
        QFETCH(QVariant, marker);
        QFETCH(QString, lastSha);
        QFETCH(QString, fileName);
        QFETCH(int, ageHours);
        QFETCH(QString, message);
        QFETCH(QString, severity);

        DefaultsStore &defaults = DefaultsStore::standard();
        if (marker.isValid())
            defaults.setValue(QLatin1String(ErrorReporter::runningMarkerKey), marker);
        if (!lastSha.isEmpty())
            defaults.setValue(QLatin1String(ErrorReporter::lastRunShaKey), lastSha);
        QTemporaryDir cores;
        if (!fileName.isEmpty()) {
            QFile file(cores.filePath(fileName));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("core");
            file.flush();
            // Age is measured against the manual clock, so the file time is set back from
            // clock().now() by ageHours.
            QVERIFY(file.setFileTime(clock().now().addSecs(-3600 * ageHours), QFileDevice::FileModificationTime));
        }
        // The folder must be set before start(), which runs the check.
        reporter().setCrashReportDirectory(cores.path());
        reporter().start(m_service.get());

        if (message.isEmpty()) {
            QVERIFY(reporter().pending().isEmpty());
        } else {
            QCOMPARE(reporter().pending().size(), 1);
            const ErrorLogInsert row = reporter().pending().first();
            QCOMPARE(row.message, message);
            QCOMPARE(row.severity, severity);
            QCOMPARE(row.subsystem, QStringLiteral("ui"));
            // Without a stored last build sha the context records unknown.
            QCOMPARE(row.context.value(QStringLiteral("last_build_sha")),
                     lastSha.isEmpty() ? QStringLiteral("unknown") : lastSha);
            // A crash row names the core file; an unclean exit carries a fixed note instead.
            if (message == QLatin1String("crashed_last_session")) {
                QCOMPARE(row.context.value(QStringLiteral("crash_report")), fileName);
            } else {
                QCOMPARE(row.context.value(QStringLiteral("note")),
                         QStringLiteral("no .ips report — force-quit, kill, or power loss, NOT a crash"));
            }
        }
        // Whatever the outcome, start() leaves the marker set and stores this build's sha for the
        // next launch.
        QCOMPARE(defaults.value(QLatin1String(ErrorReporter::runningMarkerKey)), QVariant(true));
        QCOMPARE(defaults.value(QLatin1String(ErrorReporter::lastRunShaKey)).toString(), buildSha());
    }

    void aMissingCoreFolderMeansNoCrash()
    {
        DefaultsStore::standard().setValue(QLatin1String(ErrorReporter::runningMarkerKey), true);
        // A folder that does not exist is treated like one holding no core files.
        reporter().setCrashReportDirectory(QStringLiteral("/nonexistent/velmo-cores"));
        // checkUncleanExit() runs here on its own, without start().
        reporter().checkUncleanExit();
        QCOMPARE(reporter().pending().first().message, QStringLiteral("unclean_exit_no_crash_report"));
    }

    void writeFailuresShareOneLineAndReport()
    {
        // One call both logs a line and queues a row, sharing the label and the error text.
        reportWriteFailure(QStringLiteral("heartbeat(min)"), QStringLiteral("offline"));

        QVERIFY(logMessages().contains(QStringLiteral("⚠️ write FAILED [heartbeat(min)]: offline")));
        const ErrorLogInsert row = reporter().pending().first();
        // The label follows write_failed: in the message, and the error text moves into context.
        QCOMPARE(row.message, QStringLiteral("write_failed:heartbeat(min)"));
        QCOMPARE(row.subsystem, QStringLiteral("sync"));
        QCOMPARE(row.severity, QStringLiteral("warning"));
        QCOMPARE(row.context, (QMap<QString, QString>{{QStringLiteral("error"), QStringLiteral("offline")}}));
    }
};

VELMO_TEST_CLASS(ErrorReporterTest)
#include "error_reporter_test.moc"
