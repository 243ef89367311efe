/*
 * Tests ManualAwaySend, the single manual path that sends an away reply for a stored row.
 * Request::forRow turns a skipped reply row into a request, and the tests pin its key, display
 * name and body. send passes the body to the recording sender and stores an away_replies row whose
 * status and detail follow the send result. When storing that row fails, the send outcome still
 * stands and one log line records the lost row.
 */
#include "away/away_reply_text.h"
#include "away/manual_away_send.h"
#include "away_service_test_case.h"
#include "foundation/build/build_settings.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

QString footer()
{
    // Every expected body ends with this footer, built from the configured product web address.
    return u"\n\nAutomatic reply — sent by "_s + productWebAddress() + u'.';
}

SupabaseService::AwayReplyRow skippedRow(const std::optional<QString> &name, const QString &handle, const QDateTime &trigger)
{
    SupabaseService::AwayReplyRow row;
    // This trimmed key is not what the request keeps. The rows below expect forRow's key to be the
    // untrimmed display name, or the handle when the name is empty or absent.
    row.contact_key = name.value_or(handle).trimmed();
    row.handle = handle;
    row.display_name = name;
    row.trigger_message_at = trigger;
    row.status = u"skipped"_s;
    return row;
}

} // namespace

// The one manual send behind the away log's button and the phone's requests:
// what it sends to whom, and what it records.
class ManualAwaySendTest : public AwayServiceTestCase
{
    Q_OBJECT

    ManualAwaySend manual() const { return ManualAwaySend{m_service.get(), m_sender, ChatDatabase(m_db->path())}; }

private slots:
    void requestForARow_data()
    {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<QString>("contactKey");
        QTest::addColumn<QString>("body");

        // A usable name gets the user's message, then the footer, then the escalation line; a
        // blank or missing name gets the neutral text plus footer only.
        const QString own = u"Back Monday"_s + footer() + u"\nIf it's urgent: call Sam"_s;
        const QString neutral = u"Thanks for reaching out — I'll respond when I can."_s + footer();
        QTest::newRow("named") << std::optional(u"Jane"_s) << u"Jane"_s << own;
        // The key keeps the name as stored; the words follow the trimmed name.
        QTest::newRow("padded name") << std::optional(u" Jane "_s) << u" Jane "_s << own;
        // A name of only whitespace still becomes the key as written, yet the body falls back to
        // the neutral text.
        QTest::newRow("blank name") << std::optional(u" \n"_s) << u" \n"_s << neutral;
        // An empty name falls back to the handle for the key, just like an absent one.
        QTest::newRow("empty name") << std::optional(QString()) << u"+15550100001"_s << neutral;
        QTest::newRow("unknown number") << std::optional<QString>() << u"+15550100001"_s << neutral;
    }

    void requestForARow()
    {
        QFETCH(std::optional<QString>, name);
        QFETCH(QString, contactKey);
        QFETCH(QString, body);

        // Trigger time 600 s before now, passed through unchanged to triggerAt.
        const QDateTime trigger = now().addSecs(-600);
        const auto request = ManualAwaySend::Request::forRow(skippedRow(name, u"+15550100001"_s, trigger), u"W9"_s,
                                                             u"Back Monday"_s, u"call Sam"_s);
        QCOMPARE(request.windowId, u"W9"_s);
        QCOMPARE(request.contactKey, contactKey);
        QCOMPARE(request.handle, u"+15550100001"_s);
        QCOMPARE(request.displayName, name);
        QCOMPARE(request.triggerAt, trigger);
        QCOMPARE(request.body, body);
    }

    void recordsTheReplyAsSentByTheUser_data()
    {
        QTest::addColumn<AwaySendResult>("result");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("detail");

        QTest::newRow("confirmed") << AwaySendResult::sent() << u"sent"_s << u"SENT BY YOU from the away log"_s;
        QTest::newRow("unconfirmed") << AwaySendResult::unconfirmed() << u"unconfirmed"_s
                                     << u"SENT BY YOU from the away log — not confirmed yet"_s;
    }

    void recordsTheReplyAsSentByTheUser()
    {
        QFETCH(AwaySendResult, result);
        QFETCH(QString, status);
        QFETCH(QString, detail);

        addDirectSender(u"+15550100001"_s, u"Can you call me?"_s, 30);
        // The sender's scripted result decides which outcome and stored status the test expects.
        m_sender->result = result;
        const QDateTime trigger = now().addSecs(-1800);
        // The escalation is empty and the name absent. The body is compared against whatever
        // forRow built, not against a fixed string.
        const auto request = ManualAwaySend::Request::forRow(skippedRow(std::nullopt, u"+15550100001"_s, trigger),
                                                             window, u"Back Monday"_s, QString());
        const ManualAwaySend::Outcome outcome = QCoro::waitFor(manual().send(request));
        QCOMPARE(outcome, status == u"sent"_s ? ManualAwaySend::Outcome::sent() : ManualAwaySend::Outcome::unconfirmed());

        QCOMPARE(m_sender->sent.size(), 1);
        QCOMPARE(m_sender->sent.first().handle, u"+15550100001"_s);
        const QList<QJsonObject> rows = rowsOf(u"+15550100001"_s);
        QCOMPARE(rows.size(), 1);
        QJsonObject row = rows.first();
        // id and created_at are assigned by the store, so they are removed before the exact
        // comparison.
        row.remove(u"id"_s);
        row.remove(u"created_at"_s);
        // The expected row has no display_name key because the name is absent. The user id is
        // compared in upper case, and both timestamps are ISO UTC with milliseconds. sent_at
        // equals now because the test clock does not advance.
        const QJsonObject expected{{u"user_id"_s, m_user.toString(QUuid::WithoutBraces).toUpper()},
                                   {u"window_id"_s, window},
                                   {u"contact_key"_s, u"+15550100001"_s},
                                   {u"handle"_s, u"+15550100001"_s},
                                   {u"trigger_message_at"_s, trigger.toUTC().toString(Qt::ISODateWithMs)},
                                   {u"body"_s, request.body},
                                   {u"status"_s, status},
                                   {u"detail"_s, detail},
                                   {u"sent_at"_s, now().toUTC().toString(Qt::ISODateWithMs)}};
        QCOMPARE(row, expected);
    }

    void aLostRecordIsLoggedAndTheOutcomeStands()
    {
        addDirectSender(u"+15550100001"_s, u"Can you call me?"_s, 30);
        // Only inserts into away_replies fail, with a 500 carrying the message "disk full"; every
        // other request reaches the store.
        m_store->setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.method == "POST" && request.path.endsWith(u"/away_replies"_s))
                return ScriptedResponse::json(QByteArray(R"({"message":"disk full"})"), 500);
            return std::nullopt;
        });
        const auto request = ManualAwaySend::Request::forRow(
            skippedRow(u"Jane"_s, u"+15550100001"_s, now().addSecs(-1800)), window, u"Back Monday"_s, QString());

        // The send itself succeeded, so the outcome remains sent even though recording it failed.
        QCOMPARE(QCoro::waitFor(manual().send(request)), ManualAwaySend::Outcome::sent());
        QCOMPARE(m_sender->sent.size(), 1);
        QVERIFY(m_store->rows(replies).isEmpty());
        // Exactly one log line names the handle, and it carries the server's error text.
        const QStringList lines = logMessages().filter(u"Manual away reply to +15550100001 was sent but not recorded: "_s);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(u"disk full"_s), qPrintable(lines.first()));
    }
};

VELMO_TEST_CLASS(ManualAwaySendTest)

#include "manual_away_send_test.moc"
