/*
 * Tests CommitmentLedger::captureWithAI, which sends outgoing messages to a language model through
 * a cloud route and stores accepted judgments as ledger entries. A fake model server answers with
 * scripted judgments and records each request, and a fake contact store supplies the one contact
 * used to name recipients. The tests check which messages reach the model, how judgments map to
 * entries, the confidence bar, updates for a repeated message id, and that an empty route does
 * nothing.
 */
#include "extraction/ledgers/commitment_ledger.h"

#include "fake_contact_store.h"
#include "fake_model_server.h"
#include "judging_fixture.h"

#include <QJsonArray>
#include <QTimeZone>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Send time of each message unless another is given; entries take it as their creation time.
const QDateTime sentAt = QDateTime(QDate(2026, 1, 14), QTime(9, 0), QTimeZone::utc());
const QString promise = u"I'll have the quote to you by Friday"_s;
const QString samsNumber = u"+1 (555) 010-2030"_s;

// Builds one scripted model judgment as compact JSON inside the fake server's reply format. Date
// and time default to empty strings, which leave no due date.
QByteArray reply(double confidence, const QString &title, const QString &notes,
                 const QString &date = QString(), const QString &time = QString())
{
    const QJsonObject object{
        {u"actionable"_s, true},  {u"replyWorthy"_s, false}, {u"confidence"_s, confidence},
        {u"actionType"_s, u"task"_s}, {u"title"_s, title}, {u"date"_s, date},
        {u"time"_s, time},        {u"notes"_s, notes},       {u"priority"_s, u"normal"_s},
        {u"category"_s, u"Work"_s},
    };
    return FakeModelServer::anthropicReply(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

OutboundCaptureEntry sent(const QString &guid, const QString &text, std::optional<QString> handle,
                          const QDateTime &date = sentAt)
{
    // The message itself plus one line of earlier chat, which is expected to appear in the model
    // prompt.
    return {{guid, text, std::move(handle), date}, {u"[09:00] Sam: quote?"_s}};
}

std::shared_ptr<FakeContactStore> contactsWithSam()
{
    auto store = std::make_shared<FakeContactStore>();
    store->addContainer({u"local"_s, u"On My Mac"_s},
                        {ContactStore::Contact{u"Sam"_s, u"Lee"_s, {}, {u"(555) 010-2030"_s}}});
    return store;
}

QString userPrompt(const RecordedRequest &request)
{
    // The prompt text sent to the model, read from the user field of the request body.
    return request.json().object().value("user").toString();
}

} // namespace

class AICommitmentCaptureTest : public JudgingTestCase
{
    Q_OBJECT

private slots:
    void acceptedJudgmentsBecomeAIEntries()
    {
        Commitment known;
        known.id = QUuid::createUuid();
        known.sourceGUID = u"g0"_s;
        known.text = u"Old promise"_s;
        known.createdAt = sentAt.addDays(-1);
        // g0 is already in the ledger, so its message draws no request.
        CommitmentLedger::saveAll({known});

        FakeModelServer server;
        // 350 characters, longer than the 200 that are kept as evidence.
        const QString notes = QString(350, u'n');
        server.script(proxyRoute, 200, reply(0.8, u"Quote to Sam by Friday"_s, notes, u"2025-03-14"_s, u"15:00"_s));
        ContactResolver resolver(contactsWithSam());
        drive(CommitmentLedger::captureWithAI(
            {sent(u"g0"_s, promise, samsNumber), sent(u"g1"_s, promise, samsNumber),
             sent(u"g2"_s, u"ok thanks"_s, samsNumber), sent(u"g3"_s, promise, u"+1 555 999 0000"_s, sentAt.addSecs(60))},
            managedFor(server.url()), u"Dana"_s, &resolver));

        const QList<RecordedRequest> requests = server.requests(proxyRoute);
        // The two requests are for g1 and g3: g0 is already known and g2's plain thanks is not
        // sent to the model.
        QCOMPARE(requests.size(), 2);
        QVERIFY(userPrompt(requests.at(0)).contains(u"SENT to Sam Lee"_s));
        QVERIFY(userPrompt(requests.at(0)).contains(u"[09:00] Sam: quote?"_s));
        QVERIFY(userPrompt(requests.at(1)).contains(u"SENT to +1 555 999 0000"_s));

        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.size(), 3);
        // New entries come before the older one, with g3 (sent a minute after g1) first.
        const Commitment &unresolved = ledger.at(0);
        const Commitment &named = ledger.at(1);
        QCOMPARE(named.sourceGUID, u"g1"_s);
        QCOMPARE(named.text, u"Quote to Sam by Friday"_s);
        QCOMPARE(named.recipient, u"Sam Lee"_s);
        QCOMPARE(named.recipientHandle, samsNumber);
        QCOMPARE(named.evidence, notes.left(200));
        // The judged date and time are read as 15:00 UTC on that day.
        QCOMPARE(named.dueDate, QDateTime(QDate(2025, 3, 14), QTime(15, 0), QTimeZone::utc()));
        // The creation time is the message's send time, not the time of capture.
        QCOMPARE(named.createdAt, sentAt);
        QVERIFY(named.viaAI && !named.location && !named.doneAt);
        QCOMPARE(unresolved.sourceGUID, u"g3"_s);
        // g3's handle matches no contact, so no name is set and its prompt shows the raw handle.
        QVERIFY(!unresolved.recipient);
        QCOMPARE(ledger.at(2), known);
    }

    void acceptanceBar_data()
    {
        QTest::addColumn<double>("confidence");
        QTest::addColumn<bool>("stored");
        // The bar is inclusive: 0.60 is stored and 0.59 is not.
        QTest::newRow("0.60") << 0.60 << true;
        QTest::newRow("0.59") << 0.59 << false;
    }

    void acceptanceBar()
    {
        QFETCH(double, confidence);
        QFETCH(bool, stored);
        FakeModelServer server;
        server.script(proxyRoute, 200, reply(confidence, u"Quote by Friday"_s, QString()));
        ContactResolver resolver(contactsWithSam());
        drive(CommitmentLedger::captureWithAI({sent(u"g1"_s, promise, std::nullopt)}, managedFor(server.url()),
                                              u"Dana"_s, &resolver));
        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.size(), stored ? 1 : 0);
        if (stored) // Without notes the title is the evidence.
            QCOMPARE(ledger.first().evidence, u"Quote by Friday"_s);
    }

    void theSameGuidTwiceUpdatesItsEntry()
    {
        FakeModelServer server;
        server.script(proxyRoute, 200, reply(0.9, u"First title"_s, u"first"_s, u"2025-03-14"_s));
        server.script(proxyRoute, 200, reply(0.9, u"Second title"_s, u"second"_s));
        ContactResolver resolver(contactsWithSam());
        // The second message reuses g1 five minutes later, with a handle that Sam's contact
        // matches.
        drive(CommitmentLedger::captureWithAI(
            {sent(u"g1"_s, promise, std::nullopt), sent(u"g1"_s, u"I'll send the quote"_s, samsNumber, sentAt.addSecs(300))},
            managedFor(server.url()), u"Dana"_s, &resolver));

        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(ledger.first().text, u"Second title"_s);
        QCOMPARE(ledger.first().evidence, u"second"_s);
        QVERIFY(!ledger.first().dueDate); // no date in the judgment or the text clears it
        QCOMPARE(ledger.first().recipient, u"Sam Lee"_s);
        QCOMPARE(ledger.first().recipientHandle, samsNumber);
        // The creation time stays with the first message, while text, evidence and recipient come
        // from the second judgment.
        QCOMPARE(ledger.first().createdAt, sentAt);
    }

    void withoutARouteNothingHappens()
    {
        FakeModelServer server;
        auto contacts = contactsWithSam();
        ContactResolver resolver(contacts);
        drive(CommitmentLedger::captureWithAI({sent(u"g1"_s, promise, samsNumber)}, CloudRoute(), u"Dana"_s,
                                              &resolver));
        QVERIFY(server.requests().isEmpty());
        // An empty route stops the capture before any contact is read or any request is made.
        QCOMPARE(contacts->reads(), 0);
        QVERIFY(CommitmentLedger::loadAll().isEmpty());
    }
};

VELMO_TEST_CLASS(AICommitmentCaptureTest)
#include "ai_commitment_capture_test.moc"
