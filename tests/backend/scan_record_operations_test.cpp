/*
 * Exercises the scan-record writes and reads of the service through a table fixture: scan-usage
 * and scan-log inserts with their column-dropping fallbacks, commitment and waiting-on ledger
 * upserts, and the sender-bars remote function. Helpers build fully filled rows with a fixed
 * creation time. Each slot signs in, alters the fake store's schema where needed, awaits the call
 * and then checks three things: the stored rows, the recorded requests and the new log lines.
 */
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// A fixed timestamp keeps every generated row, and its expected JSON, identical from run to run.
const QDateTime created = QDateTime(QDate(2026, 1, 14), QTime(9, 30), Qt::UTC);

// Every field is set to a non-default value, so a column missing from the stored row shows up as a
// real absence.
ScanUsageInsert usageFor(const QUuid &user)
{
    ScanUsageInsert row;
    row.userId = user;
    row.scanType = QStringLiteral("scheduled");
    row.messagesScanned = 42;
    row.inputTokens = 1200;
    row.outputTokens = 300;
    row.estimatedCostUsd = 0.0125;
    row.durationMs = 5400;
    row.cursorHeld = false;
    row.consecutiveHolds = 0;
    row.degradeErrorCodes = QStringLiteral("429×2");
    row.providerMode = QStringLiteral("managed");
    row.degradedCalls = 1;
    row.cacheReadTokens = 100;
    row.cacheWriteTokens = 50;
    row.aiJudgments = 7;
    row.senderBars = 3;
    return row;
}

Commitment commitment(const QString &guid, const QString &text)
{
    Commitment entry;
    entry.id = QUuid::createUuid();
    entry.sourceGUID = guid;
    entry.text = text;
    entry.recipient = QStringLiteral("Sam");
    entry.viaAI = true;
    entry.createdAt = created;
    return entry;
}

WaitingOn waitingOn(const QString &guid)
{
    WaitingOn entry;
    entry.id = QUuid::createUuid();
    entry.sourceGUID = guid;
    entry.ask = QStringLiteral("the signed lease");
    entry.createdAt = created;
    return entry;
}

// The usage columns the fallback insert leaves out. ai_judgments and sender_bars are not in this
// list, and the retry test checks that they are still stored.
const QStringList newerUsageColumns{QStringLiteral("cursor_held"), QStringLiteral("consecutive_holds"),
                                    QStringLiteral("degrade_error_codes"), QStringLiteral("provider_mode"),
                                    QStringLiteral("degraded_calls"), QStringLiteral("cache_read_tokens"),
                                    QStringLiteral("cache_write_tokens")};

} // namespace

class ScanRecordOperationsTest : public TableTestCase
{
    Q_OBJECT

private slots:
    void scanUsageIsStored()
    {
        const QUuid user = signIn();
        const ScanUsageInsert row = usageFor(user);
        QVERIFY(await(m_service->insertScanUsage(row)).value);
        const QList<RecordedRequest> sent = tableRequests(QStringLiteral("scan_usage"));
        QCOMPARE(sent.size(), 1);
        // The request body must equal the row's own JSON exactly, and the Prefer header asks for
        // no row back.
        QCOMPARE(sent.first().json().object(), *row.toJson());
        QCOMPARE(sent.first().header("Prefer"), QByteArray("return=minimal"));
        QCOMPARE(m_store->rows(QStringLiteral("scan_usage")).size(), 1);
    }

