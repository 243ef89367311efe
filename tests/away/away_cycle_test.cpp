/*
 * Drives whole away-mode cycles against a chat database fixture, a backend store that records
 * requests and can be scripted through an interceptor, and a sender that collects outgoing texts.
 * Each test seeds senders and pending items, runs one cycle to completion, then checks what was
 * sent, which reply rows the store holds, the log lines and the queued error reports. Several
 * tests install an interceptor that fails, corrupts, caps or stalls chosen reads, checking that
 * the cycle sends nothing when a read it relies on goes wrong.
 */
#include "away/away_gates.h"
#include "away/away_reply_text.h"
#include "away/away_send_guard.h"
#include "away/away_service.h"
#include "away/away_state_store.h"
#include "away_service_test_case.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace velmo;
using namespace velmo::test;

namespace {

// Numbers for the three senders. The contact's number also appears later in formatted form, and
// send holds treat the two forms as one.
const QString jane = QStringLiteral("+15550100001");
const QString stranger = QStringLiteral("+15550199999");
const QString groupMember = QStringLiteral("+15550100002");

// Absent keys give an empty string, since QJsonValue::toString returns one for undefined values.
QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

// An HTTP 500 with a JSON error body, which interceptors return to make one chosen request fail.
std::optional<ScriptedResponse> failure()
{
    ScriptedResponse response;
    response.status = 500;
    response.body = R"({"message":"down"})";
    return response;
}

// Whether the request is one of the cycle's reads of the table: any, the
// window's ("window"), or the one whose trigger_message_at filter is since.
bool isRead(const RecordedRequest &request, const QString &table, const QString &since)
{
    // A read is a GET whose path ends in the table name.
    if (request.method != "GET" || !request.path.endsWith(QLatin1Char('/') + table))
        return false;
    // The window read is told apart by its window_id query item rather than by a timestamp.
    if (since == QLatin1String("window"))
        return request.query.hasQueryItem(QStringLiteral("window_id"));
    // The value is decoded, so it compares against the plain filter text in the test data. An
    // empty since matches every read of the table.
    const QString trigger = request.query.queryItemValue(QStringLiteral("trigger_message_at"), QUrl::FullyDecoded);
    return since.isEmpty() || trigger == since;
}

} // namespace

class AwayCycleTest : public AwayServiceTestCase
{
    Q_OBJECT

protected:
    // Jane, a named contact with an open item; a stranger with a confident
    // item; a group chat with Jane's colleague in it.
    void addThreeSenders()
    {
        addContact(QStringLiteral("Jane"), jane);
        addDirectSender(jane, QStringLiteral("Can you send me the report by 5pm?"), 30);
        addDirectSender(stranger, QStringLiteral("Can you call me back about the invoice?"), 30);
        // The member's handle is added without a contact, so the group cannot count as all-known,
        // and the cycle logs it as an unresolved participant.
        const qint64 member = m_db->addHandle(groupMember);
        const qint64 group = m_db->addChat({QStringLiteral("chat-group"), ChatDbFixture::ChatStyle::Group,
                                            {member, m_handles.value(jane)}});
        // One message from the member in the group, 1,200 seconds before now, so the group has
        // something to decide on.
        m_db->addMessage({now().addSecs(-1200), group, member, false, QStringLiteral("Who brings the cake?")});
        // Confidence scores for the two direct senders. The stranger's 0.9 appears as conf 0.90 in
        // the dry-run log line.
        m_store->addRows(QStringLiteral("pending_items"), {pendingItem(jane, 0.8), pendingItem(stranger, 0.9)});
        // With this gate on, the stranger's row is recorded as an unknownDryRun skip that would
        // otherwise qualify.
        DefaultsStore::standard().setValue(QStringLiteral("away.gate.unknownSenders"), true);
    }

