/*
 * Tests the morning group of the settings screen by driving its controls inside a full
 * SettingsView and reading back the stored VelmoSettings. setUp saves the default record before
 * each test so every test starts from the same stored settings. Each test then calls makeView,
 * which creates a fresh harness and a view over its state, and finds the group again with
 * morning(). tearDown waits for detached tasks and then destroys the view before the harness,
 * because the view was built over the harness's state. The tests cover ticker parsing, news topic
 * and team chips, section toggles, delivery time and the group summary, and preview while signed
 * out.
 */
#include "screens/settings/groups/morning_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/controls/chip_button_p.h"
#include "screens/settings/controls/news_topic_chips.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"
#include "screens/settings/controls/suggesting_chips_field.h"
#include "screens/settings/controls/velmo_section_toggle_row.h"

#include "app_state_harness.h"
#include "test_case.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeEdit>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Searches every ChipButton below the area for an exact text match and returns the first one, or
// nullptr. The callers that click the result without a check rely on that chip being present.
ChipButton *chipFor(const QWidget *area, const QString &text)
{
    for (ChipButton *chip : area->findChildren<ChipButton *>()) {
        if (chip->text() == text)
            return chip;
    }
    return nullptr;
}

// Tabs cannot be typed (they move the focus), so text is put in whole.
void typeAndReturn(QLineEdit *edit, const QString &text)
{
    // Return is what commits the inserted text as a chip.
    edit->insert(text);
    QTest::keyClick(edit, Qt::Key_Return);
}

} // namespace

class MorningSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    // Declared after m_harness, so by default it is destroyed first; tearDown also resets it
    // first, because the view refers to the harness's state.
    std::unique_ptr<SettingsView> m_view;

    // Looks the group up in the view on every call; this gives nullptr if makeView has not run or
    // the view has no such group.
    MorningSettings *morning() { return m_view->findChild<MorningSettings *>(); }
    void makeView(bool signedIn = true)
    {
        m_harness = std::make_unique<AppStateHarness>(signedIn);
        m_view = std::make_unique<SettingsView>(*m_harness->state);
    }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        // Saving the defaults wipes whatever the previous test wrote, since settings persist
        // between tests.
        VelmoSettings::save(VelmoSettings::defaults());
    }
    void tearDown() override
    {
        // Fails the test if background tasks are still running after 10 seconds, before anything
        // they might touch is destroyed.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        m_view.reset();
        m_harness.reset();
    }

