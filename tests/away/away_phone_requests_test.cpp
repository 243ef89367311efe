/*
 * Drives AwayService against a fake table store and a fake sender to check how it handles requests
 * left in the user's users row and in the away_send_requests table. The fixture methods write
 * users columns through the REST client, seed pending send requests with rising request times, and
 * look requests up by id. Each test builds a service with makeService and runs one entry point to
 * completion with QCoro::waitFor: run, applyRemoteKill, applyRemoteChanges or
 * processManualSendRequests. It then checks saved settings, stored rows, log lines and reported
 * error codes.
 */
#include "away/away_reply_text.h"
#include "away/away_service.h"
#include "away/away_state_store.h"
#include "away_service_test_case.h"
#include "backend/rest/rest_client.h"
#include "records/uuid_text.h"

#include <QJsonDocument>
#include <QTest>

using namespace velmo;
using namespace velmo::test;

namespace {

// Table name shared by addRequest, request and the manual-send tests; the service reads its
// pending rows from here and writes their outcomes back.
const QString sendRequests = QStringLiteral("away_send_requests");

// A missing or non-string column gives an empty string, so the tests read an empty result as "not
// set".
QString text(const QJsonObject &row, const char *key)
{
    return row.value(QLatin1String(key)).toString();
}

} // namespace

class AwayPhoneRequestsTest : public AwayServiceTestCase
{
    Q_OBJECT

protected:
    // Patches the users row whose id is the test user, through the same REST client the service
    // uses, so the fake store records it like any other request.
    void setUsersColumns(const QJsonObject &columns)
    {
        RestClient::Update update;
        update.table = QStringLiteral("users");
        update.values = QJsonDocument(columns).toJson(QJsonDocument::Compact);
        update.filters.eq(QStringLiteral("id"), uuidText(m_user));
        // The update is passed as a coroutine parameter rather than captured, so it is copied into
        // the coroutine frame and stays valid while waitFor runs the task. A failed write only
        // warns, and the test then fails on its own assertions.
        QCoro::waitFor([](SupabaseService *service, RestClient::Update update) -> QCoro::Task<> {
            try {
                co_await service->rest().update(update);
            } catch (const std::exception &) {
                qWarning("users row set-up failed");
            }
        }(m_service.get(), update));
    }

    // Returns the first users row; a row must already exist, because first() on an empty list is
    // not allowed.
    QJsonObject usersRow() const { return m_store->rows(QStringLiteral("users")).first(); }

    // Seeds a pending request for the test user in window W0; minutesOld sets how long ago the
    // triggering message arrived. Each call bumps m_requests, so requested_at rises by one second
    // per request (60 s ago, then 59 s, and so on), which gives the requests a stable order.
    void addRequest(const QString &id, const QString &handle, const std::optional<QString> &name, int minutesOld)
    {
        QJsonObject row{{QStringLiteral("id"), id},
                        {QStringLiteral("user_id"), m_user.toString(QUuid::WithoutBraces)},
                        {QStringLiteral("window_id"), QStringLiteral("W0")},
                        {QStringLiteral("handle"), handle},
                        {QStringLiteral("trigger_message_at"), FakeTableStore::backendTimestamp(now().addSecs(-60 * minutesOld))},
                        {QStringLiteral("requested_at"), FakeTableStore::backendTimestamp(now().addSecs(-60 + m_requests++))},
                        {QStringLiteral("status"), QStringLiteral("pending")}};
        // With no name, display_name is left out entirely rather than stored as an empty string;
        // the two cases are checked separately below.
        if (name)
            row.insert(QStringLiteral("display_name"), *name);
        m_store->addRows(sendRequests, {row});
    }

    // Linear search by id. An unknown id gives an empty object, so text() on it returns empty
    // strings.
    QJsonObject request(const QString &id) const
    {
        for (const QJsonObject &row : m_store->rows(sendRequests))
            if (text(row, "id") == id)
                return row;
        return {};
    }

