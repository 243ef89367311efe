/*
 * Checks the pure helpers behind status questions: gathering open items from tasks and three
 * ledgers at a fixed instant, pulling keywords from a question, filtering items by those keywords,
 * and rendering the model prompt. The builders set every age relative to one shared instant, so
 * each stalled verdict can be traced to exact seconds. describe() flattens each item into one
 * comparable line. No widgets or servers are involved; each check is a direct call and compare.
 */
#include "screens/planning/status_item.h"

#include "test_case.h"

#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// One fixed UTC instant is both the gather time and the base of every age, so results never depend
// on the wall clock.
const QDateTime now(QDate(2026, 3, 12), QTime(15, 0), QTimeZone::utc());

// createdAt is ageSeconds before now; a negative age puts the record in the future.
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

// Every commitment carries a recipient handle and was created two days before now, which is the
// time an undated one reports as when.
Commitment commitment(const QString &text, std::optional<QDateTime> due, std::optional<QString> recipient = {},
                      std::optional<QDateTime> doneAt = {})
{
    Commitment made;
    made.id = QUuid::createUuid();
    made.text = text;
    made.dueDate = due;
    made.recipient = recipient;
    made.recipientHandle = u"+15550199"_s;
    made.createdAt = now.addDays(-2);
    made.doneAt = doneAt;
    return made;
}

UITask row(const QString &title, std::optional<QDateTime> due = {})
{
    UITask made;
    made.id = u"velmo:"_s + title;
    made.title = title;
    made.due = due;
    return made;
}

QStringList describe(const QList<StatusItem> &items)
{
    QStringList lines;
    for (const StatusItem &item : items)
        lines.append(StatusItem::rawValue(item.kind) + u':' + item.text + u'|' + item.who.value_or(u"<none>"_s)
                     + (item.stalled ? u"!"_s : QString()));
    return lines;
}

} // namespace

// The open items a status question draws on, and how a question picks them.
class StatusItemTest : public TestCase
{
    Q_OBJECT

private slots:
    void gathersTheOpenItems()
    {
        // Exactly 259200 seconds (three days) is not stalled and one second more is, so the limit
        // is strictly over three days; 400000 seconds also stalls the waiting item. Done and
        // replied records are dropped, while the future one is kept and not stalled.
        const QList<StatusItem> items = StatusItem::gather(
            {row(u"Renew the registration"_s, now.addDays(1)), row(u"Undated"_s)},
            {delegation(u"three days"_s, 259200), delegation(u"a second over"_s, 259201, u"Noor Haddad"_s),
             delegation(u"by handle"_s, 10, {}, u"+1 555 0100"_s), delegation(u"empty name"_s, 10, u""_s, u"+1"_s),
             delegation(u"done"_s, 10, u"Kim"_s, {}, now)},
            {waiting(u"the lease"_s, 400000), waiting(u"replied"_s, 10, u"Sam"_s, {}, now),
             waiting(u"future"_s, -3600, u"Ann"_s)},
            {commitment(u"undated"_s, std::nullopt), commitment(u"due a minute ago"_s, now.addSecs(-60), u"Noor"_s),
             commitment(u"due now"_s, now), commitment(u"done"_s, now.addDays(-1), {}, now)},
            now);
        // Items come as tasks, then delegations, waiting and commitments, each in input order. A
        // person with no name or handle shows as Someone and a handle stands in for a missing
        // name, but an empty name stays empty. A commitment's who here comes from its recipient
        // only, never its handle, and one due a minute ago stalls while one due exactly now does
        // not.
        QCOMPARE(describe(items),
                 QStringList({u"task:Renew the registration|<none>"_s, u"task:Undated|<none>"_s,
                              u"delegation:three days|Someone"_s, u"delegation:a second over|Noor Haddad!"_s,
                              u"delegation:by handle|+1 555 0100"_s, u"delegation:empty name|"_s,
                              u"waiting:the lease|Someone!"_s, u"waiting:future|Ann"_s,
                              u"commitment:undated|<none>"_s, u"commitment:due a minute ago|Noor!"_s,
                              u"commitment:due now|<none>"_s}));
        // Task rows carry their due date as when, or none when undated.
        QCOMPARE(items[0].when, std::optional<QDateTime>(now.addDays(1)));
        QCOMPARE(items[1].when, std::nullopt);
        // An undated commitment carries its creation date.
        QCOMPARE(items[8].when, std::optional<QDateTime>(now.addDays(-2)));
    }

    void rawValues()
    {
        // Every kind survives a round trip through its raw string.
        for (StatusItem::Kind kind : {StatusItem::Kind::task, StatusItem::Kind::delegation,
                                      StatusItem::Kind::waiting, StatusItem::Kind::commitment})
            QCOMPARE(StatusItem::fromRawValue(StatusItem::rawValue(kind)), std::optional(kind));
        // Parsing is case-sensitive and rejects the empty string.
        QCOMPARE(StatusItem::fromRawValue(u"Task"_s), std::nullopt);
        QCOMPARE(StatusItem::fromRawValue(QString()), std::nullopt);
        // Pins the size of the stop-word list.
        QCOMPARE(StatusItem::stopWords().size(), 33);
    }

