/*
 * Checks how SupabaseService splits table reads into pages, using the fake table store that
 * TableTestCase supplies. Each test signs in, seeds m_store with rows, and sometimes installs an
 * interceptor that scripts the reply for one Range. It then awaits a service call into an Outcome
 * and inspects the requests the store recorded. Reads go in 1,000-row pages named by a Range
 * header and stop at the first short page. Fifty full pages end in a CeilingExceeded error, and
 * any failed page or undecodable row fails the whole read. Counting, stable ordering and the
 * encoding of filter values are checked the same way.
 */
#include "backend/rest/rest_paging.h"
#include "records/uuid_text.h"
#include "table_test_case.h"

#include <QTest>

#include <algorithm>
#include <functional>

using namespace velmo;
using namespace velmo::test;

namespace {

// A fixed UTC start shared by every test; its whole-second form is the date filter text each page
// must carry.
const QDateTime since = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);

// Makes count pending rows for user, with row i created i seconds after since, so the newest is
// since plus count minus one seconds.
QList<QJsonObject> rowsOf(const QUuid &user, int count)
{
    QList<QJsonObject> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(TableTestCase::pendingRow(user, since.addSecs(i)));
    return rows;
}

} // namespace

class PagedReadsTest : public TableTestCase
{
    Q_OBJECT

private slots:
    void pagesUntilShortPage_data()
    {
        // Each row pairs the rows stored for the user with the requests expected. 0 and 999 end on
        // the first, short page. 1,000 needs a second, empty page to see the end, and 1,001 ends
        // on a one-row second page. 49,999 is 49 full pages and a 999-row fiftieth.
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("requests");
        QTest::newRow("none") << 0 << 1;
        QTest::newRow("999") << 999 << 1;
        QTest::newRow("1000") << 1000 << 2;
        QTest::newRow("1001") << 1001 << 2;
        QTest::newRow("49,999") << 49999 << 50;
    }

