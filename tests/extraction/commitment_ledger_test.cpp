#include "extraction/ledgers/commitment_candidate.h"
#include "extraction/ledgers/commitment_ledger.h"

#include "fake_contact_store.h"
#include "manual_clock.h"
#include "foundation/text/strict_json.h"
#include "ledger_fixture.h"
#include "records/date_coding.h"
#include "records/uuid_text.h"
#include "test_case.h"

#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<velmo::CommitmentCandidate>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QDateTime>)

namespace {

const QDateTime march3 = QDateTime(QDate(2026, 3, 3), QTime(10, 0), QTimeZone::utc());

Commitment entry(const QString &guid, const QDateTime &createdAt, const QString &text = u"Send the deck"_s)
{
    Commitment commitment;
    commitment.id = QUuid::createUuid();
    commitment.sourceGUID = guid;
    commitment.text = text;
    commitment.createdAt = createdAt;
    return commitment;
}

std::optional<CommitmentCandidate> candidate(const QString &text, std::optional<QDateTime> due = std::nullopt,
                                             std::optional<QString> recipient = std::nullopt)
{
    return CommitmentCandidate{text, due, recipient};
}

std::shared_ptr<FakeContactStore> contactsWithSam()
{
    auto store = std::make_shared<FakeContactStore>();
    store->addContainer({u"local"_s, u"On My Mac"_s},
                        {ContactStore::Contact{u"Sam"_s, u"Lee"_s, {}, {u"(555) 010-2030"_s}}});
    return store;
}

} // namespace

