#include "screens/settings/morning_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "screens/common/velmo_style.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_view.h"

#include "app_state_harness.h"
#include "test_case.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

class MorningSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<SettingsView> m_view;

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
        VelmoSettings::save(VelmoSettings::defaults());
    }
    void tearDown() override
    {
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        m_view.reset();
        m_harness.reset();
    }

private slots:
    void tickerText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("stored");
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
        morning()->tickerField()->clear();
        QTest::keyClicks(morning()->tickerField(), typed);
        if (typed.isEmpty()) {
            QTest::keyClicks(morning()->tickerField(), u"x"_s);
            QTest::keyClick(morning()->tickerField(), Qt::Key_Backspace);
        }
        QCOMPARE(VelmoSettings::load().stockTickers, stored);
        QCOMPARE(m_view->settings().stockTickers, stored);
    }

    void topicsAndTeams()
    {
        makeView();
        QLineEdit *entry = morning()->topicEntry();
        entry->setText(u" Politics "_s);
        QTest::keyClick(entry, Qt::Key_Return);
        entry->setText(u"Mortgage Rates"_s);
        QTest::keyClick(entry, Qt::Key_Return);
        entry->setText(u"Business"_s); // already on: nothing added
        QTest::keyClick(entry, Qt::Key_Return);
        const VelmoSettings stored = VelmoSettings::load();
        QCOMPARE(stored.newsCategories, (QStringList{u"Business"_s, u"Tech"_s, u"World News"_s, u"Politics"_s}));
        QCOMPARE(stored.newsKeywords, QStringList{u"Mortgage Rates"_s});
        QVERIFY(entry->text().isEmpty());

        QPushButton *tech = nullptr;
        for (QPushButton *chip : morning()->findChildren<QPushButton *>(u"topicChip"_s))
            if (chip->text() == u"Tech"_s)
                tech = chip;
        QVERIFY(tech && tech->isChecked());
        tech->click();
        QVERIFY(!VelmoSettings::load().newsCategories.contains(u"Tech"_s));

        morning()->teamEntry()->setText(u"NY Yankees\t"_s);
        QTest::keyClick(morning()->teamEntry(), Qt::Key_Return);
        QCOMPARE(VelmoSettings::load().sportsTeams, QStringList{u"NY Yankees"_s});
        QCOMPARE(MorningSettings::sportsTeamSuggestions().size(), 29);
    }

    void summaryTimeAndVelmoPlus()
    {
        makeView();
        QVERIFY(m_view->group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus on"_s));
        QCOMPARE(morning()->deliveryTime()->time(), QTime(5, 0));
        QVERIFY(!morning()->velmoPlusSecondCaption()->isHidden());
        morning()->velmoPlusToggle()->click();
        QVERIFY(morning()->velmoPlusSecondCaption()->isHidden());
        QVERIFY(m_view->group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus off"_s));
        QCOMPARE(VelmoSettings::load().premiumPreviewEnabled, false);
        morning()->deliveryTime()->setTime(QTime(6, 45));
        QCOMPARE(VelmoSettings::load().velmoHour, 6);
        QCOMPARE(VelmoSettings::load().velmoMinute, 45);
    }

    void previewSignedOutSelectsHomeAndOnlyLogsTheRefusal()
    {
        makeView(false);
        m_harness->state->setSelectedMainTab(MainTab::settings);
        morning()->previewButton()->click();
        QCOMPARE(m_harness->state->selectedMainTab(), MainTab::home);
        QVERIFY(QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000));
        QVERIFY(debugLogLines().join(u'\n').contains(u"generateVelmoNow refused: no signed-in session"_s));
    }
};

VELMO_TEST_CLASS(MorningSettingsTest)

#include "morning_settings_test.moc"