    void keywords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // Stop words and short words are dropped, here leaving nothing.
        QTest::newRow("stop words and short words") << u"What's the status?"_s << QStringList();
        QTest::newRow("a name") << u"Where do things stand with Noor?"_s << QStringList{u"noor"_s};
        // A trailing 's is stripped and words are lower-cased.
        QTest::newRow("possessive") << u"Noor's invoices"_s << QStringList({u"noor"_s, u"invoices"_s});
        // A hyphen splits words; the two-character piece before it is dropped as too short, and
        // the article as a stop word.
        QTest::newRow("digits and hyphens") << u"the Q3-2026 plan"_s << QStringList({u"2026"_s, u"plan"_s});
        // Lower-casing covers accented capitals, not only ASCII.
        QTest::newRow("full lower-casing") << u"ÉCOLE fees"_s << QStringList({u"école"_s, u"fees"_s});
    }
    void keywords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(StatusItem::keywords(text), words);
    }

    void matching_data()
    {
        QTest::addColumn<QString>("question");
        QTest::addColumn<QStringList>("matched");
        // With no topic words left, every item matches, in input order.
        QTest::newRow("no topic words: everything")
            << u"What's the status?"_s
            << QStringList({u"Send the signed quote"_s, u"call the landlord back"_s, u"the invoice"_s,
                            u"find a plumber"_s});
        // Keywords match the person as well as the text, ignoring case, so both items with the
        // name in who match.
        QTest::newRow("a name in who") << u"Where do things stand with Noor?"_s
                                       << QStringList({u"Send the signed quote"_s, u"call the landlord back"_s});
        QTest::newRow("possessive") << u"Noor's"_s
                                    << QStringList({u"Send the signed quote"_s, u"call the landlord back"_s});
        // No stemming: the plural finds nothing, while the singular in the next row matches.
        QTest::newRow("no plural matching") << u"invoices"_s << QStringList();
        QTest::newRow("whole word") << u"invoice"_s << QStringList{u"the invoice"_s};
        // "someone" survives as a topic word and matches the placeholder person.
        QTest::newRow("someone") << u"anything from someone?"_s << QStringList{u"find a plumber"_s};
    }
    void matching()
    {
        QFETCH(QString, question);
        QFETCH(QStringList, matched);
        // Fields are given in order: kind, text, who, when, stalled.
        const QList<StatusItem> items{
            {StatusItem::Kind::delegation, u"Send the signed quote"_s, u"Noor Haddad"_s, now, true},
            {StatusItem::Kind::commitment, u"call the landlord back"_s, u"Noor"_s, now, false},
            {StatusItem::Kind::task, u"the invoice"_s, std::nullopt, std::nullopt, false},
            {StatusItem::Kind::waiting, u"find a plumber"_s, u"Someone"_s, now, false},
        };
        QStringList texts;
        for (const StatusItem &item : StatusItem::matching(items, question))
            texts.append(item.text);
        QCOMPARE(texts, matched);
    }

    void promptContext()
    {
        // An empty match list still yields both headings, with a (none found) line.
        QCOMPARE(StatusItem::promptContext(u"Noor?"_s, {}),
                 u"Question: Noor?\n\nOpen items on this topic:\n- (none found)"_s);
        const QList<StatusItem> two{
            {StatusItem::Kind::delegation, u"send the signed quote"_s, u"Noor"_s, now, true},
            {StatusItem::Kind::waiting, u"keys"_s, u""_s, now, false},
        };
        // The question is kept verbatim, leading spaces and trailing newline included, hence three
        // newlines before the heading; a stalled item gets (STALLED), and an empty who drops the
        // dash and the person.
        QCOMPARE(StatusItem::promptContext(u"  how's Noor?\n"_s, two),
                 u"Question:   how's Noor?\n\n\nOpen items on this topic:\n"
                 "- [delegation] send the signed quote \u2014 Noor (STALLED)\n"
                 "- [waiting] keys"_s);

        QList<StatusItem> many;
        // 41 items render as only 40 lines, the first 40, ending at task 39.
        for (int i = 0; i < 41; ++i)
            many.append({StatusItem::Kind::task, u"task %1"_s.arg(i), std::nullopt, std::nullopt, false});
        const QStringList lines = StatusItem::promptContext(u"all"_s, many).split(u'\n');
        QCOMPARE(lines.filter(u"- [task] "_s).size(), 40);
        QCOMPARE(lines.last(), u"- [task] task 39"_s);
    }
};

VELMO_TEST_CLASS(StatusItemTest)

} // namespace velmo::test

#include "status_item_test.moc"
