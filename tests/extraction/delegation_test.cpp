/*
 * Exercises the delegation ledger. Delegation::detect turns one outbound message into a task with
 * an optional delegatee. ingestOutbound runs detection over a batch and stores the new entries.
 * loadAll, saveAll, setCompletedDate, clearCompletedDate and remove read or edit the list kept
 * under Delegation::storageKey. The ledger tests expect entries ordered newest createdAt first,
 * with at most 300 kept. The fixture helpers storedJson and storeBytes read and write that storage
 * directly, so tests can check the JSON that was written and can feed in damaged bytes.
 */
#include "extraction/ledgers/delegation.h"

#include "ledger_fixture.h"
#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// Registers the optional result type with Qt's meta-type system, which QTest::addColumn and QFETCH
// need to carry it in data rows.
Q_DECLARE_METATYPE(std::optional<velmo::Delegation::Detected>)

namespace {

// A fixed UTC instant keeps createdAt comparisons exact and lets tests build older or newer times
// by offset.
const QDateTime sentAt = QDateTime(QDate(2026, 1, 14), QTime(9, 0), QTimeZone::utc());

// Builds the expected detect() result; rows without a name leave the delegatee unset.
std::optional<Delegation::Detected> found(const QString &task, std::optional<QString> delegatee = std::nullopt)
{
    return Delegation::Detected{task, std::move(delegatee)};
}

// A ledger entry with a fresh id and no delegatee or doneAt, used to seed storage directly through
// saveAll.
Delegation stored(const QString &guid, const QDateTime &createdAt)
{
    Delegation delegation;
    delegation.id = QUuid::createUuid();
    delegation.sourceGUID = guid;
    delegation.task = u"Send the deck"_s;
    delegation.createdAt = createdAt;
    return delegation;
}

} // namespace

