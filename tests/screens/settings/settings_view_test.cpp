#include "screens/settings/settings_view.h"

#include "away/away_state_store.h"
#include "foundation/detached_task.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"
#include "screens/common/velmo_style.h"
#include "screens/review/away_log_view.h"
#include "screens/settings/logs_settings_view.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_texts.h"

#include "app_state_harness.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

} // namespace

// The settings form over a state whose backend, address book and Messages
// database are local stand-ins: its groups and their headers and the log
// sheet.
class SettingsViewTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<SettingsView> m_view;

    AppState &state() { return *m_harness->state; }
    SettingsGroup *group(SettingsView::Group which) { return m_view->group(which); }
    template<typename T>
    T *find(const QString &name)
    {
        T *found = m_view->findChild<T *>(name);
        if (!found)
            qWarning("no %s", qPrintable(name));
        return found;
    }

    void makeView(bool signedIn = true)
    {
        m_harness = std::make_unique<AppStateHarness>(signedIn);
        m_view = std::make_unique<SettingsView>(state());
    }
    // The sleep probe the view starts when shown lands in the state.
    void waitForSleepProbe()
    {
        QVERIFY(QTest::qWaitFor([this] { return state().powerSnapshot().has_value(); }, 10000));
    }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        VelmoSettings::save(VelmoSettings::defaults());
        AwayStateStore::shared().sync(VelmoSettings::defaults());
    }

    void tearDown() override
    {
        m_view.reset();
        m_harness.reset();
        AwayStateStore::shared().sync(VelmoSettings::defaults());
    }

private slots:
    void eightCollapsedGroupsInOrder()
    {
        makeView();
        QStringList titles;
        QStringList symbols;
        for (SettingsGroup *each : m_view->groups()) {
            titles << each->title();
            symbols << each->systemImage();
            QVERIFY(!each->isExpanded());
        }
        QCOMPARE(titles, (QStringList{u"Account"_s, u"Scanning"_s, u"Filtering"_s, u"Review queue"_s,
                                      u"Tasks & calendar"_s, u"Morning Velmo"_s, u"Away mode"_s,
                                      u"About & data"_s}));
        QCOMPARE(symbols, (QStringList{u"person.crop.circle"_s, u"tray.full"_s,
                                       u"line.3.horizontal.decrease.circle"_s, u"tray.and.arrow.down"_s,
                                       u"checklist"_s, u"sun.horizon"_s, u"airplane"_s, u"info.circle"_s}));
        QCOMPARE(group(SettingsView::Group::account)->summary(), AppStateHarness::email);
        QCOMPARE(group(SettingsView::Group::filtering)->summary(), u"Cloud AI · smart filter"_s);
        QCOMPARE(group(SettingsView::Group::reviewQueue)->summary(),
                 u"Right: Add to Reminders · auto-dismiss after 7 days"_s);
        QCOMPARE(group(SettingsView::Group::tasks)->summary(), u"Apple Reminders + Velmo + Apple Calendar"_s);
        QVERIFY(group(SettingsView::Group::morning)->summary().endsWith(u" · Velmo Plus on"_s));
        QCOMPARE(group(SettingsView::Group::away)->summary(), u"Off"_s);
        QVERIFY(!group(SettingsView::Group::away)->needsAttention());
        QVERIFY(group(SettingsView::Group::about)->summary().startsWith(u"Version "_s));
        QVERIFY(group(SettingsView::Group::about)->summary().endsWith(u" · privacy, terms, your data"_s));

        m_view->show();
        saveWidgetArtifact(m_view.get(), u"settings_view_collapsed"_s);
        waitForSleepProbe();
    }

    void summaries_data()
    {
        QTest::addColumn<qint64>("autoDismissDays");
        QTest::addColumn<SwipeAction>("swipeRight");
        QTest::addColumn<QString>("expected");

        QTest::newRow("one day") << qint64(1) << SwipeAction::reminders
                                 << u"Right: Add to Reminders · auto-dismiss after 1 day"_s;
        QTest::newRow("five days, off the picker") << qint64(5) << SwipeAction::calendar
                                                   << u"Right: Add to Calendar · auto-dismiss after 5 days"_s;
        QTest::newRow("never") << qint64(0) << SwipeAction::delete_ << u"Right: Delete · never auto-dismisses"_s;
    }

    void summaries()
    {
        QFETCH(qint64, autoDismissDays);
        QFETCH(SwipeAction, swipeRight);
        QFETCH(QString, expected);

        VelmoSettings settings;
        settings.autoDismissDays = autoDismissDays;
        settings.swipeRight = swipeRight;
        VelmoSettings::save(settings);
        makeView();
        QCOMPARE(group(SettingsView::Group::reviewQueue)->summary(), expected);
    }

    void logSheet()
    {
        makeView();
        DefaultsStore::standard().remove(QLatin1String(debugLogKey));
        m_view->openLogs();
        QDialog *sheet = m_view->logSheet();
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->size(), QSize(520, 420));
        auto *logs = sheet->findChild<LogsSettingsView *>();
        QCOMPARE(logs->text()->text(), u"No logs yet."_s);
        sheet->close();
        QVERIFY(QTest::qWaitFor([this] { return !m_view->logSheet(); }));

        debugLog(u"Scan finished"_s);
        m_view->openLogs();
        logs = m_view->logSheet()->findChild<LogsSettingsView *>();
        debugLog(u"Logged after the sheet opened"_s);
        QCOMPARE(logs->lines().size(), 1);
        QVERIFY(logs->lines().first().endsWith(u"] Scan finished"_s));
        logs->copy();
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.split(u'\n').size(), 2);
        QVERIFY(copied.endsWith(u"] Logged after the sheet opened"_s));
        saveWidgetArtifact(m_view->logSheet(), u"settings_log_sheet"_s);

        logs->clear();
        logs->refresh();
        QCOMPARE(logs->text()->text(), u"No logs yet."_s);
        QVERIFY(debugLogLines().isEmpty());
        m_view->logSheet()->close();
    }

    void deactivationSavesTheName()
    {
        makeView();
        const int running = detachedTasksRunning();
        m_view->setFirstName(u" \t "_s);
        m_view->handleResignActive();
        QCOMPARE(detachedTasksRunning(), running);

        m_view->setFirstName(u"Ann "_s);
        m_view->setZip(u"94110"_s);
        m_view->handleResignActive();
        QVERIFY(QTest::qWaitFor([this] { return state().authMessage().has_value(); }, 10000));
        QCOMPARE(state().authMessage(), u"Account updated."_s);
        QCOMPARE(state().supabase().userMetadataString(u"first_name"_s), u"Ann"_s);
    }

    void signedOutDeactivationSavesNothing()
    {
        makeView(false);
        const int running = detachedTasksRunning();
        m_view->setFirstName(u"Ann"_s);
        m_view->handleResignActive();
        QCOMPARE(detachedTasksRunning(), running);
        QCOMPARE(state().authMessage(), std::nullopt);
    }
};

VELMO_TEST_CLASS(SettingsViewTest)

#include "settings_view_test.moc"
