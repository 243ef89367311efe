/*
 * Tests the sheet that lists the message filter's recorded decisions from FilterTrace and offers a
 * 24-hour scan audit export. Each test gets a temporary data directory, a fake auth server and a
 * chat database fixture. Settings saved with the smart filter tier come before the AppState built
 * from them. The view reads its rows from the trace and the state, and the tests reach every part
 * of it through object names. tearDown frees the parts in reverse order, and the directory
 * override is cleared before its directory is removed.
 */
#include "screens/review/mac_filter_debug_view.h"

#include "ai/filter_trace.h"
#include "app_state/state/app_state.h"
#include "foundation/build/build_settings.h"
#include "foundation/settings/app_data_directory.h"
#include "foundation/settings/velmo_settings.h"
#include "screens/common/components/capsule_label.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/components/outcome_notice.h"

#include "chat_db_fixture.h"
#include "fake_auth_server.h"
#include "manual_clock.h"
#include "recording_save_panel.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace velmo::test {

class MacFilterDebugViewTest : public TestCase
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<FakeAuthServer> m_auth;
    std::unique_ptr<ChatDbFixture> m_chats;
    std::unique_ptr<AppState> m_state;

    void setUp() override
    {
        m_data = std::make_unique<QTemporaryDir>();
        // The override is set before settings are saved and the state is built, so both read and
        // write inside the temporary directory.
        setAppDataDirectoryOverride(m_data->path());
        m_auth = std::make_unique<FakeAuthServer>();
        m_chats = std::make_unique<ChatDbFixture>();
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::smartFilter;
        VelmoSettings::save(settings);
        AppState::Environment env;
        env.messagesDatabasePath = m_chats->path();
        env.backend = BackendConfiguration{m_auth->url(), u"public-key"_s};
        // The state gets the fixture's chat database path and the fake server's URL, so every test
        // signs in and scans against them.
        m_state = std::make_unique<AppState>(env);
    }

    // The state goes first because it was built from the chat fixture and the auth server. The
    // override is cleared while its directory still exists.
    void tearDown() override
    {
        m_state.reset();
        m_chats.reset();
        m_auth.reset();
        setAppDataDirectoryOverride(std::nullopt);
        m_data.reset();
    }

    // Entries are stamped with the test clock's now, and their reason follows the surfaced flag.
    // The fixed score of 0.5 is shown as 0.50.
    FilterTraceEntry entry(const QString &title, bool surfaced = false)
    {
        FilterTraceEntry e;
        e.at = clock().now();
        e.sender = u"+15550001111"_s;
        e.text = u"text of "_s + title;
        e.title = title;
        e.surfaced = surfaced;
        e.score = 0.5;
        e.reason = surfaced ? u"surfaced"_s : u"not actionable"_s;
        return e;
    }

    // Rows are found by object name anywhere under the view, so the count reflects what the list
    // currently holds.
    static QList<QWidget *> rows(const MacFilterDebugView &view)
    {
        return view.findChildren<QWidget *>(u"decisionRow"_s);
    }

    // A row without a label of that name yields an empty string, which fails a compare against any
    // expected text rather than crashing.
    static QString text(QWidget *row, const char *name)
    {
        auto *label = row->findChild<QLabel *>(QString::fromLatin1(name));
        return label ? label->text() : QString();
    }

    // The empty state counts as shown only when it is the current page of the first stacked widget
    // found.
    static bool showsEmptyState(const MacFilterDebugView &view)
    {
        auto *stack = view.findChild<QStackedWidget *>();
        return stack->currentWidget() == view.findChild<ContentUnavailableView *>(u"emptyState"_s);
    }

