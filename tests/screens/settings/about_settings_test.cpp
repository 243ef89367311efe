/*
 * Tests the About & data settings group inside a SettingsView built over an AppStateHarness, with
 * the harness's opener and a RecordingSavePanel taking the place of the desktop. Each test starts
 * from default settings and an empty autostart folder, builds the harness and then the view, and
 * tears them down in reverse order. Buttons are found by object name and clicked, and results are
 * read back from the opener's URL list, the autostart entry file, LoginItemService states and
 * OutcomeNotice lines. Work that runs as detached tasks is awaited with settled() before anything
 * is asserted. saveExpandedGroup keeps pictures of the laid-out group.
 */
#include "screens/settings/groups/about_settings.h"

#include "foundation/build/build_settings.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/access_steps.h"
#include "platform/autostart_entry.h"
#include "screens/common/components/build_identity_footer.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/text_size/font_size_setting.h"
#include "screens/settings/groups/launch_at_login_rows.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include "app_state_harness.h"
#include "recording_save_panel.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

// Lets QTest::addColumn and QFETCH carry UIState values in the launchAtLoginStates rows.
Q_DECLARE_METATYPE(velmo::LoginItemService::UIState)

namespace {

// The group expanded in the shown form and laid out as a person sees it,
// kept as a PNG.
void saveExpandedGroup(SettingsView &view, SettingsView::Group which, const QString &name)
{
    SettingsGroup *group = view.group(which);
    group->setExpanded(true);
    view.show();
    // If the window is never exposed, no picture is saved and the test carries on without failing.
    if (!QTest::qWaitForWindowExposed(&view))
        return;
    // Flushes pending layout requests so the form's sizeHint already counts the newly expanded
    // group.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *form = view.scrollArea()->widget();
    // Grows the scrolled form to its full hinted height so the whole group is laid out, not
    // clipped to the scroll area's viewport.
    form->resize(form->width(), form->sizeHint().height());
    // A second flush applies the new size to the layouts before the group is grabbed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveWidgetArtifact(group, name);
}

} // namespace

// The About & data group and its launch-at-login rows over local stand-ins:
// the recording opener and save panel, the autostart folder of the test run.
class AboutSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<SettingsView> m_view;

    // Looked up anew on each call, so it follows the view's current child; it gives nullptr if
    // there is none.
    AboutSettings *about() { return m_view->findChild<AboutSettings *>(); }
    QPushButton *button(const QString &name) { return m_view->findChild<QPushButton *>(name); }

    // Waits until no task runs: an export and the view's own (the saved-key
    // read), which ends at its own pace.
    static bool settled()
    {
        // Waits for a count of zero rather than a drop from a count taken earlier, because the
        // view's own task may end first and meet that count early. Gives false after 10000 ms.
        return QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000);
    }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        // Resets stored settings so choices saved by an earlier test cannot leak into this one.
        VelmoSettings::save(VelmoSettings::defaults());
        // An empty autostart folder is why the switch starts unchecked in the launch-at-login
        // test.
        QDir(AutostartEntry::folderPath()).removeRecursively();
        // true builds a signed-in harness, as makeView(signedIn) does in the account tests.
        m_harness = std::make_unique<AppStateHarness>(true);
        m_harness->tables.defineTable(u"daily_velmos"_s);
        m_harness->tables.defineTable(u"velmo_tasks"_s);
        m_harness->tables.defineTable(u"velmo_events"_s);
        // The view is built last, over the harness's state and after its tables exist.
        m_view = std::make_unique<SettingsView>(*m_harness->state);
    }

    void tearDown() override
    {
        // The view was built over the harness's state, so it is destroyed first.
        m_view.reset();
        m_harness.reset();
        // Removes any entry a test wrote, so the next test again starts from no entry.
        QDir(AutostartEntry::folderPath()).removeRecursively();
    }