private slots:
    void tickerText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("stored");
        // Pieces are split at commas, trimmed and dropped when empty: "aapl,, msft " stores aapl
        // and msft. Case and repeats are kept, so "SPY,\tspy, SPY" stores three entries.
        QTest::newRow("blanks and an empty piece") << u"aapl,, msft "_s << QStringList{u"aapl"_s, u"msft"_s};
        QTest::newRow("comma alone") << u","_s << QStringList{};
        QTest::newRow("empty") << QString() << QStringList{};
        QTest::newRow("repeats kept") << u"SPY,\tspy, SPY"_s << QStringList{u"SPY"_s, u"spy"_s, u"SPY"_s};
    }
    void tickerText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, stored);
        makeView();
        // No Return is pressed, so the stored list must be written on each edit of the field.
        morning()->tickerField()->clear();
        QTest::keyClicks(morning()->tickerField(), typed);
        // Empty input produces no keystroke at all, so typing "x" and deleting it forces an edit
        // that leaves the field empty and stores an empty list.
        if (typed.isEmpty()) {
            QTest::keyClicks(morning()->tickerField(), u"x"_s);
            QTest::keyClick(morning()->tickerField(), Qt::Key_Backspace);
        }
        QCOMPARE(VelmoSettings::load().stockTickers, stored);
        // Both the stored record and the view's copy of it must hold the parsed list.
        QCOMPARE(m_view->settings().stockTickers, stored);
    }

    void newsTopics()
    {
        VelmoSettings s = VelmoSettings::defaults();
        // The duplicate "Business" is stored on purpose; the chips report the list exactly as
        // stored, repeats included.
        s.newsCategories = {u"Business"_s, u"Tech"_s, u"Business"_s};
        VelmoSettings::save(s);
        makeView();
        NewsTopicChips *topics = morning()->newsTopics();
        QCOMPARE(topics->enabledCategories(), s.newsCategories);

        // A tap on an enabled preset takes every copy away.
        ChipButton *business = chipFor(topics->chipArea(), u"Business"_s);
        QVERIFY(business && business->isSelected());
        business->click();
        // One click on the selected preset removes both copies: Business, Tech, Business becomes
        // Tech.
        QCOMPARE(VelmoSettings::load().newsCategories, QStringList{u"Tech"_s});

        // Typed, a preset switches on again; anything else is an own topic.
        typeAndReturn(topics->lineEdit(), u" Business "_s);
        typeAndReturn(topics->lineEdit(), u"Mortgage Rates"_s);
        typeAndReturn(topics->lineEdit(), u"Tech"_s); // already on: nothing added
        const VelmoSettings stored = VelmoSettings::load();
        QCOMPARE(stored.newsCategories, (QStringList{u"Tech"_s, u"Business"_s}));
        QCOMPARE(stored.newsKeywords, QStringList{u"Mortgage Rates"_s});
        QCOMPARE(m_view->settings().newsKeywords, stored.newsKeywords);
        // The field is emptied after each Return, including the one that added nothing.
        QVERIFY(topics->lineEdit()->text().isEmpty());
    }

    void teamsAndSections()
    {
        makeView();
        SuggestingChipsField *teams = morning()->sportsTeams();
        QCOMPARE(teams->placeholder(), u"Add a team (e.g. NY Yankees)"_s);
        QCOMPARE(MorningSettings::sportsTeamSuggestions().size(), 29);
        // The trailing tab is inserted as text, yet the stored team is plain "NY Yankees", so the
        // typed name is trimmed.
        typeAndReturn(teams->lineEdit(), u"NY Yankees\t"_s);
        // Lower-case "knick" narrows the 29 suggestions to NY Knicks alone; because the field is
        // cleared without Return, nothing is added to the stored teams.
        teams->lineEdit()->insert(u"knick"_s);
        QCOMPARE(teams->filteredSuggestions(), QStringList{u"NY Knicks"_s});
        teams->lineEdit()->clear();
        QCOMPARE(VelmoSettings::load().sportsTeams, QStringList{u"NY Yankees"_s});
        chipFor(teams->chipArea(), u"NY Yankees"_s)->click();
        QVERIFY(VelmoSettings::load().sportsTeams.isEmpty());

        const QList<VelmoSectionToggleRow *> rows = morning()->sectionRows();
        // There are five section rows. The third row writes showSports, and toggling it leaves
        // showStocks on.
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(4)->titleLabel()->text(), u"Picks & betting"_s);
        QCOMPARE(rows.at(4)->descriptionLabel()->text(), u"Today's best bets"_s);
        QVERIFY(rows.at(2)->isOn());
        rows.at(2)->toggle()->click();
        QCOMPARE(VelmoSettings::load().showSports, false);
        QCOMPARE(VelmoSettings::load().showStocks, true);
    }

    void summaryTimeAndVelmoPlus()
    {
        makeView();
        // The defaults have Velmo Plus on, which the summary shows as its last part.
        QVERIFY(m_view->group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus on"_s));
        QCOMPARE(morning()->deliveryTime()->time(), QTime(5, 0));
        // The second caption is shown only while Velmo Plus is on.
        QVERIFY(!morning()->velmoPlusSecondCaption()->isHidden());
        morning()->velmoPlusToggle()->click();
        QVERIFY(morning()->velmoPlusSecondCaption()->isHidden());
        QVERIFY(m_view->group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus off"_s));
        QCOMPARE(VelmoSettings::load().premiumPreviewEnabled, false);
        // Each write of the record redraws the view once: one change, one save.
        QSignalSpy writes(m_view.get(), &SettingsView::changed);
        // Setting 6:45 must store hour 6 and minute 45 with a single changed signal.
        morning()->deliveryTime()->setTime(QTime(6, 45));
        QCOMPARE(writes.count(), 1);
        QCOMPARE(VelmoSettings::load().velmoHour, 6);
        QCOMPARE(VelmoSettings::load().velmoMinute, 45);
    }

    void outOfRangeHourShowsNow()
    {
        VelmoSettings s = VelmoSettings::defaults();
        // Hour 25 is out of range, so the editor shows the current hour in the clock's zone
        // instead.
        s.velmoHour = 25;
        VelmoSettings::save(s);
        makeView();
        const QDateTime now = Clock::current().now().toTimeZone(Clock::current().timeZone());
        QCOMPARE(morning()->deliveryTime()->time().hour(), now.time().hour());
        VelmoSettings atNow = VelmoSettings::defaults();
        atNow.velmoHour = now.time().hour();
        atNow.velmoMinute = now.time().minute();
        // The summary must read as if the stored time were the current hour and minute.
        QCOMPARE(m_view->group(SettingsView::Group::morning)->summary(),
                 SettingsTexts::morningSummary(atNow, now, Clock::current().timeZone()));
        QCOMPARE(VelmoSettings::load().velmoHour, 25); // showing writes nothing
    }

    void previewSignedOutSelectsHomeAndOnlyLogsTheRefusal()
    {
        makeView(false);
        // While a Velmo is being built, the preview button is disabled.
        m_harness->state->setVelmoBusy(true);
        QVERIFY(!morning()->previewButton()->isEnabled());
        m_harness->state->setVelmoBusy(false);
        QCOMPARE(morning()->previewButton()->text(), u"Preview today's Velmo"_s);
        // Starting on the settings tab shows that the click moves to Home even without a session.
        m_harness->state->setSelectedMainTab(MainTab::settings);
        morning()->previewButton()->click();
        QCOMPARE(m_harness->state->selectedMainTab(), MainTab::home);
        // Waits for the background task so its refusal has been written to the debug log before
        // the log is read.
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        QVERIFY(debugLogLines().join(u'\n').contains(u"generateVelmoNow refused: no signed-in session"_s));
    }
};

VELMO_TEST_CLASS(MorningSettingsTest)

#include "morning_settings_test.moc"