private slots:
    void emptyTraceShowsTheEmptyState()
    {
        MacFilterDebugView view(m_state.get());
        view.show();
        QVERIFY(showsEmptyState(view));
        QCOMPARE(view.findChild<ContentUnavailableView *>(u"emptyState"_s)->titleLabel()->text(),
                 u"No filter activity yet"_s);
        QVERIFY(!view.findChild<QLabel *>(u"auditUnavailable"_s)->isVisible());
        saveWidgetArtifact(&view, u"filter-debug-empty"_s);
    }

    void rowsShowEachDecision()
    {
        FilterTraceEntry untitled = entry(QString());
        untitled.sender.reset();
        // No title, no sender, segment 0 and no context: the row shows placeholders and omits the
        // context label and the segment capsule.
        untitled.segIndex = 0;
        FilterTraceEntry second = entry(u"Pay Sam $40"_s, true);
        second.segIndex = 2;
        second.actionType = u"payment"_s;
        second.context = {u"Sam: hi"_s, u"Sam: the $40?"_s};
        // 0.914 is shown with two decimals, as 0.91.
        second.score = 0.914;
        FilterTrace::append(untitled);
        FilterTrace::append(second);

        MacFilterDebugView view(m_state.get());
        view.show();
        QVERIFY(!showsEmptyState(view));
        const QList<QWidget *> shown = rows(view);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(text(shown[0], "title"), u"(no title)"_s);
        QCOMPARE(text(shown[0], "input"), u"INPUT (from unknown): text of "_s);
        QCOMPARE(text(shown[0], "score"), u"0.50"_s);
        QCOMPARE(text(shown[0], "decision"), u"DECISION: filtered — not actionable"_s);
        QVERIFY(!shown[0]->findChild<QLabel *>(u"context"_s));
        QVERIFY(!shown[0]->findChild<CapsuleLabel *>(u"segment"_s));
        QCOMPARE(text(shown[1], "score"), u"0.91"_s);
        QCOMPARE(text(shown[1], "actionType"), u"payment"_s);
        // Context lines are joined with a middle dot.
        QCOMPARE(text(shown[1], "context"), u"CONTEXT: Sam: hi · Sam: the $40?"_s);
        QCOMPARE(text(shown[1], "decision"), u"DECISION: surfaced — surfaced"_s);
        QCOMPARE(shown[1]->findChild<CapsuleLabel *>(u"segment"_s)->text(), u"seg 2"_s);
        saveWidgetArtifact(&view, u"filter-debug-rows"_s);
    }

    // When no entry is surfaced, the checkbox empties the list, but the sheet stays off the empty
    // state, which is kept for an empty trace.
    void surfacedOnlyCanEmptyTheList()
    {
        for (const QString &title : {u"a"_s, u"b"_s, u"c"_s})
            FilterTrace::append(entry(title));
        MacFilterDebugView view(m_state.get());
        view.show();
        QCOMPARE(rows(view).size(), 3);
        view.findChild<QCheckBox *>(u"surfacedOnly"_s)->setChecked(true);
        QVERIFY(rows(view).isEmpty());
        QVERIFY(!showsEmptyState(view));
    }

    // Of 160 entries, the view keeps the last 150, from t10 to t159, and the oldest comes first.
    void listsTheLast150OldestFirstAndRefreshes()
    {
        for (int i = 0; i < 160; ++i)
            FilterTrace::append(entry(u"t%1"_s.arg(i)));
        MacFilterDebugView view(m_state.get());
        view.show();
        QCOMPARE(rows(view).size(), 150);
        // t0 to t9 fall outside the window, so the first row in the layout is t10.
        QCOMPARE(text(view.findChild<QWidget *>(u"decisionRows"_s)->layout()->itemAt(0)->widget(), "title"), u"t10"_s);
        QCOMPARE(view.entries().constLast().title, u"t159"_s);

        FilterTrace::append(entry(u"later"_s));
        QCOMPARE(view.entries().constLast().title, u"t159"_s); // no reload on its own
        QTest::mouseClick(view.findChild<QPushButton *>(u"refresh"_s), Qt::LeftButton);
        QCOMPARE(view.entries().constLast().title, u"later"_s);
    }

    void auditButtonFollowsTheRun()
    {
        MacFilterDebugView view(m_state.get());
        view.show();
        auto *button = view.findChild<QPushButton *>(u"exportAudit"_s);
        QCOMPARE(button->text(), u"Export 24h scan audit (.xlsx)"_s);
        QVERIFY(button->isEnabled());

        // The panel gets no answer, so it cancels; whileOpen records how the button looks while
        // the panel is up.
        RecordingSavePanel panel;
        QString textWhileOpen;
        bool enabledWhileOpen = true;
        panel.whileOpen([&] {
            textWhileOpen = button->text();
            enabledWhileOpen = button->isEnabled();
        });
        // A message set before the run shows that starting the run clears it.
        m_state->setAuthMessage(u"earlier"_s);
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton); // a second press while the run is under way
        QTRY_VERIFY(!panel.requests().isEmpty());
        QTRY_VERIFY(!m_state->isAuditing());
        // The second press, made during the run, opened no second panel.
        QCOMPARE(panel.requests().size(), 1);
        QCOMPARE(textWhileOpen, u"Building audit…"_s);
        QVERIFY(!enabledWhileOpen);
        QCOMPARE(button->text(), u"Export 24h scan audit (.xlsx)"_s);
        QVERIFY(button->isEnabled());
        // Cancelled: no notice, and the earlier one is gone from under the button.
        QCOMPARE(m_state->authMessage(), std::nullopt);
        QVERIFY(!view.auditNotice()->isVisible());
    }

    // The demonstration scans fixtures and reads no Messages database: the
    // sheet says so, lists no one's decisions, and its export stays off with
    // that reason, where it used to invite a scan and then fail to read one.
    void theDemonstrationSaysItReadsNoMessagesDatabase()
    {
        // Recorded before signing in, so the demo sheet must not list this entry, yet it returns
        // as the single row after sign-out.
        FilterTrace::append(entry(u"another account's decision"_s));
        m_auth->addUser(demoEmail(), u"demo-pass"_s);
        QCoro::waitFor(m_state->signIn(demoEmail(), u"demo-pass"_s));
        QVERIFY(m_state->isDemoAccount());
        QCoro::waitFor(m_state->scanNow(true));
        // The demo scan reports five items found, and the sheet still shows the demo page with no
        // rows.
        QCOMPARE(m_state->lastScanFound(), std::optional(5));

        MacFilterDebugView view(m_state.get());
        view.show();
        auto *stack = view.findChild<QStackedWidget *>();
        auto *demoState = view.findChild<ContentUnavailableView *>(u"demoState"_s);
        QVERIFY(demoState);
        QCOMPARE(stack->currentWidget(), demoState);
        QCOMPARE(demoState->titleLabel()->text(), u"No filter activity in the demo"_s);
        QCOMPARE(demoState->descriptionLabel()->text(),
                 u"The demo reads no Messages database: its scans load made-up items, so the filter decides "
                 "nothing."_s);
        QVERIFY(rows(view).isEmpty());

        auto *button = view.findChild<QPushButton *>(u"exportAudit"_s);
        auto *reason = view.findChild<QLabel *>(u"auditUnavailable"_s);
        QVERIFY(!button->isEnabled());
        QVERIFY(reason->isVisible());
        QCOMPARE(reason->text(), u"The demo reads no Messages database, so there is nothing to audit."_s);
        // With the message cleared first, the nullopt check below shows that the disabled click
        // set nothing.
        m_state->setAuthMessage(std::nullopt);
        QTest::mouseClick(button, Qt::LeftButton);
        // Lets any queued reaction to the click run before the checks.
        QCoreApplication::processEvents();
        QVERIFY(!m_state->isAuditing());
        QCOMPARE(m_state->authMessage(), std::nullopt);
        QVERIFY(!view.auditNotice()->isVisible());
        saveWidgetArtifact(&view, u"filter_debug_demo"_s);

        // Signed out, the sheet is the ordinary one again.
        QCoro::waitFor(m_state->signOut());
        QVERIFY(button->isEnabled());
        QVERIFY(!reason->isVisible());
        QVERIFY(!showsEmptyState(view));
        QCOMPARE(rows(view).size(), 1);
    }

    void theAuditsOutcomeShowsUnderItsButton()
    {
        MacFilterDebugView view(m_state.get());
        view.show();
        auto *button = view.findChild<QPushButton *>(u"exportAudit"_s);
        OutcomeNotice *notice = view.auditNotice();
        QVERIFY(!notice->isVisible());

        // Refused while a scan runs: in red.
        m_state->setIsScanning(true);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(notice->isVisible());
        QCOMPARE(notice->text(), u"A scan is running — export the audit when it finishes."_s);
        // The tone is read from the velmoTone dynamic property.
        QCOMPARE(notice->property("velmoTone").toString(), u"red"_s);
        m_state->setIsScanning(false);

        // Saved: the summary in the secondary tone (an empty history has no
        // sender for the Contacts warning).
        QTemporaryDir out;
        RecordingSavePanel panel;
        // This time the panel answers with a path, so the audit is written. The notice hides when
        // the run starts and returns when it ends, ending with the file name.
        panel.answer(out.filePath(u"audit.xlsx"_s));
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!notice->isVisible());
        QTRY_VERIFY(!m_state->isAuditing());
        QTRY_VERIFY(notice->isVisible());
        QVERIFY2(notice->text().startsWith(u"Scan audit: "_s), qPrintable(notice->text()));
        QVERIFY(notice->text().endsWith(u" → audit.xlsx."_s));
        QCOMPARE(notice->property("velmoTone").toString(), u"secondary"_s);
        saveWidgetArtifact(&view, u"filter_debug_audit_notice"_s);

        // Another notice elsewhere: the line is out of date and goes.
        m_state->setAuthMessage(u"Account updated."_s);
        QVERIFY(!notice->isVisible());
        // One close button.
        QCOMPARE(view.findChildren<ModalCloseButton *>().size(), 1);
    }
};

VELMO_TEST_CLASS(MacFilterDebugViewTest)

} // namespace velmo::test

#include "mac_filter_debug_view_test.moc"
