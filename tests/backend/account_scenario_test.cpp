/*
 * Runs one account through the whole service against in-memory fakes: sign-up and link
 * confirmation, pending items, routing one into a task, storing a digest twice, export, then
 * deletion. Each step awaits a service call and checks the Outcome's value together with the fake
 * store's rows or the fake auth server's users. Later steps depend on the state earlier ones
 * leave, so the order of steps matters. The helpers below build insert rows with fixed values, so
 * the export summary and its counts can be compared as exact text.
 */
#include "account_table_test_case.h"
#include "backend/wire/item_update.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

const QString email = QStringLiteral("dana@example.com");
const QString password = QStringLiteral("correct horse");
const QString today = QStringLiteral("2026-01-15");

// Every item shares source type, source date and confidence; only source id and title vary, so two
// calls with the same source id give two identical inserts.
PendingItemInsert itemFor(const QUuid &user, const QString &sourceId, const QString &title)
{
    PendingItemInsert row;
    row.userId = user;
    row.sourceType = QStringLiteral("imessage");
    row.sourceId = sourceId;
    row.sourceDate = QDateTime(QDate(2026, 1, 14), QTime(18, 5), Qt::UTC);
    row.rawContent = title;
    row.suggestedTitle = title;
    row.confidenceScore = 0.92;
    return row;
}

// The row date and the content date are both today, so two digests built here for one user share
// the user_id and date key that the base case gives daily_velmos.
DailyVelmoInsert digestFor(const QUuid &user, const QString &greeting)
{
    DailyVelmoInsert row;
    row.userId = user;
    row.date = today;
    row.contentJSON.date = today;
    row.contentJSON.greeting = greeting;
    return row;
}

} // namespace

