/*
 * Tests the home screen, MacHomeView, built over an AppState whose environment points at a
 * messages path and a backend that cannot serve data. Pure text and counting helpers (greeting,
 * weather lines, subtitles, delegation figures) are checked through data tables. The widget tests
 * build a view, change the state, settings or clock, and then look up child widgets by object name
 * to see which cards, texts and buttons appear. Hosts plug behaviour in through setSources, so the
 * tests record scans, counts, sheets and loads with lambdas. Settings must be saved before a view
 * is built or shown, because that is when the view reads them.
 */
#include "screens/review/mac_home_view.h"

#include "app_state/state/app_state.h"
#include "foundation/time/clock.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/defaults_store.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/components/velmo_badge.h"
#include "screens/common/style/velmo_style.h"

#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QCoroTimer>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// Lets QTest::addColumn and QFETCH carry optional temperatures and rain chances in the weather
// table.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Each test's AppState gets this environment: a messages database path that does not exist and a
// backend on the loopback discard port, so the view runs without real messages or network.
AppState::Environment offlineEnvironment()
{
    AppState::Environment environment;
    environment.messagesDatabasePath = u"/nonexistent/chat.db"_s;
    // Nothing listens there: a load that gets so far fails at once.
    environment.backend = BackendConfiguration{QUrl(u"http://127.0.0.1:9"_s), u"public-key"_s};
    return environment;
}

AppState::Session session()
{
    // A new random id is made on every call. The header test expects this account to put the name
    // Sam into the greeting.
    return AppState::Session{QUuid::createUuid(), u"sam@example.com"_s};
}

// Settings are persisted, not handed to a view, so this has to run before the view under test is
// built or shown again. showWeather defaults to on, so most tests keep the weather card allowed.
void saveSettings(bool premium, bool chiefOfStaff, bool showWeather = true)
{
    VelmoSettings settings;
    settings.premiumPreviewEnabled = premium;
    settings.chiefOfStaffEnabled = chiefOfStaff;
    settings.showWeather = showWeather;
    VelmoSettings::save(settings);
}

// QWidget::isHidden reflects only an explicit hide, so a card can be checked on a view that was
// never shown. Null stands for both "absent" and "hidden", which lets tests treat the result as a
// visibility flag.
QWidget *card(const MacHomeView &home, const QString &name)
{
    QWidget *widget = home.findChild<QWidget *>(name);
    return widget && !widget->isHidden() ? widget : nullptr;
}

QString text(const MacHomeView &home, const QString &name)
{
    // A missing label yields an empty string, so a comparison fails with a readable mismatch
    // instead of crashing.
    QLabel *label = home.findChild<QLabel *>(name);
    return label ? label->text() : QString();
}

QAbstractButton *button(const MacHomeView &home, const QString &name)
{
    return home.findChild<QAbstractButton *>(name);
}

// Several rows share one object name. Tests index the result by position, so they depend on the
// order in which the view creates those rows.
QList<QAbstractButton *> rows(const MacHomeView &home, const QString &name)
{
    return home.findChildren<QAbstractButton *>(name);
}

// sourceGUID is taken from a fresh id, so every entry in a ledger is distinct. An entry with no
// doneAt counts as open.
Delegation delegation(const QDateTime &createdAt, std::optional<QDateTime> doneAt = std::nullopt)
{
    Delegation d;
    d.id = QUuid::createUuid();
    d.sourceGUID = d.id.toString();
    d.task = u"send the photos"_s;
    d.createdAt = createdAt;
    d.doneAt = doneAt;
    return d;
}

} // namespace

// setUp builds a fresh AppState and tearDown drops it. Views are locals in each test that hold a
// reference to *m_state, so they must be gone before tearDown resets it. clock() is the test clock
// that the view reads.
class MacHomeViewTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppState> m_state;

    void setUp() override
    {
        // The program's look, so the saved pictures show what a user sees.
        VelmoStyle::install(qApp);
        m_state = std::make_unique<AppState>(offlineEnvironment());
    }
    void tearDown() override { m_state.reset(); }