    // Dropping one newer column makes the first insert fail. The second insert omits every column
    // in newerUsageColumns and succeeds, and the fallback writes no log line.
    void scanUsageRetriesWithoutNewerColumnsSilently()
    {
        const QUuid user = signIn();
        m_store->dropColumn(QStringLiteral("scan_usage"), QStringLiteral("cache_read_tokens"));
        QVERIFY(await(m_service->insertScanUsage(usageFor(user))).value);

        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("scan_usage"));
        QCOMPARE(rows.size(), 1);
        for (const QString &column : newerUsageColumns)
            QVERIFY2(!rows.first().contains(column), qPrintable(column));
        QCOMPARE(rows.first().value(QLatin1String("ai_judgments")).toInt(), 7);
        QCOMPARE(rows.first().value(QLatin1String("sender_bars")).toInt(), 3);
        QVERIFY(newLogMessages().isEmpty());
    }

    // sender_bars is not among the columns the fallback drops, so the retry fails too. The call
    // still reports success, with one "skipped (non-fatal)" line and exactly two requests.
    void scanUsageFailingTwiceWritesOneLine()
    {
        const QUuid user = signIn();
        m_store->dropColumn(QStringLiteral("scan_usage"), QStringLiteral("sender_bars"));
        QVERIFY(await(m_service->insertScanUsage(usageFor(user))).value);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("scan_usage insert skipped (non-fatal): Could not find the 'sender_bars' "
                                            "column of 'scan_usage' in the schema cache")});
        QCOMPARE(tableRequests(QStringLiteral("scan_usage")).size(), 2);
    }

    // A missing messages_reviewed is handled by a silent retry without it. A second missing
    // column, items_found, is returned to the caller as an error rather than logged: the log stays
    // empty in both cases.
    void scanLogRetriesWithoutMessagesReviewed()
    {
        const QUuid user = signIn();
        m_store->dropColumn(QStringLiteral("scan_logs"), QStringLiteral("messages_reviewed"));
        ScanLogInsert row{user, QStringLiteral("imessage"), 2, 140};
        QVERIFY(await(m_service->insertScanLog(row)).value);
        QCOMPARE(m_store->rows(QStringLiteral("scan_logs")).size(), 1);
        QVERIFY(!m_store->rows(QStringLiteral("scan_logs")).first().contains(QLatin1String("messages_reviewed")));
        QVERIFY(newLogMessages().isEmpty());

        // The messages_reviewed column stays dropped, so this insert already goes without it and
        // then fails on items_found.
        m_store->dropColumn(QStringLiteral("scan_logs"), QStringLiteral("items_found"));
        const Outcome<Done> failed = await(m_service->insertScanLog(row));
        QVERIFY(failed.error);
        QCOMPARE(failed.error->localizedDescription(),
                 QStringLiteral("Could not find the 'items_found' column of 'scan_logs' in the schema cache"));
        QVERIFY(newLogMessages().isEmpty());
    }

    // The second upsert sends the same two source GUIDs with done_at set on the first. Because the
    // conflict target is user_id plus source_guid, it merges into the existing rows instead of
    // adding two.
    void ledgersMirrorOneRowPerSource()
    {
        const QUuid user = signIn();
        const QList<Commitment> ledger{commitment(QStringLiteral("m1"), QStringLiteral("send the deck")),
                                       commitment(QStringLiteral("m2"), QStringLiteral("call Sam"))};
        QVERIFY(await(m_service->upsertCommitments(ledger)).value);
        QList<Commitment> edited = ledger;
        edited[0].doneAt = created.addDays(1);
        QVERIFY(await(m_service->upsertCommitments(edited)).value);

        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("commitments"));
        QCOMPARE(rows.size(), 2);
        // rows.first() is taken to be the m1 entry, relying on the store keeping insertion order.
        QCOMPARE(rows.first().value(QLatin1String("user_id")).toString(), uuidText(user));
        QCOMPARE(rows.first().value(QLatin1String("content")).toString(), QStringLiteral("send the deck"));
        QVERIFY(rows.first().contains(QLatin1String("done_at")));
        const RecordedRequest request = tableRequests(QStringLiteral("commitments")).last();
        // The last request's first array element must equal the edited commitment as converted by
        // CommitmentRow, user id included.
        QCOMPARE(request.json().array().at(0).toObject(), CommitmentRow::fromCommitment(edited.first(), user).toJson());
        QCOMPARE(request.query.queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded),
                 QStringLiteral("user_id,source_guid"));
        QCOMPARE(request.header("Prefer"), QByteArray("resolution=merge-duplicates,return=representation"));

        QVERIFY(await(m_service->upsertWaitingOn({waitingOn(QStringLiteral("m3"))})).value);
        // Upserting the same waiting-on GUID twice leaves one row.
        QVERIFY(await(m_service->upsertWaitingOn({waitingOn(QStringLiteral("m3"))})).value);
        QCOMPARE(m_store->rows(QStringLiteral("waiting_on")).size(), 1);
        QVERIFY(newLogMessages().isEmpty());
    }

    void ledgersSendNothingSignedOutOrEmpty()
    {
        // Signed out, both upserts report success without sending anything.
        QVERIFY(await(m_service->upsertCommitments({commitment(QStringLiteral("m1"), QStringLiteral("x"))})).value);
        QVERIFY(await(m_service->upsertWaitingOn({waitingOn(QStringLiteral("m1"))})).value);
        signIn();
        // Signed in with empty lists, the calls also send nothing. The final emptiness check
        // therefore also shows that signIn() itself records no store request in this fixture.
        QVERIFY(await(m_service->upsertCommitments({})).value);
        QVERIFY(await(m_service->upsertWaitingOn({})).value);
        QVERIFY(m_store->requests().isEmpty());
    }

    // Each row drops one ledger table. The upsert to the other table succeeds, so exactly one
    // line, naming the missing table, is expected.
    void aMissingLedgerTableIsOptional_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("line");
        QTest::newRow("commitments")
            << "commitments"
            << "commitments upsert failed (table missing OR PostgREST schema cache stale — reload it): Could not "
               "find the table 'public.commitments' in the schema cache";
        QTest::newRow("waiting_on")
            << "waiting_on"
            << "waiting_on upsert failed (table missing OR PostgREST schema cache stale — reload it): Could not "
               "find the table 'public.waiting_on' in the schema cache";
    }

    // Both ledger calls still return success when their table is gone; only the log shows the
    // failure.
    void aMissingLedgerTableIsOptional()
    {
        QFETCH(QString, table);
        QFETCH(QString, line);
        signIn();
        m_store->dropTable(table);
        QVERIFY(await(m_service->upsertCommitments({commitment(QStringLiteral("m1"), QStringLiteral("x"))})).value);
        QVERIFY(await(m_service->upsertWaitingOn({waitingOn(QStringLiteral("m1"))})).value);
        QCOMPARE(newLogMessages(), QStringList{line});
    }

    // When a sender appears twice, the larger bar is kept whichever comes first: a at 0.7 then 0.9
    // keeps 0.9, and a at 0.8 then 0.6 keeps 0.8. An empty array gives an empty map. A row missing
    // its bar, or a reply that is not an array, gives nullopt and marks the row as failed.
    void senderBars_data()
    {
        QTest::addColumn<QByteArray>("reply");
        using Bars = QHash<QString, double>;
        QTest::addColumn<std::optional<Bars>>("bars");
        QTest::addColumn<bool>("failed");
        QTest::newRow("larger bar wins") << QByteArray(R"([{"sender":"a","bar":0.7},{"sender":"b","bar":0.5},{"sender":"a","bar":0.9}])")
                                         << std::optional(Bars{{"a", 0.9}, {"b", 0.5}}) << false;
        QTest::newRow("larger bar first") << QByteArray(R"([{"sender":"a","bar":0.8},{"sender":"a","bar":0.6}])")
                                          << std::optional(Bars{{"a", 0.8}}) << false;
        QTest::newRow("none") << QByteArray("[]") << std::optional(Bars{}) << false;
        QTest::newRow("row without bar") << QByteArray(R"([{"sender":"a","bar":0.7},{"sender":"b"}])")
                                         << std::optional<Bars>() << true;
        QTest::newRow("not a list") << QByteArray(R"({"sender":"a","bar":0.7})") << std::optional<Bars>() << true;
    }

    void senderBars()
    {
        QFETCH(QByteArray, reply);
        using Bars = std::optional<QHash<QString, double>>;
        QFETCH(Bars, bars);
        QFETCH(bool, failed);
        QUuid caller;
        // The fake function records which user called it and returns the scripted reply. An object
        // reply is passed through as an object so the "not a list" row reaches the service
        // unchanged.
        m_store->defineFunction(QStringLiteral("my_sender_bars"), [&](const QUuid &user, const QJsonObject &) {
            caller = user;
            const QJsonDocument document = QJsonDocument::fromJson(reply);
            return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
        });
        const QUuid user = signIn();

        const auto outcome = await(m_service->fetchSenderBars());
        // outcome.value is always set here; a failure shows only as nullopt in the inner optional
        // compared next.
        QVERIFY(outcome.value);
        QCOMPARE(*outcome.value, bars);
        QCOMPARE(caller, user);
        const RecordedRequest request = m_store->requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QStringLiteral("/rest/v1/rpc/my_sender_bars"));
        // The function is called with an empty JSON object as its body.
        QCOMPARE(request.json().object(), QJsonObject());
        QCOMPARE(newLogMessages().size(), failed ? 1 : 0);
        if (failed)
            QVERIFY(newLogMessages().first().startsWith(QStringLiteral("⚠️ my_sender_bars failed: ")));
    }

    // Signed out, the call answers with an empty map rather than nullopt and sends no request.
    void senderBarsSignedOutAreEmpty()
    {
        const auto outcome = await(m_service->fetchSenderBars());
        QCOMPARE(outcome.value.value(), std::optional(QHash<QString, double>()));
        QVERIFY(m_store->requests().isEmpty());
    }

    // A function missing from the store yields nullopt with one warning line carrying the store's
    // error text.
    void senderBarsFailOnAMissingFunction()
    {
        signIn();
        const auto outcome = await(m_service->fetchSenderBars());
        QCOMPARE(outcome.value.value(), std::nullopt);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("⚠️ my_sender_bars failed: Could not find the function "
                                            "public.my_sender_bars without parameters in the schema cache")});
    }
};

VELMO_TEST_CLASS(ScanRecordOperationsTest)
#include "scan_record_operations_test.moc"
