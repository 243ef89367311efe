/*
 * Tests WeatherForecastSection against a fake HTTP server whose address setUp exports in
 * VELMO_FORECAST_BASE_URL, serving canned daily or hourly replies depending on whether a request
 * carries an hourly query item. Showing a panel starts the daily request; seven day rows appear
 * once it answers, and only today's row can be clicked to fetch and reveal an hourly strip. The
 * tests count server requests to check when loaded hours are reused and when they are fetched
 * again, and use delayed replies to check closing or hiding the panel mid-load. Label and symbol
 * rules are also checked as statics against the test clock.
 */
#include "screens/review/weather_forecast_section.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/style/velmo_style.h"

#include "fake_http_server.h"
#include "feed_replies.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Texts of the labels with one object name, in child order, including hidden ones.
QStringList labelTexts(const QWidget *parent, const QString &name)
{
    QStringList texts;
    for (const QLabel *label : parent->findChildren<QLabel *>(name))
        texts.append(label->text());
    return texts;
}

QList<QAbstractButton *> dayRows(const QWidget *panel)
{
    return panel->findChildren<QAbstractButton *>(u"forecastDayRow"_s);
}

// Only visible labels count, so a label that exists but is hidden reads as not shown.
bool showsText(const QWidget *panel, const QString &text)
{
    for (const QLabel *label : panel->findChildren<QLabel *>()) {
        if (label->isVisible() && label->text() == text)
            return true;
    }
    return false;
}

} // namespace

class WeatherForecastSectionTest : public TestCase
{
    Q_OBJECT

protected:
    // Each test starts with a fresh server that answers both requests successfully; tests needing
    // failures or delays call answer again before creating the panel.
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_server = std::make_unique<FakeHttpServer>();
        qputenv("VELMO_FORECAST_BASE_URL", m_server->url().toString().toUtf8());
        answer(ScriptedResponse::json(forecastDailyReply()), ScriptedResponse::json(forecastHourlyReply()));
    }
    void tearDown() override
    {
        qunsetenv("VELMO_FORECAST_BASE_URL");
        m_server.reset();
    }

private slots:
    void symbolNames_data();
    void symbolNames();
    void labelsFollowTheClock();
    void showsSevenDaysThenTodaysHours();
    void failedDaysShowANoticeWithoutLink();
    void emptyHoursAreAskedForAgain();
    void hoursLoadedWhileClosedShowAtOnce();
    void dayLoadOfAHiddenPanelIsDropped();

private:
    void answer(const ScriptedResponse &daily, const ScriptedResponse &hourly)
    {
        // The responses are captured by value, so the arguments may go out of scope once the
        // handler is installed.
        m_server->setHandler([daily, hourly](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            return request.query.hasQueryItem(u"hourly"_s) ? hourly : daily;
        });
    }
    std::unique_ptr<WeatherForecastSection> shownPanel()
    {
        // The panel is shown before it is returned, so its daily request has already started.
        auto panel = std::make_unique<WeatherForecastSection>(40.71, -74.01);
        panel->resize(420, 400);
        panel->show();
        return panel;
    }

    std::unique_ptr<FakeHttpServer> m_server;
};

void WeatherForecastSectionTest::symbolNames_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("night");

    // Codes sharing a symbol are listed together; only code 0 and the last row differ between day
    // and night, and the last row's unlisted values, including 100 and -1, get the cloud-with-sun
    // or cloud-with-moon symbol.
    const QList<std::tuple<QList<int>, QString, QString>> table{
        {{0}, u"sun.max.fill"_s, u"moon.stars.fill"_s},
        {{3}, u"cloud.fill"_s, u"cloud.fill"_s},
        {{45, 48}, u"cloud.fog.fill"_s, u"cloud.fog.fill"_s},
        {{51, 53, 55, 56, 57}, u"cloud.drizzle.fill"_s, u"cloud.drizzle.fill"_s},
        {{61, 63, 65, 66, 67, 80, 81, 82}, u"cloud.rain.fill"_s, u"cloud.rain.fill"_s},
        {{71, 73, 75, 77, 85, 86}, u"cloud.snow.fill"_s, u"cloud.snow.fill"_s},
        {{95, 96, 99}, u"cloud.bolt.rain.fill"_s, u"cloud.bolt.rain.fill"_s},
        {{1, 2, 4, 100, -1}, u"cloud.sun.fill"_s, u"cloud.moon.fill"_s},
    };
    for (const auto &[codes, day, night] : table) {
        for (int code : codes)
            QTest::addRow("%d", code) << code << day << night;
    }
}

void WeatherForecastSectionTest::symbolNames()
{
    QFETCH(int, code);
    QFETCH(QString, day);
    QFETCH(QString, night);
    QCOMPARE(WeatherForecastSection::symbolName(code, false), day);
    QCOMPARE(WeatherForecastSection::symbolName(code, true), night);
}