private slots:
    // The rows pin the band edges. Morning runs until 11:59, afternoon from 12:00 to 17:59, and
    // evening from 18:00. Midnight counts as morning, and an empty name drops the ", name" suffix.
    void greetings_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("greeting");
        QTest::newRow("11:59") << QTime(11, 59) << u"Sam"_s << u"Good morning, Sam"_s;
        QTest::newRow("12:00") << QTime(12, 0) << QString() << u"Good afternoon"_s;
        QTest::newRow("17:59") << QTime(17, 59) << u"Sam"_s << u"Good afternoon, Sam"_s;
        QTest::newRow("18:00") << QTime(18, 0) << QString() << u"Good evening"_s;
        QTest::newRow("23:59") << QTime(23, 59) << u"Sam"_s << u"Good evening, Sam"_s;
        QTest::newRow("midnight") << QTime(0, 0) << QString() << u"Good morning"_s;
    }
    void greetings()
    {
        QFETCH(QTime, time);
        QFETCH(QString, name);
        QFETCH(QString, greeting);
        // Only the time of day matters here; the date is fixed and the QDateTime is in local time.
        QCOMPARE(MacHomeView::greeting(QDateTime(QDate(2026, 1, 15), time), name), greeting);
    }

    void headerGreetsByTheClockAndTheAccount()
    {
        // 17:30 in New York is 22:30 UTC: the local hour counts.
        const QTimeZone newYork("America/New_York");
        clock().setTimeZone(newYork);
        clock().setNow(QDateTime(QDate(2026, 1, 15), QTime(22, 30), QTimeZone::utc()));
        // In New York it is 17:30, inside the 12:00–17:59 afternoon band. Read as UTC, 22:30 would
        // give "Good evening", so the expected text proves the view uses the clock's zone.
        MacHomeView home(*m_state);
        QCOMPARE(text(home, u"homeGreeting"_s), u"Good afternoon"_s);
        // Signing in updates the same label without a new view.
        m_state->setSession(session());
        QCOMPARE(text(home, u"homeGreeting"_s), u"Good afternoon, Sam"_s);
    }

    void pausedBannerFollowsTheState()
    {
        // A count of 1 gives the singular "item", while 0 and 3 use "items".
        QCOMPARE(MacHomeView::pausedExplanation(1),
                 u"Velmo paused scanning after a few quiet days — 1 item waiting. It resumes automatically when "
                 u"you're back, or resume now."_s);
        QVERIFY(MacHomeView::pausedExplanation(0).contains(u"— 0 items waiting."_s));

        MacHomeView home(*m_state);
        QList<bool> requests;
        // Only scanNow is set; the lambda records the manual flag of each request.
        home.setSources({.scanNow = [&requests](bool manual) -> QCoro::Task<> {
            requests.append(manual);
            co_return;
        }});
        QVERIFY(!card(home, u"pausedBanner"_s));
        // The banner appears only while the state reports a paused scan, and its text follows the
        // pending count that is set afterwards.
        m_state->setScanPaused(true);
        m_state->setPendingCount(3);
        QVERIFY(card(home, u"pausedBanner"_s));
        QVERIFY(text(home, u"pausedExplanation"_s).contains(u"3 items waiting"_s));
        // Resume asks for a manual scan, exactly once: requests becomes {true}.
        QTest::mouseClick(button(home, u"resumeScan"_s), Qt::LeftButton);
        QCOMPARE(requests, QList<bool>{true});
        m_state->setScanPaused(false);
        QVERIFY(!card(home, u"pausedBanner"_s));
    }

    // The detail line joins the summary, "H… L…" and "N% precip" with " · ". The second row shows
    // that a high without a low drops the temperature part and that a 0% chance drops the rain
    // part. The symbol is matched without regard to case ("SNOW"). "showers" beats "snow", "cloud"
    // is checked before "sun", and "Windy" or an empty summary falls back to cloud.sun.fill.
    void weatherTexts_data()
    {
        QTest::addColumn<QString>("summary");
        QTest::addColumn<std::optional<qint64>>("high");
        QTest::addColumn<std::optional<qint64>>("low");
        QTest::addColumn<std::optional<qint64>>("rain");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("symbol");
        using O = std::optional<qint64>;
        QTest::newRow("all parts") << u"Thunderstorms"_s << O(72) << O(55) << O(40)
                                   << u"Thunderstorms · H72° L55° · 40% precip"_s << u"cloud.bolt.rain.fill"_s;
        QTest::newRow("no low, 0 % rain") << u"Partly sunny"_s << O(72) << O() << O(0) << u"Partly sunny"_s
                                          << u"sun.max.fill"_s;
        QTest::newRow("negative, missing rain") << u"Mostly Cloudy"_s << O(-2) << O(-10) << O()
                                                << u"Mostly Cloudy · H-2° L-10°"_s << u"cloud.fill"_s;
        QTest::newRow("showers") << u"Light rain showers"_s << O() << O() << O(5) << u"Light rain showers · 5% precip"_s
                                 << u"cloud.rain.fill"_s;
        QTest::newRow("snow showers") << u"Snow showers"_s << O() << O() << O() << u"Snow showers"_s
                                      << u"cloud.rain.fill"_s;
        QTest::newRow("cloud before sun") << u"Partly cloudy and sunny"_s << O() << O() << O()
                                          << u"Partly cloudy and sunny"_s << u"cloud.fill"_s;
        QTest::newRow("snow") << u"SNOW"_s << O() << O() << O() << u"SNOW"_s << u"cloud.snow.fill"_s;
        QTest::newRow("haze") << u"Haze"_s << O() << O() << O() << u"Haze"_s << u"cloud.fog.fill"_s;
        QTest::newRow("windy") << u"Windy"_s << O() << O() << O() << u"Windy"_s << u"cloud.sun.fill"_s;
        QTest::newRow("empty") << QString() << O() << O() << O() << QString() << u"cloud.sun.fill"_s;
    }
    void weatherTexts()
    {
        QFETCH(QString, summary);
        QFETCH(std::optional<qint64>, high);
        QFETCH(std::optional<qint64>, low);
        QFETCH(std::optional<qint64>, rain);
        QFETCH(QString, detail);
        QFETCH(QString, symbol);
        VelmoWeather weather;
        weather.summary = summary;
        weather.highF = high;
        weather.lowF = low;
        weather.precipChance = rain;
        QCOMPARE(MacHomeView::weatherDetailLine(weather), detail);
        // The symbol depends on the summary text alone.
        QCOMPARE(MacHomeView::weatherSymbolName(summary), symbol);
    }

    void weatherCardNeedsTheSettingAndWeather()
    {
        MacHomeView home(*m_state);
        // With no weather in the state, the card stays hidden even though the setting allows it.
        QVERIFY(!card(home, u"weatherCard"_s));
        // As in the weather table, "Snow showers" maps to the rain symbol, and the current
        // temperature shows as "31°".
        m_state->setHomeWeather(VelmoWeather{u"Brooklyn"_s, u"Snow showers"_s, 34, 28, 31, 60, true});
        QVERIFY(card(home, u"weatherCard"_s));
        QCOMPARE(home.findChild<SymbolView *>(u"weatherSymbol"_s)->symbol(), u"cloud.rain.fill"_s);
        QCOMPARE(text(home, u"weatherNow"_s), u"31°"_s);

        QTest::mouseClick(button(home, u"weatherButton"_s), Qt::LeftButton);
        // QTRY is used because the forecast flag may be set after the click returns.
        QTRY_VERIFY(home.showForecast());

        // With showWeather off, a view built afterwards hides the card even though the state still
        // holds weather.
        saveSettings(true, false, false);
        MacHomeView hidden(*m_state);
        QVERIFY(!card(hidden, u"weatherCard"_s));
    }

    // The custom sections card follows the premium preview setting alone. The tools card needs
    // both premium and chief of staff, as "preview off" shows by keeping chief on and still
    // expecting no tools. The digest and queue cards show in every row.
    void cardsFollowTheSettings_data()
    {
        QTest::addColumn<bool>("premium");
        QTest::addColumn<bool>("chief");
        QTest::addColumn<bool>("custom");
        QTest::addColumn<bool>("tools");
        QTest::newRow("defaults") << true << false << true << false;
        QTest::newRow("both on") << true << true << true << true;
        QTest::newRow("preview off") << false << true << false << false;
    }
    void cardsFollowTheSettings()
    {
        QFETCH(bool, premium);
        QFETCH(bool, chief);
        QFETCH(bool, custom);
        QFETCH(bool, tools);
        saveSettings(premium, chief);
        VelmoContent digest;
        digest.bets = QList<VelmoBet>{VelmoBet{u"NBA"_s, u"g"_s, u"b"_s, u"o"_s, {}, u"w"_s}};
        // The digest is in place before the view is built, so the card is filled from the start.
        m_state->setCurrentVelmo(digest);
        MacHomeView home(*m_state);
        home.resize(560, 1200);
        home.show();
        QCOMPARE(bool(card(home, u"customSectionsCard"_s)), custom);
        QCOMPARE(bool(card(home, u"toolsCard"_s)), tools);
        QVERIFY(card(home, u"digestCard"_s));
        QVERIFY(card(home, u"queueCard"_s));
        // With no sources set, the scan status falls back to "No scan yet.".
        QCOMPARE(text(home, u"scanStatus"_s), u"No scan yet."_s);
        // The data tag is turned into the file name, for example "both on" becomes
        // "mac-home-both-on".
        saveWidgetArtifact(&home, u"mac-home-"_s + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-'));
    }

    void extraDigestContent()
    {
        // No digest means no extra content. An empty velmoPlus list and a sports update alone do
        // not count either, but one waitingOn entry does.
        QVERIFY(!MacHomeView::hasExtraDigestContent(std::nullopt));
        VelmoContent digest;
        digest.velmoPlus = QList<VelmoPlusSection>{};
        digest.sports = VelmoSports{{VelmoTeamUpdate{u"Knicks"_s, {}, u"Won"_s}}, {}};
        QVERIFY(!MacHomeView::hasExtraDigestContent(digest));
        digest.waitingOn = QStringList{u"Invoice"_s};
        QVERIFY(MacHomeView::hasExtraDigestContent(digest));
    }

    void digestCardStates()
    {
        MacHomeView home(*m_state);
        // The button is disabled while signed out.
        auto *generate = qobject_cast<QPushButton *>(button(home, u"generateVelmo"_s));
        QCOMPARE(generate->text(), u"Generate velmo"_s);
        QVERIFY(!generate->isEnabled());

        m_state->setSession(session());
        QVERIFY(button(home, u"generateVelmo"_s)->isEnabled());
        m_state->setVelmoBusy(true);
        // The button is looked up again after each state change, because the card may have been
        // rebuilt and the earlier pointer may no longer be in use.
        generate = qobject_cast<QPushButton *>(button(home, u"generateVelmo"_s));
        QCOMPARE(generate->text(), u"Generating…"_s);
        QVERIFY(!generate->isEnabled());
        QVERIFY(home.findChild<QWidget *>(u"busyIndicator"_s));

        // The document arrives: the viewer, expanded, replaces the prompt.
        VelmoContent digest;
        // Twelve news items later give the collapsed line "12 headlines".
        digest.news = QList<VelmoNewsItem>(12, VelmoNewsItem{u"h"_s});
        m_state->setCurrentVelmo(digest);
        QVERIFY(!button(home, u"generateVelmo"_s));
        QVERIFY(home.findChild<QWidget *>(u"velmoView"_s));
        // Regenerate stays disabled while a generation runs.
        QVERIFY(!button(home, u"regenerateVelmo"_s)->isEnabled());
        m_state->setVelmoBusy(false);
        m_state->setSession(std::nullopt);
        // Once the busy flag is cleared, regenerate is enabled even while signed out.
        QVERIFY(button(home, u"regenerateVelmo"_s)->isEnabled());

        // Pressing the header collapses the digest. The viewer is then either removed or hidden,
        // and both cases pass.
        QTest::mouseClick(button(home, u"digestHeader"_s), Qt::LeftButton);
        QTRY_VERIFY(!home.velmoExpanded());
        QCOMPARE(text(home, u"collapsedDigestLine"_s), u"12 headlines"_s);
        QVERIFY(!home.findChild<QWidget *>(u"velmoView"_s) || home.findChild<QWidget *>(u"velmoView"_s)->isHidden());
    }

    void collapsedDigestLines()
    {
        VelmoContent digest;
        QCOMPARE(MacHomeView::collapsedDigestLine(digest), u"Your velmo is ready."_s);
        digest.news = {VelmoNewsItem{u"one"_s}};
        // The word stays "headlines" at a count of 1.
        QCOMPARE(MacHomeView::collapsedDigestLine(digest), u"1 headlines"_s);
    }

    void customSectionsCardToggleAndManage()
    {
        VelmoContent digest;
        digest.onYourPlate = {u"Call Sam"_s};
        digest.commitmentsDue = QStringList{u"Send deck"_s};
        m_state->setCurrentVelmo(digest);
        MacHomeView home(*m_state);
        // The two plate and commitment entries fill one viewer inside the custom sections card.
        // Collapsing the card removes that viewer.
        QCOMPARE(card(home, u"customSectionsCard"_s)->findChildren<QWidget *>(u"velmoView"_s).size(), 1);
        QTest::mouseClick(button(home, u"customSectionsHeader"_s), Qt::LeftButton);
        QTRY_VERIFY(!home.velmoPlusExpanded());
        QTRY_VERIFY(card(home, u"customSectionsCard"_s)->findChildren<QWidget *>(u"velmoView"_s).isEmpty());

        QDialog *opened = nullptr;
        // The connection stores the opened dialog so the test can close it; the test object is its
        // context.
        connect(&home, &MacHomeView::sheetOpened, this, [&](MacHomeView::Sheet, QDialog *dialog) { opened = dialog; });
        QTest::mouseClick(button(home, u"manageCustomSections"_s), Qt::LeftButton);
        QVERIFY(home.isSheetShown(MacHomeView::Sheet::velmoPlus));
        // Matched by class name with its namespace, since the dialog is only seen as a QDialog
        // here.
        QVERIFY(opened && opened->inherits("velmo::VelmoPlusView"));
        // Rejecting the dialog is enough for the view to mark the sheet as closed.
        opened->reject();
        QVERIFY(!home.isSheetShown(MacHomeView::Sheet::velmoPlus));
    }

    void queueTexts_data()
    {
        QTest::addColumn<int>("pending");
        QTest::addColumn<bool>("problem");
        QTest::addColumn<bool>("fdaMissing");
        QTest::addColumn<QString>("subtitle");
        // A waiting queue outranks any problem. With an empty queue, missing access is named
        // before a generic scan failure, and with no problem the queue reads as caught up.
        QTest::newRow("queue waits, access missing") << 3 << true << true << u"Triage your queue"_s;
        QTest::newRow("caught up") << 0 << false << false << u"You're all caught up"_s;
        QTest::newRow("access missing") << 0 << true << true << u"Can't read Messages — make the Messages database readable"_s;
        QTest::newRow("scan failed") << 0 << true << false << u"Last scan didn't finish"_s;
    }
    void queueTexts()
    {
        QFETCH(int, pending);
        QFETCH(bool, problem);
        QFETCH(bool, fdaMissing);
        QFETCH(QString, subtitle);
        QCOMPARE(MacHomeView::reviewSubtitle(pending, problem, fdaMissing), subtitle);
        // The noun gets an "s" unless the count is 1 (1 task, 0 tasks, 2 events), and the suffix
        // follows the noun.
        QCOMPARE(MacHomeView::countLine(1, u" task"_s, u" due today"_s), u"1 task due today"_s);
        QCOMPARE(MacHomeView::countLine(0, u" task"_s, u" due today"_s), u"0 tasks due today"_s);
        QCOMPARE(MacHomeView::countLine(2, u" event"_s, u" today"_s), u"2 events today"_s);
    }

    void queueSummaryCountsSwitchesTabsAndScans()
    {
        MacHomeView home(*m_state);
        int scans = 0;
        // The three queue rows come, in order, from tasksDueToday, eventsToday and the state's own
        // pending count, which is 0 here.
        home.setSources({.tasksDueToday = [] { return 1; },
                         .eventsToday = [] { return 2; },
                         .lastScanStatusLine = [] { return std::optional<QString>(u"Last scan 9:00 AM"_s); },
                         .scanNow = [&scans](bool manual) -> QCoro::Task<> {
                             // Weighting manual requests by 100 tells the two kinds apart: a total
                             // of 1 means one automatic request.
                             scans += manual ? 100 : 1;
                             co_return;
                         }});
        const QList<QAbstractButton *> lines = rows(home, u"queueRow"_s);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0]->accessibleName(), u"1 task due today"_s);
        QCOMPARE(lines[1]->accessibleName(), u"2 events today"_s);
        QCOMPARE(lines[2]->accessibleName(), u"0 items to review"_s);
        // No badge for an empty queue.
        QCOMPARE(lines[2]->findChildren<VelmoBadge *>().size(), 0);
        // The badge shows the row's count; an empty queue gets no badge.
        QCOMPARE(lines[1]->findChild<VelmoBadge *>()->count(), 2);
        QCOMPARE(text(home, u"scanStatus"_s), u"Last scan 9:00 AM"_s);

        m_state->setLastScanError(u"Scan failed"_s);
        // The rows are fetched again after the error is set, because the view may rebuild them.
        QLabel *subtitle = rows(home, u"queueRow"_s)[2]->findChild<QLabel *>(u"queueSubtitle"_s);
        QCOMPARE(subtitle->text(), u"Last scan didn't finish"_s);
        // The warning tone is carried in the velmoTone property, which the style reads.
        QCOMPARE(subtitle->property("velmoTone").toString(), u"orange"_s);

        // A line press selects the tab and keeps it for the next run.
        QTest::mouseClick(rows(home, u"queueRow"_s)[1], Qt::LeftButton);
        // Row 1 is the events row and maps to the calendar tab. The choice is stored under
        // AppState::lastTabKey so it survives a restart.
        QCOMPARE(m_state->selectedMainTab(), MainTab::calendar);
        QCOMPARE(DefaultsStore::standard().value(QString::fromLatin1(AppState::lastTabKey)).toString(), u"calendar"_s);

        // Signed out the scan button is disabled; scanning disables it too.
        QVERIFY(!button(home, u"scanNow"_s)->isEnabled());
        m_state->setSession(session());
        QVERIFY(button(home, u"scanNow"_s)->isEnabled());
        QTest::mouseClick(button(home, u"scanNow"_s), Qt::LeftButton);
        // The scan button asks for an automatic scan, unlike resume, which asks for a manual one.
        QCOMPARE(scans, 1);
        m_state->setIsScanning(true);
        QVERIFY(!button(home, u"scanNow"_s)->isEnabled());
        // While a scan runs, the accessible name changes to "Scanning…".
        QCOMPARE(button(home, u"scanNow"_s)->accessibleName(), u"Scanning…"_s);
    }

    void theStateSourcesCountItsOwnRows()
    {
        MacHomeView home(*m_state);
        // stateSources reads the counts from the state itself, and with no tasks the first row
        // reads 0.
        home.setSources(MacHomeView::stateSources(*m_state));
        QCOMPARE(rows(home, u"queueRow"_s)[0]->accessibleName(), u"0 tasks due today"_s);

        VelmoTask task;
        task.id = QUuid::createUuid();
        task.title = u"Call the plumber"_s;
        // A task counts as due today when its dueDate equals the clock's local date in yyyy-MM-dd
        // form.
        task.dueDate = Clock::current().localNow().date().toString(u"yyyy-MM-dd"_s);
        m_state->setVelmoTasks({task});
        // The sources are set again after the tasks change, and the row then shows the new count.
        home.setSources(MacHomeView::stateSources(*m_state));
        QCOMPARE(rows(home, u"queueRow"_s)[0]->accessibleName(), u"1 task due today"_s);
    }

    void delegationFigures()
    {
        const QDateTime now = clock().now();
        // 259200 s is three days. The entries are exactly three days old, three days and one
        // second old, ten seconds old, and one that is already done.
        const QList<Delegation> ledger{delegation(now.addSecs(-259200)), delegation(now.addSecs(-259201)),
                                       delegation(now.addSecs(-10)),
                                       delegation(now.addSecs(-900000), now.addSecs(-800000))};
        // Dropping the done entry leaves 3 open.
        const QList<Delegation> open = MacHomeView::openDelegations(ledger);
        QCOMPARE(open.size(), 3);
        // Only the entry older than 259200 s counts as stalled, so an entry exactly three days old
        // is not stalled yet.
        QCOMPARE(MacHomeView::stalledDelegationCount(open, now), 1);
        QCOMPARE(MacHomeView::delegationSubtitle(0, 0), u"Track what you've handed off"_s);
        QCOMPARE(MacHomeView::delegationSubtitle(3, 0), u"3 waiting on them"_s);
        QCOMPARE(MacHomeView::delegationSubtitle(3, 1), u"1 stalled · 3 waiting on them"_s);

        saveSettings(true, true);
        // The ledger is saved before the view is built, which reads it into the delegation tool
        // row (row 1).
        Delegation::saveAll(ledger);
        MacHomeView home(*m_state);
        QAbstractButton *delegated = rows(home, u"toolRow"_s)[1];
        QCOMPARE(delegated->findChild<QLabel *>(u"toolSubtitle"_s)->text(), u"1 stalled · 3 waiting on them"_s);
        QCOMPARE(delegated->findChild<QLabel *>(u"toolSubtitle"_s)->property("velmoTone").toString(), u"orange"_s);
        // The badge counts all open entries (3), not just the stalled one.
        QCOMPARE(delegated->findChild<VelmoBadge *>()->count(), 3);
    }

    void unreadableLedgerCountsAsEmpty()
    {
        saveSettings(true, true);
        // A stored value that cannot be read as a ledger is treated as an empty ledger: the prompt
        // subtitle shows and there is no badge.
        DefaultsStore::standard().setValue(QString::fromLatin1(Delegation::storageKey), u"not a ledger"_s);
        MacHomeView home(*m_state);
        QAbstractButton *delegated = rows(home, u"toolRow"_s)[1];
        QCOMPARE(delegated->findChild<QLabel *>(u"toolSubtitle"_s)->text(), u"Track what you've handed off"_s);
        QVERIFY(!delegated->findChild<VelmoBadge *>());
    }

    void planningRowsOpenTheHostsSheets()
    {
        saveSettings(true, true);
        MacHomeView home(*m_state);
        QList<MacHomeView::Sheet> asked;
        // The host makes only the weekly recap sheet and returns null for every other kind. asked
        // records each kind requested.
        home.setSources({.makeSheet = [&](MacHomeView::Sheet sheet, QWidget *parent) -> QDialog * {
            asked.append(sheet);
            return sheet == MacHomeView::Sheet::weeklyRecap ? new QDialog(parent) : nullptr;
        }});
        const QList<QAbstractButton *> tools = rows(home, u"toolRow"_s);
        // With both settings on, the tools card has five rows. Row 2 opens the weekly recap and
        // row 3 the week plan.
        QCOMPARE(tools.size(), 5);
        QDialog *opened = nullptr;
        connect(&home, &MacHomeView::sheetOpened, this, [&](MacHomeView::Sheet, QDialog *dialog) { opened = dialog; });
        QTest::mouseClick(tools[2], Qt::LeftButton);
        QVERIFY(home.isSheetShown(MacHomeView::Sheet::weeklyRecap));
        // The dialog was made without a title, so the title comes from the view.
        QCOMPARE(opened->windowTitle(), u"Weekly recap"_s);
        // Escape rejects the dialog, which marks the sheet as closed.
        QTest::keyClick(opened, Qt::Key_Escape);
        QVERIFY(!home.isSheetShown(MacHomeView::Sheet::weeklyRecap));

        // A sheet the host cannot make is the program's mistake: it is
        // logged and nothing opens in its place.
        // Closing a sheet rebuilds the rows.
        opened = nullptr;
        // The week plan is logged under its row label "Your week".
        QTest::ignoreMessage(QtCriticalMsg, "no sheet made for Your week");
        // The rows are fetched again because closing the sheet rebuilt them.
        QTest::mouseClick(rows(home, u"toolRow"_s)[3], Qt::LeftButton);
        QCOMPARE(asked, (QList<MacHomeView::Sheet>{MacHomeView::Sheet::weeklyRecap, MacHomeView::Sheet::weekPlan}));
        QVERIFY(!opened);
        QVERIFY(!home.isSheetShown(MacHomeView::Sheet::weekPlan));
    }

    void columnIsBuiltOnceAsItOpensAndAfreshWhenShownLater()
    {
        // Made and shown in one turn, as the main window opens: the column
        // built with the view is the one shown.
        saveSettings(true, false);
        MacHomeView home(*m_state);
        // QPointer turns null if the old header is deleted, so the later ancestor check stays
        // valid after a rebuild.
        const QPointer<QWidget> header = home.findChild<QWidget *>(u"homeHeader"_s);
        QVERIFY(header);
        home.show();
        QVERIFY(home.isAncestorOf(header));

        // Shown again, it reads the settings afresh.
        saveSettings(true, true);
        home.hide();
        home.show();
        // Hiding and showing again builds a new column from the current settings, so the first
        // header is no longer inside the view.
        QVERIFY(!home.isAncestorOf(header));
        QVERIFY(card(home, u"toolsCard"_s));

        // Made behind another tab and first shown on a later turn, as well.
        MacHomeView behind(*m_state);
        QVERIFY(card(behind, u"toolsCard"_s));
        saveSettings(true, false);
        // Ending the turn makes the later show a first showing on a new turn, which rebuilds the
        // column with tools off.
        QCoreApplication::processEvents();
        behind.show();
        QVERIFY(!card(behind, u"toolsCard"_s));
    }

    void reloadStopsOnceHidden()
    {
        MacHomeView home(*m_state);
        int stepsRun = 0;
        // Two load steps. The first waits 20 ms before counting, which leaves time for the view to
        // hide while it is still pending.
        home.setSources({.moreLoads = {[&]() -> QCoro::Task<> {
                                            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
                                            ++stepsRun;
                                        },
                                        [&]() -> QCoro::Task<> {
                                            ++stepsRun;
                                            co_return;
                                        }}});
        // Refresh runs every step; the state's own loads return at once
        // while signed out.
        QTest::mouseClick(button(home, u"homeRefresh"_s), Qt::LeftButton);
        QTRY_COMPARE(stepsRun, 2);

        // A showing's run stops at the next step once the view hides.
        stepsRun = 0;
        home.show();
        home.hide();
        // The first step finishes, but the second never starts once the view has hidden.
        QTRY_COMPARE(stepsRun, 1);
        // Waiting well past the 20 ms step shows that no late step runs.
        QTest::qWait(50);
        QCOMPARE(stepsRun, 1);
    }
};

VELMO_TEST_CLASS(MacHomeViewTest)
#include "mac_home_view_test.moc"