    // Spaces the requested_at times and keeps counting across every addRequest call in one test.
    int m_requests = 0;

private slots:
    void theStopSwitchTurnsAwayModeOff()
    {
        AwayService service = makeService();
        // With away_kill not set yet, applyRemoteKill reports false and away mode stays on.
        QVERIFY(!QCoro::waitFor(service.applyRemoteKill()));
        QVERIFY(VelmoSettings::load().awayModeEnabled);

        // The kill flag is set and a sender who would qualify is queued, so an empty sent list
        // below shows the kill took effect before any reply went out.
        setUsersColumns({{QStringLiteral("away_kill"), true}});
        addContact(QStringLiteral("Jane"), QStringLiteral("+15550100001"));
        addDirectSender(QStringLiteral("+15550100001"), QStringLiteral("Can you send me the report by 5pm?"), 30);
        QCoro::waitFor(service.run(now()));

        // The kill turns the mode off but keeps the local window id and message; the published
        // row, by contrast, is cleared and marked off.
        const VelmoSettings settings = VelmoSettings::load();
        QVERIFY(!settings.awayModeEnabled);
        QCOMPARE(settings.awayWindowID, window);
        QCOMPARE(settings.awayMessage, QStringLiteral("Back Monday"));
        QVERIFY(!AwayStateStore::shared().isOn());
        QVERIFY(m_sender->sent.isEmpty());
        QVERIFY(m_store->requests(replies).isEmpty());
        // The flag is reset in the row after it is acted on, so a later poll does not apply it
        // again.
        QCOMPARE(usersRow().value(QLatin1String("away_kill")).toBool(), false);
        QCOMPARE(text(usersRow(), "away_mode_state"), QStringLiteral("off"));
        QVERIFY(usersRow().value(QLatin1String("away_message")).toString().isEmpty());
        QVERIFY(logMessages().contains(QStringLiteral("⚠️ AWAY MODE STOPPED REMOTELY (kill switch from iPhone)")));
        // Exactly one report is raised, at warning severity.
        QCOMPARE(reported(), QStringList{QStringLiteral("away_mode_killed_remotely")});
        QCOMPARE(ErrorReporter::shared().pending().first().severity, QStringLiteral("warning"));
    }

    void changeRequests_data()
    {
        QTest::addColumn<bool>("wasOn");
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("applied"); // empty: nothing saved or published
        QTest::addColumn<bool>("on");
        QTest::addColumn<qint64>("endsIn"); // seconds from now
        QTest::addColumn<QString>("message");

        // The "message, end and off" row expects the end 5 * 86400 s from now, so now() must fall
        // five days before the later timestamp.
        const QString past = FakeTableStore::backendTimestamp(QDateTime(QDate(2026, 1, 14), QTime(12, 0), Qt::UTC));
        const QString later = FakeTableStore::backendTimestamp(QDateTime(QDate(2026, 1, 20), QTime(12, 0), Qt::UTC));
        // changeRequests saves an end one hour in the past, so turning on moves the end to 604800
        // s (one week) from now.
        QTest::newRow("on with a stale end") << false << QJsonObject{{"away_enable_request", true}} << "enabled" << true
                                             << qint64(604800) << "Back Monday";
        // A requested end in the past is still listed as applied, but turning on replaces it with
        // the same one-week end as the row above.
        QTest::newRow("past end and on") << false << QJsonObject{{"away_ends_request", past}, {"away_enable_request", true}}
                                         << "end date, enabled" << true << qint64(604800) << "Back Monday";
        // The message keeps its outer spaces: blankness is judged on trimmed text, but the text is
        // saved as sent.
        QTest::newRow("message, end and off")
            << true << QJsonObject{{"away_msg_request", " Out sick "}, {"away_ends_request", later}, {"away_enable_request", false}}
            << "message, end date, disabled" << false << qint64(5 * 86400) << " Out sick ";
        // Rows with an empty applied value change nothing, so the end stays where changeRequests
        // put it, one hour ago (-3600).
        QTest::newRow("already on") << true << QJsonObject{{"away_enable_request", true}} << QString() << true
                                    << qint64(-3600) << "Back Monday";
        // A whitespace-only message is refused with a logged warning instead of blanking the
        // current message.
        QTest::newRow("blank message") << true << QJsonObject{{"away_msg_request", " \n "}} << QString() << true
                                       << qint64(-3600) << "Back Monday";
        QTest::newRow("same message") << true << QJsonObject{{"away_msg_request", "Back Monday"}} << QString() << true
                                      << qint64(-3600) << "Back Monday";
    }

