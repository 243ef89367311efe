/*
 * Checks SupabaseService writes and small reads on pending_items and review_outcomes against the
 * fake table store, reading back both the stored rows and the recorded requests. Inserts skip rows
 * whose user, source type and source id are already stored, and retry once without the context
 * columns after a failed first attempt. Updates send only the columns that are set. Review
 * outcomes touch the table only when signed in and tolerate a missing table. The source id and
 * recent item reads are checked for which statuses and times they include, and failures are
 * checked for both the error returned and the log lines written.
 */
#include "backend/wire/item_update.h"
#include "manual_clock.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// A fixed UTC start for stored rows and for the since filter.
const QDateTime since = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

// Builds an imessage insert with context summary and group name set; tests reset those two to send
// rows without them.
PendingItemInsert insertFor(const QUuid &user, const QString &sourceId)
{
    PendingItemInsert row;
    row.userId = user;
    row.sourceType = QStringLiteral("imessage");
    row.sourceId = sourceId;
    row.rawContent = QStringLiteral("Can you send the deck by 5?");
    row.contextSummary = QStringLiteral("Project sync");
    row.groupName = QStringLiteral("Team");
    return row;
}

} // namespace

class PendingItemOperationsTest : public TableTestCase
{
    Q_OBJECT

private slots:
    void insertSkipsStoredSources()
    {
        const QUuid user = signIn();
        // Stores g1, then sends a changed g1 together with a new g2.
        QVERIFY(await(m_service->insertPendingItems({insertFor(user, QStringLiteral("g1"))})).value);
        PendingItemInsert changed = insertFor(user, QStringLiteral("g1"));
        changed.rawContent = QStringLiteral("changed");
        QVERIFY(await(m_service->insertPendingItems({changed, insertFor(user, QStringLiteral("g2"))})).value);

        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("pending_items"));
        // Two rows remain and g1 keeps its first raw content, so the duplicate is ignored, not
        // merged. New rows start as pending.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.first().value(QLatin1String("raw_content")).toString(), QStringLiteral("Can you send the deck by 5?"));
        QCOMPARE(rows.first().value(QLatin1String("status")).toString(), QStringLiteral("pending"));
        const RecordedRequest request = tableRequests(QStringLiteral("pending_items")).last();
        QCOMPARE(request.query.queryItemValue(QStringLiteral("on_conflict"), QUrl::FullyDecoded),
                 QStringLiteral("user_id,source_type,source_id"));
        QCOMPARE(request.header("Prefer"), QByteArray("resolution=ignore-duplicates,return=representation"));
        // The user id goes into the row in the form uuidText gives.
        QCOMPARE(request.json().array().at(0).toObject().value(QLatin1String("user_id")).toString(), uuidText(user));
        QVERIFY(newLogMessages().isEmpty());

