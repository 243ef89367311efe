/*
 * Tests the backend's account operations against the fake table store: the schema-drift probe, the
 * wipe of the user's rows, account deletion and the full data export. Each test signs in, or
 * deliberately does not, then shapes the store with dropped columns or tables, interceptors or
 * extra rows. It checks the outcome, the exact requests sent (method, path, filters, Range
 * headers), the rows left behind and the new log messages. The last tests call Export::make and
 * encoded directly to cover missing data, key order and non-finite numbers.
 */
#include "account_table_test_case.h"
#include "backend/export.h"
#include "foundation/text/strict_json.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace velmo;
using namespace velmo::test;

namespace {

// The order matters: the wipe tests compare the DELETE requests to this list index by index.
const QStringList wipedTables{QStringLiteral("pending_items"), QStringLiteral("daily_velmos"),
                              QStringLiteral("velmo_tasks"),   QStringLiteral("velmo_events"),
                              QStringLiteral("scan_logs"),     QStringLiteral("sources")};
// Fixed creation time; export timestamps are checked as numbers derived from it.
const QDateTime created = QDateTime(QDate(2026, 1, 12), QTime(8, 30), Qt::UTC);
// Fixed tail of the export summary, following the daily-digest count.
const QString closing =
    QStringLiteral(" daily velmos. Full message text and raw excerpts are never stored — only the extracted action "
                   "(title/summary) and the sender's number. Your contact list is never uploaded; contact names are "
                   "resolved on your device, and the matched name appears inside an item's title, which syncs so "
                   "your phone can show it.");

QJsonObject userRow(const QUuid &user)
{
    // Every row gets a random id, so two rows for the same user never collide.
    return QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                       {QStringLiteral("user_id"), user.toString(QUuid::WithoutBraces)}};
}

ScriptedResponse serverError(const QString &message)
{
    // Server error with status 500; the message text is what the wipe logs.
    return ScriptedResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("code"), QStringLiteral("XX000")},
                                                            {QStringLiteral("message"), message}}),
                                  500);
}

} // namespace

class AccountOperationsTest : public AccountTableTestCase
{
    Q_OBJECT

protected:
    // One row of the user and one of a stranger in every wiped table.
    void fillWipedTables(const QUuid &user, const QUuid &stranger)
    {
        // Leaves exactly two rows per wiped table, one per user.
        for (const QString &table : wipedTables)
            m_store->addRows(table, {userRow(user), userRow(stranger)});
    }

    QList<RecordedRequest> deletes() const
    {
        // DELETE requests in the order they were sent.
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : m_store->requests()) {
            if (request.method == "DELETE")
                found.append(request);
        }
        return found;
    }

