#include "mac/calendar/calendar_preferences.h"

#include "platform/defaults_store.h"

#include "test_case.h"

#include <QTest>

using namespace velmo;

using CalInfo = EventKitService::CalInfo;

class CalendarPreferencesTest : public test::TestCase
{
    Q_OBJECT

private slots:
    void selectionKeepsOnlyBooleans_data();
    void selectionKeepsOnlyBooleans();
    void orderPutsStoredIdsFirst_data();
    void orderPutsStoredIdsFirst();
    void savingAChoiceDropsNonBooleans_data();
    void savingAChoiceDropsNonBooleans();
    void enabledIdsFollowChoicesThenDefaults();
    void mergeRefillsTheSectionsPositions_data();
    void mergeRefillsTheSectionsPositions();
    void panelVisibilityIsABoolean();
};

void CalendarPreferencesTest::selectionKeepsOnlyBooleans_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    QTest::newRow("nothing stored") << QVariant() << QStringList{} << QStringList{};
    QTest::newRow("not a dictionary") << QVariant(QStringList{QStringLiteral("a")}) << QStringList{} << QStringList{};
    QTest::newRow("mixed values")
        << QVariant(QVariantMap{{QStringLiteral("a"), true}, {QStringLiteral("b"), false}, {QStringLiteral("c"), QStringLiteral("true")},
                                {QStringLiteral("d"), 1}})
        << QStringList{QStringLiteral("a")} << QStringList{QStringLiteral("b")};
}

void CalendarPreferencesTest::selectionKeepsOnlyBooleans()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    DefaultsStore::standard().setValue(QStringLiteral("calendar.selection.v1"), stored);

    const QHash<QString, bool> selection = loadCalendarSelection();
    QCOMPARE(selection.size(), shown.size() + hidden.size());
    for (const QString &id : shown)
        QCOMPARE(selection.value(id, false), true);
    for (const QString &id : hidden)
        QCOMPARE(selection.value(id, true), false);
}

void CalendarPreferencesTest::orderPutsStoredIdsFirst_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    // The inventory comes in as a, b, c, d, e.
    QTest::newRow("nothing stored") << QVariant() << QStringLiteral("abcde");
    QTest::newRow("empty") << QVariant(QStringList{}) << QStringLiteral("abcde");
    QTest::newRow("full order") << QVariant(QStringList{"e", "d", "c", "b", "a"}) << QStringLiteral("edcba");
    QTest::newRow("some named") << QVariant(QStringList{"d", "b"}) << QStringLiteral("dbace");
    QTest::newRow("stored twice") << QVariant(QStringList{"c", "a", "c"}) << QStringLiteral("cabde");
    QTest::newRow("unknown ids") << QVariant(QStringList{"gone", "e"}) << QStringLiteral("eabcd");
    QTest::newRow("list of texts") << QVariant(QVariantList{QStringLiteral("b")}) << QStringLiteral("bacde");
    QTest::newRow("not all texts") << QVariant(QVariantList{QStringLiteral("b"), 3}) << QStringLiteral("abcde");
    QTest::newRow("not a list") << QVariant(QStringLiteral("b")) << QStringLiteral("abcde");
}

void CalendarPreferencesTest::orderPutsStoredIdsFirst()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    DefaultsStore::standard().setValue(QStringLiteral("calendar.order.v1"), stored);

    QList<CalInfo> inventory;
    for (const QChar id : QStringLiteral("abcde"))
        inventory.append({QString(id), QStringLiteral("Title ") + id, std::nullopt, false, false, false, true});
    QString order;
    for (const CalInfo &info : orderCalendars(inventory))
        order += info.id;
    QCOMPARE(order, expected);
}

void CalendarPreferencesTest::savingAChoiceDropsNonBooleans_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QVariantMap>("expected");

    QTest::newRow("nothing stored") << QVariant() << QVariantMap{{QStringLiteral("w"), false}};
    QTest::newRow("not a dictionary") << QVariant(QStringLiteral("junk")) << QVariantMap{{QStringLiteral("w"), false}};
    QTest::newRow("text value dropped")
        << QVariant(QVariantMap{{QStringLiteral("a"), true}, {QStringLiteral("b"), QStringLiteral("yes")}})
        << QVariantMap{{QStringLiteral("a"), true}, {QStringLiteral("w"), false}};
    QTest::newRow("replaced") << QVariant(QVariantMap{{QStringLiteral("w"), true}})
                              << QVariantMap{{QStringLiteral("w"), false}};
}

