/*
 * Tests how AppState turns tasks, reminders, events, digests and weather into the home screen's
 * rows, counts, greeting and weather, and the widget snapshot file it writes under the handoff
 * directory. Each test runs against a fake forecast server that the VELMO_FORECAST_BASE_URL
 * variable points to. The shared weather cache is cleared on both sides of every test so no
 * forecast carries over. A signed-in user, when a test needs one, comes from a real sign-up
 * against the fake backend, with the name and ZIP stored as account metadata.
 */
#include "app_state_backend_case.h"

#include "feed_replies.h"

#include "feeds/weather_cache.h"
#include "feeds/zip_location.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/mac_handoff.h"
#include "platform/defaults_store.h"

#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace velmo::test {

// The view of the day: today's task rows and event count, the home weather
// and the snapshot file the widgets read.
class HomeRowsTest : public AppStateBackendCase
{
    Q_OBJECT

private:
    std::unique_ptr<FakeHttpServer> m_forecast;

    void setUp() override
    {
        AppStateBackendCase::setUp();
        // The cache is a process-wide singleton, so it must be emptied before the fake server is
        // set up, or an earlier test's forecast would answer without any request.
        WeatherCache::shared().resetForTesting();
        m_forecast = std::make_unique<FakeHttpServer>();
        // Every request gets the same current-conditions reply with status 200, whatever its path
        // or query.
        m_forecast->setHandler([](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::json(forecastCurrentReply(), 200);
        });
        qputenv("VELMO_FORECAST_BASE_URL", m_forecast->url().toString().toUtf8());
    }

    void tearDown() override
    {
        // Unsets the variable before the server goes away, so no later code can reach a URL that
        // is no longer served.
        qunsetenv("VELMO_FORECAST_BASE_URL");
        m_forecast.reset();
        WeatherCache::shared().resetForTesting();
        AppStateBackendCase::tearDown();
    }

    // Signs up with a first name and ZIP code in the account's metadata.
    void signUp(const QString &firstName, const QString &zip)
    {
        // With confirmation off, sign-up leaves a current user at once, which the session line
        // below dereferences.
        m_auth->setConfirmationRequired(false);
        // Any exception from sign-up is caught and turned into false, and the result is ignored. A
        // failed sign-up then shows up as the dereference or a later assertion failing.
        QCoro::waitFor([](SupabaseService *service, QString name, QString code) -> QCoro::Task<bool> {
            try {
                co_await service->signUp(u"ann@example.com"_s, u"secret-pass"_s, name, code);
            } catch (...) {
                co_return false;
            }
            co_return true;
        }(&m_state->supabase(), firstName, zip));
        m_state->setSession(AppState::Session{*m_state->supabase().currentUserID(), u"ann@example.com"_s});
    }

    // A missing, unreadable or unparsable file gives a default snapshot, so assertions compare
    // against empty fields instead of crashing.
    WidgetSnapshot savedSnapshot() const
    {
        QFile file(MacHandoff::directory() + u"/velmo-snapshot.json"_s);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return WidgetSnapshot::fromJson(QJsonDocument::fromJson(file.readAll()).object()).value_or(WidgetSnapshot{});
    }

    static VelmoContent digest(int plateLines, std::optional<VelmoWeather> weather)
    {
        VelmoContent content;
        content.date = u"2026-01-15"_s;
        content.greeting = u"Quiet day ahead."_s;
        content.weather = weather;
        for (int i = 1; i <= plateLines; ++i)
            content.onYourPlate.append(u"Line %1"_s.arg(i));
        return content;
    }

    static VelmoTask ownTask(const QString &title, std::optional<QString> dueDate, std::optional<QString> dueTime = {})
    {
        return VelmoTask{.id = QUuid::createUuid(), .title = title, .dueDate = dueDate, .dueTime = dueTime};
    }

    static EventKitService::AppleReminder reminder(const QString &title, std::optional<QDateTime> due)
    {
        return {.id = title, .title = title, .due = due};
    }

