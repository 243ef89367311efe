/*
 * Tests the service's away-mode table operations against a fake table store, covering the reply
 * ledger, away candidates and manual send requests. Each test signs in, seeds raw JSON rows
 * through m_store, and awaits a service call. It then checks both the outcome and the recorded
 * HTTP request: filters, ordering, Prefer and Range headers, and body keys. setUp defines the
 * three tables, gives candidates a user_id,source_id key so upserts can conflict, and resets the
 * shared error reporter. Helpers build wire rows and typed rows whose timestamps are offsets from
 * one base time.
 */
#include "backend/error_reporter.h"
#include "backend/rest/rest_paging.h"
#include "backend/wire/away_candidate_row.h"
#include "backend/wire/away_reply_row.h"
#include "backend/wire/send_request_row.h"
#include "manual_clock.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QTest>

#include <algorithm>

using namespace velmo;
using namespace velmo::test;

namespace {

using AwayReplyRow = SupabaseService::AwayReplyRow;
using AwayCandidateRow = SupabaseService::AwayCandidateRow;

// These names must match the service's table names, because tableRequests and m_store look up
// requests and rows by them.
const QString replies = QStringLiteral("away_replies");
const QString candidates = QStringLiteral("away_candidates");
const QString sendRequests = QStringLiteral("away_send_requests");
// The base time: reply triggers, candidate times and the request filters checked below are all
// offsets from it.
const QDateTime since = QDateTime(QDate(2026, 1, 15), QTime(8, 0), Qt::UTC);

// Builds a reply row in backend JSON form for seeding the store directly. The trigger goes through
// backendTimestamp so it is stored as the backend would write it.
QJsonObject replyRow(const QUuid &user, const QString &window, const QString &contact, const QDateTime &trigger,
                     const QString &status)
{
    return {{QStringLiteral("user_id"), user.toString(QUuid::WithoutBraces)},
            {QStringLiteral("window_id"), window},
            {QStringLiteral("contact_key"), contact},
            {QStringLiteral("handle"), QStringLiteral("+15550100")},
            {QStringLiteral("trigger_message_at"), FakeTableStore::backendTimestamp(trigger)},
            {QStringLiteral("status"), status}};
}

// The index is both the source-id suffix and a seconds offset from since, so a negative index
// lands before since. Passing replyWorthy false makes a row the reply-worthy filter must drop.
QJsonObject candidateRow(const QUuid &user, int index, bool replyWorthy = true)
{
    return {{QStringLiteral("user_id"), user.toString(QUuid::WithoutBraces)},
            {QStringLiteral("source_id"), QStringLiteral("msg-%1").arg(index)},
            {QStringLiteral("handle"), QStringLiteral("+15550100")},
            {QStringLiteral("message_at"), FakeTableStore::backendTimestamp(since.addSecs(index))},
            {QStringLiteral("reply_worthy"), replyWorthy},
            {QStringLiteral("confidence"), 0.8},
            {QStringLiteral("actionable"), false}};
}

// A typed row for upserts; verdict is left unset so the first upsert's body can be checked for its
// absence.
AwayCandidateRow candidate(const QUuid &user, const QString &sourceId, double confidence)
{
    AwayCandidateRow row;
    row.user_id = uuidText(user);
    row.source_id = sourceId;
    row.handle = QStringLiteral("+15550100");
    row.message_at = since;
    row.reply_worthy = true;
    row.confidence = confidence;
    row.actionable = true;
    return row;
}

// Joins contact and status so a single list comparison checks both which rows came back and their
// order.
QStringList contactsOf(const QList<AwayReplyRow> &rows)
{
    QStringList keys;
    for (const AwayReplyRow &row : rows)
        keys.append(row.contact_key + QLatin1Char(':') + row.status);
    return keys;
}

} // namespace

class AwayTableOperationsTest : public TableTestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        // The base setUp runs first so m_store exists before tables are defined on it.
        TableTestCase::setUp();
        m_store->defineTable(replies);
        // The two key columns give upserts their conflict target; the other tables have none.
        m_store->defineTable(candidates, {QStringLiteral("user_id"), QStringLiteral("source_id")});
        m_store->defineTable(sendRequests);
        // Later tests read pending().first(), which is only this test's report if earlier reports
        // are cleared.
        ErrorReporter::resetShared();
    }