    void changeRequests()
    {
        QFETCH(bool, wasOn);
        QFETCH(QJsonObject, request);
        QFETCH(QString, applied);
        QFETCH(bool, on);
        QFETCH(qint64, endsIn);
        QFETCH(QString, message);
        // Every row starts from the same saved state, with the end one hour in the past; only the
        // on flag differs.
        VelmoSettings settings = VelmoSettings::load();
        settings.awayModeEnabled = wasOn;
        settings.awayEndsAt = now().addSecs(-3600);
        VelmoSettings::save(settings);
        setUsersColumns(request);
        // Counted after the set-up write, so the comparison below counts only the service's own
        // users requests.
        const qsizetype usersWrites = m_store->requests(QStringLiteral("users")).size();

        AwayService service = makeService();
        QCoro::waitFor(service.applyRemoteChanges());

        const VelmoSettings after = VelmoSettings::load();
        QCOMPARE(after.awayModeEnabled, on);
        QCOMPARE(after.awayEndsAt, std::optional<QDateTime>(now().addSecs(endsIn)));
        QCOMPARE(after.awayMessage, message);
        // Only a change list ending in "enabled" starts a new window; every other row keeps the
        // window set up by the test case.
        QCOMPARE(after.awayWindowID == window, !applied.endsWith(QLatin1String("enabled")));
        if (applied.endsWith(QLatin1String("enabled"))) {
            // A new window id is an uppercase UUID string, and its start time is now().
            QCOMPARE(after.awayWindowID, after.awayWindowID.toUpper());
            QVERIFY(!QUuid::fromString(after.awayWindowID).isNull());
            QCOMPARE(after.awayStartedAt, std::optional<QDateTime>(now()));
        }
        const QJsonObject row = usersRow();
        // Every request column is cleared after processing, whether or not it changed anything, so
        // each request is used once.
        for (const char *column : {"away_msg_request", "away_ends_request", "away_enable_request"})
            QVERIFY2(row.value(QLatin1String(column)).isNull(), column);
        const QStringList log = logMessages();
        // The warning appears only for the blank-message row.
        QCOMPARE(log.contains(QStringLiteral("⚠️ away: IGNORED an empty message request — refusing to overwrite the "
                                             "current away message with nothing.")),
                 QByteArray(QTest::currentDataTag()) == "blank message");
        // For no-op rows nothing is published: the users table gets exactly two requests, the read
        // and the clearing write, and nothing is reported.
        if (applied.isEmpty()) {
            QVERIFY(!row.contains(QLatin1String("away_mode_state")));
            QCOMPARE(m_store->requests(QStringLiteral("users")).size(), usersWrites + 2); // read, clear
            QVERIFY(reported().isEmpty());
            return;
        }
        QCOMPARE(text(row, "away_mode_state"), on ? QStringLiteral("on") : QStringLiteral("off"));
        QCOMPARE(text(row, "away_message"), message);
        QCOMPARE(AwayStateStore::shared().isOn(), on);
        QVERIFY(log.contains(QStringLiteral("Away: applied remote change from iPhone — ") + applied));
        QCOMPARE(reported(), QStringList{QStringLiteral("away_remote_change_applied")});
        // The report context has the same list as the log line, joined with bare commas; for
        // example "message, end date, disabled" becomes "message,end date,disabled".
        QCOMPARE(ErrorReporter::shared().pending().first().context.value(QStringLiteral("applied")),
                 QString(applied).replace(QStringLiteral(", "), QStringLiteral(",")));
    }