private slots:
    void theProbeNamesEveryTableThatLacksAColumn()
    {
        // The users GET is answered from the auth server's queue with an empty list.
        m_auth->http().enqueue("GET", QStringLiteral("/rest/v1/users"), ScriptedResponse::json(QByteArray("[]")));
        m_store->dropColumn(QStringLiteral("velmo_tasks"), QStringLiteral("due_time"));
        signIn();

        // The probe succeeds even though it finds drift; the drift is reported only as a log line
        // naming the table and the store's error.
        QVERIFY(await(m_service->checkSchemaDrift()).value);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("Schema drift detected: velmo_tasks — Could not find the 'due_time' "
                                            "column of 'velmo_tasks' in the schema cache")});
        // Each probed table is asked for once, with limit=1.
        for (const QString &table : {QStringLiteral("pending_items"), QStringLiteral("daily_velmos"),
                                     QStringLiteral("velmo_tasks"), QStringLiteral("velmo_events"),
                                     QStringLiteral("commitments"), QStringLiteral("waiting_on")}) {
            QCOMPARE(tableRequests(table).size(), 1);
            QCOMPARE(filter(tableRequests(table).first(), QStringLiteral("limit")), QStringLiteral("1"));
        }
        QCOMPARE(filter(tableRequests(QStringLiteral("velmo_events")).first(), QStringLiteral("select")),
                 QStringLiteral("id,user_id,title,start_date,start_time,end_date,notes,source_item_id,created_at"));
        int usersProbes = 0;
        for (const RecordedRequest &request : m_auth->http().requests())
            usersProbes += request.method == "GET" && request.path == QLatin1String("/rest/v1/users");
        QCOMPARE(usersProbes, 1);
    }

    // A quit during the probe ends it: the tables after the held one are
    // neither asked for nor reported as drifted.
    void quittingEndsTheProbe()
    {
        // The pending_items request never gets an answer, so the probe stays held on that table.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path == QLatin1String("/rest/v1/pending_items"))
                return ScriptedResponse::silent();
            return std::nullopt;
        });
        signIn();
        // Started but not awaited; the wait below only confirms the held request went out.
        QCoro::Task<Outcome<Done>> probe = caught(m_service->checkSchemaDrift());
        QTRY_COMPARE_WITH_TIMEOUT(tableRequests(QStringLiteral("pending_items")).size(), 1, 10000);

        // Queues a quit and runs the event loop until it is delivered.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();

        // After the quit the probe has finished successfully, the later tables were never
        // requested and nothing was logged.
        QVERIFY(probe.isReady());
        QVERIFY(QCoro::waitFor(std::move(probe)).value);
        for (const QString &table : {QStringLiteral("daily_velmos"), QStringLiteral("velmo_tasks"),
                                     QStringLiteral("waiting_on")})
            QVERIFY(tableRequests(table).isEmpty());
        QVERIFY(newLogMessages().isEmpty());
    }

    void theWipeEmptiesOnlyTheUsersRows()
    {
        const QUuid stranger = QUuid::createUuid();
        const QUuid user = signIn();
        fillWipedTables(user, stranger);

        // Six DELETEs, one per wiped table in list order, each filtered to user_id=eq.<user>. Only
        // the stranger's row survives in each table, and the session stays signed in.
        QVERIFY(await(m_service->deleteAllUserData()).value);
        QCOMPARE(deletes().size(), 6);
        for (int i = 0; i < wipedTables.size(); ++i) {
            const RecordedRequest request = deletes().at(i);
            QCOMPARE(request.path, QStringLiteral("/rest/v1/") + wipedTables.at(i));
            QCOMPARE(filter(request, QStringLiteral("user_id")), QStringLiteral("eq.") + uuidText(user));
            QCOMPARE(m_store->rows(wipedTables.at(i)).size(), 1);
            QCOMPARE(m_store->rows(wipedTables.at(i)).first().value(QLatin1String("user_id")).toString(),
                     stranger.toString(QUuid::WithoutBraces));
        }
        QVERIFY(newLogMessages().isEmpty());
        QVERIFY(m_service->currentUserID());
    }

    void aWipeStopsAtTheFirstFailedTable()
    {
        const QUuid user = signIn();
        fillWipedTables(user, QUuid::createUuid());
        // The third table in the wipe order fails with a 500.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "DELETE" && request.path.endsWith(QLatin1String("/velmo_tasks")))
                return serverError(QStringLiteral("canceling statement due to lock timeout"));
            return std::nullopt;
        });

        const Outcome<Done> outcome = await(m_service->deleteAllUserData());
        QVERIFY(outcome.error);
        QCOMPARE(outcome.error->code(), 500);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("DB delete velmo_tasks FAILED: canceling statement due to lock timeout")});
        // Three DELETEs: the first two tables drop to one row each. The failing table and every
        // table after it, mid(2) onward, keep both rows.
        QCOMPARE(deletes().size(), 3);
        QCOMPARE(m_store->rows(QStringLiteral("pending_items")).size(), 1);
        QCOMPARE(m_store->rows(QStringLiteral("daily_velmos")).size(), 1);
        for (const QString &table : wipedTables.mid(2))
            QCOMPARE(m_store->rows(table).size(), 2);
    }

    void signedOutTheAccountOperationsSendNothing()
    {
        const Outcome<Done> wipe = await(m_service->deleteAllUserData());
        const Outcome<Done> deletion = await(m_service->deleteAccount());
        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        // Signed out, all three operations fail without a request. Each returns error code -1013
        // with userAuthenticationRequired.
        for (const std::optional<BackendError> &error : {wipe.error, deletion.error, exported.error}) {
            QVERIFY(error);
            QCOMPARE(error->urlLoadingCode(), std::optional(UrlLoadingCode::userAuthenticationRequired));
            QCOMPARE(error->code(), -1013);
        }
        QVERIFY(m_store->requests().isEmpty());
        QVERIFY(newLogMessages().isEmpty());
    }

    void aFailedWipeKeepsTheAccount()
    {
        bool called = false;
        m_store->defineFunction(QStringLiteral("delete_user"), [&called](const QUuid &, const QJsonObject &) {
            called = true;
            return QJsonValue();
        });
        signIn();
        // With the last wiped table gone, the wipe fails and deletion stops before delete_user is
        // called. The session survives and one log line names that table.
        m_store->dropTable(QStringLiteral("sources"));

        QVERIFY(await(m_service->deleteAccount()).error);
        QVERIFY(!called);
        QVERIFY(m_service->currentUserID());
        QCOMPARE(newLogMessages().size(), 1);
        QVERIFY(newLogMessages().first().startsWith(QStringLiteral("DB delete sources FAILED: ")));
    }

    // The backend defines no delete_user function, so that call fails. The error's localized text
    // is logged and the user stays signed in.
    void aFailedUserDeletionKeepsTheSession()
    {
        // No delete_user function on this backend.
        const QUuid user = signIn();
        const Outcome<Done> outcome = await(m_service->deleteAccount());
        QVERIFY(outcome.error);
        QCOMPARE(newLogMessages(), QStringList{QStringLiteral("DB delete auth user FAILED: ")
                                               + outcome.error->localizedDescription()});
        QCOMPARE(m_service->currentUserID(), std::optional(user));
        // delete_user is called as a POST with an empty JSON object and no Prefer header.
        const RecordedRequest call = m_store->requests(QStringLiteral("delete_user")).first();
        QCOMPARE(call.method, QByteArray("POST"));
        QCOMPARE(call.json().object(), QJsonObject());
        QVERIFY(call.header("Prefer").isEmpty());
    }

    void theExportCountsEveryListAndWritesDatesAsNumbers()
    {
        const QUuid user = signIn();
        for (int i = 0; i < 3; ++i)
            m_store->addRows(QStringLiteral("pending_items"), {pendingRow(user, created.addSecs(i))});
        m_store->addRows(QStringLiteral("velmo_events"), {eventRow(user, QStringLiteral("Lunch"), QStringLiteral("2026-01-20"))});
        m_store->addRows(QStringLiteral("daily_velmos"), {digestRow(user, QStringLiteral("2026-01-14"), created),
                                                          digestRow(user, QStringLiteral("2026-01-15"), created)});

        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        QVERIFY(exported.value);
        const QJsonObject document = QJsonDocument::fromJson(*exported.value).object();
        // The summary counts each list and uses the test clock's instant, which also appears as
        // exportedAt.
        QCOMPARE(document.value(QLatin1String("summary")).toString(),
                 QStringLiteral("Velmo data export for ann@example.com, 2026-01-15T12:00:00Z. 3 velmoed items, 0 Velmo "
                                "tasks, 1 Velmo events, 2")
                     + closing);
        QCOMPARE(document.value(QLatin1String("exportedAt")).toString(), QStringLiteral("2026-01-15T12:00:00Z"));
        QCOMPARE(document.value(QLatin1String("email")).toString(), QStringLiteral("ann@example.com"));
        QCOMPARE(document.value(QLatin1String("velmoTasks")).toArray(), QJsonArray());
        // Items come in id order, so which of the three is first is up to their ids.
        QList<double> createdTimes;
        for (const QJsonValue &entry : document.value(QLatin1String("pendingItems")).toArray()) {
            const QJsonObject item = entry.toObject();
            QVERIFY(item.value(QLatin1String("created_at")).isDouble());
            QCOMPARE(item.value(QLatin1String("user_id")).toString(), uuidText(user));
            createdTimes.append(item.value(QLatin1String("created_at")).toDouble());
        }
        std::sort(createdTimes.begin(), createdTimes.end());
        // Dates are exported as seconds since the reference date: created, created + 1 and created
        // + 2 for the three items.
        const double first = secondsSinceReferenceDate(created);
        QCOMPARE(createdTimes, QList<double>({first, first + 1, first + 2}));
        const QJsonArray velmos = document.value(QLatin1String("velmos")).toArray();
        // With digests for two dates, the later date comes first in the export.
        QCOMPARE(velmos.first().toObject().value(QLatin1String("date")).toString(), QStringLiteral("2026-01-15"));
        QVERIFY(velmos.first().toObject().value(QLatin1String("generated_at")).isDouble());

        const RecordedRequest items = tableRequests(QStringLiteral("pending_items")).first();
        QCOMPARE(filter(items, QStringLiteral("user_id")), QStringLiteral("eq.") + uuidText(user));
        // Reads page through 1000 rows at a time with Range headers rather than a limit parameter.
        QCOMPARE(items.header("Range"), QByteArray("0-999"));
        const RecordedRequest tasks = tableRequests(QStringLiteral("velmo_tasks")).first();
        // Task reads carry no completed filter, so every task is exported.
        QVERIFY(!tasks.query.hasQueryItem(QStringLiteral("completed")));
        for (const QString &table : {QStringLiteral("daily_velmos"), QStringLiteral("velmo_tasks"),
                                     QStringLiteral("velmo_events")}) {
            const RecordedRequest read = tableRequests(table).first();
            QCOMPARE(filter(read, QStringLiteral("user_id")), QStringLiteral("eq.") + uuidText(user));
            QVERIFY(!read.query.hasQueryItem(QStringLiteral("limit")));
            QCOMPARE(read.header("Range"), QByteArray("0-999"));
        }
        QVERIFY(newLogMessages().isEmpty());
    }

    void everyItemIsExportedPastOnePage()
    {
        const QUuid user = signIn();
        QList<QJsonObject> rows;
        // 1001 rows need two pages: Range 0-999 returns 1000 rows and Range 1000-1999 returns the
        // last one.
        for (int i = 0; i < 1001; ++i)
            rows.append(pendingRow(user, created.addSecs(i)));
        m_store->addRows(QStringLiteral("pending_items"), rows);

        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        QVERIFY(exported.value);
        const QJsonObject document = QJsonDocument::fromJson(*exported.value).object();
        QCOMPARE(document.value(QLatin1String("pendingItems")).toArray().size(), 1001);
        QVERIFY(document.value(QLatin1String("summary")).toString().contains(QStringLiteral(". 1001 velmoed items, ")));
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).size(), 2);
        QCOMPARE(tableRequests(QStringLiteral("pending_items")).last().header("Range"), QByteArray("1000-1999"));
    }

    void everyTaskEventAndDigestIsExported()
    {
        const QUuid user = signIn();
        QList<QJsonObject> tasks, events, digests;
        for (int i = 0; i < 1001; ++i)
            tasks.append(taskRow(user, QStringLiteral("Task %1").arg(i), created.addSecs(i / 2), i % 3 == 0));
        for (int i = 0; i < 301; ++i)
            events.append(eventRow(user, QStringLiteral("Event %1").arg(i), QDate(2026, 1, 1).addDays(i / 4).toString(Qt::ISODate)));
        for (int i = 0; i < 61; ++i)
            digests.append(digestRow(user, QDate(2025, 11, 1).addDays(i).toString(Qt::ISODate), created));
        m_store->addRows(QStringLiteral("velmo_tasks"), tasks);
        m_store->addRows(QStringLiteral("velmo_events"), events);
        m_store->addRows(QStringLiteral("daily_velmos"), digests);

        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        QVERIFY(exported.value);
        const QJsonObject document = QJsonDocument::fromJson(*exported.value).object();
        QCOMPARE(document.value(QLatin1String("velmoTasks")).toArray().size(), 1001);
        QCOMPARE(document.value(QLatin1String("velmoEvents")).toArray().size(), 301);
        QCOMPARE(document.value(QLatin1String("velmos")).toArray().size(), 61);
        QVERIFY(document.value(QLatin1String("summary"))
                    .toString()
                    .contains(QStringLiteral(". 0 velmoed items, 1001 Velmo tasks, 301 Velmo events, 61 daily velmos.")));
        // The 1001 tasks take two pages, the second with Range 1000-1999.
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).last().header("Range"), QByteArray("1000-1999"));
        QCOMPARE(filter(tableRequests(QStringLiteral("velmo_tasks")).first(), QStringLiteral("order")),
                 QStringLiteral("created_at.desc.nullslast,id.desc.nullslast"));
    }

    void aFailedReadEndsTheExport()
    {
        signIn();
        // Reading the dropped table fails with 404 and ends the export. The events read is never
        // sent, and unlike a failed wipe nothing is logged.
        m_store->dropTable(QStringLiteral("velmo_tasks"));
        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        QVERIFY(exported.error);
        QCOMPARE(exported.error->code(), 404);
        QVERIFY(tableRequests(QStringLiteral("velmo_events")).isEmpty());
        QVERIFY(newLogMessages().isEmpty());
    }

    void anExportWithoutAnAddressOrRows()
    {
        // With no address and no rows, the email key is omitted, the summary says "your account"
        // and every list is empty.
        const Export record = Export::make(std::nullopt, {}, {}, {}, {}, clock().now());
        const QByteArray bytes = record.encoded().value();
        const QJsonObject document = QJsonDocument::fromJson(bytes).object();
        QVERIFY(!document.contains(QLatin1String("email")));
        QCOMPARE(document.value(QLatin1String("summary")).toString(),
                 QStringLiteral("Velmo data export for your account, 2026-01-15T12:00:00Z. 0 velmoed items, 0 Velmo "
                                "tasks, 0 Velmo events, 0")
                     + closing);
        for (const char *list : {"pendingItems", "velmoTasks", "velmoEvents", "velmos"})
            QCOMPARE(document.value(QLatin1String(list)), QJsonValue(QJsonArray()));
        // Keys in sorted order, pretty-printed.
        const QList<QByteArray> keys{"\"exportedAt\"", "\"pendingItems\"", "\"summary\"", "\"velmoEvents\"",
                                     "\"velmoTasks\"", "\"velmos\""};
        // Each key must be found after the previous one. Starting from -1, a missing key (index
        // -1) also fails, so all six keys appear in sorted order.
        qsizetype at = -1;
        for (const QByteArray &key : keys) {
            const qsizetype next = bytes.indexOf(key);
            QVERIFY2(next > at, key.constData());
            at = next;
        }
        // Pretty-printed output: the first key is on its own line, indented four spaces.
        QVERIFY(bytes.startsWith("{\n    \""));
    }

    void aNonFiniteNumberFailsTheExportEncoding()
    {
        PendingItem item;
        // A NaN confidence score cannot be encoded, so encoded() yields no bytes.
        item.confidenceScore = qQNaN();
        QVERIFY(!Export::make(std::nullopt, {item}, {}, {}, {}, clock().now()).encoded());
    }
};

VELMO_TEST_CLASS(AccountOperationsTest)
#include "account_operations_test.moc"