void WeatherForecastSectionTest::labelsFollowTheClock()
{
    // The clock's zone decides which day and hour are current, so 12:20 in New York makes the 15th
    // today and its 12:00 hour Now.
    const QTimeZone newYork("America/New_York");
    clock().setTimeZone(newYork);
    clock().setNow(QDateTime(QDate(2026, 1, 15), QTime(12, 20), newYork));
    const QDate today(2026, 1, 15);

    QCOMPARE(WeatherForecastSection::dayLabel(today.startOfDay(newYork)), u"Today"_s);
    QCOMPARE(WeatherForecastSection::dayLabel(today.addDays(1).startOfDay(newYork)), u"Friday"_s);
    // 03:00 UTC on the 16th is still the 15th in New York.
    QCOMPARE(WeatherForecastSection::dayLabel(QDateTime(today.addDays(1), QTime(3, 0), QTimeZone::utc())),
             u"Today"_s);
    QCOMPARE(WeatherForecastSection::hourLabel(QDateTime(today, QTime(12, 0), newYork)), u"Now"_s);
    // Now needs the same date as well, so noon on the next day prints as 12pm; hours use a 12-hour
    // clock with midnight as 12am.
    QCOMPARE(WeatherForecastSection::hourLabel(QDateTime(today.addDays(1), QTime(12, 0), newYork)), u"12pm"_s);
    QCOMPARE(WeatherForecastSection::hourLabel(QDateTime(today.addDays(1), QTime(0, 0), newYork)), u"12am"_s);
    QCOMPARE(WeatherForecastSection::hourLabel(QDateTime(today, QTime(15, 0), newYork)), u"3pm"_s);
}

void WeatherForecastSectionTest::showsSevenDaysThenTodaysHours()
{
    const auto panel = shownPanel();
    QVERIFY(showsText(panel.get(), u"Loading forecast…"_s));
    // Before the reply arrives the panel shows only the loading text and no rows.
    QVERIFY(dayRows(panel.get()).isEmpty());

    QTRY_COMPARE(dayRows(panel.get()).size(), 7);
    QVERIFY(!showsText(panel.get(), u"Loading forecast…"_s));
    QCOMPARE(labelTexts(panel.get(), u"dayLabel"_s),
             (QStringList{u"Today"_s, u"Friday"_s, u"Saturday"_s, u"Sunday"_s, u"Monday"_s, u"Tuesday"_s,
                          u"Wednesday"_s}));
    // Rain chances of 0 and none leave the slot empty; 1 shows.
    QCOMPARE(labelTexts(panel.get(), u"dayPrecip"_s),
             (QStringList{u"20%"_s, QString(), u"65%"_s, QString(), u"1%"_s, u"10%"_s, u"35%"_s}));
    QCOMPARE(labelTexts(panel.get(), u"dayHigh"_s).first(), u"38°"_s);
    QCOMPARE(labelTexts(panel.get(), u"dayLow"_s).at(4), u"19°"_s);
    // Only today's row is enabled and carries a chevron; the other six are disabled and have none.
    const QList<QAbstractButton *> rows = dayRows(panel.get());
    QVERIFY(rows.first()->isEnabled());
    for (const QAbstractButton *row : rows.mid(1)) {
        QVERIFY(!row->isEnabled());
        QVERIFY(!row->findChild<SymbolView *>(u"dayChevron"_s));
    }
    QCOMPARE(rows.first()->findChild<SymbolView *>(u"dayChevron"_s)->symbol(), u"chevron.down"_s);
    QCOMPARE(rows.at(1)->findChild<SymbolView *>(u"daySymbol"_s)->symbol(), u"sun.max.fill"_s);
    QVERIFY(panel->findChild<QAbstractButton *>(u"forecastAttribution"_s));

    // The rain chance is blue and the symbols wear the accent.
    QLabel *chance = rows.first()->findChild<QLabel *>(u"dayPrecip"_s);
    QCOMPARE(chance->palette().color(chance->foregroundRole()).rgb(),
             systemColor(SystemColor::Blue, qApp->palette()).rgb());
    SymbolView *symbol = rows.first()->findChild<SymbolView *>(u"daySymbol"_s);
    QCOMPARE(symbol->palette().color(symbol->foregroundRole()).rgb(), brandAccent().rgb());

    // Other days do not open.
    QTest::mouseClick(rows.at(1), Qt::LeftButton);
    // A click on a disabled row sends nothing, so the count stays at the single daily request.
    QCOMPARE(m_server->requests().size(), 1);

    // Opening today shows the hourly loading text and sends the second request; once it answers
    // the chevron points up.
    QTest::mouseClick(rows.first(), Qt::LeftButton);
    QVERIFY(showsText(panel.get(), u"Loading hourly…"_s));
    QTRY_VERIFY(panel->findChild<QWidget *>(u"hourlyStrip"_s));
    QCOMPARE(dayRows(panel.get()).first()->findChild<SymbolView *>(u"dayChevron"_s)->symbol(), u"chevron.up"_s);
    const QStringList hours = labelTexts(panel.get(), u"hourLabel"_s);
    // The strip holds 18 hours starting one hour before Now, so index 13 is midnight and index 7
    // is 18:00.
    QCOMPARE(hours.size(), 18);
    QCOMPARE(hours.mid(0, 3), (QStringList{u"11am"_s, u"Now"_s, u"1pm"_s}));
    QCOMPARE(hours.at(13), u"12am"_s);
    // 18:00 is night and clear.
    const QList<SymbolView *> hourSymbols = panel->findChildren<SymbolView *>(u"hourSymbol"_s);
    QCOMPARE(hourSymbols.at(7)->symbol(), u"moon.stars.fill"_s);
    // An hour without a rain chance holds a single space, while a day row leaves that slot empty.
    QCOMPARE(labelTexts(panel.get(), u"hourPrecip"_s).at(0), u" "_s);
    QCOMPARE(labelTexts(panel.get(), u"hourPrecip"_s).at(1), u"40%"_s);
    saveWidgetArtifact(panel.get(), u"weather-forecast-section"_s);

    // Closing and reopening shows the same hours without a request.
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QTRY_VERIFY(!panel->findChild<QWidget *>(u"hourlyStrip"_s));
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QVERIFY(panel->findChild<QWidget *>(u"hourlyStrip"_s));
    // The reopened strip appears without waiting and the count stays at two, because the loaded
    // hours are kept.
    QCOMPARE(m_server->requests().size(), 2);
}