    // Builds a new service on each call and blocks until its cycle finishes, so two calls make two
    // cycles over the same store, sender and stored settings.
    void run() { QCoro::waitFor(makeService().run(now())); }

private slots:
    void aCycleRepliesToAContactAndRecordsTheRest()
    {
        addThreeSenders();
        QList<QJsonObject> rowsAtSend;
        // The callback copies the contact's rows at the moment of sending, which shows what the
        // ledger held before the text left.
        m_sender->onSend = [this, &rowsAtSend](const QString &) { rowsAtSend = rowsOf(QStringLiteral("Jane")); };
        run();

        // Only the named contact gets a text. The stranger and the group are recorded as skipped.
        QCOMPARE(m_sender->sent.size(), 1);
        QCOMPARE(m_sender->sent.first().handle, jane);
        QCOMPARE(m_sender->sent.first().text, AwayMode::replyText(QStringLiteral("Back Monday"), QStringLiteral("call Sam")));
        // Recorded as pending before it went out, settled after.
        QCOMPARE(rowsAtSend.size(), 1);
        QCOMPARE(text(rowsAtSend.first(), "status"), QStringLiteral("pending"));
        const QList<QJsonObject> janeRows = rowsOf(QStringLiteral("Jane"));
        QCOMPARE(janeRows.size(), 1);
        QCOMPARE(text(janeRows.first(), "status"), QStringLiteral("sent"));
        // Settling fills sent_at and keeps a gate trace that parses.
        QVERIFY(!text(janeRows.first(), "sent_at").isEmpty());
        QVERIFY(AwayMode::traceFromJsonText(text(janeRows.first(), "gate_trace")));

        const QList<QJsonObject> strangerRows = rowsOf(stranger);
        QCOMPARE(strangerRows.size(), 1);
        QCOMPARE(text(strangerRows.first(), "status"), QStringLiteral("skipped"));
        QCOMPARE(text(strangerRows.first(), "reason"), AwayMode::summary(AwayMode::SkipReason::unknownDryRun));
        // The stranger's row keeps would_qualify but stores no gate trace and no body field; its
        // detail quotes the message instead.
        QVERIFY(strangerRows.first().value(QLatin1String("would_qualify")).toBool());
        QVERIFY(!strangerRows.first().contains(QLatin1String("gate_trace")));
        QVERIFY(!strangerRows.first().contains(QLatin1String("body")));
        QCOMPARE(text(strangerRows.first(), "detail"),
                 QStringLiteral("WOULD have replied (unknown sender, dry run — nothing sent) — WOULD OTHERWISE QUALIFY · "
                                "FIRST CONTACT — never texted you before · they said: \"Can you call me back about the invoice?\""));

        const QList<QJsonObject> groupRows = rowsOf(groupMember);
        QCOMPARE(groupRows.size(), 1);
        QCOMPARE(text(groupRows.first(), "reason"), QStringLiteral("group chat"));
        QCOMPARE(text(groupRows.first(), "detail"),
                 QStringLiteral("group chat · replyWorthy=not evaluated conf=none · allParticipantsKnown=no"
                                " · would-have-replied=no"));

        // The gate summary ends with zero unknown replies today, since the stranger's reply was
        // only a dry run.
        const QStringList log = logMessages();
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("away: gates — cadence=")) && line.endsWith(QStringLiteral(", unknown replies today 0"));
        }));
        QVERIFY(log.contains(QStringLiteral("away decision: Jane → SEND [would otherwise qualify]")));
        QVERIFY(log.contains(QStringLiteral("away decision: +15550100002 → skip (group chat)")));
        QVERIFY(log.contains(QStringLiteral("away: sending to Jane via=actionable")));
        QVERIFY(log.contains(QStringLiteral("⚠️ away: group participant(s) never resolved — +15550100002 — treating the "
                                            "group as NOT all-known, but this is a WIRING bug, not a verdict")));
        QVERIFY(std::any_of(log.begin(), log.end(), [](const QString &line) {
            return line.startsWith(QStringLiteral("away DRY RUN — would have texted +15550199999 (conf 0.90, FIRST CONTACT"));
        }));
    }

    // A reply to Jane on its way by hand (an away log, the phone) is the one
    // she gets: the cycle sends nothing to her meanwhile, and does after.
    void aReplyOnItsWayHoldsTheCycleOff()
    {
        addThreeSenders();
        {
            // Taking the hold with the formatted number blocks a second take with the plain number
            // and name, so holds are matched on one form of the handle.
            const std::optional<AwaySendGuard::Hold> byHand = AwaySendGuard::take(QStringLiteral("+1 (555) 010-0001"));
            QVERIFY(byHand);
            QVERIFY(!AwaySendGuard::take(jane, QStringLiteral("Jane")));
            run();
            QVERIFY(m_sender->sent.isEmpty());
            QVERIFY(rowsOf(QStringLiteral("Jane")).isEmpty());
            QVERIFY(logMessages().contains(QStringLiteral("away: not sending to Jane — a reply to them is already being sent")));
        }
        run();
        QCOMPARE(m_sender->sent.size(), 1);
    }

    void aRefusedPendingRowSendsNothing()
    {
        addThreeSenders();
        // Only the POST that records a pending row fails; every other request goes through.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "POST" && request.path.endsWith(QLatin1String("/away_replies"))
                && request.json().object().value(QLatin1String("status")).toString() == QLatin1String("pending"))
                return failure();
            return std::nullopt;
        });
        run();
        // With the pending row refused, the cycle sends nothing and leaves no row for the contact.
        QVERIFY(m_sender->sent.isEmpty());
        QVERIFY(rowsOf(QStringLiteral("Jane")).isEmpty());
        QVERIFY(loggedLineStartingWith(QStringLiteral("Away: ledger insert refused for Jane — not sending (")));
    }

    // Each row fails one read the cycle depends on and names the warning line, error code and
    // effect context it must produce. The two ledger reads and the send-count read hit the same
    // table and differ only in their trigger_message_at filter or window_id. "bad json" is not a
    // filter; it marks the case whose reads get a truncated JSON body.
    void aFailedFailClosedReadSendsNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("since"); // the trigger_message_at filter, or any
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("effect");

        const QString skipped = QStringLiteral("run skipped, no replies sent");
        QTest::newRow("pending items") << "pending_items" << QString()
                                       << "⚠️ away: actionable-items read FAILED — skipping this run rather than treating it as 'nobody needs a reply'. No sends this cycle."
                                       << "away_actionable_read_failed" << skipped;
        QTest::newRow("reply-worthy candidates") << "away_candidates" << QString()
                                                 << "⚠️ away: reply-worthy candidates read FAILED — skipping this run rather than treating it as 'nothing was reply-worthy'. No sends this cycle."
                                                 << "away_candidates_read_failed" << skipped;
        const QString ledgerLine = QStringLiteral("⚠️ away: ledger read FAILED — skipping this run rather than risk re-replying to everyone. No sends this cycle.");
        QTest::newRow("ledger, re-arm period") << "away_replies" << "gte.2026-01-14T12:00:00Z" << ledgerLine
                                               << "away_ledger_read_failed" << skipped;
        QTest::newRow("ledger, window") << "away_replies" << "window" << ledgerLine << "away_ledger_read_failed" << skipped;
        QTest::newRow("send counts") << "away_replies" << "gte.2026-01-08T12:00:00Z"
                                     << "⚠️ away: send-count read FAILED — treating both caps as SPENT rather than restoring them. No sends this cycle."
                                     << "away_send_count_read_failed" << "caps treated as spent, no replies sent";
        QTest::newRow("bad JSON in the ledger") << "away_replies" << "bad json" << ledgerLine << "away_ledger_read_failed"
                                                << skipped;
    }

    void aFailedFailClosedReadSendsNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, since);
        QFETCH(QString, line);
        QFETCH(QString, code);
        QFETCH(QString, effect);
        addThreeSenders();
        m_store->setInterceptor([table, since](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            // This check runs first, so every read of the table returns the truncated body "[{"
            // with no status set, rather than a failure.
            if (since == QLatin1String("bad json") && isRead(request, table, QString())) {
                ScriptedResponse response;
                response.body = "[{";
                return response;
            }
            if (!isRead(request, table, since))
                return std::nullopt;
            return failure();
        });
        run();

        // Besides sending nothing, the cycle must not write to the replies table: every request it
        // made there is a GET.
        QVERIFY(m_sender->sent.isEmpty());
        for (const RecordedRequest &request : m_store->requests(replies))
            QVERIFY2(request.method == "GET", request.path.toUtf8());
        const QStringList log = logMessages();
        QVERIFY(log.contains(line));
        // No gate summary is logged, so the run stopped before reaching the gates.
        QVERIFY(!std::any_of(log.begin(), log.end(), [](const QString &l) { return l.startsWith(QStringLiteral("away: gates")); }));
        // The failure is queued as a report whose message is the code, with error severity, the
        // sync subsystem and the expected effect.
        const QList<ErrorLogInsert> rows = ErrorReporter::shared().pending();
        const auto report = std::find_if(rows.begin(), rows.end(), [&code](const ErrorLogInsert &row) { return row.message == code; });
        QVERIFY(report != rows.end());
        QCOMPARE(report->severity, QStringLiteral("error"));
        QCOMPARE(report->subsystem, QStringLiteral("sync"));
        QCOMPARE(report->context.value(QStringLiteral("effect")), effect);
    }

    // The quit ends the read: the run stops as it would after a failure, but
    // nothing failed, so nothing is reported.
    void aQuitDuringAFailClosedReadReportsNothing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("since");
        QTest::newRow("pending items") << "pending_items" << QString();
        QTest::newRow("reply-worthy candidates") << "away_candidates" << QString();
        QTest::newRow("ledger, re-arm period") << "away_replies" << "gte.2026-01-14T12:00:00Z";
        QTest::newRow("ledger, window") << "away_replies" << "window";
        QTest::newRow("send counts") << "away_replies" << "gte.2026-01-08T12:00:00Z";
    }

    // Only the contact is seeded, so a cycle that got past the held read would have someone to
    // reply to.
    void aQuitDuringAFailClosedReadReportsNothing()
    {
        QFETCH(QString, table);
        QFETCH(QString, since);
        addContact(QStringLiteral("Jane"), jane);
        addDirectSender(jane, QStringLiteral("Can you send me the report by 5pm?"), 30);
        m_store->addRows(QStringLiteral("pending_items"), {pendingItem(jane, 0.8)});
        // Shared so that the lambda copy held by the store and the test count through one integer.
        auto held = std::make_shared<int>(0);
        const auto hold = [table, since, held](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (!isRead(request, table, since))
                return std::nullopt;
            ++*held;
            // A silent response never answers, which parks the cycle at this read.
            return ScriptedResponse::silent();
        };
        m_store->setInterceptor(hold);
        AwayService service = makeService();
        QCoro::Task<> cycle = service.run(now());
        // Waits up to ten seconds for the held read to be made.
        QTRY_COMPARE_WITH_TIMEOUT(*held, 1, 10000);

        // The quit is queued before exec starts, so the loop runs until it is delivered and then
        // returns. By then the cycle must be complete.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QCoreApplication::exec();

        QVERIFY(cycle.isReady());
        QVERIFY(m_sender->sent.isEmpty());
        // Nothing is reported, nothing is queued for later and no warning line is logged, unlike
        // in the failure cases.
        QCOMPARE(reported(), QStringList());
        QVERIFY(ErrorReporter::loadQueue().isEmpty());
        QVERIFY(!loggedLineStartingWith(QStringLiteral("⚠️ away:")));
    }

    // Seeds 1,225 reply rows in all, more than one page, all nine days old.
    void repliesAreReadWholeBeyondTheRowCap()
    {
        addContact(QStringLiteral("Jane"), jane);
        addDirectSender(jane, QStringLiteral("Can you send me the report by 5pm?"), 30);
        m_store->addRows(QStringLiteral("pending_items"), {pendingItem(jane, 0.8)});
        QList<QJsonObject> rows;
        const QDateTime old = now().addDays(-9);
        // Skipped rows cycle through 40 handles and step forward a second at a time from the old
        // mark, while the 25 sent rows step backward from it, so no sent row is later than any
        // skipped one.
        for (int i = 0; i < 1200; ++i)
            rows.append(replyRow(QStringLiteral("Skipped %1").arg(i % 40), QStringLiteral("+1555011%1").arg(i % 40), old.addSecs(i), QStringLiteral("skipped")));
        for (int i = 0; i < 25; ++i)
            rows.append(replyRow(QStringLiteral("Sent %1").arg(i), QStringLiteral("+1555012%1").arg(i), old.addSecs(-i), QStringLiteral("sent")));
        m_store->addRows(replies, rows);
        // The backend answers at most 1,000 rows a request.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method != "GET" || !request.path.endsWith(QLatin1String("/away_replies")))
                return std::nullopt;
            // The Range header is read as start-end. A missing header, or a span of 1,000 rows or
            // more, fails the request. For example, 0-999 differs by 999 and passes, while 0-1000
            // fails, so the cycle has to page through the table.
            const QList<QByteArray> range = request.header("Range").split('-');
            if (range.size() != 2 || range.at(1).toLongLong() - range.at(0).toLongLong() >= 1000)
                return failure();
            return std::nullopt;
        });
        run();

        // With all 25 sent rows counted, the ceiling logged below is met, so the contact is
        // blocked and recorded with the ceilingReached reason.
        QVERIFY(m_sender->sent.isEmpty());
        const QList<QJsonObject> janeRows = rowsOf(QStringLiteral("Jane"));
        QCOMPARE(janeRows.size(), 1);
        QCOMPARE(text(janeRows.first(), "reason"), AwayMode::summary(AwayMode::SkipReason::ceilingReached));
        QVERIFY(logMessages().contains(
            QStringLiteral("⚠️ AWAY MODE CEILING REACHED — 25 replies sent this window; 1 further contact(s) BLOCKED. "
                           "No more will be sent until a new away window starts.")));
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending();
        QCOMPARE(reports.size(), 1);
        QCOMPARE(reports.first().message, QStringLiteral("away_reply_ceiling_reached"));
        // The report's context carries the ceiling, the blocked count and the current window id.
        QCOMPARE(reports.first().context,
                 (QMap<QString, QString>{{QStringLiteral("ceiling"), QStringLiteral("25")},
                                         {QStringLiteral("blocked"), QStringLiteral("1")},
                                         {QStringLiteral("window"), window}}));
    }

    void awayModeEndsAtItsEndTime()
    {
        addThreeSenders();
        VelmoSettings settings = VelmoSettings::load();
        settings.awayEndsAt = now();
        VelmoSettings::save(settings);
        // The end time is set to now, so the cycle reaches it at once. The state store is synced
        // with the saved settings, so it starts on.
        AwayStateStore::shared().sync(settings);
        run();

        // At the end time the cycle turns away mode off in settings and in the state store. It
        // sends nothing, writes no reply rows and marks the users row off.
        QVERIFY(!VelmoSettings::load().awayModeEnabled);
        QVERIFY(!AwayStateStore::shared().isOn());
        QVERIFY(m_sender->sent.isEmpty());
        QVERIFY(m_store->rows(replies).isEmpty());
        QVERIFY(logMessages().contains(QStringLiteral("Away mode ENDED (reached 2026-01-15 12:00:00 +0000) — auto-replies stopped")));
        QCOMPARE(reported(), QStringList{QStringLiteral("away_mode_expired")});
        QCOMPARE(ErrorReporter::shared().pending().first().context.value(QStringLiteral("ended")),
                 QStringLiteral("2026-01-15T12:00:00Z"));
        const QJsonObject users = m_store->rows(QStringLiteral("users")).first();
        QCOMPARE(text(users, "away_mode_state"), QStringLiteral("off"));
    }

    void aHeldBackSenderLeavesNoRow()
    {
        addContact(QStringLiteral("Jane"), jane);
        // The same contact as elsewhere, but with 2 in place of 30 as the last argument. The cycle
        // holds the contact back, waiting in case the user replies first, and records nothing.
        addDirectSender(jane, QStringLiteral("Can you send me the report by 5pm?"), 2);
        m_store->addRows(QStringLiteral("pending_items"), {pendingItem(jane, 0.8)});
        run();
        QVERIFY(m_sender->sent.isEmpty());
        QVERIFY(m_store->rows(replies).isEmpty());
        QVERIFY(logMessages().contains(QStringLiteral("away decision: Jane → skip (waiting in case you reply first) [would otherwise qualify]")));
    }

    void offOrSignedOutCyclesReadNothing()
    {
        addThreeSenders();
        VelmoSettings settings = VelmoSettings::load();
        settings.awayModeEnabled = false;
        VelmoSettings::save(settings);
        run();
        // With away mode disabled, the cycle reads neither the replies table nor pending items,
        // yet it still marks the users row off and keeps the away message there.
        QVERIFY(m_store->requests(replies).isEmpty());
        QVERIFY(m_store->requests(QStringLiteral("pending_items")).isEmpty());
        QCOMPARE(text(m_store->rows(QStringLiteral("users")).first(), "away_mode_state"), QStringLiteral("off"));
        QCOMPARE(text(m_store->rows(QStringLiteral("users")).first(), "away_message"), QStringLiteral("Back Monday"));

        settings.awayModeEnabled = true;
        // Enabled again but with no window id: the cycle still makes no reads of the replies table
        // and sends nothing.
        settings.awayWindowID.clear();
        VelmoSettings::save(settings);
        run();
        QVERIFY(m_store->requests(replies).isEmpty());
        QVERIFY(m_sender->sent.isEmpty());
    }
};

VELMO_TEST_CLASS(AwayCycleTest)

#include "away_cycle_test.moc"