    static EventKitService::AppleCalendarEvent appleEvent(const QDateTime &start)
    {
        return {.id = QUuid::createUuid().toString(), .title = u"x"_s, .start = start, .end = start.addSecs(3600)};
    }

private slots:
    // Expects own tasks first, then reminders. Overdue is kept, while Tomorrow and Undated are
    // dropped. Bad time is dated today but dropped too, because its time 25:99 cannot be parsed. A
    // reminder due 11 h 59 min from now counts and one due 12 h from now does not, so the cutoff
    // falls between the two, and a reminder with no due time is left out.
    void todayRowsAreOwnThenRemindersDueByTonight()
    {
        const QDateTime now = clock().now();
        m_state->setVelmoTasks({ownTask(u"Overdue"_s, u"2026-01-14"_s), ownTask(u"Tomorrow"_s, u"2026-01-16"_s),
                                ownTask(u"Undated"_s, std::nullopt), ownTask(u"Bad time"_s, u"2026-01-15"_s, u"25:99"_s)});
        m_state->setAppleReminders({reminder(u"Tonight"_s, now.addSecs(11 * 3600 + 59 * 60)),
                                    reminder(u"After midnight"_s, now.addSecs(12 * 3600)),
                                    reminder(u"No due"_s, std::nullopt)});

        QStringList titles;
        for (const UITask &row : m_state->todayTaskRows())
            titles.append(row.title);
        QCOMPARE(titles, (QStringList{u"Overdue"_s, u"Tonight"_s}));
    }

    void todayEventsCountOwnDaysAndAppleStarts()
    {
        const QDateTime now = clock().now();
        m_state->setVelmoEvents({VelmoEvent{.title = u"today"_s, .startDate = u"2026-01-15"_s},
                                 VelmoEvent{.title = u"undated"_s},
                                 VelmoEvent{.title = u"unreadable"_s, .startDate = u"15/01/2026"_s},
                                 VelmoEvent{.title = u"tomorrow"_s, .startDate = u"2026-01-16"_s}});
        // Only the calendar event starting at now is today's. Those a day before and a day after
        // are not, giving a total of 3 + 1 = 4.
        m_state->setAppleEvents({appleEvent(now), appleEvent(now.addDays(-1)), appleEvent(now.addDays(1))});
        // Three own events fall on today; of the calendar, only the one
        // that starts today.
        QCOMPARE(m_state->todayEventCount(), 4);
        m_state->setVelmoEvents({});
        m_state->setAppleEvents({});
        QCOMPARE(m_state->todayEventCount(), 0);
    }

