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

VELMO_TEST_CLASS(CalendarPreferencesTest)
#include "calendar_preferences_test.moc"
