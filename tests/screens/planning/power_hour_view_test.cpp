/*
 * Drives the Power Hour sheet through an app-state harness and a scripted fake model server, and
 * checks what the sheet shows at each step of planning. Each test first seeds the harness with an
 * own key, settings, a sign-in or scripted replies. It then builds and shows a fresh sheet over
 * the harness state with open(), waits for the sheet's route lookup to finish, and inspects child
 * widgets found by object name. tearDown releases the sheet before the harness, since the sheet is
 * built over the harness state. Several tests save a rendered image of the sheet and only check
 * that a path came back.
 */
#include "screens/planning/power_hour_view.h"

#include "foundation/build/build_settings.h"
#include "manual_clock.h"
#include "screens/planning/power_hour_plan.h"
#include "planning_fixture.h"
#include "screens/common/components/segmented_control.h"
#include "screens/common/style/velmo_style.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Each task gets a fresh random id, so two tasks with the same title still count as two open
// tasks.
VelmoTask task(const QString &title)
{
    VelmoTask made;
    made.id = QUuid::createUuid();
    made.title = title;
    return made;
}

} // namespace

// The Power Hour sheet over the state and the fake vendor.
class PowerHourViewTest : public TestCase
{
    Q_OBJECT

protected:
    // Installs the style before any widget is built, so every palette checked below comes from it;
    // each test starts from a new harness.
    void setUp() override
    {
        VelmoStyle::install(qApp);
        m_harness = std::make_unique<AppStateHarness>(false);
    }
    // Releases the sheet before the harness whose state it was built over.
    void tearDown() override
    {
        m_sheet.reset();
        m_harness.reset();
    }

    // Seeds the tasks before building the sheet, so its first count already includes them; showing
    // the sheet is what lets isVisible() report true for its children.
    PowerHourView &open(const QList<VelmoTask> &tasks)
    {
        m_harness->state->setVelmoTasks(tasks);
        m_sheet = std::make_unique<PowerHourView>(*m_harness->state);
        m_sheet->show();
        return *m_sheet;
    }
    NarrativeButton *button() const { return m_sheet->findChild<NarrativeButton *>(u"planButton"_s); }
    QPlainTextEdit *field() const { return m_sheet->findChild<QPlainTextEdit *>(u"situationField"_s); }
    // Returns false both when no child has the name and when the child exists but is hidden, so a
    // misspelt name reads as hidden.
    bool visible(const QString &name) const
    {
        QWidget *widget = m_sheet->findChild<QWidget *>(name);
        return widget && widget->isVisible();
    }
    // Runs three fixed rounds of event processing rather than waiting on a condition, so layout
    // and repaint work queued by a finished reply runs before the visible texts are read.
    static void settle()
    {
        for (int round = 0; round < 3; ++round)
            QApplication::processEvents();
    }

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<PowerHourView> m_sheet;

private slots:
    void opensAtTwentyMinutesAndFollowsTheChoice()
    {
        useOwnKey();
        PowerHourView &sheet = open({task(u"Call Mom"_s)});
        QCOMPARE(sheet.size(), QSize(540, 640));
        // The route lookup finishes asynchronously, so the test polls until the sheet reports it
        // has looked up; the button state is only meaningful after that.
        QTRY_VERIFY(sheet.hasLookedUp());
        QCOMPARE(sheet.situation(), QString());
        QCOMPARE(button()->label(), u"Plan my 20 minutes"_s);
        QVERIFY(button()->isEnabled());
        // The prominent button's words are white on the accent.
        QCOMPARE(button()->findChild<QLabel *>()->palette().color(QPalette::WindowText), QColor(Qt::white));
        // With one task the intro says "1 open task" in the singular; the zero-task test checks
        // the plural.
        QCOMPARE(visibleTexts(&sheet, u"introText"_s),
                 QStringList{u"Tell Velmo your situation and how long you have \u2014 it picks the right things to do "
                             "right now from your 1 open task."_s});
        QVERIFY(!visible(u"routeNote"_s));

        auto *control = sheet.findChild<SegmentedControl *>(u"minutesControl"_s);
        QCOMPARE(control->currentLabel(), u"20 min"_s);
        // Index 4 of the minutes control is 45 minutes, and the button label follows the choice at
        // once, with no event processing in between.
        control->setCurrentIndex(4);
        QCOMPARE(sheet.minutes(), 45);
        QCOMPARE(button()->label(), u"Plan my 45 minutes"_s);
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_idle"_s).isEmpty());
    }

    void returnInTheSituationBreaksTheLine()
    {
        useOwnKey();
        PowerHourView &sheet = open({task(u"Call Mom"_s)});
        field()->setFocus();
        QTest::keyClicks(field(), u"In the car"_s);
        // Return in the situation field inserts a line break instead of submitting: the sheet
        // stays open and nothing starts running.
        QTest::keyClick(field(), Qt::Key_Return);
        QTest::keyClicks(field(), u"waiting"_s);
        QCOMPARE(sheet.situation(), u"In the car\nwaiting"_s);
        QVERIFY(sheet.isVisible());
        QVERIFY(!sheet.isRunning());
    }

