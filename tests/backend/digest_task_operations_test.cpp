/*
 * Exercises the service's daily digest, task and event calls against the table store behind
 * m_store, signed in through signIn() unless a case means to stay signed out. Each case seeds
 * rows, runs one service call through await(), then reads back what was recorded: the method,
 * filters, Prefer header and body of the last request to a table, the rows the table now holds,
 * the new debug-log lines and the reports waiting in the shared ErrorReporter. Failed writes end
 * three ways: most are logged and thrown, the push-sent mark is logged and reported but not
 * thrown, and sort-index updates are logged and the rest skipped.
 */
#include "account_table_test_case.h"
#include "backend/error_reporter.h"

#include <QTest>

#include <functional>

using namespace velmo;
using namespace velmo::test;

namespace {

// The digest day used by most cases; morning is 06:00 UTC on it, and other rows are placed
// relative to it.
const QString day = QStringLiteral("2026-01-15");
const QDateTime morning = QDateTime(QDate(2026, 1, 15), QTime(6, 0), Qt::UTC);

// Sets the day both on the row and inside its content, with plate as the single item, so two calls
// for one user differ only in content and collide on user and date.
DailyVelmoInsert digestFor(const QUuid &user, const QString &plate)
{
    DailyVelmoInsert row;
    row.userId = user;
    row.date = day;
    row.contentJSON.date = day;
    row.contentJSON.onYourPlate = {plate};
    return row;
}

// Every task is due the day after the digest day; the title is the only field that varies.
VelmoTaskInsert taskFor(const QUuid &user, const QString &title)
{
    VelmoTaskInsert row;
    row.userId = user;
    row.title = title;
    row.dueDate = QStringLiteral("2026-01-16");
    return row;
}

// A 500 reply whose JSON body carries the given text as its message, for the interceptor below to
// fail one chosen write.
ScriptedResponse serverError(const QString &message)
{
    return ScriptedResponse::json(QJsonDocument(QJsonObject{{QStringLiteral("code"), QStringLiteral("XX000")},
                                                            {QStringLiteral("message"), message}}),
                                  500);
}

} // namespace

class DigestTaskOperationsTest : public AccountTableTestCase
{
    Q_OBJECT

protected:
    void setUp() override
    {
        AccountTableTestCase::setUp();
        // The reporter is shared across cases, so it is emptied before each one and the pending()
        // checks see only this case's reports.
        ErrorReporter::resetShared();
    }

    // Scans the stored task rows for the id; a missing id gives an empty object, whose value() is
    // undefined.
    QJsonObject storedTask(const QUuid &id) const
    {
        for (const QJsonObject &row : m_store->rows(QStringLiteral("velmo_tasks"))) {
            if (idOf(row) == id)
                return row;
        }
        return {};
    }

private slots:
    void theLaterDigestOfTheDayWins()
    {
        const QUuid user = signIn();
        // Two rows on the day, at 07:00 and 06:00, plus one on the next day; the 07:00 row must
        // win although it is not the last one added.
        m_store->addRows(QStringLiteral("daily_velmos"),
                         {digestRow(user, day, morning.addSecs(3600)), digestRow(user, day, morning),
                          digestRow(user, QStringLiteral("2026-01-16"), morning.addDays(1))});

        const Outcome<std::optional<DailyVelmo>> latest = await(m_service->fetchLatestDailyVelmo(day));
        QVERIFY(latest.value && latest.value->has_value());
        QCOMPARE((*latest.value)->generatedAt, morning.addSecs(3600));
        QCOMPARE((*latest.value)->contentJSON.onYourPlate, QStringList{QStringLiteral("Call the bank")});
        const RecordedRequest request = tableRequests(QStringLiteral("daily_velmos")).last();
        // The read asks for the day's rows by generation time, newest first with missing times
        // last, and keeps just one.
        QCOMPARE(filter(request, QStringLiteral("date")), QStringLiteral("eq.") + day);
        QCOMPARE(filter(request, QStringLiteral("order")), QStringLiteral("generated_at.desc.nullslast"));
        QCOMPARE(filter(request, QStringLiteral("limit")), QStringLiteral("1"));

        // A day with no digest is no error: the value holds an empty optional.
        const Outcome<std::optional<DailyVelmo>> none = await(m_service->fetchLatestDailyVelmo(QStringLiteral("2026-01-01")));
        QVERIFY(none.value);
        QVERIFY(!none.value->has_value());

        // With a limit of 2, the next day's digest comes first, so recent digests are read newest
        // first.
        const Outcome<QList<DailyVelmo>> recent = await(m_service->fetchRecentDailyVelmos(2));
        QVERIFY(recent.value);
        QCOMPARE(recent.value->size(), 2);
        QCOMPARE(recent.value->first().date, QStringLiteral("2026-01-16"));
    }