    void manualSendRequests()
    {
        const QString jane = QStringLiteral("+15550100001");
        const QString kim = QStringLiteral("+15550100002");
        const QString lee = QStringLiteral("+15550100003");
        const QString answered = QStringLiteral("+15550100004");
        addDirectSender(jane, QStringLiteral("hi"), 60);
        addDirectSender(kim, QStringLiteral("hi"), 60);
        addDirectSender(lee, QStringLiteral("hi"), 60);
        // A sent reply to the answered handle an hour ago makes its request count as already
        // answered today.
        m_store->addRows(replies, {replyRow(QStringLiteral("Ann"), answered, now().addSecs(-3600), QStringLiteral("sent"))});
        // The fake result depends on the handle: one comes back unconfirmed, one blocked, and all
        // others sent. The hook runs before each send.
        m_sender->onSend = [this, kim, lee](const QString &handle) {
            m_sender->result = handle == kim ? AwaySendResult::unconfirmed()
                : handle == lee             ? AwaySendResult::blocked(QStringLiteral("no automation"))
                                            : AwaySendResult::sent();
        };
        // The 240-minute request is refused as 4h old, while the 239-minute one for the same
        // handle is just under the limit and sends. Refusing the first therefore must not stop the
        // second.
        addRequest(QStringLiteral("old"), jane, QStringLiteral("Jane"), 240);
        addRequest(QStringLiteral("answered"), answered, QStringLiteral("Ann"), 10);
        // This handle has no chat in the database, so the request fails without reaching the
        // sender.
        addRequest(QStringLiteral("nochat"), QStringLiteral("+15550100009"), std::nullopt, 10);
        addRequest(QStringLiteral("jane"), jane, QStringLiteral("Jane"), 239);
        // An empty name, unlike a missing one, still produces a display_name column in the ledger
        // row checked below.
        addRequest(QStringLiteral("kim"), kim, QString(), 10);
        addRequest(QStringLiteral("lee"), lee, std::nullopt, 10);

        AwayService service = makeService();
        QCoro::waitFor(service.processManualSendRequests());

        const auto outcome = [this](const QString &id) {
            // Joins status and outcome_detail with '|' so one comparison covers both; a sent
            // request has no detail and gives "sent|".
            return text(request(id), "status") + QLatin1Char('|') + text(request(id), "outcome_detail");
        };
        QCOMPARE(outcome(QStringLiteral("old")),
                 QStringLiteral("refused|Their message is 4h old — an \"I'm away\" reply would read strangely now."));
        QCOMPARE(outcome(QStringLiteral("answered")), QStringLiteral("refused|They've already had a reply today."));
        QCOMPARE(outcome(QStringLiteral("nochat")),
                 QStringLiteral("failed|No existing conversation with this number to reply into."));
        QCOMPARE(outcome(QStringLiteral("jane")), QStringLiteral("sent|"));
        QCOMPARE(outcome(QStringLiteral("kim")), QStringLiteral("unconfirmed|Sent — not confirmed yet."));
        QCOMPARE(outcome(QStringLiteral("lee")), QStringLiteral("failed|Couldn't send: Messages automation isn't granted"));
        // resolved_at is set on refused, sent and failed requests alike.
        for (const QString &id : {QStringLiteral("old"), QStringLiteral("jane"), QStringLiteral("lee")})
            QVERIFY(!text(request(id), "resolved_at").isEmpty());

        // Three sends reach the sender: the one that sent, the unconfirmed one and the blocked
        // one. Refused requests and the request without a chat never do.
        QCOMPARE(m_sender->sent.size(), 3);
        // A named recipient gets the configured message and escalation; the request with an empty
        // name gets the manual default message with no escalation.
        QCOMPARE(m_sender->sent.at(0).text, AwayMode::replyText(QStringLiteral("Back Monday"), QStringLiteral("call Sam")));
        QCOMPARE(m_sender->sent.at(1).text, AwayMode::replyText(AwayMode::manualDefaultMessage(), QString()));

        // A manual send is written to the replies ledger under the request's name and window,
        // marked as sent by the user, with no gate reason or trace.
        const QJsonObject janeRow = rowsOf(QStringLiteral("Jane")).first();
        QCOMPARE(text(janeRow, "status"), QStringLiteral("sent"));
        QCOMPARE(text(janeRow, "window_id"), QStringLiteral("W0"));
        QCOMPARE(text(janeRow, "detail"), QStringLiteral("SENT BY YOU from the away log"));
        QVERIFY(!text(janeRow, "sent_at").isEmpty());
        QVERIFY(!janeRow.contains(QLatin1String("reason")) && !janeRow.contains(QLatin1String("gate_trace")));
        const QJsonObject kimRow = rowsOf(kim).first();
        QCOMPARE(text(kimRow, "status"), QStringLiteral("unconfirmed"));
        // The unconfirmed send is also recorded, with display_name present but empty.
        QCOMPARE(text(kimRow, "display_name"), QString());
        QVERIFY(kimRow.contains(QLatin1String("display_name")));
        QCOMPARE(text(kimRow, "detail"), QStringLiteral("SENT BY YOU from the away log — not confirmed yet"));
        // A blocked send leaves no ledger row, although the request itself is marked failed.
        QVERIFY(rowsOf(lee).isEmpty());

        const QStringList log = logMessages();
        QVERIFY(log.contains(QStringLiteral("away manual send REFUSED for +15550100004: They've already had a reply today.")));
        QVERIFY(log.contains(QStringLiteral("away manual send FAILED for +15550100009: No existing conversation with this number to reply into.")));
        QVERIFY(log.contains(QStringLiteral("away manual send FAILED for +15550100003: Couldn't send: Messages automation isn't granted")));
        QVERIFY(log.contains(QStringLiteral("away manual send SENT to +15550100001")));
    }