    void withoutTasksNothingCanBePlanned()
    {
        useOwnKey();
        PowerHourView &sheet = open({});
        QTRY_VERIFY(sheet.hasLookedUp());
        // Zero takes the plural, "0 open tasks".
        QVERIFY(visibleTexts(&sheet, u"introText"_s).value(0).endsWith(u"from your 0 open tasks."_s));
        QVERIFY(!button()->isEnabled());
        QCOMPARE(visibleTexts(&sheet, u"noTasksText"_s),
                 QStringList{u"No open tasks yet \u2014 Power Hour plans from your real tasks."_s});
        // The count follows the state while the sheet is open.
        m_harness->state->setVelmoTasks({task(u"Call Mom"_s)});
        // Checked without polling: the state change reaches the sheet synchronously, enabling Plan
        // and hiding the no-tasks text.
        QVERIFY(button()->isEnabled());
        QVERIFY(!visible(u"noTasksText"_s));
        // Emptied again so the saved image shows the no-tasks state.
        m_harness->state->setVelmoTasks({});
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_no_tasks"_s).isEmpty());
    }

    void signedOutCloudAIAsksToSignIn()
    {
        // Cloud AI tier, no own key and nobody signed in: the route note asks the user to sign in
        // and Plan is off.
        VelmoSettings settings;
        settings.filterTier = AIFilterTier::cloudAI;
        VelmoSettings::save(settings);
        PowerHourView &sheet = open({task(u"Call Mom"_s)});
        QTRY_VERIFY(sheet.hasLookedUp());
        QCOMPARE(visibleTexts(&sheet, u"routeNoteText"_s),
                 QStringList{u"Sign in to Velmo (or add a provider key in Settings) to use Power Hour."_s});
        QVERIFY(!button()->isEnabled());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_sign_in"_s).isEmpty());
        // The sheet notices the sign-in asynchronously, hence the poll; once Plan is on, the route
        // note is hidden.
        m_harness->signIn();
        QTRY_VERIFY(button()->isEnabled());
        QVERIFY(!visible(u"routeNote"_s));
    }

    // A reply of any size draws a bounded sheet and says what it left out.
    void aHugePlanShowsABoundedNumberOfSteps()
    {
        useOwnKey();
        // Builds 5000 items into one JSON reply; the plan keeps every one, but the sheet draws
        // only the first maxShownSteps.
        QStringList items;
        for (int i = 1; i <= 5000; ++i)
            items << uR"({"title":"Step %1"})"_s.arg(i);
        m_harness->models.script(anthropicRoute, 200,
                                 FakeModelServer::anthropicReply(u"{\"items\":["_s + items.join(u',') + u"]}"_s));
        PowerHourView &sheet = open({task(u"Call Mom"_s)});
        QTRY_VERIFY(sheet.hasLookedUp());
        button()->click();
        QTRY_VERIFY(!sheet.isRunning());
        settle();
        QCOMPARE(sheet.currentPlan()->items.size(), 5000);
        const QStringList titles = visibleTexts(&sheet, u"stepTitle"_s);
        QCOMPARE(titles.size(), PowerHourView::maxShownSteps);
        // The last drawn title is "Step 200", which ties maxShownSteps to 200 here; the left-out
        // line counts the rest, 5000 - 200 = 4800, formatted with the current locale's digit
        // grouping.
        QCOMPARE(titles.last(), u"Step 200"_s);
        QCOMPARE(visibleTexts(&sheet, u"stepsLeftOut"_s), QStringList{QLocale().toString(4800) + u" more steps not shown."_s});
    }

