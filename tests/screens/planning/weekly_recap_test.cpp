#include "screens/planning/weekly_recap.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), QTimeZone::utc());

Delegation delegation(const QString &task, qint64 ageSeconds, std::optional<QString> name = {},
                      std::optional<QString> handle = {}, std::optional<QDateTime> doneAt = {})
{
    Delegation made;
    made.id = QUuid::createUuid();
    made.task = task;
    made.delegatee = name;
    made.delegateeHandle = handle;
    made.createdAt = now.addSecs(-ageSeconds);
    made.doneAt = doneAt;
    return made;
}

WaitingOn waiting(const QString &ask, qint64 ageSeconds, std::optional<QString> contact = {},
                  std::optional<QString> handle = {}, std::optional<QDateTime> repliedAt = {})
{
    WaitingOn made;
    made.id = QUuid::createUuid();
    made.ask = ask;
    made.contact = contact;
    made.contactHandle = handle;
    made.createdAt = now.addSecs(-ageSeconds);
    made.repliedAt = repliedAt;
    return made;
}

Commitment commitment(const QString &text, qint64 ageSeconds, std::optional<QDateTime> due = {},
                      std::optional<QString> recipient = {}, std::optional<QDateTime> doneAt = {})
{
    Commitment made;
    made.id = QUuid::createUuid();
    made.text = text;
    made.dueDate = due;
    made.recipient = recipient;
    made.recipientHandle = u"+15550199"_s;
    made.createdAt = now.addSecs(-ageSeconds);
    made.doneAt = doneAt;
    return made;
}

QStringList texts(const QList<RecapItem> &items)
{
    QStringList lines;
    for (const RecapItem &item : items)
        lines.append(item.kind + u':' + item.text + u'|' + item.who.value_or(u"<none>"_s));
    return lines;
}

constexpr qint64 day = 86400;

} // namespace

// The week looked back on over the three ledgers.
class WeeklyRecapTest : public TestCase
{
    Q_OBJECT

private slots:
    void emptyLedgers()
    {
        const WeeklyRecap recap = WeeklyRecap::build({}, {}, {}, now);
        QCOMPARE(recap.since, now.addSecs(-604800));
        QCOMPARE(recap.caught, 0);
        QCOMPARE(recap.closed, 0);
        QVERIFY(recap.isEmpty());
        QCOMPARE(WeeklyRecap::promptText(recap), u"This past week: caught 0, closed 0.\nSlipped: (nothing)"_s);
    }

    // Both ends of the window are in; a future date is out.
    void caughtWindow_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<int>("caught");
        QTest::newRow("exactly seven days") << qint64(604800) << 1;
        QTest::newRow("a second more") << qint64(604801) << 0;
        QTest::newRow("exactly now") << qint64(0) << 1;
        QTest::newRow("a second ahead") << qint64(-1) << 0;
    }
    void caughtWindow()
    {
        QFETCH(qint64, age);
        QFETCH(int, caught);
        const WeeklyRecap recap = WeeklyRecap::build({delegation(u"d"_s, age, u"Noor"_s, {}, now)},
                                                     {waiting(u"w"_s, age)}, {commitment(u"c"_s, age)}, now);
        QCOMPARE(recap.caught, 3 * caught);
        // The delegation's done time is now, inside whatever its age.
        QCOMPARE(recap.closed, 1);
    }

    void slippedRules()
    {
        const WeeklyRecap recap = WeeklyRecap::build(
            {delegation(u"three days"_s, 259200), delegation(u"a second over"_s, 259201, u"Noor"_s),
             delegation(u"months old"_s, 120 * day, {}, u"+15550100"_s),
             delegation(u"done a minute ago"_s, 90 * day, u"Kim"_s, {}, now.addSecs(-60))},
            {waiting(u"three days"_s, 259200), waiting(u"old ask"_s, 259201, {}, u"kim@example.com"_s),
             waiting(u"nameless"_s, 5 * day), waiting(u"empty name"_s, 5 * day, u""_s, u"+15550101"_s),
             waiting(u"replied"_s, 5 * day, u"Sam"_s, {}, now.addSecs(-day))},
            {commitment(u"due now"_s, 20 * day, now), commitment(u"due a second ago"_s, 21 * day, now.addSecs(-1)),
             commitment(u"undated"_s, 200 * day), commitment(u"to Sam"_s, day, now.addSecs(-day), u"Sam"_s)},
            now);
        QCOMPARE(texts(recap.slipped),
                 QStringList({u"delegation:a second over|Noor"_s, u"delegation:months old|+15550100"_s,
                              u"waiting:old ask|kim@example.com"_s, u"waiting:nameless|Someone"_s,
                              u"waiting:empty name|"_s, u"commitment:due a second ago|<none>"_s,
                              u"commitment:to Sam|Sam"_s}));
        QCOMPARE(texts(recap.kept), QStringList({u"delegation:done a minute ago|Kim"_s, u"waiting:replied|Sam"_s}));
        QCOMPARE(recap.closed, 2);
        // Created this week: both three-day ones, "a second over", "old ask", "nameless", "empty name",
        // "replied" and "to Sam".
        QCOMPARE(recap.caught, 8);
    }

    void keptListsAllButThePromptTwelve()
    {
        QList<Delegation> delegations;
        for (int i = 0; i < 20; ++i)
            delegations.append(delegation(u"kept %1"_s.arg(i), 30 * day, u"Noor"_s, {}, now.addSecs(-i * 60)));
        QList<Commitment> slipped;
        for (int i = 0; i < 15; ++i)
            slipped.append(commitment(u"late %1"_s.arg(i), 30 * day, now.addSecs(-day)));
        const WeeklyRecap recap = WeeklyRecap::build(delegations, {}, slipped, now);
        QCOMPARE(recap.closed, 20);
        QCOMPARE(recap.kept.size(), 20);
        const QStringList lines = WeeklyRecap::promptText(recap).split(u'\n');
        QCOMPARE(lines.first(), u"This past week: caught 0, closed 20."_s);
        QCOMPARE(lines.count(u"Closed this week:"_s), 1);
        QCOMPARE(lines.filter(u"- kept "_s).size(), 12);
        QCOMPARE(lines.last(), u"- kept 11"_s);
        QCOMPARE(lines.filter(u"- [commitment] late "_s).size(), 15);
    }

    void promptTextOfTheWeek()
    {
        WeeklyRecap recap;
        recap.caught = 4;
        recap.closed = 1;
        recap.slipped = {{u"send the signed quote"_s, u"Noor"_s, u"delegation"_s},
                         {u"call the landlord back"_s, std::nullopt, u"commitment"_s}};
        recap.kept = {{u"the revised invoice"_s, u"Kim"_s, u"waiting"_s}};
        QCOMPARE(WeeklyRecap::promptText(recap), u"This past week: caught 4, closed 1.\n"
                                                 "Slipped (still open):\n"
                                                 "- [delegation] send the signed quote \u2014 Noor\n"
                                                 "- [commitment] call the landlord back\n"
                                                 "\n"
                                                 "Closed this week:\n"
                                                 "- the revised invoice"_s);
        recap.slipped.append({u"keys"_s, u""_s, u"waiting"_s});
        QVERIFY(WeeklyRecap::promptText(recap).contains(u"- [waiting] keys \u2014 \n"_s));
    }
};

VELMO_TEST_CLASS(WeeklyRecapTest)

} // namespace velmo::test

#include "weekly_recap_test.moc"