class DelegationTest : public TestCase
{
    Q_OBJECT

private slots:
    void detect_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<Delegation::Detected>>("expected");
        const std::optional<Delegation::Detected> none;
        // The task starts at the verb after the request phrase, gets a capital first letter and
        // stops at the sentence end, so "? Thanks" is cut; the name before the comma becomes the
        // delegatee.
        QTest::newRow("name and request") << u"Sam, can you send me the Q3 deck by Friday? Thanks"_s
                                          << found(u"Send me the Q3 deck by Friday"_s, u"Sam"_s);
        QTest::newRow("longer phrase first") << u"Could you please grab milk on the way home."_s
                                             << found(u"Grab milk on the way home"_s);
        QTest::newRow("leftover please dropped") << u"Can you please please send it"_s << found(u"Send it"_s);
        // "believe" and "be" are not request verbs, and a one-word task such as "call" is
        // rejected. Only the first request phrase is tried, so a later valid one does not rescue
        // the row.
        QTest::newRow("not a request word") << u"Can you believe it?"_s << none;
        QTest::newRow("be") << u"Will you be there?"_s << none;
        QTest::newRow("one word left") << u"can you call?"_s << none;
        QTest::newRow("please verb") << u"Please send the invoice today."_s << found(u"Send the invoice today"_s);
        QTest::newRow("please, not a verb of the list") << u"Please let me know"_s << none;
        // Only the straight apostrophe matches the phrase; the curly form yields nothing.
        QTest::newRow("typographic apostrophe") << u"I’d like you to call Sam"_s << none;
        QTest::newRow("straight apostrophe") << u"I'd like you to call Sam"_s << found(u"Call Sam"_s);
        QTest::newRow("only the first occurrence") << u"can you believe it, can you send it"_s << none;
        QTest::newRow("case-blind phrase") << u"COULD YOU book the room"_s << found(u"Book the room"_s);
        // Non-ASCII letters, and an emoji that is a surrogate pair in UTF-16, placed before the
        // phrase must not shift where the case-blind match cuts the original text.
        QTest::newRow("case-blind beside non-ASCII") << u"Café first. COULD YOU book the room"_s
                                                     << found(u"Book the room"_s);
        QTest::newRow("case-blind after an emoji") << u"👍 CAN YOU PLEASE grab milk"_s << found(u"Grab milk"_s);
        QTest::newRow("name with a hyphen is no delegatee") << u"Co-Lead, can you book the room"_s
                                                            << found(u"Book the room"_s);
        // The task here is 200 characters long; the expected value keeps 120 of them (a capital
        // "S" plus characters 1 to 119) and adds an ellipsis.
        const QString task200 = u"send "_s + QString(195, u'x');
        QTest::newRow("long task capped") << u"can you "_s + task200
                                          << found(u"S"_s + task200.mid(1, 119) + u"…"_s);
        // "can you send it " is 16 characters, so 584 more make exactly 600. That text is still
        // read and capped to 120 characters plus an ellipsis; one more character, 601 in all,
        // yields nothing.
        QTest::newRow("600 characters examined") << u"can you send it "_s + QString(584, u'x')
                                                 << found(u"Send it "_s + QString(112, u'x') + u"…"_s);
        QTest::newRow("601 characters") << u"can you send it "_s + QString(585, u'x') << none;
    }

    void detect()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<Delegation::Detected>, expected);
        QCOMPARE(Delegation::detect(text), expected);
    }

    void capturesNewRequests()
    {
        // The test expects three entries. m2 has no request, and both m3 messages are kept. They
        // sort newest first, so "Book the car" (+120 s) comes before "Book the room" (+60 s), and
        // Sam's entry is last.
        Delegation::ingestOutbound({{u"m1"_s, u"Sam, can you send me the Q3 deck by Friday?"_s, u"+15550102030"_s, sentAt},
                                    {u"m2"_s, u"Thanks!"_s, std::nullopt, sentAt},
                                    {u"m3"_s, u"could you book the room"_s, std::nullopt, sentAt.addSecs(60)},
                                    {u"m3"_s, u"could you book the car"_s, std::nullopt, sentAt.addSecs(120)}});
        const QList<Delegation> ledger = Delegation::loadAll();
        QCOMPARE(ledger.size(), 3);
        QCOMPARE(ledger.at(0).task, u"Book the car"_s);
        QCOMPARE(ledger.at(1).task, u"Book the room"_s);
        QCOMPARE(ledger.at(2).delegatee, u"Sam"_s);
        QCOMPARE(ledger.at(2).delegateeHandle, u"+15550102030"_s);
        QCOMPARE(ledger.at(2).createdAt, sentAt);
        QVERIFY(!ledger.at(2).doneAt);
        // QJsonObject::keys returns keys in sorted order; doneAt is absent because an unset
        // completion date is not written.
        QCOMPARE(storedJson(Delegation::storageKey).array().at(2).toObject().keys(),
                 (QStringList{u"createdAt"_s, u"delegatee"_s, u"delegateeHandle"_s, u"id"_s, u"sourceGUID"_s,
                              u"task"_s}));

        // A known guid stays skipped even when its text changed.
        Delegation::ingestOutbound({{u"m1"_s, u"can you call the bank"_s, std::nullopt, sentAt}});
        QCOMPARE(Delegation::loadAll(), ledger);
    }

    void theListSheetsChanges()
    {
        const Delegation first = stored(u"m1"_s, sentAt);
        const Delegation second = stored(u"m2"_s, sentAt.addSecs(-60));
        Delegation::saveAll({first, second});
        const QDateTime done = sentAt.addDays(1);

        // second stays at index 1 because its createdAt is a minute older than first's.
        Delegation::setCompletedDate(second.id, done);
        QCOMPARE(Delegation::loadAll().at(1).doneAt, done);
        Delegation::clearCompletedDate(second.id);
        // Clearing must give back the entry exactly as it was, so doneAt returns to unset rather
        // than to some empty value.
        QCOMPARE(Delegation::loadAll(), (QList<Delegation>{first, second}));

        const QUuid unknown = QUuid::createUuid();
        // Edits and removals by an id that is not in the ledger leave it unchanged.
        Delegation::setCompletedDate(unknown, done);
        Delegation::remove(unknown);
        QCOMPARE(Delegation::loadAll(), (QList<Delegation>{first, second}));
        Delegation::remove(first.id);
        QCOMPARE(Delegation::loadAll(), QList<Delegation>{second});
    }

    void aFullLedgerDropsTheOldest()
    {
        QList<Delegation> full;
        // m0 is the newest, at sentAt, and m299 the oldest, 299 minutes earlier.
        for (int i = 0; i < 300; ++i)
            full.append(stored(u"m%1"_s.arg(i), sentAt.addSecs(-i * 60)));
        Delegation::saveAll(full);

        Delegation::ingestOutbound({{u"new"_s, u"can you book the room"_s, std::nullopt, sentAt.addDays(-1)}});
        QCOMPARE(Delegation::loadAll(), full); // the new one is the oldest
        // A message one second after m0 becomes the first entry and pushes out m299, the oldest,
        // so the count stays at 300.
        Delegation::ingestOutbound({{u"newer"_s, u"can you book the room"_s, std::nullopt, sentAt.addSecs(1)}});
        const QList<Delegation> ledger = Delegation::loadAll();
        QCOMPARE(ledger.size(), 300);
        QCOMPARE(ledger.first().sourceGUID, u"newer"_s);
        QCOMPARE(ledger.last().sourceGUID, u"m298"_s);
    }

    void unreadableStoredValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("entries");
        // A stored value that is not JSON, or an entry that lacks task or has an id that is not a
        // UUID, reads back as nothing. Null delegatee and doneAt values are accepted as unset.
        QTest::newRow("not JSON") << QByteArray("{[") << 0;
        QTest::newRow("without task")
            << QByteArray(R"([{"id":"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B","sourceGUID":"m1","createdAt":1}])") << 0;
        QTest::newRow("id not a UUID")
            << QByteArray(R"([{"id":"7","sourceGUID":"m1","task":"Call","createdAt":1}])") << 0;
        QTest::newRow("null optionals")
            << QByteArray(R"([{"id":"6F1C2A3E-9B4D-4E5F-8A7B-1C2D3E4F5A6B","sourceGUID":"m1","task":"Call",)"
                          R"("createdAt":1,"delegatee":null,"doneAt":null}])")
            << 1;
    }

    void unreadableStoredValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, entries);
        // Writes the raw bytes under the ledger's key without going through saveAll, so loadAll
        // must cope with whatever is there.
        storeBytes(Delegation::storageKey, bytes);
        QCOMPARE(Delegation::loadAll().size(), entries);
    }
};

VELMO_TEST_CLASS(DelegationTest)
#include "delegation_test.moc"