        // What was stored reads back as pending items.
        const Outcome<QList<PendingItem>> items = await(m_service->fetchPendingItems(100));
        QVERIFY(items.value);
        QCOMPARE(items.value->size(), 2);
        // The group name survives the round trip.
        QCOMPARE(items.value->first().groupName, std::optional<QString>(QStringLiteral("Team")));
    }

    void insertRowsWithDifferentColumnsTogether()
    {
        const QUuid user = signIn();
        // g2 lacks a group name while g1 has one. Both go in one insert, and g2's group_name is
        // stored as null.
        PendingItemInsert bare = insertFor(user, QStringLiteral("g2"));
        bare.groupName.reset();
        QVERIFY(await(m_service->insertPendingItems({insertFor(user, QStringLiteral("g1")), bare})).value);
        QCOMPARE(m_store->rows(QStringLiteral("pending_items")).size(), 2);
        QVERIFY(m_store->rows(QStringLiteral("pending_items")).last().value(QLatin1String("group_name")).isNull());
    }

    void insertRetriesWithoutTheContextColumns()
    {
        const QUuid user = signIn();
        // The store's table no longer has group_name, so the first insert fails with a
        // schema-cache message.
        m_store->dropColumn(QStringLiteral("pending_items"), QStringLiteral("group_name"));
        PendingItemInsert bare = insertFor(user, QStringLiteral("g2"));
        bare.contextSummary.reset();
        bare.groupName.reset();

        QVERIFY(await(m_service->insertPendingItems({insertFor(user, QStringLiteral("g1")), bare})).value);
        // The failure is logged once, with the row count and the server's message, and the insert
        // still succeeds.
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("DB insert pending_items (2) FAILED: Could not find the 'group_name' "
                                            "column of 'pending_items' in the schema cache")});
        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("pending_items"));
        QCOMPARE(rows.size(), 2);
        const QList<RecordedRequest> sent = tableRequests(QStringLiteral("pending_items"));
        QCOMPARE(sent.size(), 2);
        // The retry, the second of exactly two requests, leaves out both context columns on every
        // row, even on g1, which had them.
        for (const QJsonValue &row : sent.last().json().array()) {
            QVERIFY(!row.toObject().contains(QLatin1String("group_name")));
            QVERIFY(!row.toObject().contains(QLatin1String("context_summary")));
        }
    }

    void aFailedRetryIsThrown()
    {
        const QUuid user = signIn();
        // With the table gone the retry fails too. Its 404 is returned after two requests and a
        // single log line.
        m_store->dropTable(QStringLiteral("pending_items"));
        const Outcome<Done> outcome = await(m_service->insertPendingItems({insertFor(user, QStringLiteral("g1"))}));
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code(), 404);
        QCOMPARE(newLogMessages().size(), 1);
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).size(), 2);
    }

    void updateNamesOnlyItsColumns_data()
    {
        // An absent actionedAt is filled in by the service and arrives here as
        // 2026-01-15T12:00:00Z. A given one, with fractional seconds and an offset, is sent
        // unchanged.
        QTest::addColumn<std::optional<QString>>("actionedAt");
        QTest::addColumn<QString>("sent");
        QTest::newRow("time filled in") << std::optional<QString>() << QStringLiteral("2026-01-15T12:00:00Z");
        QTest::newRow("time given") << std::optional<QString>(QStringLiteral("2026-01-10T08:30:00.5+02:00"))
                                    << QStringLiteral("2026-01-10T08:30:00.5+02:00");
    }

    void updateNamesOnlyItsColumns()
    {
        QFETCH(std::optional<QString>, actionedAt);
        QFETCH(QString, sent);
        const QUuid user = signIn();
        const QJsonObject stored = pendingRow(user, since);
        // Two rows for the same user; only the first is targeted by id.
        m_store->addRows(QStringLiteral("pending_items"), {stored, pendingRow(user, since)});
        const QUuid id = QUuid::fromString(stored.value(QLatin1String("id")).toString());

        SupabaseService::ItemUpdate update;
        update.status = QStringLiteral("dismissed");
        update.actionedAt = actionedAt;
        QVERIFY(await(m_service->updatePendingItem(id, update)).value);

        const RecordedRequest request = tableRequests(QStringLiteral("pending_items")).first();
        QCOMPARE(request.method, QByteArray("PATCH"));
        // The PATCH body holds exactly status and actioned_at, the only fields set, and the id
        // filter is eq. plus uuidText.
        QCOMPARE(request.json().object(),
                 (QJsonObject{{QStringLiteral("status"), QStringLiteral("dismissed")},
                              {QStringLiteral("actioned_at"), sent}}));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded), QStringLiteral("eq.") + uuidText(id));
        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("pending_items"));
        QCOMPARE(rows.at(0).value(QLatin1String("status")).toString(), QStringLiteral("dismissed"));
        // Untouched columns keep their values, and the other row stays pending.
        QCOMPARE(rows.at(0).value(QLatin1String("raw_content")), stored.value(QLatin1String("raw_content")));
        QCOMPARE(rows.at(1).value(QLatin1String("status")).toString(), QStringLiteral("pending"));
    }

    void aFailedUpdateIsLoggedAndThrown()
    {
        signIn();
        // Without route_choice in the table the update fails and is logged with the server's
        // message.
        m_store->dropColumn(QStringLiteral("pending_items"), QStringLiteral("route_choice"));
        SupabaseService::ItemUpdate update;
        update.routeChoice = QStringLiteral("auto");
        const Outcome<Done> outcome = await(m_service->updatePendingItem(QUuid::createUuid(), update));
        QVERIFY(outcome.error);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("DB update pending_items FAILED: Could not find the 'route_choice' column "
                                            "of 'pending_items' in the schema cache")});

        update.routeChoice.reset();
        // A NaN confidence score is refused without reaching the table, so the request count stays
        // at one.
        update.confidenceScore = qQNaN();
        QVERIFY(await(m_service->updatePendingItem(QUuid::createUuid(), update)).error);
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).size(), 1);
    }

    void reviewOutcomes_data()
    {
        QTest::addColumn<bool>("withItem");
        QTest::newRow("with item") << true;
        QTest::newRow("without item") << false;
    }

    void reviewOutcomes()
    {
        QFETCH(bool, withItem);
        const QUuid user = signIn();
        const QUuid item = QUuid::createUuid();
        // Records a verdict with no edited fields, with or without an item id.
        QVERIFY(await(m_service->recordReviewOutcome(withItem ? std::optional(item) : std::nullopt,
                                                     QStringLiteral("already_done"), {}))
                    .value);
        const RecordedRequest request = tableRequests(QStringLiteral("review_outcomes")).first();
        QJsonObject expected{{QStringLiteral("user_id"), uuidText(user)},
                             {QStringLiteral("verdict"), QStringLiteral("already_done")},
                             {QStringLiteral("edited_fields"), QJsonArray()}};
        // item_id appears only when an item is given; otherwise the key is left out, not sent as
        // null.
        if (withItem)
            expected.insert(QStringLiteral("item_id"), uuidText(item));
        QCOMPARE(request.json().object(), expected);
        QCOMPARE(request.header("Prefer"), QByteArray("return=minimal"));

        // 90 seconds later a second outcome is recorded, and the last-outcome read returns the
        // clock's current time.
        clock().advance(std::chrono::seconds(90));
        QVERIFY(await(m_service->recordReviewOutcome(std::nullopt, QStringLiteral("already_done"), {})).value);
        const auto last = await(m_service->fetchLastReviewOutcomeAt());
        QVERIFY(last.value);
        QCOMPARE(*last.value, std::optional(clock().now()));
        const RecordedRequest read = tableRequests(QStringLiteral("review_outcomes")).last();
        QCOMPARE(read.query.queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded), QStringLiteral("eq.") + uuidText(user));
        // The read filters by the user and takes a single row.
        QCOMPARE(read.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("1"));
    }

    void reviewOutcomesAreOptional()
    {
        // Signed out with the table gone, recording still succeeds and the read finds nothing. No
        // request reaches the table.
        m_store->dropTable(QStringLiteral("review_outcomes"));
        QVERIFY(await(m_service->recordReviewOutcome(std::nullopt, QStringLiteral("already_done"), {})).value);
        QCOMPARE(await(m_service->fetchLastReviewOutcomeAt()).value.value(), std::nullopt);
        QVERIFY(tableRequests(QStringLiteral("review_outcomes")).isEmpty());

        signIn();
        // Signed in, the missing table shows up only as one non-fatal log line, and both calls
        // still succeed.
        QVERIFY(await(m_service->recordReviewOutcome(std::nullopt, QStringLiteral("already_done"), {})).value);
        QCOMPARE(await(m_service->fetchLastReviewOutcomeAt()).value.value(), std::nullopt);
        QCOMPARE(newLogMessages().size(), 1);
        QVERIFY(newLogMessages().first().startsWith(QStringLiteral("review_outcomes insert skipped (non-fatal): ")));
    }

    void handledSourcesSkipPendingAndNullIds()
    {
        const QUuid user = signIn();
        // a appears twice, as routed and as already_done. b is pending, one dismissed row has no
        // source id, and old is one second before since.
        m_store->addRows(QStringLiteral("pending_items"),
                         {pendingRow(user, since, QStringLiteral("routed"), QStringLiteral("a")),
                          pendingRow(user, since.addSecs(5), QStringLiteral("already_done"), QStringLiteral("a")),
                          pendingRow(user, since, QStringLiteral("pending"), QStringLiteral("b")),
                          pendingRow(user, since, QStringLiteral("dismissed")),
                          pendingRow(user, since.addSecs(-1), QStringLiteral("dismissed"), QStringLiteral("old"))});

        // Resolved ids leave out pending b, the row without an id and old, and list a once; known
        // ids add b.
        QCOMPARE(await(m_service->fetchResolvedSourceIDs(QStringLiteral("imessage"), since)).value,
                 std::optional(QSet<QString>{QStringLiteral("a")}));
        QCOMPARE(await(m_service->fetchKnownSourceIDs(QStringLiteral("imessage"), since)).value,
                 std::optional(QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }

    void recentItemsHaveEveryStatusNewestFirst()
    {
        const QUuid user = signIn();
        m_store->addRows(QStringLiteral("pending_items"),
                         {pendingRow(user, since, QStringLiteral("routed")),
                          pendingRow(user, since.addSecs(60), QStringLiteral("pending")),
                          pendingRow(user, since.addSecs(30), QStringLiteral("already_done"))});
        // Every status is read, newest first, limited to two: pending at 60 s, then already_done
        // at 30 s.
        const Outcome<QList<PendingItem>> recent = await(m_service->fetchRecentPendingItems(2));
        QVERIFY(recent.value);
        QCOMPARE(recent.value->size(), 2);
        QCOMPARE(recent.value->at(0).status, QStringLiteral("pending"));
        QCOMPARE(recent.value->at(1).status, QStringLiteral("already_done"));
        // The local name hides the file's since, hence ::since. This read also returns every
        // status, with routed, the oldest, last.
        const Outcome<QList<PendingItem>> since = await(m_service->fetchPendingItemsSince(::since));
        QCOMPARE(since.value->size(), 3);
        QCOMPARE(since.value->at(2).status, QStringLiteral("routed"));
        // Only the one pending row counts as a pending item.
        const Outcome<QList<PendingItem>> pending = await(m_service->fetchPendingItems(100));
        QCOMPARE(pending.value->size(), 1);
    }

    void signedOutReadsSeeNothing()
    {
        // Another user's row is invisible while signed out, and the read still succeeds with an
        // empty list.
        m_store->addRows(QStringLiteral("pending_items"), {pendingRow(QUuid::createUuid(), since)});
        const Outcome<QList<PendingItem>> items = await(m_service->fetchPendingItems(100));
        QVERIFY(items.value);
        QVERIFY(items.value->isEmpty());
        // An anonymous insert is refused by the row rules.
        QVERIFY(await(m_service->insertPendingItems({insertFor(QUuid::createUuid(), QStringLiteral("g"))})).error);
        // The refused insert leaves only the original row.
        QCOMPARE(m_store->rows(QStringLiteral("pending_items")).size(), 1);
    }
};

VELMO_TEST_CLASS(PendingItemOperationsTest)
#include "pending_item_operations_test.moc"