// One account from sign-up to deletion against the in-memory backend.
class AccountScenarioTest : public AccountTableTestCase
{
    Q_OBJECT

private slots:
    void fromSignUpToDeletion()
    {
        // Gives the fake store a delete_user function that removes the calling user from the fake
        // auth server and returns an empty value; the users-table check after deleteAccount relies
        // on it.
        m_store->defineFunction(QStringLiteral("delete_user"), [this](const QUuid &caller, const QJsonObject &) {
            m_auth->removeUser(caller);
            return QJsonValue();
        });

        // Sign up, then follow the confirmation link.
        const Outcome<std::optional<bool>> signUp =
            await(m_service->signUp(email, password, QStringLiteral("Dana"), QStringLiteral("10001")));
        // The outer optional is the Outcome's success value; the inner false is what sign-up
        // returns here, before any link has been followed.
        QCOMPARE(signUp.value, std::optional<std::optional<bool>>(false));
        // Takes the link from the last email the fake auth server recorded, so it must come after
        // signUp has sent one.
        const Outcome<QUuid> linked = await(m_service->handleAuthCallback(m_auth->emails().last().link));
        QVERIFY(linked.value);
        const QUuid user = *linked.value;
        QCOMPARE(m_service->currentUserID(), std::optional(user));
        QVERIFY(m_auth->usersTable().contains(uuidText(user)));

        // Three findings, two of them from the same message.
        QVERIFY(await(m_service->insertPendingItems({itemFor(user, QStringLiteral("msg-1"), QStringLiteral("Pay rent")),
                                                     itemFor(user, QStringLiteral("msg-1"), QStringLiteral("Pay rent")),
                                                     itemFor(user, QStringLiteral("msg-2"),
                                                             QStringLiteral("Book flights"))}))
                    .value);
        // Three inserts but a count of 2: the two msg-1 rows count once, so a repeated source id
        // does not add a second pending item.
        QCOMPARE(await(m_service->pendingCount()).value, std::optional<qint64>(2));

        // Route one into the own task list.
        const Outcome<QList<PendingItem>> pending = await(m_service->fetchPendingItems(50));
        QVERIFY(pending.value && pending.value->size() == 2);
        // The test does not depend on which item comes first; it only keeps that item's id and
        // title for the task and the later export check.
        const PendingItem routed = pending.value->first();
        VelmoTaskInsert task;
        task.userId = user;
        task.title = *routed.suggestedTitle;
        task.sourceItemId = routed.id;
        QVERIFY(await(m_service->insertTask(task)).value);
        SupabaseService::ItemUpdate update;
        update.status = QStringLiteral("routed");
        update.routedTo = QStringLiteral("velmo_tasks");
        // Marking the item routed takes it out of the count, 2 becomes 1, even though its row
        // stays in the table.
        QVERIFY(await(m_service->updatePendingItem(routed.id, update)).value);
        QCOMPARE(await(m_service->pendingCount()).value, std::optional<qint64>(1));

        // The day's digest, stored twice.
        QVERIFY(await(m_service->upsertDailyVelmo(digestFor(user, QStringLiteral("Morning, Dana")))).value);
        // The same user and date again, so the store replaces the row instead of adding one; the
        // export below must show this second greeting.
        QVERIFY(await(m_service->upsertDailyVelmo(digestFor(user, QStringLiteral("Good morning, Dana")))).value);
        QCOMPARE(m_store->rows(QStringLiteral("daily_velmos")).size(), 1);

        // The export.
        const Outcome<QByteArray> exported = await(m_service->exportUserData());
        QVERIFY(exported.value);
        const QJsonObject document = QJsonDocument::fromJson(*exported.value).object();
        const QString summary = document.value(QLatin1String("summary")).toString();
        // The time comes from the manual clock. The counts are 2 items (the routed one included),
        // 1 task, 0 events and 1 digest; startsWith is used because the summary goes on past them.
        QVERIFY2(summary.startsWith(QStringLiteral("Velmo data export for dana@example.com, 2026-01-15T12:00:00Z. 2 "
                                                   "velmoed items, 1 Velmo tasks, 0 Velmo events, 1 daily velmos. ")),
                 qPrintable(summary));
        QCOMPARE(document.value(QLatin1String("exportedAt")), QJsonValue(QStringLiteral("2026-01-15T12:00:00Z")));
        const QJsonArray items = document.value(QLatin1String("pendingItems")).toArray();
        QCOMPARE(items.size(), 2);
        for (const QJsonValue &item : items) {
            // Both timestamps must come out as JSON numbers, not as text.
            QVERIFY(item.toObject().value(QLatin1String("created_at")).isDouble());
            QVERIFY(item.toObject().value(QLatin1String("source_date")).isDouble());
        }
        const QJsonObject exportedTask = document.value(QLatin1String("velmoTasks")).toArray().first().toObject();
        // The exported task keeps the link to the routed item, in uuidText form.
        QCOMPARE(exportedTask.value(QLatin1String("source_item_id")).toString(), uuidText(routed.id));
        const QJsonObject velmo = document.value(QLatin1String("velmos")).toArray().first().toObject();
        QCOMPARE(velmo.value(QLatin1String("content_json")).toObject().value(QLatin1String("greeting")).toString(),
                 QStringLiteral("Good morning, Dana"));

        // Deleting the account leaves neither rows nor a session.
        QVERIFY(await(m_service->deleteAccount()).value);
        // All six tables must be empty, including scan_logs and sources, which this test never
        // wrote to.
        for (const QString &table : {QStringLiteral("pending_items"), QStringLiteral("daily_velmos"),
                                     QStringLiteral("velmo_tasks"), QStringLiteral("velmo_events"),
                                     QStringLiteral("scan_logs"), QStringLiteral("sources")})
            QVERIFY2(m_store->rows(table).isEmpty(), qPrintable(table));
        QVERIFY(m_auth->usersTable().isEmpty());
        QCOMPARE(m_service->currentUserID(), std::nullopt);
        // Rebuilding the service after clearing SessionCache checks that no stored session brings
        // the deleted user back: a restored session would show a user id on the next check.
        m_service.reset();
        SessionCache::clear();
        m_service = std::make_unique<SupabaseService>(BackendConfiguration{m_auth->url(), QStringLiteral("public-key")});
        QCOMPARE(m_service->currentUserID(), std::nullopt);
        // The old credentials must now fail, because delete_user removed the user from the fake
        // auth server.
        QVERIFY(await(m_service->signIn(email, password)).error);
    }
};

VELMO_TEST_CLASS(AccountScenarioTest)
#include "account_scenario_test.moc"
