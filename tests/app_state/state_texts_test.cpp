/*
 * Tests the small text helpers kept beside the state: tab raw names must round-trip exactly, the
 * home header date must be formatted in English in the clock's time zone, and a weather summary
 * must map to a symbol name.
 */
#include "app_state/rules/home_texts.h"
#include "app_state/rules/main_tab.h"
#include "manual_clock.h"
#include "test_case.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The small texts kept beside the state: tab names, the home header date and
// the snapshot's weather symbol.
class StateTextsTest : public TestCase
{
    Q_OBJECT

private slots:
    void tabNames()
    {
        // Every tab must survive the trip through its raw value and back.
        for (MainTab tab : {MainTab::home, MainTab::review, MainTab::tasks, MainTab::calendar, MainTab::settings})
            QCOMPARE(mainTabFromRawValue(rawValue(tab)), std::optional(tab));
        QCOMPARE(rawValue(MainTab::calendar), u"calendar"_s);
        // Matching is exact, so a different case, leading whitespace or an empty string gives no
        // tab.
        QCOMPARE(mainTabFromRawValue(u"Review"), std::nullopt);
        QCOMPARE(mainTabFromRawValue(u" tasks"), std::nullopt);
        QCOMPARE(mainTabFromRawValue(u""), std::nullopt);
    }

    void headerDateIsEnglishInTheClocksZone()
    {
        // Saves the default locale so it can be restored at the end; the German default shows that
        // the header ignores the locale.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // 2025-03-03 23:30 UTC is already Tuesday in Berlin.
        clock().setNow(QDateTime(QDate(2025, 3, 3), QTime(23, 30), QTimeZone::utc()));
        clock().setTimeZone(QTimeZone("Europe/Berlin"));
        const QString tuesday = todayHeaderText();
        // Same instant in UTC, so the header falls back to the Monday.
        clock().setTimeZone(QTimeZone::utc());
        const QString monday = todayHeaderText();
        QLocale::setDefault(previous);

        QCOMPARE(tuesday, u"Tuesday, March 4"_s);
        QCOMPARE(monday, u"Monday, March 3"_s);
    }

    // These rows fix the precedence. Any mention of rain, drizzle or showers gives the rain
    // symbol, even alongside thunder or snow. Matching ignores case. A missing summary and an
    // unmatched one such as fog both give the same default.
    void weatherSymbol_data()
    {
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("none") << std::optional<QString>() << u"cloud.sun.fill"_s;
        QTest::newRow("rain before storm") << std::optional(u"Thunderstorms and rain"_s) << u"cloud.rain.fill"_s;
        QTest::newRow("drizzle") << std::optional(u"Light DRIZZLE"_s) << u"cloud.rain.fill"_s;
        QTest::newRow("snow") << std::optional(u"Snow showers"_s) << u"cloud.rain.fill"_s;
        QTest::newRow("snow alone") << std::optional(u"Heavy snow"_s) << u"cloud.snow.fill"_s;
        QTest::newRow("thunder") << std::optional(u"Thunder"_s) << u"cloud.bolt.rain.fill"_s;
        QTest::newRow("partly cloudy") << std::optional(u"Partly Cloudy"_s) << u"cloud.fill"_s;
        QTest::newRow("overcast") << std::optional(u"Overcast"_s) << u"cloud.fill"_s;
        QTest::newRow("mostly sunny") << std::optional(u"Mostly Sunny"_s) << u"sun.max.fill"_s;
        QTest::newRow("clear") << std::optional(u"Clear"_s) << u"sun.max.fill"_s;
        QTest::newRow("fog") << std::optional(u"Fog"_s) << u"cloud.sun.fill"_s;
    }

    void weatherSymbol()
    {
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, symbol);
        QCOMPARE(snapshotWeatherSymbol(summary), symbol);
    }
};

VELMO_TEST_CLASS(StateTextsTest)

} // namespace velmo::test

#include "state_texts_test.moc"