    // Signed in to the demonstration, which no proxy answers for, with
    // Cloud AI on as it is by default: the note says there is no model and
    // Plan stays off; it never asks to sign in. An own key still plans.
    void theDemonstrationSaysItHasNoModel()
    {
        VelmoSettings::save(VelmoSettings());
        // Adds the demo user to the fake auth and signs in, waiting on the coroutine, so the
        // account is a demo one before the sheet is built.
        m_harness->auth.addUser(demoEmail(), u"demo-pass"_s);
        QCoro::waitFor(m_harness->state->signIn(demoEmail(), u"demo-pass"_s));
        QVERIFY(m_harness->state->isDemoAccount());
        PowerHourView &sheet = open({task(u"Call Mom"_s)});
        QTRY_VERIFY(sheet.hasLookedUp());
        QCOMPARE(visibleTexts(&sheet, u"routeNoteText"_s),
                 QStringList{u"The demo account has no AI model, so Power Hour can't plan here. Add a provider key in "
                             "Settings to try it."_s});
        QVERIFY(!button()->isEnabled());
        // And looks it: the style paints a button's fill opaque, so a faded
        // accent has to be opaque already not to look like the enabled one.
        const QPalette colours = button()->palette();
        const QColor disabledFill = colours.color(QPalette::Disabled, QPalette::Button);
        QCOMPARE(disabledFill.alpha(), 255);
        QVERIFY(disabledFill.lightness() > colours.color(QPalette::Active, QPalette::Button).lightness() + 40);
        // A real mouse click on the disabled button must start nothing: no run, no error text and
        // no request to the model server.
        QTest::mouseClick(button(), Qt::LeftButton);
        QVERIFY(!sheet.isRunning());
        settle();
        QVERIFY(visibleTexts(&sheet, u"errorText"_s).isEmpty());
        QVERIFY(m_harness->models.requests().isEmpty());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_demo"_s).isEmpty());

        // Adds an own key and a scripted reply, then hides and re-shows the sheet; the test relies
        // on that re-show to bring Plan back on and hide the note.
        useOwnKey();
        m_harness->models.script(anthropicRoute, 200,
                                 FakeModelServer::anthropicReply(uR"({"items":[{"title":"Call Mom"}]})"_s));
        sheet.hide();
        sheet.show();
        QTRY_VERIFY(button()->isEnabled());
        QVERIFY(!visible(u"routeNote"_s));
        QTest::mouseClick(button(), Qt::LeftButton);
        QTRY_VERIFY(!sheet.isRunning());
        settle();
        QCOMPARE(visibleTexts(&sheet, u"stepTitle"_s), QStringList{u"Call Mom"_s});
    }

    void showsTheNumberedPlan()
    {
        useOwnKey();
        // Scripts three replies, used in order by three clicks: a two-step plan, an empty plan
        // with only a note, and a server error.
        m_harness->models.script(
            anthropicRoute, 200,
            FakeModelServer::anthropicReply(
                uR"({"items":[{"title":"Call Mom","why":"hands-free from the car","minutes":10},)"
                uR"({"title":"Reply to Kim","why":""}],"note":"Two calls fit."})"_s));
        m_harness->models.script(anthropicRoute, 200,
                                 FakeModelServer::anthropicReply(uR"({"items":[],"note":"Too little time."})"_s));
        m_harness->models.script(anthropicRoute, 500, R"({"error":"down"})");
        PowerHourView &sheet = open({task(u"Call Mom"_s), task(u"Reply to Kim"_s)});
        QTRY_VERIFY(sheet.hasLookedUp());

        button()->click();
        // Running starts synchronously on the click, and the button is relabelled and disabled
        // until the reply lands.
        QVERIFY(sheet.isRunning());
        QCOMPARE(button()->label(), u"Planning\u2026"_s);
        QVERIFY(!button()->isEnabled());
        QTRY_VERIFY(!sheet.isRunning());
        settle();
        QCOMPARE(visibleTexts(&sheet, u"planNote"_s), QStringList{u"Two calls fit."_s});
        QCOMPARE(visibleTexts(&sheet, u"stepTitle"_s), (QStringList{u"Call Mom"_s, u"Reply to Kim"_s}));
        // Only the first step has a reason and minutes; an empty reason and absent minutes draw
        // nothing, so each list has one entry, and 10 minutes shows as "10m".
        QCOMPARE(visibleTexts(&sheet, u"stepWhy"_s), QStringList{u"hands-free from the car"_s});
        QCOMPARE(visibleTexts(&sheet, u"stepMinutes"_s), QStringList{u"10m"_s});
        QVERIFY(!visible(u"emptyPlan"_s));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_plan"_s).isEmpty());

        button()->click();
        // A new click drops the previous plan at once, before the next reply arrives.
        QVERIFY(!sheet.currentPlan());
        QTRY_VERIFY(!sheet.isRunning());
        settle();
        QCOMPARE(visibleTexts(&sheet, u"planNote"_s), QStringList{u"Too little time."_s});
        // With no items but a note, the note shows alongside the empty-plan message and no step
        // titles are drawn.
        QCOMPARE(visibleTexts(&sheet, u"emptyPlan"_s), QStringList{u"Nothing fit this situation and time."_s});
        QVERIFY(visibleTexts(&sheet, u"stepTitle"_s).isEmpty());
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_note_only"_s).isEmpty());

        button()->click();
        QTRY_VERIFY(!sheet.isRunning());
        settle();
        QVERIFY(!sheet.currentPlan());
        // The 500 reply leaves no plan and exactly one error line, which begins with the fixed
        // prefix.
        QCOMPARE(visibleTexts(&sheet, u"errorText"_s).size(), 1);
        QVERIFY(visibleTexts(&sheet, u"errorText"_s).first().startsWith(u"Couldn't build a plan: "_s));
        QVERIFY(!test::saveWidgetArtifact(&sheet, u"power_hour_view_error"_s).isEmpty());
    }
};

VELMO_TEST_CLASS(PowerHourViewTest)

} // namespace velmo::test

#include "power_hour_view_test.moc"