    void pagesUntilShortPage()
    {
        QFETCH(int, rows);
        QFETCH(int, requests);
        // Only the 49,999-row case is skipped under Valgrind, for its volume.
        if (requests == 50)
            VELMO_SKIP_VOLUME_UNDER_VALGRIND();
        const QUuid user = signIn();
        m_store->addRows(QStringLiteral("pending_items"), rowsOf(user, rows));
        // Someone else's rows and older rows stay out.
        m_store->addRows(QStringLiteral("pending_items"), rowsOf(QUuid::createUuid(), 3));
        m_store->addRows(QStringLiteral("pending_items"), {pendingRow(user, since.addSecs(-1))});

        // Only the user's rows at or after since come back, so the result size equals rows.
        const Outcome<QList<PendingItem>> outcome = await(m_service->fetchPendingItemsSince(since));
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->size(), rows);
        const QList<RecordedRequest> sent = tableRequests(QStringLiteral("pending_items"));
        QCOMPARE(sent.size(), requests);
        for (int page = 0; page < sent.size(); ++page) {
            // Page p asks for rows p*1000 through p*1000+999, so page 2 sends 2000-2999.
            QCOMPARE(sent.at(page).header("Range"),
                     QByteArray::number(page * 1000) + '-' + QByteArray::number(page * 1000 + 999));
            // The date filter is the same whole-second text on every page.
            QCOMPARE(sent.at(page).query.queryItemValue(QStringLiteral("created_at"), QUrl::FullyDecoded),
                     QStringLiteral("gte.2026-01-01T00:00:00Z"));
            // Created time then id, both descending with nulls last, gives every page the same
            // total order.
            QCOMPARE(sent.at(page).query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded),
                     QStringLiteral("created_at.desc.nullslast,id.desc.nullslast"));
        }
        if (rows > 1) {
            // Newest first across page boundaries.
            QCOMPARE(outcome.value->first().createdAt, since.addSecs(rows - 1));
            QCOMPARE(outcome.value->last().createdAt, since);
        }
    }

    void itemsOfOneSecondKeepOneOrderAcrossPages()
    {
        // All 1,001 rows get the same created_at, so only the id tie-break orders them.
        const QUuid user = signIn();
        QList<QJsonObject> rows = rowsOf(user, 1001);
        for (QJsonObject &row : rows)
            row.insert(QStringLiteral("created_at"), FakeTableStore::backendTimestamp(since));
        m_store->addRows(QStringLiteral("pending_items"), rows);

        const Outcome<QList<PendingItem>> outcome = await(m_service->fetchPendingItemsSince(since));
        QVERIFY(outcome.value);
        QStringList ids;
        for (const PendingItem &item : std::as_const(*outcome.value))
            ids.append(uuidText(item.id));
        QStringList expected;
        // The expected order is the upper-cased ids sorted descending as text, matching uuidText
        // output. A page boundary at 1,000 must neither repeat nor drop an id.
        for (const QJsonObject &row : std::as_const(rows))
            expected.append(row.value(QStringLiteral("id")).toString().toUpper());
        std::sort(expected.begin(), expected.end(), std::greater<>());
        QCOMPARE(ids, expected);
        for (const RecordedRequest &request : tableRequests(QStringLiteral("pending_items")))
            QCOMPARE(request.query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded),
                     QStringLiteral("created_at.desc.nullslast,id.desc.nullslast"));
    }

    // 50,000 rows fill exactly fifty pages. With no short page seen, the read fails instead of
    // returning them, after exactly fifty requests and without logging.
    void fiftyFullPagesHitTheCeiling()
    {
        VELMO_SKIP_VOLUME_UNDER_VALGRIND();
        const QUuid user = signIn();
        m_store->addRows(QStringLiteral("pending_items"), rowsOf(user, 50000));

        const Outcome<QList<PendingItem>> outcome = await(m_service->fetchPendingItemsSince(since));
        QVERIFY(!outcome.value);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain(), QLatin1String(RestPaging::CeilingExceeded::domain));
        QCOMPARE(outcome.error->localizedDescription(),
                 QStringLiteral("pending_items(since): more than 50000 rows — refusing to return a partial set. "
                                "Narrow the query (a tighter time window or a server-side filter) rather than "
                                "accepting a prefix."));
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).size(), 50);
        QVERIFY(newLogMessages().isEmpty());
    }

    void sourceIdReadsAreWholeUnderTheReplyCap_data()
    {
        // Covers each source id read, known or resolved, with and without a failing second page.
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<bool>("secondPageFails");
        QTest::newRow("known ids") << false << false;
        QTest::newRow("resolved ids") << true << false;
        QTest::newRow("known ids, second page fails") << false << true;
        QTest::newRow("resolved ids, second page fails") << true << true;
    }

    // The backend cuts every reply at 1,000 rows; one request would return a
    // prefix of the handled sources and dismissed items would come back.
    void sourceIdReadsAreWholeUnderTheReplyCap()
    {
        QFETCH(bool, resolved);
        QFETCH(bool, secondPageFails);
        const QUuid user = signIn();
        m_store->setReplyRowCap(1000);
        QList<QJsonObject> rows;
        QSet<QString> expected;
        // 1,500 dismissed rows plus one pending row make 1,501, which at 1,000 a page takes two
        // requests: 0-999 and 1000-1999.
        for (int i = 0; i < 1500; ++i) {
            const QString id = QStringLiteral("guid-%1").arg(i);
            rows.append(pendingRow(user, since.addSecs(i), QStringLiteral("dismissed"), id));
            expected.insert(id);
        }
        // Pending items are known but not resolved.
        rows.append(pendingRow(user, since, QStringLiteral("pending"), QStringLiteral("open")));
        // Only the known set includes the pending row's id.
        if (!resolved)
            expected.insert(QStringLiteral("open"));
        m_store->addRows(QStringLiteral("pending_items"), rows);
        if (secondPageFails) {
            // Fails only the second page with a 500, leaving the first page's reply untouched.
            m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
                if (request.header("Range") == "1000-1999")
                    return ScriptedResponse::json(QByteArray(R"({"message":"timeout"})"), 500);
                return std::nullopt;
            });
        }

        const Outcome<QSet<QString>> outcome =
            await(resolved ? m_service->fetchResolvedSourceIDs(QStringLiteral("imessage"), since)
                           : m_service->fetchKnownSourceIDs(QStringLiteral("imessage"), since));
        const QList<RecordedRequest> sent = tableRequests(QStringLiteral("pending_items"));
        // Two requests either way, so a failed second page ends the read rather than being retried
        // or skipped.
        QCOMPARE(sent.size(), 2);
        // A stable order, so pages neither overlap nor skip rows.
        for (const RecordedRequest &request : sent)
            QCOMPARE(request.query.queryItemValue(QStringLiteral("order"), QUrl::FullyDecoded),
                     QStringLiteral("id.asc.nullslast"));
        // A failed page yields only the error, never the first page's ids.
        if (secondPageFails) {
            QVERIFY(!outcome.value);
            QVERIFY(outcome.error);
            return;
        }
        QVERIFY(outcome.value);
        QCOMPARE(outcome.value->size(), expected.size());
        QCOMPARE(*outcome.value, expected);
    }

    void ceilingErrorCarriesItsFacts()
    {
        // Builds the error directly; the label and row count are kept and lead the description.
        const RestPaging::CeilingExceeded error(QStringLiteral("away_candidates(reply_worthy)"), 50000);
        QCOMPARE(error.label(), QStringLiteral("away_candidates(reply_worthy)"));
        QCOMPARE(error.fetched(), 50000);
        QVERIFY(error.localizedDescription().startsWith(QStringLiteral("away_candidates(reply_worthy): more than 50000 rows — ")));
    }

    void aFailedPageDropsTheEarlierOnes_data()
    {
        // Gives the third page's scripted status and body, and the error domain each must produce.
        // A server error keeps the REST API domain. A reply that is not JSON, or whose row does
        // not decode, is reported in the client domain.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("domain");
        QTest::newRow("server error") << QByteArray("500") << QByteArray(R"({"code":"57014","message":"canceling statement due to statement timeout"})")
                                      << QString::fromLatin1(BackendError::restApiDomain);
        QTest::newRow("not JSON") << QByteArray("200") << QByteArray("<html>gateway</html>")
                                  << QString::fromLatin1(BackendError::clientDomain);
        QTest::newRow("row of the wrong type") << QByteArray("200")
                                               << QByteArray(R"([{"id":"x","status":"pending"}])")
                                               << QString::fromLatin1(BackendError::clientDomain);
    }

    void aFailedPageDropsTheEarlierOnes()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, domain);
        const QUuid user = signIn();
        // With 2,500 rows, two full pages succeed, and then the third page, 2000-2999, is
        // replaced.
        m_store->addRows(QStringLiteral("pending_items"), rowsOf(user, 2500));
        // Captures the row's body and status by reference; they live until the await below
        // finishes.
        m_store->setInterceptor([&](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.header("Range") == "2000-2999")
                return ScriptedResponse::json(body, status.toInt());
            return std::nullopt;
        });

        const Outcome<QList<PendingItem>> outcome = await(m_service->fetchPendingItemsSince(since));
        QVERIFY(!outcome.value);
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->domain(), domain);
        // Three requests were sent, yet the outcome carries no rows: the 2,000 already read are
        // dropped.
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).size(), 3);
    }

    void oneBadRowFailsTheWholeList_data()
    {
        // A confidence_score given as text fails decoding, while null or a number reads.
        QTest::addColumn<QJsonValue>("confidence");
        QTest::addColumn<bool>("reads");
        QTest::newRow("text") << QJsonValue(QStringLiteral("high")) << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("number") << QJsonValue(0.8) << true;
    }

    void oneBadRowFailsTheWholeList()
    {
        QFETCH(QJsonValue, confidence);
        QFETCH(bool, reads);
        const QUuid user = signIn();
        QJsonObject odd = pendingRow(user, since.addDays(1));
        odd.insert(QStringLiteral("confidence_score"), confidence);
        // One ordinary row and one carrying the odd value. A text value fails the whole list, and
        // the error names the column.
        m_store->addRows(QStringLiteral("pending_items"), {pendingRow(user, since), odd});

        const Outcome<QList<PendingItem>> outcome = await(m_service->fetchPendingItems(100));
        QCOMPARE(bool(outcome.value), reads);
        if (reads)
            QCOMPARE(outcome.value->size(), 2);
        else
            QVERIFY(outcome.error->localizedDescription().contains(QLatin1String("confidence_score")));
    }

    void pendingCount_data()
    {
        QTest::addColumn<int>("pending");
        QTest::newRow("none") << 0;
        QTest::newRow("some") << 3;
    }

    void pendingCount()
    {
        QFETCH(int, pending);
        const QUuid user = signIn();
        // Adds pending rows plus one routed row that must not be counted. With none, the answer is
        // still a count of 0 rather than an error.
        for (int i = 0; i < pending; ++i)
            m_store->addRows(QStringLiteral("pending_items"), {pendingRow(user, since.addSecs(i))});
        m_store->addRows(QStringLiteral("pending_items"), {pendingRow(user, since, QStringLiteral("routed"))});

        const Outcome<qint64> outcome = await(m_service->pendingCount());
        QVERIFY(outcome.value);
        QCOMPARE(*outcome.value, pending);
        // The count is a HEAD request asking for an exact count, filtered to pending status and
        // selecting only id.
        const RecordedRequest request = tableRequests(QStringLiteral("pending_items")).first();
        QCOMPARE(request.method, QByteArray("HEAD"));
        QCOMPARE(request.header("Prefer"), QByteArray("count=exact"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded), QStringLiteral("eq.pending"));
        QCOMPARE(request.query.queryItemValue(QStringLiteral("select"), QUrl::FullyDecoded), QStringLiteral("id"));
    }

    void aCountReplyWithoutACountIsAnError_data()
    {
        QTest::addColumn<QByteArray>("contentRange");
        // A Content-Range with * as its total, or none at all, gives no count.
        QTest::newRow("star") << QByteArray("0-24/*");
        QTest::newRow("missing") << QByteArray();
    }

    void aCountReplyWithoutACountIsAnError()
    {
        QFETCH(QByteArray, contentRange);
        signIn();
        // Every request gets an empty text reply, with the Content-Range header only when the row
        // supplies one.
        m_store->setInterceptor([&](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            ScriptedResponse response = ScriptedResponse::text(QByteArray());
            if (!contentRange.isEmpty())
                response.headers.append({"Content-Range", contentRange});
            return response;
        });

        const Outcome<qint64> outcome = await(m_service->pendingCount());
        QVERIFY(!outcome.value);
        // The outcome is a SupabaseService error with code 1 rather than a zero count, and nothing
        // is logged.
        QCOMPARE(outcome.error->domain(), QStringLiteral("SupabaseService"));
        QCOMPARE(outcome.error->code(), 1);
        QCOMPARE(outcome.error->localizedDescription(),
                 QStringLiteral("pendingCount: no Content-Range count returned — refusing to report 0, which would "
                                "silently empty the badge."));
        QVERIFY(newLogMessages().isEmpty());
    }

    // A caller's value can never end its filter or add one of its own.
    void filterValuesCannotAddFilters_data()
    {
        // Source types holding characters with meaning in a query string or a filter list:
        // ampersand, plus, comma and quote, hash and percent.
        QTest::addColumn<QString>("sourceType");
        QTest::newRow("ampersand") << QStringLiteral("imessage&user_id=neq.x");
        QTest::newRow("plus") << QStringLiteral("i+message");
        QTest::newRow("comma and quote") << QStringLiteral("a,b\")");
        QTest::newRow("hash") << QStringLiteral("imessage#x");
        QTest::newRow("percent") << QStringLiteral("imessage%26user_id");
    }

    void filterValuesCannotAddFilters()
    {
        QFETCH(QString, sourceType);
        const QUuid user = signIn();
        // Both rows share user and time, and only odd has the unusual source type, so only
        // guid-odd matches it in both reads.
        QJsonObject plain = pendingRow(user, since, QStringLiteral("routed"), QStringLiteral("guid-plain"));
        QJsonObject odd = pendingRow(user, since, QStringLiteral("dismissed"), QStringLiteral("guid-odd"));
        odd.insert(QStringLiteral("source_type"), sourceType);
        m_store->addRows(QStringLiteral("pending_items"), {plain, odd});

        const Outcome<QSet<QString>> resolved = await(m_service->fetchResolvedSourceIDs(sourceType, since));
        QCOMPARE(resolved.value, std::optional(QSet<QString>{QStringLiteral("guid-odd")}));
        const Outcome<QSet<QString>> known = await(m_service->fetchKnownSourceIDs(sourceType, since));
        QCOMPARE(known.value, std::optional(QSet<QString>{QStringLiteral("guid-odd")}));

        // The first recorded request comes from the resolved read.
        const RecordedRequest request = tableRequests(QStringLiteral("pending_items")).first();
        QCOMPARE(request.query.queryItems().size(), 5); // select, three filters and the order
        // Decoded, the value is exactly eq. plus the source type, so it travelled as one query
        // item.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("source_type"), QUrl::FullyDecoded),
                 QStringLiteral("eq.") + sourceType);
        // The resolved read asks for routed, dismissed and already_done items.
        QCOMPARE(request.query.queryItemValue(QStringLiteral("status"), QUrl::FullyDecoded),
                 QStringLiteral("in.(\"routed\",\"dismissed\",\"already_done\")"));
    }
};

VELMO_TEST_CLASS(PagedReadsTest)
#include "paged_reads_test.moc"