private slots:
    void insertedRowsLeaveAbsentFieldsOut()
    {
        const QUuid user = signIn();
        // Optional fields such as display_name and reason are left unset.
        AwayReplyRow row;
        row.user_id = uuidText(user);
        row.window_id = QStringLiteral("w1");
        row.contact_key = QStringLiteral("5550100");
        row.handle = QStringLiteral("+15550100");
        row.trigger_message_at = since;
        row.status = QStringLiteral("pending");
        QVERIFY(await(m_service->insertAwayReply(row)).value);

        const RecordedRequest request = tableRequests(replies).last();
        // QJsonObject keys come back sorted. Only the six set fields appear, so absent optionals
        // are left out rather than sent as null.
        QCOMPARE(request.json().object().keys(),
                 (QStringList{QStringLiteral("contact_key"), QStringLiteral("handle"), QStringLiteral("status"),
                              QStringLiteral("trigger_message_at"), QStringLiteral("user_id"),
                              QStringLiteral("window_id")}));
        // return=minimal means the insert does not ask for the row back.
        QCOMPARE(request.header("Prefer"), QByteArray("return=minimal"));

        const Outcome<QList<AwayReplyRow>> read = await(m_service->fetchAwayReplies(user, QStringLiteral("w1")));
        QVERIFY(read.value);
        QCOMPARE(read.value->size(), 1);
        QCOMPARE(read.value->first().trigger_message_at, since);
        // Optional columns never written read back as empty.
        QVERIFY(!read.value->first().display_name && !read.value->first().would_qualify);
    }

    void ledgerReads()
    {
        const QUuid user = signIn();
        // Five rows: b is 60 s after a in window w1, c and d sit in w2 (d before since), and e
        // belongs to another user.
        m_store->addRows(replies, {replyRow(user, QStringLiteral("w1"), QStringLiteral("a"), since, QStringLiteral("sent")),
                                   replyRow(user, QStringLiteral("w1"), QStringLiteral("b"), since.addSecs(60),
                                            QStringLiteral("skipped")),
                                   replyRow(user, QStringLiteral("w2"), QStringLiteral("c"), since.addSecs(120),
                                            QStringLiteral("failed")),
                                   replyRow(user, QStringLiteral("w2"), QStringLiteral("d"), since.addSecs(-60),
                                            QStringLiteral("sent")),
                                   replyRow(QUuid::createUuid(), QStringLiteral("w1"), QStringLiteral("e"), since,
                                            QStringLiteral("sent"))});

        const Outcome<QList<AwayReplyRow>> window = await(m_service->fetchAwayReplies(user, QStringLiteral("w1")));
        QVERIFY(window.value);
        // b comes before a because triggers sort descending. The other user's w1 row is filtered
        // out.
        QCOMPARE(contactsOf(*window.value), (QStringList{QStringLiteral("b:skipped"), QStringLiteral("a:sent")}));
        const RecordedRequest request = tableRequests(replies).last();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded),
                 QLatin1String(AwayReplyRow::columns));
        // Every sort column is listed with an explicit direction and null placement, so ties
        // resolve the same way on every page.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("order")),
                 QStringLiteral("trigger_message_at.desc.nullslast,contact_key.asc.nullslast,reason.asc.nullslast,"
                                "status.asc.nullslast"));

        const Outcome<QList<AwayReplyRow>> recent = await(m_service->fetchAwayRepliesSince(user, since));
        QVERIFY(recent.value);
        QStringList keys = contactsOf(*recent.value);
        keys.sort();
        // a qualifies because gte includes a trigger equal to since, and c is 120 s later. d,
        // before since, is dropped, and so is b (skipped) although its trigger is after since.
        QCOMPARE(keys, (QStringList{QStringLiteral("a:sent"), QStringLiteral("c:failed")}));
        QCOMPARE(tableRequests(replies).last().query.queryItemValue(QStringLiteral("trigger_message_at"),
                                                                     QUrl::FullyDecoded),
                 QStringLiteral("gte.2026-01-15T08:00:00Z"));
    }

    void aReadMissingARequiredKeyFails()
    {
        const QUuid user = signIn();
        QJsonObject broken = replyRow(user, QStringLiteral("w1"), QStringLiteral("a"), since, QStringLiteral("sent"));
        // A null required key in one row fails the whole read instead of dropping that row.
        broken.insert(QStringLiteral("handle"), QJsonValue::Null);
        m_store->addRows(replies, {replyRow(user, QStringLiteral("w1"), QStringLiteral("b"), since, QStringLiteral("sent")),
                                   broken});
        QVERIFY(await(m_service->fetchAwayReplies(user, QStringLiteral("w1"))).error);
    }

    void statusUpdateMovesOnlyRowsInTheGivenStatus()
    {
        const QUuid user = signIn();
        // Same window and contact but one row in another status, one in another window, and one
        // older and already sent: only the first row matches every filter.
        m_store->addRows(replies,
                         {replyRow(user, QStringLiteral("w1"), QStringLiteral("a"), since, QStringLiteral("pending")),
                          replyRow(user, QStringLiteral("w1"), QStringLiteral("a"), since, QStringLiteral("skipped")),
                          replyRow(user, QStringLiteral("w2"), QStringLiteral("a"), since, QStringLiteral("pending")),
                          replyRow(user, QStringLiteral("w1"), QStringLiteral("a"), since.addDays(-2),
                                   QStringLiteral("sent"))});
        AwayReplyStatusPatch patch;
        patch.status = QStringLiteral("unconfirmed");
        patch.detail = QStringLiteral("no delivery yet");
        QVERIFY(await(m_service->updateAwayReplyStatus(user, QStringLiteral("w1"), QStringLiteral("a"),
                                                       QStringLiteral("pending"), patch))
                    .value);

        // The body holds only the patch fields; window, contact and expected status travel as
        // query filters.
        QCOMPARE(tableRequests(replies).last().json().object(),
                 (QJsonObject{{QStringLiteral("status"), QStringLiteral("unconfirmed")},
                              {QStringLiteral("detail"), QStringLiteral("no delivery yet")}}));
        QStringList statuses;
        for (const QJsonObject &row : m_store->rows(replies))
            statuses.append(row.value(QLatin1String("status")).toString());
        // The store keeps insertion order, so only the first status changes.
        QCOMPARE(statuses, (QStringList{QStringLiteral("unconfirmed"), QStringLiteral("skipped"), QStringLiteral("pending"),
                                        QStringLiteral("sent")}));
    }

    void candidateUpserts()
    {
        const QUuid user = signIn();
        // An empty batch returns success without sending any request.
        QVERIFY(await(m_service->upsertAwayCandidates({})).value);
        QVERIFY(tableRequests(candidates).isEmpty());

        QVERIFY(await(m_service->upsertAwayCandidates({candidate(user, QStringLiteral("m1"), 0.4)})).value);
        AwayCandidateRow later = candidate(user, QStringLiteral("m1"), 0.9);
        later.verdict = QStringLiteral("asks a question");
        QVERIFY(await(m_service->upsertAwayCandidates({later})).value);

        const QList<QJsonObject> stored = m_store->rows(candidates);
        QCOMPARE(stored.size(), 1);
        // The second upsert hits the same key and replaces the row, so confidence moves from 0.4
        // to 0.9.
        QCOMPARE(stored.first().value(QLatin1String("confidence")).toDouble(), 0.9);
        QCOMPARE(stored.first().value(QLatin1String("verdict")).toString(), QStringLiteral("asks a question"));
        const RecordedRequest request = tableRequests(candidates).first();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded),
                 QStringLiteral("user_id,source_id"));
        // The first request left verdict out because it was unset on that row.
        QVERIFY(!request.json().array().first().toObject().contains(QLatin1String("verdict")));

        // As on the backend, one upsert may not reach a row twice, whether
        // the row is stored already or new in the same statement.
        for (const QString &id : {QStringLiteral("m1"), QStringLiteral("m2")}) {
            // m1 already exists and m2 is new; in both cases two rows with one key in a single
            // batch fail.
            const auto twice = await(m_service->upsertAwayCandidates({candidate(user, id, 0.5), candidate(user, id, 0.6)}));
            QVERIFY(twice.error);
            QVERIFY(twice.error->localizedDescription().contains(QLatin1String("cannot affect row a second time")));
        }
        // The failed upserts changed nothing: one row, still at 0.9.
        QCOMPARE(m_store->rows(candidates).size(), 1);
        QCOMPARE(m_store->rows(candidates).first().value(QLatin1String("confidence")).toDouble(), 0.9);
    }

    void replyWorthyCandidatesInPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ceiling");

        // 1000 matching rows fill the first page exactly, so a second page (1000-1999) is fetched,
        // comes back empty and ends the read.
        QTest::newRow("1000 rows") << 1000 << 2 << false;
        // Each page is full, and after the 50th page the row ceiling is reached; no 51st request
        // is made and the read fails.
        QTest::newRow("50,000 rows") << 50000 << 50 << true;
    }

    void replyWorthyCandidatesInPages()
    {
        QFETCH(int, rows);
        QFETCH(int, requests);
        QFETCH(bool, ceiling);
        // The 50,000-row case is skipped under valgrind.
        if (ceiling)
            VELMO_SKIP_VOLUME_UNDER_VALGRIND();

        const QUuid user = signIn();
        QList<QJsonObject> stored;
        stored.reserve(rows + 2);
        // Rows are seeded in descending order, so the ascending result shows the ordering comes
        // from the request, not from insertion.
        for (int i = rows - 1; i >= 0; --i)
            stored.append(candidateRow(user, i));
        // Two rows the read must drop: one not reply-worthy, and one a second before since.
        stored.append(candidateRow(user, rows, false));
        stored.append(candidateRow(user, -1));
        m_store->addRows(candidates, stored);

        const Outcome<QList<AwayCandidateRow>> read = await(m_service->fetchReplyWorthyCandidates(user, since));
        QCOMPARE(tableRequests(candidates).size(), requests);
        // The last Range runs from (requests-1)*1000 to requests*1000-1; with 2 requests that is
        // 1000-1999.
        QCOMPARE(tableRequests(candidates).last().header("Range"),
                 QByteArray::number((requests - 1) * 1000) + '-' + QByteArray::number(requests * 1000 - 1));
        if (ceiling) {
            QVERIFY(read.error);
            QCOMPARE(read.error->domain(), QLatin1String(RestPaging::CeilingExceeded::domain));
            QVERIFY(read.error->localizedDescription().startsWith(
                QLatin1String("away_candidates(reply_worthy): more than 50000 rows")));
            return;
        }
        QVERIFY(read.value);
        QCOMPARE(read.value->size(), rows);
        // Results ascend by message time, so index 0 comes first and 999 last.
        QCOMPARE(read.value->first().source_id, QStringLiteral("msg-0"));
        QCOMPARE(read.value->last().source_id, QStringLiteral("msg-999"));
    }

    void rowsOfOneSecondKeepOneOrderAcrossPages()
    {
        const QUuid user = signIn();
        QList<QJsonObject> stored;
        // 1101 rows exceed one 1000-row page, and every row shares one message time, so only a
        // tie-breaker can keep the two pages consistent.
        for (int i = 1100; i >= 0; --i) {
            QJsonObject row = candidateRow(user, i);
            row.insert(QStringLiteral("message_at"), FakeTableStore::backendTimestamp(since));
            stored.append(row);
            m_store->addRows(replies, {replyRow(user, QStringLiteral("w1"),
                                                QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')), since,
                                                QStringLiteral("sent"))});
        }
        m_store->addRows(candidates, stored);

        const Outcome<QList<AwayCandidateRow>> read = await(m_service->fetchReplyWorthyCandidates(user, since));
        QVERIFY(read.value);
        QStringList sources;
        for (const AwayCandidateRow &row : std::as_const(*read.value))
            sources.append(row.source_id);
        QStringList expected = sources;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(sources.size(), 1101);
        // The result equals its own string sort, so source_id breaks ties and no row is lost or
        // repeated between pages.
        QCOMPARE(sources, expected);

        for (const bool sinceRead : {false, true}) {
            const Outcome<QList<AwayReplyRow>> window = sinceRead ? await(m_service->fetchAwayRepliesSince(user, since))
                                                                  : await(m_service->fetchAwayReplies(user, QStringLiteral("w1")));
            QVERIFY(window.value);
            QStringList contacts;
            for (const AwayReplyRow &row : std::as_const(*window.value))
                contacts.append(row.contact_key);
            QStringList sorted = contacts;
            std::sort(sorted.begin(), sorted.end());
            // The reply reads also break trigger ties by contact_key ascending across pages.
            QCOMPARE(contacts, sorted);
            QCOMPARE(contacts.size(), 1101);
        }
    }

    void aFailingPageFailsTheRead()
    {
        const QUuid user = signIn();
        QList<QJsonObject> stored;
        // 2500 rows need pages 0-999, 1000-1999 and 2000-2999; the interceptor fails only the
        // third.
        for (int i = 0; i < 2500; ++i)
            stored.append(candidateRow(user, i));
        m_store->addRows(candidates, stored);
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.header("Range").startsWith("2000-"))
                return ScriptedResponse::json(QByteArray(R"({"message":"timeout"})"), 500);
            return std::nullopt;
        });
        const Outcome<QList<AwayCandidateRow>> read = await(m_service->fetchReplyWorthyCandidates(user, since));
        QVERIFY(read.error);
        // The server's message becomes the error text, and the rows from earlier pages are not
        // returned.
        QCOMPARE(read.error->localizedDescription(), QStringLiteral("timeout"));
    }

    void pruneDropsOldRowsAndFailuresQuietly()
    {
        const QUuid user = signIn();
        // Rows at -10, 0 and +10 s; pruning everything before since+1 s deletes the first two and
        // leaves one.
        m_store->addRows(candidates, {candidateRow(user, -10), candidateRow(user, 0), candidateRow(user, 10)});
        QVERIFY(await(m_service->pruneAwayCandidates(user, since.addSecs(1))).value);
        QCOMPARE(m_store->rows(candidates).size(), 1);
        QCOMPARE(tableRequests(candidates).last().query.queryItemValue(QStringLiteral("message_at"), QUrl::FullyDecoded),
                 QStringLiteral("lt.2026-01-15T08:00:01Z"));

        // With the table gone the delete fails, yet prune reports success and adds no log line.
        m_store->dropTable(candidates);
        const qsizetype lines = logMessages().size();
        QVERIFY(await(m_service->pruneAwayCandidates(user, since)).value);
        QCOMPARE(logMessages().size(), lines);
    }

    void pendingSendRequests()
    {
        // Signed out, the read returns an empty list without sending a request.
        QVERIFY(await(m_service->fetchPendingSendRequests()).value->isEmpty());
        QVERIFY(tableRequests(sendRequests).isEmpty());

        const QUuid user = signIn();
        const auto request = [&user](const QString &id, const QString &status, int minutes) {
            return QJsonObject{{QStringLiteral("id"), id},
                               {QStringLiteral("user_id"), user.toString(QUuid::WithoutBraces)},
                               {QStringLiteral("window_id"), QStringLiteral("w1")},
                               {QStringLiteral("handle"), QStringLiteral("+15550100")},
                               {QStringLiteral("trigger_message_at"), FakeTableStore::backendTimestamp(since)},
                               {QStringLiteral("requested_at"), FakeTableStore::backendTimestamp(since.addSecs(60 * minutes))},
                               {QStringLiteral("status"), status}};
        };
        m_store->addRows(sendRequests, {request(QStringLiteral("r2"), QStringLiteral("pending"), 5),
                                        request(QStringLiteral("r1"), QStringLiteral("pending"), 1),
                                        request(QStringLiteral("r0"), QStringLiteral("sent"), 0)});
        // Only pending rows come back, ordered by requested_at ascending: r1 (1 min) before r2 (5
        // min). r0 is sent and excluded.
        const QList<SupabaseService::SendRequestRow> pending = *await(m_service->fetchPendingSendRequests()).value;
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.first().id, QStringLiteral("r1"));
        // display_name was not seeded, so it reads back empty.
        QVERIFY(!pending.first().display_name);

        m_store->dropTable(sendRequests);
        // A failing read of this table yields an empty list, not an error.
        QVERIFY(await(m_service->fetchPendingSendRequests()).value->isEmpty());
    }

    void resolveManualSend()
    {
        signIn();
        m_store->addRows(sendRequests, {{{QStringLiteral("id"), QStringLiteral("r1")},
                                         {QStringLiteral("user_id"), m_service->currentUserID()->toString(QUuid::WithoutBraces)},
                                         {QStringLiteral("status"), QStringLiteral("pending")}}});
        // With no detail the body holds only resolved_at and status.
        QVERIFY(await(m_service->resolveManualAwaySend(QStringLiteral("r1"), QStringLiteral("sent"), std::nullopt)).value);
        const QJsonObject body = tableRequests(sendRequests).last().json().object();
        QCOMPARE(body.keys(), (QStringList{QStringLiteral("resolved_at"), QStringLiteral("status")}));
        QCOMPARE(m_store->rows(sendRequests).first().value(QLatin1String("status")).toString(), QStringLiteral("sent"));

        m_store->dropTable(sendRequests);
        // A failed write still yields a value. It is logged once with the warning prefix and
        // queued to the error reporter as write_failed:resolveManualAwaySend.
        QVERIFY(await(m_service->resolveManualAwaySend(QStringLiteral("r1"), QStringLiteral("failed"),
                                                       QStringLiteral("not delivered")))
                    .value);
        QCOMPARE(logMessages().filter(QStringLiteral("⚠️ write FAILED [resolveManualAwaySend]: ")).size(), 1);
        QCOMPARE(ErrorReporter::shared().pending().first().message, QStringLiteral("write_failed:resolveManualAwaySend"));
    }

    // Only the first claim of a pending request succeeds; a failed claim is
    // reported and leaves the request pending.
    void claimManualSend()
    {
        signIn();
        m_store->addRows(sendRequests, {{{QStringLiteral("id"), QStringLiteral("r1")},
                                         {QStringLiteral("user_id"), m_service->currentUserID()->toString(QUuid::WithoutBraces)},
                                         {QStringLiteral("status"), QStringLiteral("pending")}}});
        // The first claim moves the row from pending to sending and returns true.
        QCOMPARE(await(m_service->claimManualAwaySend(QStringLiteral("r1"))).value, std::optional(true));
        QCOMPARE(m_store->rows(sendRequests).first().value(QLatin1String("status")).toString(), QStringLiteral("sending"));
        // A second claim finds no pending row and returns false; an unknown id does too.
        QCOMPARE(await(m_service->claimManualAwaySend(QStringLiteral("r1"))).value, std::optional(false));
        QCOMPARE(await(m_service->claimManualAwaySend(QStringLiteral("r9"))).value, std::optional(false));

        m_store->dropTable(sendRequests);
        // A failing claim returns false rather than an error, and is reported.
        QCOMPARE(await(m_service->claimManualAwaySend(QStringLiteral("r1"))).value, std::optional(false));
        QCOMPARE(ErrorReporter::shared().pending().first().message, QStringLiteral("write_failed:claimManualAwaySend"));
    }

    void rowIdentities_data()
    {
        QTest::addColumn<QDateTime>("trigger");
        QTest::addColumn<std::optional<QString>>("reason");
        QTest::addColumn<QString>("identity");

        // A trigger with no fractional second.
        const QDateTime whole = QDateTime::fromSecsSinceEpoch(1768478400, Qt::UTC);
        // The identity is contact, seconds and reason joined by bars. With no reason, the status
        // takes its place.
        QTest::newRow("reason") << whole << std::optional<QString>(QStringLiteral("Daily limit"))
                                << QStringLiteral("5550100|1768478400.0|Daily limit");
        QTest::newRow("status without a reason") << whole << std::optional<QString>()
                                                 << QStringLiteral("5550100|1768478400.0|skipped");
        // 250 ms is written as ".25", while whole seconds keep ".0".
        QTest::newRow("fraction") << whole.addMSecs(250) << std::optional<QString>()
                                  << QStringLiteral("5550100|1768478400.25|skipped");
    }

    void rowIdentities()
    {
        QFETCH(QDateTime, trigger);
        QFETCH(std::optional<QString>, reason);
        QFETCH(QString, identity);

        AwayReplyRow row;
        row.contact_key = QStringLiteral("5550100");
        row.trigger_message_at = trigger;
        row.status = QStringLiteral("skipped");
        row.reason = reason;
        QCOMPARE(row.identity(), identity);
    }
};

VELMO_TEST_CLASS(AwayTableOperationsTest)
#include "away_table_operations_test.moc"