private slots:
    void rowsLinksAndFooter()
    {
        QCOMPARE(about()->versionLabel()->text(), SettingsTexts::versionText());
        const QString site = u"https://"_s + productWebAddress();
        // Clicks the four link buttons in this order; the opener records one URL per click.
        for (const auto &[name, page] : {std::pair{u"privacyLink"_s, u"/privacy"_s}, {u"termsLink"_s, u"/terms"_s},
                                         {u"supportLink"_s, u"/support"_s}, {u"siteLink"_s, QString()}})
            QTest::mouseClick(button(name), Qt::LeftButton);
        // Order matters: privacy, terms, support, then the site root with no path.
        QCOMPARE(m_harness->opener.opened(),
                 (QList<QUrl>{QUrl(site + u"/privacy"_s), QUrl(site + u"/terms"_s), QUrl(site + u"/support"_s),
                              QUrl(site)}));
        QCOMPARE(button(u"siteLink"_s)->text(), QUrl(site).host());

        // Text size sits between the log button's row and launch at login; the
        // build's line closes the group and can be copied.
        QLayout *column = about()->layout();
        const int fontSize = column->indexOf(about()->fontSize());
        // The log button sits inside its own row widget, so the layout item is compared with that
        // parent.
        QCOMPARE(column->itemAt(fontSize - 1)->widget(), button(u"viewLogsButton"_s)->parentWidget());
        QCOMPARE(column->itemAt(fontSize + 1)->widget(), about()->launchAtLogin());
        // The footer is the last item, at index count() - 1.
        QCOMPARE(column->itemAt(column->count() - 1)->widget(), about()->footer());
        QVERIFY(about()->footer()->textInteractionFlags() & Qt::TextSelectableByMouse);

        QTest::mouseClick(button(u"viewLogsButton"_s), Qt::LeftButton);
        QVERIFY(m_view->logSheet());
        // Closed so it cannot cover what the next click opens.
        m_view->logSheet()->close();

        QTest::mouseClick(button(u"deleteAllDataButton"_s), Qt::LeftButton);
        QVERIFY(m_view->eraseConfirm());
        QCOMPARE(m_view->eraseConfirm()->windowTitle(), u"Delete all your Velmo data?"_s);
        m_view->eraseConfirm()->close();

        saveExpandedGroup(*m_view, SettingsView::Group::about, u"settings_about"_s);
    }

    void launchAtLoginSwitchWritesTheEntry()
    {
        QCheckBox *toggle = about()->launchAtLogin()->toggle();
        QVERIFY(!toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The file is checked right after the click with no wait, so the switch writes the entry
        // at once.
        QVERIFY(QFile::exists(AutostartEntry::filePath()));
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::on);
        QVERIFY(toggle->isChecked());
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(!QFile::exists(AutostartEntry::filePath()));
        QVERIFY(!toggle->isChecked());

        // An entry left by a copy that is gone: explained, and the switch
        // points it at this one.
        QVERIFY(AutostartEntry::install(u"/nowhere/velmo"_s));
        // Rereads the entry; one that starts a missing program reads as unavailable, with the
        // switch off and the explanation shown.
        m_view->handleBecomeActive();
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::unavailable);
        QVERIFY(!toggle->isChecked());
        QVERIFY(about()->launchAtLogin()->explanation()->isVisibleTo(about()));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::on);
        // status() returns an int, so the enum is cast before comparing.
        QCOMPARE(AutostartEntry::status(), int(AutostartEntry::enabled));
        QVERIFY(!about()->launchAtLogin()->explanation()->isVisibleTo(about()));
        // No task may outlive the view, which tearDown destroys.
        QVERIFY(settled());
    }

    // The demonstration shows launch at login as it is and holds the switch
    // still, saying why; asked all the same, it leaves the user's own
    // autostart entry as it was, byte for byte, and adds none.
    void theDemonstrationLeavesLaunchAtLoginAlone()
    {
        // Writes the user's own entry first; its bytes are kept to prove that the demo leaves them
        // untouched.
        QCOMPARE(LoginItemService::registerApp(), LoginItemService::UIState::on);
        QFile entry(AutostartEntry::filePath());
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QByteArray before = entry.readAll();
        entry.close();
        // The view refers to the old harness's state, so it goes before that harness is replaced.
        m_view.reset();
        m_harness = std::make_unique<AppStateHarness>(false);
        m_harness->auth.addUser(demoEmail(), AppStateHarness::password);
        // Blocks until the sign-in coroutine ends, so the view below is built signed in as the
        // demo.
        QCoro::waitFor(m_harness->state->signIn(demoEmail(), AppStateHarness::password));
        m_view = std::make_unique<SettingsView>(*m_harness->state);
        m_view->handleBecomeActive();

        LaunchAtLoginRows *rows = about()->launchAtLogin();
        // The switch mirrors the existing entry but is disabled.
        QVERIFY(rows->toggle()->isChecked());
        QVERIFY(!rows->toggle()->isEnabled());
        auto *reason = rows->findChild<QLabel *>(u"launchAtLoginDisabledReason"_s);
        QVERIFY(reason);
        QVERIFY(reason->isVisibleTo(about()));
        QCOMPARE(reason->text(), u"The demo leaves launch at login to your own account: it neither adds nor removes "
                                 u"the entry in "_s
                                     + AccessSteps::displayPath(AutostartEntry::folderPath()) + u"."_s);
        saveExpandedGroup(*m_view, SettingsView::Group::about, u"settings_about_demo"_s);

        // A click reaches the held switch, changes nothing and is logged.
        QTest::mouseClick(rows->toggle(), Qt::LeftButton);
        QVERIFY(rows->toggle()->isChecked());
        // A log line ends with this text; exactly one such line proves that the click was logged
        // once, not zero times or twice.
        const QString held = u"] Launch at login switch held still: "_s + reason->text();
        const auto heldLines = [&] {
            const QStringList lines = debugLogLines();
            return std::count_if(lines.begin(), lines.end(), [&](const QString &line) { return line.endsWith(held); });
        };
        QCOMPARE(heldLines(), 1);

        // Called directly, past the disabled switch; the entry's bytes must not change.
        m_view->setLaunchAtLogin(false);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(), before);
        entry.close();
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::on);
        QVERIFY(rows->toggle()->isChecked());

        // With the entry removed behind the view's back, asking for on must not recreate it, and
        // the state follows the file to off.
        QVERIFY(QFile::remove(AutostartEntry::filePath()));
        m_view->setLaunchAtLogin(true);
        QVERIFY(!QFile::exists(AutostartEntry::filePath()));
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::off);
        QVERIFY(!rows->toggle()->isChecked());

        // An entry that starts a Velmo no longer there: the switch, held
        // still, is not to be switched on here, so only the reason shows.
        QVERIFY(AutostartEntry::install(u"/nowhere/velmo"_s));
        m_view->handleBecomeActive();
        QCOMPARE(m_view->loginItem(), LoginItemService::UIState::unavailable);
        // In the demo neither the explanation nor the open button shows; only the held reason
        // does.
        QVERIFY(!rows->explanation()->isVisibleTo(about()));
        QVERIFY(!rows->openLoginItemsButton()->isVisibleTo(about()));
        QVERIFY(reason->isVisibleTo(about()));
        QVERIFY(settled());
    }

    void launchAtLoginStates_data()
    {
        QTest::addColumn<LoginItemService::UIState>("state");
        QTest::addColumn<bool>("on");
        QTest::addColumn<QString>("explanationStart");
        QTest::addColumn<bool>("openButton");
        using S = LoginItemService::UIState;
        QTest::newRow("on") << S::on << true << QString() << false;
        QTest::newRow("off") << S::off << false << QString() << false;
        // needsApproval is the only state with an open-settings button.
        QTest::newRow("needsApproval") << S::needsApproval << false << u"Your desktop needs your OK"_s << true;
        QTest::newRow("unavailable") << S::unavailable << false << u"This computer couldn't register"_s << false;
    }

    void launchAtLoginStates()
    {
        QFETCH(LoginItemService::UIState, state);
        QFETCH(bool, on);
        QFETCH(QString, explanationStart);
        QFETCH(bool, openButton);
        QList<bool> calls;
        // Built on its own, with a callback that records each value the switch hands on.
        LaunchAtLoginRows rows(state, [&calls](bool value) { calls.append(value); });
        QCOMPARE(rows.toggle()->isChecked(), on);
        // An empty explanationStart means a hidden explanation; at the next line it also matches
        // any text, so "on" and "off" check visibility alone.
        QCOMPARE(rows.explanation()->isVisibleTo(&rows), !explanationStart.isEmpty());
        QVERIFY(rows.explanationText()->text().startsWith(explanationStart));
        QCOMPARE(rows.openLoginItemsButton()->isVisibleTo(&rows), openButton);
        // The rows only hand the value on; the state stays as given.
        rows.toggle()->click();
        // One click hands on the opposite of the starting state, e.g. true for "off", exactly
        // once.
        QCOMPARE(calls, QList<bool>{!on});
        if (openButton) {
            QTest::mouseClick(rows.openLoginItemsButton(), Qt::LeftButton);
            // The URL goes to the harness's opener, the same one that records the About links.
            QCOMPARE(m_harness->opener.opened(), QList<QUrl>{LoginItemService::openLoginItemsSettings()});
        }
    }

    void exportButtons()
    {
        QTemporaryDir out;
        // The panel answers each save request with the path given to answer() last.
        RecordingSavePanel panel;
        const auto notice = [this](const QString &name) { return m_view->findChild<OutcomeNotice *>(name); };
        const auto shows = [&](const QString &name, const QString &text, bool failed) {
            OutcomeNotice *line = notice(name);
            QVERIFY2(line->isVisibleTo(about()), qPrintable(name));
            QCOMPARE(line->text(), text);
            // The tone property is "red" for a failure and "secondary" for success.
            QCOMPARE(line->property("velmoTone").toString(), failed ? u"red"_s : u"secondary"_s);
        };
        panel.answer(out.filePath(u"data.json"_s));
        QTest::mouseClick(button(u"exportDataButton"_s), Qt::LeftButton);
        QVERIFY(settled());
        // The message names only the file, not the temporary folder's full path.
        QCOMPARE(m_harness->state->authMessage(), u"Exported to data.json."_s);
        shows(u"exportDataNotice"_s, u"Exported to data.json."_s, false);
        saveExpandedGroup(*m_view, SettingsView::Group::about, u"settings_about_exported"_s);

        panel.answer(out.filePath(u"usage.csv"_s));
        QTest::mouseClick(button(u"exportUsageButton"_s), Qt::LeftButton);
        QVERIFY(settled());
        QCOMPARE(m_harness->state->authMessage(), u"Usage exported to usage.csv."_s);
        shows(u"exportUsageNotice"_s, u"Usage exported to usage.csv."_s, false);
        // One outcome at a time: the earlier line has gone.
        QVERIFY(!notice(u"exportDataNotice"_s)->isVisibleTo(about()));
        // One save request per export so far.
        QCOMPARE(panel.requests().size(), 2);

        // Failing, each says why in red under its own button.
        panel.answer(out.filePath(u"no-such-folder/usage.csv"_s));
        QTest::mouseClick(button(u"exportUsageButton"_s), Qt::LeftButton);
        QVERIFY(settled());
        // value_or keeps a missing message from failing opaquely; the actual message is printed if
        // the check fails.
        QVERIFY2(m_harness->state->authMessage().value_or(QString()).startsWith(u"Couldn't export: "_s),
                 qPrintable(m_harness->state->authMessage().value_or(u"(none)"_s)));
        shows(u"exportUsageNotice"_s, *m_harness->state->authMessage(), true);
        // Every table request is dropped, so the data export fails while reading.
        m_harness->tables.setInterceptor([](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::dropped();
        });
        panel.answer(out.filePath(u"data.json"_s));
        QTest::mouseClick(button(u"exportDataButton"_s), Qt::LeftButton);
        QVERIFY(settled());
        QVERIFY2(m_harness->state->authMessage().value_or(QString()).startsWith(u"Couldn't export: "_s),
                 qPrintable(m_harness->state->authMessage().value_or(u"(none)"_s)));
        shows(u"exportDataNotice"_s, *m_harness->state->authMessage(), true);
        // A new outcome hides the other button's line, whether it succeeded or failed.
        QVERIFY(!notice(u"exportUsageNotice"_s)->isVisibleTo(about()));

        // Cancelled: nothing to say.
        m_harness->tables.setInterceptor(nullptr);
        // nullopt answers as a cancelled panel: no file, and no notice.
        panel.answer(std::nullopt);
        QTest::mouseClick(button(u"exportUsageButton"_s), Qt::LeftButton);
        QVERIFY(settled());
        QVERIFY(!notice(u"exportUsageNotice"_s)->isVisibleTo(about()));
    }
};

VELMO_TEST_CLASS(AboutSettingsTest)

#include "about_settings_test.moc"
