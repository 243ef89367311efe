/*
 * Tests commitmentsDueLines and waitingOnLines, which read the saved ledgers and turn them into
 * digest lines. Each gives nullopt when its feature is off or its ledger is empty or unreadable.
 * The helpers build ledger entries with fixed fields. ledgerSettings switches both features on or
 * off together.
 */
#include "digest/digest_ledger_lines.h"

#include "manual_clock.h"
#include "test_case.h"

#include "extraction/ledgers/commitment_ledger.h"
#include "extraction/ledgers/waiting_on_ledger.h"
#include "platform/defaults_store.h"

#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

VelmoSettings ledgerSettings(bool on = true)
{
    VelmoSettings settings;
    settings.commitmentTrackingEnabled = on;
    settings.waitingOnEnabled = on;
    return settings;
}

Commitment commitment(const QString &text, std::optional<QDateTime> due, std::optional<QDateTime> done = {})
{
    Commitment entry;
    // The text doubles as the source GUID, so each entry is distinct without extra arguments.
    entry.sourceGUID = text;
    entry.text = text;
    entry.dueDate = due;
    entry.doneAt = done;
    entry.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC);
    return entry;
}

WaitingOn waitingOn(const QString &ask, const QDateTime &createdAt, std::optional<QString> contact = {},
                    std::optional<QString> handle = {})
{
    WaitingOn entry;
    // A fresh UUID keeps entries with the same ask distinct in the ledger.
    entry.id = QUuid::createUuid();
    entry.sourceGUID = ask;
    entry.ask = ask;
    entry.contact = contact;
    entry.contactHandle = handle;
    entry.createdAt = createdAt;
    return entry;
}

} // namespace

class DigestLedgerLinesTest : public TestCase
{
    Q_OBJECT

private slots:
    void commitmentsDueWithinADay()
    {
        const QDateTime now = clock().now();
        QList<Commitment> ledger{
            commitment(u"in exactly a day"_s, now.addSecs(86400)),
            commitment(u"a second too late"_s, now.addSecs(86401)),
            commitment(u"last month"_s, now.addMonths(-1)),
            commitment(u"done"_s, now.addSecs(-60), now),
            commitment(u"undated"_s, std::nullopt),
            commitment(u"in an hour"_s, now.addSecs(3600)),
            commitment(u"now"_s, now),
        };
        // Adds four more entries due two hours out, a second apart, so more entries qualify than
        // the list can show.
        for (int i = 0; i < 4; ++i)
            ledger.append(commitment(u"later "_s + QString::number(i), now.addSecs(7200 + i)));
        CommitmentLedger::saveAll(ledger);

        // Eight entries are due within a day, overdue ones included; done and undated ones are
        // not. They are sorted earliest first and the first five are kept. "in exactly a day"
        // drops out here only because of that cap.
        QCOMPARE(commitmentsDueLines(ledgerSettings()),
                 std::optional(QStringList{u"last month"_s, u"now"_s, u"in an hour"_s, u"later 0"_s, u"later 1"_s}));

        // On its own, the entry due in exactly 86400 seconds is kept, so the one-day bound is
        // inclusive.
        CommitmentLedger::saveAll({ledger.at(0)});
        QCOMPARE(commitmentsDueLines(ledgerSettings()), std::optional(QStringList{u"in exactly a day"_s}));
        QCOMPARE(commitmentsDueLines(ledgerSettings(false)), std::nullopt);
    }

    void waitingOnPastTheThreshold()
    {
        const QDateTime now = clock().now();
        // 48 hours: an entry exactly this old is left out and one a second older is listed.
        const qint64 hours = 48 * 3600;
        WaitingOnLedger::saveAll({
            waitingOn(u"Send the quote"_s, now.addDays(-3), u"Plumber"_s, u"+15550001"_s),
            waitingOn(u"exactly at the threshold"_s, now.addSecs(-hours), u"A"_s),
            waitingOn(u"a second older"_s, now.addSecs(-hours - 1), std::nullopt, u"+15550002"_s),
            waitingOn(u"nobody"_s, now.addDays(-4)),
            waitingOn(u"empty name"_s, now.addDays(-5), u""_s, u"+15550003"_s),
            waitingOn(u"long ago"_s, QDateTime(QDate(2026, 1, 2), QTime(12, 0), Qt::UTC), u"Bea"_s),
        });
        // Oldest first. The name is the contact, else the handle, else "Someone". An empty contact
        // stays empty rather than falling back. The oldest entry shows its date, the others "N
        // days ago".
        QCOMPARE(waitingOnLines(ledgerSettings()), std::optional(QStringList{
                     u"Bea re: long ago — asked Jan 2"_s,
                     u" re: empty name — asked 5 days ago"_s,
                     u"Someone re: nobody — asked 4 days ago"_s,
                     u"Plumber re: Send the quote — asked 3 days ago"_s,
                     u"+15550002 re: a second older — asked 2 days ago"_s,
                 }));

        VelmoSettings noWait = ledgerSettings();
        // With waitingOnHours at 0 the list must still stop at five lines and end with the entry
        // 48 hours and one second old.
        noWait.waitingOnHours = 0;
        QCOMPARE(waitingOnLines(noWait)->size(), 5);
        QVERIFY(waitingOnLines(noWait)->last().contains(u"a second older"_s));
        QCOMPARE(waitingOnLines(ledgerSettings(false)), std::nullopt);
    }

    void emptyOrUnreadableLedgersGiveNone()
    {
        QCOMPARE(commitmentsDueLines(ledgerSettings()), std::nullopt);
        QCOMPARE(waitingOnLines(ledgerSettings()), std::nullopt);
        // Writes text that is not a valid ledger under both storage keys. Both readers must give
        // nullopt instead of failing.
        DefaultsStore::standard().setValue(QString::fromLatin1(CommitmentLedger::storageKey), u"not json"_s);
        DefaultsStore::standard().setValue(QString::fromLatin1(WaitingOnLedger::storageKey), u"[{]"_s);
        QCOMPARE(commitmentsDueLines(ledgerSettings()), std::nullopt);
        QCOMPARE(waitingOnLines(ledgerSettings()), std::nullopt);
    }
};

VELMO_TEST_CLASS(DigestLedgerLinesTest)
#include "digest_ledger_lines_test.moc"