void WeatherForecastSectionTest::failedDaysShowANoticeWithoutLink()
{
    // Both endpoints answer with a server error.
    answer(ScriptedResponse::text("down", 500), ScriptedResponse::text("down", 500));
    const auto panel = shownPanel();
    QTRY_VERIFY(showsText(panel.get(), u"Forecast unavailable right now."_s));
    // The attribution button appears only with a forecast, and the panel stops loading after the
    // failure.
    QVERIFY(!panel->findChild<QAbstractButton *>(u"forecastAttribution"_s));
    QVERIFY(dayRows(panel.get()).isEmpty());
    QVERIFY(!panel->isLoading());
}

void WeatherForecastSectionTest::emptyHoursAreAskedForAgain()
{
    answer(ScriptedResponse::json(forecastDailyReply()), ScriptedResponse::text("down", 500));
    const auto panel = shownPanel();
    QTRY_COMPARE(dayRows(panel.get()).size(), 7);
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QTRY_VERIFY(showsText(panel.get(), u"Hourly forecast unavailable."_s));

    // A failed hourly load is not kept: closing and reopening today shows the loading text again
    // and sends a third request.
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QVERIFY(showsText(panel.get(), u"Loading hourly…"_s));
    QTRY_COMPARE(m_server->requests().size(), 3);
}

void WeatherForecastSectionTest::hoursLoadedWhileClosedShowAtOnce()
{
    ScriptedResponse slowHours = ScriptedResponse::json(forecastHourlyReply());
    slowHours.delayMs = 100;
    answer(ScriptedResponse::json(forecastDailyReply()), slowHours);
    const auto panel = shownPanel();
    QTRY_COMPARE(dayRows(panel.get()).size(), 7);

    // Opening and closing before the delayed reply arrives leaves today collapsed while the
    // request is pending; the reply is still stored, so the third click shows the strip at once
    // with no new request.
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QVERIFY(!panel->isTodayExpanded());
    QTRY_COMPARE(panel->hours().size(), 18);
    QTest::mouseClick(dayRows(panel.get()).first(), Qt::LeftButton);
    QVERIFY(panel->findChild<QWidget *>(u"hourlyStrip"_s));
    QCOMPARE(m_server->requests().size(), 2);
}

void WeatherForecastSectionTest::dayLoadOfAHiddenPanelIsDropped()
{
    ScriptedResponse slowDays = ScriptedResponse::json(forecastDailyReply());
    slowDays.delayMs = 100;
    answer(slowDays, ScriptedResponse::json(forecastHourlyReply()));
    const auto panel = shownPanel();
    // Waits until the daily request has reached the server, then hides the panel; 300 ms is well
    // past the 100 ms delay, yet the panel still reports loading because the reply was dropped.
    QVERIFY(m_server->waitForRequests(1));
    panel->hide();
    QTest::qWait(300);
    QVERIFY(panel->isLoading());

    // Shown again, it asks again.
    panel->show();
    QTRY_COMPARE(dayRows(panel.get()).size(), 7);
    QCOMPARE(m_server->requests().size(), 2);
}

VELMO_TEST_CLASS(WeatherForecastSectionTest)
#include "weather_forecast_section_test.moc"