    // A second pass that reads the requests while the first one's send is
    // still out finds the request taken; a claim that cannot be written
    // sends nothing and leaves the request for the next poll.
    void aRequestIsClaimedBeforeItIsSent()
    {
        // The first part checks that claiming prevents a double send; the second part checks that
        // a failed claim leaves the request pending.
        const QString jane = QStringLiteral("+15550100001");
        addDirectSender(jane, QStringLiteral("hi"), 10);
        addRequest(QStringLiteral("jane"), jane, QStringLiteral("Jane"), 10);
        bool nested = false;
        // Only the first send runs a second service's pass while the first send is still in
        // progress; std::exchange stops the nested send from starting a third pass.
        m_sender->onSend = [this, &nested](const QString &) {
            if (std::exchange(nested, true))
                return;
            AwayService second = makeService();
            QCoro::waitFor(second.processManualSendRequests());
        };
        AwayService service = makeService();
        QCoro::waitFor(service.processManualSendRequests());
        // One send and one ledger row show that the nested pass found the request already claimed.
        QCOMPARE(m_sender->sent.size(), 1);
        QCOMPARE(text(request(QStringLiteral("jane")), "status"), QStringLiteral("sent"));
        QCOMPARE(rowsOf(QStringLiteral("Jane")).size(), 1);

        // Removes the hook so the second part runs without nesting.
        m_sender->onSend = {};
        const QString kim = QStringLiteral("+15550100002");
        addDirectSender(kim, QStringLiteral("hi"), 10);
        addRequest(QStringLiteral("kim"), kim, QStringLiteral("Kim"), 10);
        // Fails with a 500 only the PATCH that claims a request, recognised by its
        // status=eq.pending filter; every other request goes through to the store.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "PATCH" && request.query.queryItemValue(QStringLiteral("status")) == u"eq.pending")
                return ScriptedResponse::json(QByteArray(R"({"message":"down"})"), 500);
            return std::nullopt;
        });
        QCoro::waitFor(makeService().processManualSendRequests());
        // The count is still one from the first part, and the unclaimed request stays pending for
        // a later poll.
        QCOMPARE(m_sender->sent.size(), 1);
        QCOMPARE(text(request(QStringLiteral("kim")), "status"), QStringLiteral("pending"));
    }

    void manualSendsWaitForAwayMode()
    {
        VelmoSettings settings = VelmoSettings::load();
        // With away mode off, a pending request is closed with an explanation instead of being
        // sent.
        settings.awayModeEnabled = false;
        VelmoSettings::save(settings);
        addDirectSender(QStringLiteral("+15550100001"), QStringLiteral("hi"), 10);
        // This earlier reply failed, yet its request is still refused as already answered, and
        // that refusal wins over the away-mode-off explanation.
        m_store->addRows(replies, {replyRow(QStringLiteral("Ann"), QStringLiteral("+15550100004"), now().addSecs(-60), QStringLiteral("failed"))});
        addRequest(QStringLiteral("off"), QStringLiteral("+15550100001"), QStringLiteral("Jane"), 10);
        addRequest(QStringLiteral("answered"), QStringLiteral("+15550100004"), QStringLiteral("Ann"), 10);

        AwayService service = makeService();
        QCoro::waitFor(service.processManualSendRequests());
        QCOMPARE(text(request(QStringLiteral("off")), "outcome_detail"),
                 QStringLiteral("Away mode was turned off before this could send."));
        QCOMPARE(text(request(QStringLiteral("answered")), "outcome_detail"), QStringLiteral("They've already had a reply today."));
        QVERIFY(m_sender->sent.isEmpty());
    }
};

VELMO_TEST_CLASS(AwayPhoneRequestsTest)

#include "away_phone_requests_test.moc"