    void aDigestThatDoesNotDecodeFailsTheRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        const QJsonObject content = digestContent(day);
        // Three broken shapes: content_json holding the JSON as a string instead of an object, a
        // news item with a source but no headline, and a generated_at that is not a timestamp.
        QTest::newRow("content as text")
            << QStringLiteral("content_json")
            << QJsonValue(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
        QJsonObject headless = content;
        headless.insert(QStringLiteral("news"), QJsonArray{QJsonObject{{QStringLiteral("source"), QStringLiteral("BBC")}}});
        QTest::newRow("news item without headline") << QStringLiteral("content_json") << QJsonValue(headless);
        QTest::newRow("generated_at not a timestamp") << QStringLiteral("generated_at") << QJsonValue(QStringLiteral("today"));
    }

    void aDigestThatDoesNotDecodeFailsTheRead()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        const QUuid user = signIn();
        // The broken row is one minute after the good one, so it is the latest of the day and the
        // single-row read reaches it.
        QJsonObject broken = digestRow(user, day, morning.addSecs(60));
        broken.insert(key, value);
        m_store->addRows(QStringLiteral("daily_velmos"), {digestRow(user, day, morning), broken});

        // Both reads fail as a whole instead of dropping the bad row, and neither writes a log
        // line.
        QVERIFY(await(m_service->fetchLatestDailyVelmo(day)).error);
        QVERIFY(await(m_service->fetchRecentDailyVelmos(60)).error);
        QVERIFY(newLogMessages().isEmpty());
    }

    void aSecondDigestOfTheDayReplacesTheFirst()
    {
        const QUuid user = signIn();
        // Two upserts for the same user and day that differ only in their plate.
        QVERIFY(await(m_service->upsertDailyVelmo(digestFor(user, QStringLiteral("first")))).value);
        QVERIFY(await(m_service->upsertDailyVelmo(digestFor(user, QStringLiteral("second")))).value);

        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("daily_velmos"));
        // One row remains because the upsert names user_id,date as the conflict target and asks
        // for duplicates to be merged.
        QCOMPARE(rows.size(), 1);
        const RecordedRequest request = tableRequests(QStringLiteral("daily_velmos")).last();
        QCOMPARE(filter(request, QStringLiteral("on_conflict")), QStringLiteral("user_id,date"));
        QCOMPARE(request.header("Prefer"), QByteArray("resolution=merge-duplicates,return=representation"));
        // The body sent is exactly the insert's own encoding.
        QCOMPARE(request.json().object(), *digestFor(user, QStringLiteral("second")).toJson());

        const Outcome<std::optional<DailyVelmo>> stored = await(m_service->fetchLatestDailyVelmo(day));
        QVERIFY(stored.value && stored.value->has_value());
        QCOMPARE((*stored.value)->contentJSON.onYourPlate, QStringList{QStringLiteral("second")});
        QCOMPARE((*stored.value)->userId, user);
    }

    void aDigestThatCannotBeEncodedIsNotSent()
    {
        const QUuid user = signIn();
        DailyVelmoInsert row = digestFor(user, QStringLiteral("plate"));
        // An infinite price has no JSON form, so encoding the insert fails before any request is
        // made.
        row.contentJSON.stocks = QList<VelmoStock>{VelmoStock{QStringLiteral("AAPL"), qInf(), 0.5}};
        const Outcome<Done> outcome = await(m_service->upsertDailyVelmo(row));
        QVERIFY(outcome.error);
        // Nothing reached the table, yet the failure is logged once with its description and
        // thrown to the caller.
        QVERIFY(tableRequests(QStringLiteral("daily_velmos")).isEmpty());
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("DB upsert daily_velmos FAILED: ") + outcome.error->localizedDescription()});
    }

    void pushSentMarksTheUsersDigestOfTheDay()
    {
        const QUuid user = signIn();
        // One row on the day and one on the day before; only the first may be marked.
        m_store->addRows(QStringLiteral("daily_velmos"),
                         {digestRow(user, day, morning), digestRow(user, QStringLiteral("2026-01-14"), morning)});
        QVERIFY(await(m_service->markDailyVelmoPushSent(day, clock().now())).value);

        const RecordedRequest request = tableRequests(QStringLiteral("daily_velmos")).last();
        QCOMPARE(request.method, QByteArray("PATCH"));
        // The expected stamp is what clock().now() gives in this suite, sent in UTC to the second.
        QCOMPARE(request.json().object(),
                 (QJsonObject{{QStringLiteral("push_sent_at"), QStringLiteral("2026-01-15T12:00:00Z")}}));
        // The PATCH is narrowed by both user and day, which is why the 2026-01-14 row keeps a null
        // push_sent_at.
        QCOMPARE(filter(request, QStringLiteral("user_id")), QStringLiteral("eq.") + uuidText(user));
        QCOMPARE(filter(request, QStringLiteral("date")), QStringLiteral("eq.") + day);
        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("daily_velmos"));
        QCOMPARE(rows.at(0).value(QLatin1String("push_sent_at")).toString(), QStringLiteral("2026-01-15T12:00:00Z"));
        QVERIFY(rows.at(1).value(QLatin1String("push_sent_at")).isNull());
        QVERIFY(newLogMessages().isEmpty());
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }

    void aFailedPushSentMarkIsReportedNotThrown()
    {
        signIn();
        // Without the column the PATCH is refused, yet the call still succeeds: this failure is
        // not thrown.
        m_store->dropColumn(QStringLiteral("daily_velmos"), QStringLiteral("push_sent_at"));
        QVERIFY(await(m_service->markDailyVelmoPushSent(day, clock().now())).value);

        const QString description =
            QStringLiteral("Could not find the 'push_sent_at' column of 'daily_velmos' in the schema cache");
        // Instead the failure is logged with a warning prefix and filed once in the shared
        // reporter as a sync warning, with the backend's description under error in its context.
        QCOMPARE(newLogMessages().first(), QStringLiteral("⚠️ write FAILED [daily_velmos push_sent_at]: ") + description);
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().message, QStringLiteral("write_failed:daily_velmos push_sent_at"));
        QCOMPARE(reports.first().subsystem, QStringLiteral("sync"));
        QCOMPARE(reports.first().severity, QStringLiteral("warning"));
        QCOMPARE(reports.first().context.value(QStringLiteral("error")), description);
    }

    void signedOutThePushSentMarkDoesNothing()
    {
        // No signIn() here: with no user the call succeeds without a request, a log line or a
        // report.
        QVERIFY(await(m_service->markDailyVelmoPushSent(day, clock().now())).value);
        QVERIFY(tableRequests(QStringLiteral("daily_velmos")).isEmpty());
        QVERIFY(newLogMessages().isEmpty());
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }

    void openTasksAndCompletedTasks()
    {
        const QUuid user = signIn();
        const QDateTime base = QDateTime(QDate(2026, 1, 10), QTime(9, 0), Qt::UTC);
        // Rows at 09:00, 09:01, 09:02 and two days later; the two passed true are the completed
        // ones.
        m_store->addRows(QStringLiteral("velmo_tasks"),
                         {taskRow(user, QStringLiteral("old open"), base),
                          taskRow(user, QStringLiteral("done early"), base.addSecs(60), true),
                          taskRow(user, QStringLiteral("new open"), base.addSecs(120)),
                          taskRow(user, QStringLiteral("done late"), base.addDays(2), true)});

        const auto titles = [](const QList<VelmoTask> &tasks) {
            QStringList names;
            for (const VelmoTask &task : tasks)
                names.append(task.title);
            return names;
        };
        const Outcome<QList<VelmoTask>> open = await(m_service->fetchOpenTasks(false));
        QVERIFY(open.value);
        // Open tasks come newest first by their seeded time, with both completed rows left out;
        // the request filters completed=eq.false with a limit of 300.
        QCOMPARE(titles(*open.value), (QStringList{QStringLiteral("new open"), QStringLiteral("old open")}));
        RecordedRequest request = tableRequests(QStringLiteral("velmo_tasks")).last();
        QCOMPARE(filter(request, QStringLiteral("completed")), QStringLiteral("eq.false"));
        QCOMPARE(filter(request, QStringLiteral("limit")), QStringLiteral("300"));

        const Outcome<QList<VelmoTask>> all = await(m_service->fetchOpenTasks(true));
        // With completed tasks included, all four come back newest first, and the completed filter
        // is dropped from the request rather than set to true.
        QCOMPARE(titles(all.value.value()),
                 (QStringList{QStringLiteral("done late"), QStringLiteral("new open"), QStringLiteral("done early"),
                              QStringLiteral("old open")}));
        QVERIFY(!tableRequests(QStringLiteral("velmo_tasks")).last().query.hasQueryItem(QStringLiteral("completed")));

        // The cutoff is 2026-01-11T09:00:00Z, one day after base, sent as completed_at=gte with a
        // limit of 100; only "done late" falls on or after it.
        const Outcome<QList<VelmoTask>> completed = await(m_service->fetchCompletedTasks(base.addDays(1)));
        QCOMPARE(titles(completed.value.value()), QStringList{QStringLiteral("done late")});
        request = tableRequests(QStringLiteral("velmo_tasks")).last();
        QCOMPARE(filter(request, QStringLiteral("completed_at")), QStringLiteral("gte.2026-01-11T09:00:00Z"));
        QCOMPARE(filter(request, QStringLiteral("order")), QStringLiteral("completed_at.desc.nullslast"));
        QCOMPARE(filter(request, QStringLiteral("limit")), QStringLiteral("100"));
    }

    void completeThenUndoClearsTheCompletionTime()
    {
        const QUuid user = signIn();
        QVERIFY(await(m_service->insertTask(taskFor(user, QStringLiteral("Send the deck")))).value);
        // The insert asks for no representation back, so the new id is read from the store
        // instead.
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).last().header("Prefer"), QByteArray("return=minimal"));
        const QUuid id = idOf(m_store->rows(QStringLiteral("velmo_tasks")).first());

        QVERIFY(await(m_service->completeTask(id)).value);
        // Completing sends completed true together with the completion time from clock().
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).last().json().object(),
                 (QJsonObject{{QStringLiteral("completed"), true},
                              {QStringLiteral("completed_at"), QStringLiteral("2026-01-15T12:00:00Z")}}));
        QCOMPARE(storedTask(id).value(QLatin1String("completed")), QJsonValue(true));

        QVERIFY(await(m_service->uncompleteTask(id)).value);
        const RecordedRequest undo = tableRequests(QStringLiteral("velmo_tasks")).last();
        // Undoing sends completed false and an explicit null completed_at, so the stored
        // completion time is cleared, not left behind.
        QCOMPARE(undo.json().object(),
                 (QJsonObject{{QStringLiteral("completed"), false}, {QStringLiteral("completed_at"), QJsonValue::Null}}));
        QCOMPARE(filter(undo, QStringLiteral("id")), QStringLiteral("eq.") + uuidText(id));
        QCOMPARE(undo.header("Prefer"), QByteArray("return=representation"));

        // The task is open again and decodes with no completion time.
        const Outcome<QList<VelmoTask>> tasks = await(m_service->fetchOpenTasks(false));
        QCOMPARE(tasks.value.value().size(), 1);
        QCOMPARE(tasks.value->first().completed, false);
        QCOMPARE(tasks.value->first().completedAt, std::nullopt);
        QVERIFY(newLogMessages().isEmpty());
    }

    void rescheduleKeepsOrReplacesTheTime_data()
    {
        QTest::addColumn<std::optional<QString>>("time");
        QTest::addColumn<QJsonObject>("sent");
        QTest::addColumn<QString>("stored");
        const QString newDay = QStringLiteral("2026-02-01");
        // A given time is sent with the new date and replaces the stored one.
        QTest::newRow("with time") << std::optional<QString>(QStringLiteral("15:30"))
                                   << QJsonObject{{QStringLiteral("due_date"), newDay},
                                                  {QStringLiteral("due_time"), QStringLiteral("15:30")}}
                                   << QStringLiteral("15:30");
        // An empty time is treated like no time: due_time is left out of the body, and the seeded
        // row's 09:00 stays.
        QTest::newRow("empty time") << std::optional<QString>(QString())
                                    << QJsonObject{{QStringLiteral("due_date"), newDay}} << QStringLiteral("09:00");
        QTest::newRow("no time") << std::optional<QString>() << QJsonObject{{QStringLiteral("due_date"), newDay}}
                                 << QStringLiteral("09:00");
    }

    void rescheduleKeepsOrReplacesTheTime()
    {
        QFETCH(std::optional<QString>, time);
        QFETCH(QJsonObject, sent);
        QFETCH(QString, stored);
        const QUuid user = signIn();
        const QJsonObject row = taskRow(user, QStringLiteral("Dentist"), morning);
        m_store->addRows(QStringLiteral("velmo_tasks"), {row});

        // Every row moves the date; only the body sent decides whether the time changes too.
        QVERIFY(await(m_service->rescheduleTask(idOf(row), QStringLiteral("2026-02-01"), time)).value);
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).last().json().object(), sent);
        QCOMPARE(storedTask(idOf(row)).value(QLatin1String("due_date")).toString(), QStringLiteral("2026-02-01"));
        QCOMPARE(storedTask(idOf(row)).value(QLatin1String("due_time")).toString(), stored);
    }

    void deleteRemovesOnlyThatTask()
    {
        const QUuid user = signIn();
        const QJsonObject gone = taskRow(user, QStringLiteral("gone"), morning);
        m_store->addRows(QStringLiteral("velmo_tasks"), {gone, taskRow(user, QStringLiteral("kept"), morning)});
        // Two rows for the same user; the delete is narrowed to one id.
        QVERIFY(await(m_service->deleteTask(idOf(gone))).value);

        const RecordedRequest request = tableRequests(QStringLiteral("velmo_tasks")).last();
        QCOMPARE(request.method, QByteArray("DELETE"));
        QCOMPARE(filter(request, QStringLiteral("id")), QStringLiteral("eq.") + uuidText(idOf(gone)));
        QCOMPARE(request.header("Prefer"), QByteArray("return=representation"));
        const QList<QJsonObject> rows = m_store->rows(QStringLiteral("velmo_tasks"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QLatin1String("title")).toString(), QStringLiteral("kept"));
    }

    void failedTaskAndEventWritesAreLoggedAndThrown_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("line");
        const QString tasks = QStringLiteral("velmo_tasks");
        QTest::newRow("insert task") << QStringLiteral("insertTask") << tasks << QStringLiteral("DB insert velmo_tasks FAILED: ");
        QTest::newRow("complete") << QStringLiteral("completeTask") << tasks << QStringLiteral("DB complete velmo_tasks FAILED: ");
        QTest::newRow("uncomplete") << QStringLiteral("uncompleteTask") << tasks
                                    << QStringLiteral("DB uncomplete velmo_tasks FAILED: ");
        QTest::newRow("delete") << QStringLiteral("deleteTask") << tasks << QStringLiteral("DB delete velmo_tasks FAILED: ");
        QTest::newRow("reschedule") << QStringLiteral("rescheduleTask") << tasks
                                    << QStringLiteral("DB reschedule velmo_tasks FAILED: ");
        QTest::newRow("priority") << QStringLiteral("setTaskPriority") << tasks
                                  << QStringLiteral("DB priority velmo_tasks FAILED: ");
        QTest::newRow("insert event") << QStringLiteral("insertEvent") << QStringLiteral("velmo_events")
                                      << QStringLiteral("DB insert velmo_events FAILED: ");
    }

    // Drops the whole table so that every write is refused, then runs the operation the data row
    // names.
    void failedTaskAndEventWritesAreLoggedAndThrown()
    {
        QFETCH(QString, operation);
        QFETCH(QString, table);
        QFETCH(QString, line);
        const QUuid user = signIn();
        m_store->dropTable(table);
        const QUuid id = QUuid::createUuid();
        // Each lambda captures user and id by reference and makes its call only when invoked,
        // after the table drop; every data row's operation name must be one of these keys.
        const QHash<QString, std::function<QCoro::Task<>()>> operations{
            {QStringLiteral("insertTask"), [&] { return m_service->insertTask(taskFor(user, QStringLiteral("t"))); }},
            {QStringLiteral("completeTask"), [&] { return m_service->completeTask(id); }},
            {QStringLiteral("uncompleteTask"), [&] { return m_service->uncompleteTask(id); }},
            {QStringLiteral("deleteTask"), [&] { return m_service->deleteTask(id); }},
            {QStringLiteral("rescheduleTask"),
             [&] { return m_service->rescheduleTask(id, QStringLiteral("2026-02-01"), QStringLiteral("10:00")); }},
            {QStringLiteral("setTaskPriority"), [&] { return m_service->setTaskPriority(id, QStringLiteral("high")); }},
            {QStringLiteral("insertEvent"),
             [&] {
                 VelmoEventInsert event;
                 event.userId = user;
                 event.title = QStringLiteral("Lunch");
                 return m_service->insertEvent(event);
             }},
        };

        // id is fresh and matches no row, which makes no difference here since the table itself is
        // gone.
        const Outcome<Done> outcome = await(operations.value(operation)());
        QVERIFY(outcome.error);
        // A dropped table answers 404, and each operation logs its own verb with the table and the
        // description; the error is thrown and, unlike the push-sent mark, not filed with the
        // reporter.
        QCOMPARE(outcome.error->code(), 404);
        QCOMPARE(newLogMessages(), QStringList{line + outcome.error->localizedDescription()});
        QVERIFY(ErrorReporter::shared().pending().isEmpty());
    }

    void sortIndexesStopAtTheFirstFailure()
    {
        const QUuid user = signIn();
        QList<QJsonObject> rows;
        for (const QString &title : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")})
            rows.append(taskRow(user, title, morning));
        m_store->addRows(QStringLiteral("velmo_tasks"), rows);
        // Counts PATCH requests and answers the second with the 500 reply; returning nullopt lets
        // every other request reach the store as usual.
        int updates = 0;
        m_store->setInterceptor([&updates](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH" && ++updates == 2)
                return serverError(QStringLiteral("statement timeout"));
            return std::nullopt;
        });

        // Indexes 0, 1 and 2 are asked for, and the call still succeeds.
        QVERIFY(await(m_service->saveTaskSortIndexes(
                          {{idOf(rows[0]), 0}, {idOf(rows[1]), 1}, {idOf(rows[2]), 2}}))
                    .value);
        // Two requests show the loop stopped after the failing one: row a holds 0, and row c never
        // got a sort_index key.
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).size(), 2);
        QCOMPARE(storedTask(idOf(rows[0])).value(QLatin1String("sort_index")), QJsonValue(0));
        QVERIFY(!storedTask(idOf(rows[2])).contains(QLatin1String("sort_index")));
        // The single log line names the skip and carries the server's message.
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("velmo_tasks sort_index update skipped (column may not exist yet): "
                                            "statement timeout")});
    }

    void aMissingSortIndexIsSentAsNull()
    {
        const QUuid user = signIn();
        // An empty list sends no request at all.
        QVERIFY(await(m_service->saveTaskSortIndexes({})).value);
        QVERIFY(tableRequests(QStringLiteral("velmo_tasks")).isEmpty());

        QJsonObject row = taskRow(user, QStringLiteral("a"), morning);
        row.insert(QStringLiteral("sort_index"), 4);
        m_store->addRows(QStringLiteral("velmo_tasks"), {row});
        // A nullopt index goes out as an explicit null and clears the stored 4.
        QVERIFY(await(m_service->saveTaskSortIndexes({{idOf(row), std::nullopt}})).value);
        QCOMPARE(tableRequests(QStringLiteral("velmo_tasks")).last().json().object(),
                 (QJsonObject{{QStringLiteral("sort_index"), QJsonValue::Null}}));
        QVERIFY(storedTask(idOf(row)).value(QLatin1String("sort_index")).isNull());
    }

    // A backend without the column refuses the change, and the caller hears
    // of it: the mark the user asked for was not kept.
    void priorityIsSetOrRefused()
    {
        const QUuid user = signIn();
        const QJsonObject row = taskRow(user, QStringLiteral("a"), morning);
        m_store->addRows(QStringLiteral("velmo_tasks"), {row});
        // With the column present the priority is stored and nothing is logged.
        QVERIFY(await(m_service->setTaskPriority(idOf(row), QStringLiteral("high"))).value);
        QCOMPARE(storedTask(idOf(row)).value(QLatin1String("priority")).toString(), QStringLiteral("high"));
        QVERIFY(newLogMessages().isEmpty());

        m_store->dropColumn(QStringLiteral("velmo_tasks"), QStringLiteral("priority"));
        const Outcome<Done> refused = await(m_service->setTaskPriority(idOf(row), QStringLiteral("low")));
        QVERIFY(refused.error);
        QCOMPARE(newLogMessages(),
                 QStringList{QStringLiteral("DB priority velmo_tasks FAILED: Could not find the 'priority' column "
                                            "of 'velmo_tasks' in the schema cache")});
    }

    void eventsWithoutAStartComeLast()
    {
        const QUuid user = signIn();
        // One event with no start and two dated ones, added out of order.
        m_store->addRows(QStringLiteral("velmo_events"),
                         {eventRow(user, QStringLiteral("someday"), std::nullopt),
                          eventRow(user, QStringLiteral("later"), QStringLiteral("2026-02-01")),
                          eventRow(user, QStringLiteral("sooner"), QStringLiteral("2026-01-20"))});
        const Outcome<QList<VelmoEvent>> events = await(m_service->fetchEvents());
        QVERIFY(events.value);
        QCOMPARE(events.value->size(), 3);
        // Dated events come in ascending start order and the undated one last, matching
        // start_date.asc.nullslast in the request.
        QCOMPARE(events.value->at(0).title, QStringLiteral("sooner"));
        QCOMPARE(events.value->at(1).title, QStringLiteral("later"));
        QCOMPARE(events.value->at(2).title, QStringLiteral("someday"));
        const RecordedRequest request = tableRequests(QStringLiteral("velmo_events")).last();
        QCOMPARE(filter(request, QStringLiteral("order")), QStringLiteral("start_date.asc.nullslast"));
        QCOMPARE(filter(request, QStringLiteral("limit")), QStringLiteral("300"));
    }
};

VELMO_TEST_CLASS(DigestTaskOperationsTest)
#include "digest_task_operations_test.moc"