void CalendarPreferencesTest::savingAChoiceDropsNonBooleans()
{
    QFETCH(QVariant, stored);
    QFETCH(QVariantMap, expected);
    DefaultsStore::standard().setValue(QStringLiteral("calendar.selection.v1"), stored);
    saveCalendarSelection(QStringLiteral("w"), false);
    QCOMPARE(DefaultsStore::standard().value(QStringLiteral("calendar.selection.v1")).toMap(), expected);
}

void CalendarPreferencesTest::enabledIdsFollowChoicesThenDefaults()
{
    const QList<CalInfo> inventory{
        {QStringLiteral("velmo"), QStringLiteral("Velmo"), std::nullopt, false, true, false, true},
        {QStringLiteral("work"), QStringLiteral("Work"), std::nullopt, false, false, false, true},
        {QStringLiteral("holidays"), QStringLiteral("Holidays"), std::nullopt, false, false, true, false},
        {QStringLiteral("groceries"), QStringLiteral("Groceries"), std::nullopt, true, false, false, false},
        {QStringLiteral("errands"), QStringLiteral("Errands"), std::nullopt, true, false, false, false},
    };
    QCOMPARE(enabledEventCalendarIDs(inventory), (QSet<QString>{QStringLiteral("velmo"), QStringLiteral("work")}));
    QCOMPARE(enabledReminderListIDs(inventory), QSet<QString>{});

    DefaultsStore::standard().setValue(
        QStringLiteral("calendar.selection.v1"),
        QVariantMap{{QStringLiteral("velmo"), false}, {QStringLiteral("holidays"), true},
                    {QStringLiteral("errands"), true}, {QStringLiteral("work"), QStringLiteral("false")},
                    {QStringLiteral("gone"), true}});
    QCOMPARE(enabledEventCalendarIDs(inventory), (QSet<QString>{QStringLiteral("work"), QStringLiteral("holidays")}));
    QCOMPARE(enabledReminderListIDs(inventory), QSet<QString>{QStringLiteral("errands")});

    for (const CalInfo &info : inventory)
        saveCalendarSelection(info.id, false);
    QVERIFY(enabledEventCalendarIDs(inventory).isEmpty());
    QVERIFY(enabledReminderListIDs(inventory).isEmpty());
}

void CalendarPreferencesTest::mergeRefillsTheSectionsPositions_data()
{
    QTest::addColumn<QStringList>("whole");
    QTest::addColumn<QStringList>("section");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two of five") << QStringList{"A", "B", "C", "D", "E"} << QStringList{"D", "B"}
                                 << QStringList{"A", "D", "C", "B", "E"};
    QTest::newRow("reminder lists") << QStringList{"Velmo", "Work", "Home", "Groceries", "Errands"}
                                    << QStringList{"Errands", "Groceries"}
                                    << QStringList{"Velmo", "Work", "Home", "Errands", "Groceries"};
    QTest::newRow("section longer than its ids") << QStringList{"A", "B"} << QStringList{"B", "A", "X"}
                                                 << QStringList{"B", "A"};
    QTest::newRow("empty section") << QStringList{"A", "B"} << QStringList{} << QStringList{"A", "B"};
}

void CalendarPreferencesTest::mergeRefillsTheSectionsPositions()
{
    QFETCH(QStringList, whole);
    QFETCH(QStringList, section);
    QFETCH(QStringList, expected);
    QCOMPARE(mergeCalendarOrder(whole, section), expected);
}

void CalendarPreferencesTest::panelVisibilityIsABoolean()
{
    QVERIFY(!loadCalendarPanelVisible());
    DefaultsStore::standard().setValue(QStringLiteral("calendar.panel.visible.v1"), QStringLiteral("true"));
    QVERIFY(!loadCalendarPanelVisible());
    saveCalendarPanelVisible(true);
    QVERIFY(loadCalendarPanelVisible());
    saveCalendarPanelVisible(false);
    QVERIFY(!loadCalendarPanelVisible());
}

VELMO_TEST_CLASS(CalendarPreferencesTest)
#include "calendar_preferences_test.moc"