    // Rows on both sides of the 12:00 and 18:00 boundaries, so each switch is pinned to the exact
    // minute.
    void greetingFollowsTheHour_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("11:59") << QTime(11, 59) << u"Good morning"_s;
        QTest::newRow("12:00") << QTime(12, 0) << u"Good afternoon"_s;
        QTest::newRow("17:59") << QTime(17, 59) << u"Good afternoon"_s;
        QTest::newRow("18:00") << QTime(18, 0) << u"Good evening"_s;
    }

    void greetingFollowsTheHour()
    {
        QFETCH(QTime, time);
        QFETCH(QString, greeting);
        clock().setNow(QDateTime(QDate(2026, 1, 15), time, QTimeZone::utc()));
        m_state->saveWidgetSnapshot();
        // Signed out there is no name and no comma.
        QCOMPARE(savedSnapshot().greeting, greeting);
        // The name is signed up in lowercase and appears title-cased after the comma.
        signUp(u"ann marie"_s, QString());
        m_state->saveWidgetSnapshot();
        QCOMPARE(savedSnapshot().greeting, greeting + u", Ann Marie"_s);
    }

    void snapshotTakesTheDigestsPlateAndWeather()
    {
        m_state->setPendingCount(4);
        m_state->setHomeWeather(VelmoWeather{.location = u"Home"_s, .summary = u"Clear"_s, .currentF = 50});
        // The digest has eight plate lines and its own weather, which should win over the home
        // weather set just above.
        m_state->setCurrentVelmo(digest(8, VelmoWeather{.location = u"Boston, MA"_s, .summary = u"Light snow"_s,
                                                        .currentF = -3}));
        m_state->saveWidgetSnapshot();
        WidgetSnapshot snapshot = savedSnapshot();
        QCOMPARE(snapshot.weatherLine, u"Boston, MA · Light snow"_s);
        QCOMPARE(snapshot.weatherSymbol, u"cloud.snow.fill"_s);
        QCOMPARE(snapshot.temperature, u"-3°"_s);
        // Only the first five of the eight plate lines are kept.
        QCOMPARE(snapshot.plate, (QStringList{u"Line 1"_s, u"Line 2"_s, u"Line 3"_s, u"Line 4"_s, u"Line 5"_s}));
        QCOMPARE(snapshot.velmoSummary, u"Quiet day ahead."_s);
        QCOMPARE(snapshot.reviewCount, 4);
        QCOMPARE(snapshot.updatedAt, clock().now());

        // Without digest weather, the line and temperature fall back to the home weather, while a
        // five-line plate is kept whole.
        m_state->setCurrentVelmo(digest(5, std::nullopt));
        m_state->saveWidgetSnapshot();
        snapshot = savedSnapshot();
        QCOMPARE(snapshot.plate.size(), 5);
        QCOMPARE(snapshot.weatherLine, u"Home · Clear"_s);
        QCOMPARE(snapshot.temperature, u"50°"_s);

        m_state->setCurrentVelmo(std::nullopt);
        m_state->setHomeWeather(std::nullopt);
        m_state->saveWidgetSnapshot();
        snapshot = savedSnapshot();
        QCOMPARE(snapshot.weatherLine, QString());
        QCOMPARE(snapshot.temperature, QString());
        // With no weather at all, the line and temperature are empty but the symbol falls back to
        // a fixed default.
        QCOMPARE(snapshot.weatherSymbol, u"cloud.sun.fill"_s);
        QVERIFY(snapshot.plate.isEmpty());
        // A successful save sets no notice.
        QCOMPARE(m_state->authMessage(), std::nullopt);
    }

    void anUnwritableFolderSetsTheNotice()
    {
        // A regular file used as the app-data folder makes writing the snapshot beneath it fail.
        const QString blocker = m_dir->filePath(u"not-a-folder"_s);
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setAppDataDirectoryOverride(blocker);

        m_state->saveWidgetSnapshot();

        QCOMPARE(m_state->authMessage(),
                 u"Couldn't save the velmo snapshot — “What's my Velmo?” may be out of date."_s);
        QCOMPARE(logMessages().last(), u"⚠️ velmo_snapshot_save_failed"_s);
    }

    void homeWeatherUsesTheZipPlaceOrTheSettings()
    {
        // Stores the ZIP's resolved place in defaults ahead of sign-up, so refreshing uses these
        // coordinates and this place name.
        DefaultsStore::standard().setValue(u"ziploc.10001"_s,
                                           ZipLocation::Resolved{40.75, -74.0, u"New York"_s, u"NY"_s}.toJson());
        signUp(u"Ann"_s, u"10001"_s);
        QCoro::waitFor(m_state->refreshHomeWeather());
        QCOMPARE(m_state->weatherLat(), 40.75);
        QCOMPARE(m_state->weatherLon(), -74.0);
        QCOMPARE(m_state->homeWeather()->location, u"New York, NY"_s);
        // Exactly one forecast request is made, for the ZIP's coordinates.
        QCOMPARE(m_forecast->requests().size(), 1);

        // The digest's weather wins without a forecast request.
        const VelmoWeather digestWeather{.location = u"Digest"_s, .summary = u"Rain"_s};
        m_state->setCurrentVelmo(digest(1, digestWeather));
        // The second refresh takes the digest's weather as is, and the forecast request count
        // stays at one.
        QCoro::waitFor(m_state->refreshHomeWeather());
        QCOMPARE(m_state->homeWeather(), digestWeather);
        QCOMPARE(m_forecast->requests().size(), 1);
    }

    // With nobody signed in there is no ZIP, so the coordinates and place name come from the saved
    // settings.
    void homeWeatherFallsBackToTheSettings()
    {
        const VelmoSettings settings = VelmoSettings::load();
        QCoro::waitFor(m_state->refreshHomeWeather());
        QCOMPARE(m_state->weatherLat(), settings.weatherLatitude);
        QCOMPARE(m_state->weatherLon(), settings.weatherLongitude);
        QCOMPARE(m_state->homeWeather()->location, settings.weatherLocationName);
    }
};

VELMO_TEST_CLASS(HomeRowsTest)

} // namespace velmo::test

#include "home_rows_test.moc"