class CommitmentLedgerTest : public TestCase
{
    Q_OBJECT

private slots:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<CommitmentCandidate>>("expected");
        const std::optional<CommitmentCandidate> none;
        const QDateTime march4 = QDateTime(QDate(2026, 3, 4), QTime(0, 0), QTimeZone::utc());
        QTest::newRow("name, promise, tomorrow")
            << u"Sam, I'll call the plumber tomorrow."_s
            << candidate(u"I'll call the plumber tomorrow"_s, march4, u"Sam"_s);
        QTest::newRow("any opening word is the recipient")
            << u"Sure, I'll do it"_s << candidate(u"I'll do it"_s, std::nullopt, u"Sure"_s);
        QTest::newRow("the promise's sentence only, a time without a day")
            << u"Thanks! I'll be there at 5. Tomorrow works"_s << candidate(u"I'll be there at 5"_s);
        QTest::newRow("ill inside bill") << u"The bill is due."_s << candidate(u"The bill is due"_s);
        QTest::newRow("phrase needs its space") << u"I'll."_s << none;
        QTest::newRow("phrase at the end") << u"ok i'll"_s << none;
        QTest::newRow("typographic apostrophe") << u"I’ll send it"_s << none;
        QTest::newRow("i will") << u"i will go"_s << candidate(u"I will go"_s);
        QTest::newRow("two words, four characters") << u"i'll go"_s << candidate(u"I'll go"_s);
        QTest::newRow("second message of a unit") << u"ok thanks\nI'll bring chairs"_s
                                                  << candidate(u"I'll bring chairs"_s);
        QTest::newRow("CRLF does not split") << u"ok\r\nI'll bring chairs"_s << candidate(u"Ok\r\nI'll bring chairs"_s);
        QTest::newRow("name with a digit stays")
            << u"Sam2, I'll call you"_s << candidate(u"Sam2, I'll call you"_s);
        QTest::newRow("hyphenated name stays")
            << u"Co-Lead, I'll call you"_s << candidate(u"Co-Lead, I'll call you"_s);
        const QString long180 = u"I'll "_s + QString(175, u'x');
        QTest::newRow("long sentence capped")
            << long180 << candidate(long180.left(140) + u"…"_s);
        QTest::newRow("600 characters searched") << u"I'll go "_s + QString(592, u'a')
                                                 << candidate(u"I'll go "_s + QString(132, u'a') + u"…"_s);
        QTest::newRow("601 characters") << u"I'll go "_s + QString(593, u'a') << none;
        QTest::newRow("blank") << u" \n "_s << none;
    }

    void detect()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<CommitmentCandidate>, expected);
        const std::optional<CommitmentCandidate> found = CommitmentCandidate::detect(text, march3);
        QCOMPARE(found.has_value(), expected.has_value());
        if (found) {
            QCOMPARE(found->text, expected->text);
            QCOMPARE(found->recipient, expected->recipient);
            QCOMPARE(found->due, expected->due);
        }
    }

    void dueDates_data()
    {
        QTest::addColumn<std::optional<QString>>("day");
        QTest::addColumn<std::optional<QString>>("time");
        QTest::addColumn<std::optional<QDateTime>>("due");
        const QTimeZone zone("Europe/Berlin");
        QTest::newRow("day and time") << std::optional(u"2025-03-14"_s) << std::optional(u"15:00"_s)
                                      << std::optional(QDateTime(QDate(2025, 3, 14), QTime(15, 0), zone));
        QTest::newRow("day alone") << std::optional(u"2025-03-14"_s) << std::optional<QString>()
                                   << std::optional(QDateTime(QDate(2025, 3, 14), QTime(0, 0), zone));
        QTest::newRow("time alone") << std::optional<QString>() << std::optional(u"15:00"_s)
                                    << std::optional<QDateTime>();
        QTest::newRow("malformed time does not fall back")
            << std::optional(u"2025-03-14"_s) << std::optional(u"3pm"_s) << std::optional<QDateTime>();
        QTest::newRow("impossible day") << std::optional(u"2025-02-30"_s) << std::optional<QString>()
                                        << std::optional<QDateTime>();
    }

    void dueDates()
    {
        QFETCH(std::optional<QString>, day);
        QFETCH(std::optional<QString>, time);
        QFETCH(std::optional<QDateTime>, due);
        clock().setTimeZone(QTimeZone("Europe/Berlin"));
        QCOMPARE(parseDueDateTime(day, time), due);
    }

    void capturesNewPromisesInTheStoredForm()
    {
        CommitmentLedger::ingestOutbound({{u"m1"_s, u"Sam, I'll call the plumber tomorrow."_s, u"+15550102030"_s, march3},
                                          {u"m2"_s, u"sounds good"_s, std::nullopt, march3.addSecs(60)}});
        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(ledger.first().text, u"I'll call the plumber tomorrow"_s);
        QCOMPARE(ledger.first().recipient, u"Sam"_s);
        QCOMPARE(ledger.first().recipientHandle, u"+15550102030"_s);
        QCOMPARE(ledger.first().dueDate, QDateTime(QDate(2026, 3, 4), QTime(0, 0), QTimeZone::utc()));
        QCOMPARE(ledger.first().createdAt, march3);
        QVERIFY(!ledger.first().viaAI && !ledger.first().evidence && !ledger.first().location);

        const QJsonObject stored = storedJson(CommitmentLedger::storageKey).array().first().toObject();
        QCOMPARE(stored.keys(), (QStringList{u"createdAt"_s, u"dueDate"_s, u"id"_s, u"recipient"_s,
                                             u"recipientHandle"_s, u"sourceGUID"_s, u"text"_s, u"viaAI"_s}));
        QCOMPARE(stored.value("id").toString(), uuidText(ledger.first().id));
        QCOMPARE(stored.value("createdAt").toDouble(), secondsSinceReferenceDate(march3));

        // A known guid is skipped even with another promise in it.
        CommitmentLedger::ingestOutbound({{u"m1"_s, u"I'll send the invoice"_s, std::nullopt, march3}});
        QCOMPARE(CommitmentLedger::loadAll(), ledger);
    }

    void nothingFoundWritesNothing()
    {
        CommitmentLedger::ingestOutbound({});
        CommitmentLedger::ingestOutbound({{u"m1"_s, u"sounds good"_s, std::nullopt, march3}});
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(CommitmentLedger::storageKey)));
    }

    void savingKeepsThe300Newest()
    {
        QList<Commitment> entries;
        for (int i = 0; i < 301; ++i)
            entries.append(entry(u"m%1"_s.arg(i), march3.addSecs(((i * 11) % 301) * 60)));
        // Equal dates keep their order.
        entries.append(entry(u"tieA"_s, march3.addDays(2)));
        entries.append(entry(u"tieB"_s, march3.addDays(2)));
        CommitmentLedger::saveAll(entries);

        const QList<Commitment> kept = CommitmentLedger::loadAll();
        QCOMPARE(kept.size(), 300);
        QCOMPARE(kept.at(0).sourceGUID, u"tieA"_s);
        QCOMPARE(kept.at(1).sourceGUID, u"tieB"_s);
        QVERIFY(std::is_sorted(kept.begin(), kept.end(),
                               [](const Commitment &a, const Commitment &b) { return a.createdAt > b.createdAt; }));
        // The three oldest (minutes 0, 1 and 2) dropped out.
        QCOMPARE(kept.last().createdAt, march3.addSecs(3 * 60));
    }

    // A list in order followed by newer, older and equal entries is stored as
    // one stable sort orders it, ties across the two parts included.
    void savingOrdersAsOneStableSort()
    {
        QList<Commitment> entries;
        for (int i = 0; i < 40; ++i)
            entries.append(entry(u"kept%1"_s.arg(i), march3.addDays(-(i / 3))));
        for (int i = 0; i < 30; ++i)
            entries.append(entry(u"new%1"_s.arg(i), march3.addDays(((i * 7) % 19) - 12)));
        QList<Commitment> expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Commitment &a, const Commitment &b) { return a.createdAt > b.createdAt; });
        CommitmentLedger::saveAll(entries);

        QStringList stored;
        for (const Commitment &commitment : CommitmentLedger::loadAll())
            stored.append(commitment.sourceGUID);
        QStringList sorted;
        for (const Commitment &commitment : std::as_const(expected))
            sorted.append(commitment.sourceGUID);
        QCOMPARE(stored, sorted);
    }

    void unreadableStoredValuesReadAsEmpty_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = R"({"id":"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B","sourceGUID":"m1","text":"Call Sam",)"
                                R"("viaAI":false,"createdAt":794000000)";
        QTest::newRow("not JSON") << QByteArray("not json");
        QTest::newRow("an object") << QByteArray(good + "}");
        QTest::newRow("without id") << QByteArray(R"([{"sourceGUID":"m1","text":"x","viaAI":false,"createdAt":1}])");
        QTest::newRow("viaAI as text") << QByteArray("[" + good + R"(,"viaAI":"no"}])");
        QTest::newRow("date as text") << QByteArray("[" + good + R"(,"dueDate":"tomorrow"}])");
        QTest::newRow("one bad among good") << QByteArray("[" + good + "}," + good + R"(,"text":7}])");
    }

    void unreadableStoredValuesReadAsEmpty()
    {
        QFETCH(QByteArray, bytes);
        storeBytes(CommitmentLedger::storageKey, bytes);
        QVERIFY(CommitmentLedger::loadAll().isEmpty());

        // The next capture replaces what could not be read.
        CommitmentLedger::ingestOutbound({{u"m9"_s, u"I'll send it"_s, std::nullopt, march3}});
        QCOMPARE(CommitmentLedger::loadAll().size(), 1);
    }

    void nullOptionalsAndUnknownKeysRead()
    {
        storeBytes(CommitmentLedger::storageKey,
                   R"([{"id":"6f1c2a3e-9b4d-4e5f-8a7b-1c2d3e4f5a6b","sourceGUID":"m1","text":"Call Sam",)"
                   R"("viaAI":true,"createdAt":794000000.5,"dueDate":null,"recipient":null,"extra":1}])");
        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.size(), 1);
        QVERIFY(!ledger.first().dueDate && !ledger.first().recipient && ledger.first().viaAI);
        QCOMPARE(ledger.first().createdAt, dateFromReferenceSeconds(794000000.5));
    }

    void syncSendsTheWholeLedgerOnlySignedIn()
    {
        LedgerBackend backend;
        CommitmentLedger::saveAll({entry(u"m1"_s, march3), entry(u"m2"_s, march3.addSecs(60))});
        QCoro::waitFor(CommitmentLedger::syncToBackend());
        QVERIFY(backend.store.requests(u"commitments"_s).isEmpty());

        const QUuid user = backend.signIn();
        QCoro::waitFor(CommitmentLedger::syncToBackend());
        const QList<RecordedRequest> sent = backend.store.requests(u"commitments"_s);
        QCOMPARE(sent.size(), 1);
        const QJsonArray rows = sent.first().json().array();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).toObject(), CommitmentRow::fromCommitment(CommitmentLedger::loadAll().first(), user).toJson());
        QCOMPARE(CommitmentLedger::loadAll().size(), 2);
    }

    void backfillNamesRecipientsFromContacts()
    {
        const QString handle = u"+1 (555) 010-2030"_s;
        Commitment unnamed = entry(u"m1"_s, march3, u"Call "_s + handle + u" back, then text "_s + handle);
        unnamed.recipientHandle = handle;
        Commitment named = entry(u"m2"_s, march3.addSecs(-60));
        named.recipient = u"Samuel"_s;
        named.recipientHandle = u"5550102030"_s;
        Commitment mailed = entry(u"m3"_s, march3.addSecs(-120));
        mailed.recipientHandle = u"sam@example.com"_s;
        CommitmentLedger::saveAll({unnamed, named, mailed});

        ContactResolver resolver(contactsWithSam());
        QVERIFY(QCoro::waitFor(CommitmentLedger::backfillRecipientNames(&resolver)));
        const QList<Commitment> ledger = CommitmentLedger::loadAll();
        QCOMPARE(ledger.at(0).recipient, u"Sam Lee"_s);
        QCOMPARE(ledger.at(0).text, u"Call Sam Lee back, then text Sam Lee"_s);
        QCOMPARE(ledger.at(1).recipient, u"Samuel"_s);
        QCOMPARE(ledger.at(2), mailed);

        // Nothing left to fill.
        QVERIFY(!QCoro::waitFor(CommitmentLedger::backfillRecipientNames(&resolver)));
    }

    void backfillNeverAsksForAccess()
    {
        Commitment unnamed = entry(u"m1"_s, march3);
        unnamed.recipientHandle = u"5550102030"_s;
        CommitmentLedger::saveAll({unnamed});
        auto store = contactsWithSam();
        store->setStatus(ContactStore::AuthorizationStatus::NotDetermined);
        ContactResolver resolver(store);
        QVERIFY(!QCoro::waitFor(CommitmentLedger::backfillRecipientNames(&resolver)));
        QCOMPARE(store->accessRequests(), 0);
        QCOMPARE(store->reads(), 0);
        QCOMPARE(CommitmentLedger::loadAll(), QList<Commitment>{unnamed});
    }
};

VELMO_TEST_CLASS(CommitmentLedgerTest)
#include "commitment_ledger_test.moc"
