#include "screens/settings/onboarding/mac_onboarding_view.h"

#include "app_state/rules/launch_cleanup.h"
#include "app_state/rules/scan_cadence.h"
#include "foundation/build/build_settings.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/messages/chat_database.h"
#include "platform/defaults_store.h"
#include "screens/common/components/segmented_control.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/onboarding/onboarding_access_step.h"
#include "screens/settings/onboarding/onboarding_account_form.h"
#include "screens/settings/onboarding/onboarding_first_scan_step.h"
#include "screens/settings/onboarding/onboarding_verification_panel.h"
#include "screens/settings/onboarding/onboarding_welcome_step.h"
#include "screens/settings/controls/revealable_secure_field.h"

#include "app_state_harness.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// A flow over the harness's state, counting its onDone calls.
struct Flow
{
    explicit Flow(bool signedIn)
        : harness(signedIn)
        , view(*harness.state, [this] { ++done; })
    {
        view.resize(MacOnboardingView::fixedSize);
        view.show();
        // Shortcuts reach only the active window.
        view.activateWindow();
        active = QTest::qWaitForWindowActive(&view);
    }

    AppState &state() { return *harness.state; }
    OnboardingAccountForm &form() { return *view.welcomeStep()->accountForm(); }
    QString forwardText() const { return view.forwardButton()->text(); }
    // The forward button as Return presses it.
    void pressReturn() { QTest::keyClick(view.currentStepWidget(), Qt::Key_Return); }
    void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }
    void save(const QString &name)
    {
        // The picture after the layout caught up with the last change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveWidgetArtifact(&view, u"onboarding-"_s + name);
    }

    AppStateHarness harness;
    int done = 0;
    MacOnboardingView view;
    bool active = false;
};

bool onboardedFlag(const QUuid &user)
{
    return DefaultsStore::standard().value(onboardedFlagKey(QLatin1String(legacyOnboardedKey), user)).toBool();
}

} // namespace

class MacOnboardingViewTest : public TestCase
{
    Q_OBJECT

    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    // Signed out the flow waits on the first step; a right password turns
    // "Continue" into "Get started" without leaving it.
    void signingInOnTheFirstStep()
    {
        Flow flow(false);
        QVERIFY(flow.active);
        QCOMPARE(flow.forwardText(), u"Continue"_s);
        QVERIFY(!flow.view.forwardButton()->isEnabled());
        QVERIFY(flow.view.backButton()->isHidden());
        QVERIFY(!flow.view.skipButton()->isHidden());
        QCOMPARE(flow.view.counterLabel()->text(), u"Step 1 of 5"_s);
        QVERIFY(flow.view.welcomeStep()->accountArea()->isVisible());
        QCOMPARE(flow.view.welcomeStep()->titleLabel()->text(), u"Welcome to Velmo"_s);
        flow.save(u"1-signed-out"_s);
        flow.pressReturn();
        QCOMPARE(flow.view.step(), 0);

        flow.type(flow.form().signInEmailField(), AppStateHarness::email);
        flow.type(flow.form().signInPasswordField()->lineEdit(), u"wrong-pass"_s);
        QTest::mouseClick(flow.form().signInButton(), Qt::LeftButton);
        QTRY_VERIFY(flow.form().messageLabel()->isVisible());
        QVERIFY(flow.form().messageLabel()->text().startsWith(u"That email and password didn't match. "_s));
        QCOMPARE(flow.form().messageLabel()->textFormat(), Qt::PlainText);
        flow.save(u"1-wrong-password"_s);

        // Return in the password field signs in.
        flow.type(flow.form().signInPasswordField()->lineEdit(), AppStateHarness::password);
        QTest::keyClick(flow.form().signInPasswordField()->lineEdit(), Qt::Key_Return);
        QTRY_COMPARE(flow.forwardText(), u"Get started"_s);
        QVERIFY(flow.view.forwardButton()->isEnabled());
        QVERIFY(!flow.view.welcomeStep()->accountArea()->isVisible());
        QVERIFY(!flow.form().messageLabel()->isVisible());
        QCOMPARE(flow.view.welcomeStep()->titleLabel()->text(), u"Welcome to Velmo, Ann"_s);
        QCOMPARE(flow.view.step(), 0);
        flow.save(u"1-signed-in"_s);

        flow.pressReturn();
        QCOMPARE(flow.view.step(), 1);
        QCOMPARE(flow.view.counterLabel()->text(), u"Step 2 of 5"_s);
        QVERIFY(!flow.view.backButton()->isHidden());
    }

    // An account that finished onboarding before (a session kept in memory
    // only signs in again after a restart) goes straight on to Velmo.
    void aReturningAccountSkipsTheSteps()
    {
        Flow flow(false);
        QVERIFY(flow.active);
        DefaultsStore::standard().setValue(onboardedFlagKey(QLatin1String(legacyOnboardedKey), flow.harness.user),
                                           true);
        flow.type(flow.form().signInEmailField(), AppStateHarness::email);
        flow.type(flow.form().signInPasswordField()->lineEdit(), AppStateHarness::password);
        QTest::keyClick(flow.form().signInEmailField(), Qt::Key_Return);
        QTRY_COMPARE(flow.done, 1);
        QCOMPARE(flow.view.step(), 0);
        QVERIFY(flow.state().hasOnboardedMac());
    }

    void accountButtonsFollowTheFields_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("zip");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("create");
        const QString email = u"zed@example.com"_s;
        QTest::newRow("all good") << u"Zed"_s << email << u"12345678"_s << u"94110"_s << true << true << true;
        QTest::newRow("empty e-mail") << u"Zed"_s << QString() << u"12345678"_s << u"94110"_s << false << false
                                      << false;
        QTest::newRow("empty password") << u"Zed"_s << email << QString() << u"94110"_s << false << true << false;
        QTest::newRow("no at sign") << u"Zed"_s << u"zed"_s << u"12345678"_s << u"94110"_s << true << true << true;
        QTest::newRow("first name of spaces") << u"   "_s << email << u"12345678"_s << u"94110"_s << true << true
                                              << false;
        QTest::newRow("zip 1234 in spaces") << u"Zed"_s << email << u"12345678"_s << u"  1234 "_s << true << true
                                            << false;
        QTest::newRow("zip 12345 in spaces") << u"Zed"_s << email << u"12345678"_s << u" 12345 "_s << true << true
                                             << true;
        QTest::newRow("7 characters") << u"Zed"_s << email << u"1234567"_s << u"94110"_s << true << true << false;
        // A thumbs-up with its skin tone is one character of four code units.
        QTest::newRow("6 and an emoji") << u"Zed"_s << email << u"123456\U0001F44D\U0001F3FD"_s << u"94110"_s
                                        << true << true << false;
        QTest::newRow("7 and an emoji") << u"Zed"_s << email << u"1234567\U0001F44D\U0001F3FD"_s << u"94110"_s
                                        << true << true << true;
    }
    void accountButtonsFollowTheFields()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, zip);
        QFETCH(bool, signIn);
        QFETCH(bool, link);
        QFETCH(bool, create);
        QCOMPARE(OnboardingAccountForm::canCreateAccount(firstName, email, password, zip), create);

        Flow flow(false);
        OnboardingAccountForm &form = flow.form();
        form.signInEmailField()->setText(email);
        form.signInPasswordField()->setText(password);
        form.setAuthMode(OnboardingAccountForm::AuthMode::signUp);
        form.firstNameField()->setText(firstName);
        form.zipField()->setText(zip);
        QCOMPARE(form.signInButton()->isEnabled(), signIn);
        QCOMPARE(form.magicLinkButton()->isEnabled(), link);
        QCOMPARE(form.createAccountButton()->isEnabled(), create);
        // The switch kept what was typed; nothing was trimmed.
        QCOMPARE(form.signUpEmailField()->text(), email);
        QCOMPARE(form.signUpPasswordField()->text(), password);
        QCOMPARE(form.zip(), zip);
    }

    // An account waiting for its address shows the panel with the typed
    // address; "Back" brings the filled form again.
    void signUpWaitsForVerification()
    {
        Flow flow(false);
        OnboardingAccountForm &form = flow.form();
        flow.type(form.signInEmailField(), u"zed@example.com"_s);
        QTest::mouseClick(form.modeSwitch()->segment(1), Qt::LeftButton);
        QCOMPARE(form.authMode(), OnboardingAccountForm::AuthMode::signUp);
        flow.type(form.firstNameField(), u"Zed"_s);
        flow.type(form.signUpPasswordField()->lineEdit(), u"long-enough"_s);
        flow.type(form.zipField(), u"94110"_s);
        flow.save(u"1-create-account"_s);
        QTest::mouseClick(form.createAccountButton(), Qt::LeftButton);

        OnboardingVerificationPanel *panel = flow.view.welcomeStep()->verificationPanel();
        QTRY_VERIFY(panel->isVisible());
        QVERIFY(!form.isVisible());
        QCOMPARE(panel->sentLabel()->text(), u"We sent a verification link to zed@example.com. Tap it to verify your "
                                              u"account, then come back here."_s);
        QCOMPARE(panel->resendButton()->text(), u"Didn't get it? Resend"_s);
        QVERIFY(panel->resendButton()->isEnabled());
        flow.state().setResendCooldown(37);
        QCOMPARE(panel->resendButton()->text(), u"Resend in 37s"_s);
        QVERIFY(!panel->resendButton()->isEnabled());
        flow.save(u"1-check-your-email"_s);

        QTest::mouseClick(panel->backButton(), Qt::LeftButton);
        QVERIFY(!flow.state().awaitingVerification());
        QVERIFY(form.isVisible());
        QCOMPARE(form.authMode(), OnboardingAccountForm::AuthMode::signUp);
        QCOMPARE(form.firstName(), u"Zed"_s);
        QCOMPARE(form.email(), u"zed@example.com"_s);
        QCOMPARE(form.password(), u"long-enough"_s);
        QCOMPARE(form.zip(), u"94110"_s);
    }

    // Back, Next, Continue, "I'll do this later" and the notification
    // request, allowed or refused; a picture of each step.
    void walkingTheSteps()
    {
        Flow flow(true);
        QVERIFY(flow.active);
        flow.save(u"1-welcome"_s);
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QCOMPARE(flow.forwardText(), u"Next"_s);
        flow.save(u"2-how-it-works"_s);
        // Signed out elsewhere: the flow stays; the first step waits again.
        flow.state().setSession(std::nullopt);
        QCOMPARE(flow.view.step(), 1);
        QTest::mouseClick(flow.view.backButton(), Qt::LeftButton);
        QVERIFY(!flow.view.forwardButton()->isEnabled());
        QVERIFY(flow.view.welcomeStep()->accountArea()->isVisible());
        flow.harness.signIn();
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QCOMPARE(flow.view.step(), 1);
        flow.pressReturn();
        QCOMPARE(flow.view.step(), 2);
        QCOMPARE(flow.forwardText(), u"Continue"_s);
        flow.save(u"3-access"_s);
        QTest::mouseClick(flow.view.backButton(), Qt::LeftButton);
        QCOMPARE(flow.view.step(), 1);
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QTest::mouseClick(flow.view.accessStep()->laterButton(), Qt::LeftButton);
        QCOMPARE(flow.view.step(), 3);
        QCOMPARE(flow.forwardText(), u"Enable Notifications"_s);
        flow.save(u"4-notifications"_s);
        QTest::mouseClick(flow.view.backButton(), Qt::LeftButton);
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QCOMPARE(flow.view.step(), 3);

        flow.harness.notifier.setStatus(Notifier::AuthorizationStatus::denied);
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QTRY_COMPARE(flow.view.step(), 4);
        QCOMPARE(flow.harness.notifier.authorizationRequests(), 1);
        QCOMPARE(flow.forwardText(), u"Go to Velmo"_s);
        QCOMPARE(flow.view.counterLabel()->text(), u"Step 5 of 5"_s);
        flow.save(u"5-first-scan"_s);

        // Again after Back, allowed this time.
        QTest::mouseClick(flow.view.backButton(), Qt::LeftButton);
        flow.harness.notifier.setStatus(Notifier::AuthorizationStatus::authorized);
        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QTRY_COMPARE(flow.view.step(), 4);
        // The answer to a second press finds the flow moved on already.
        QCoro::waitFor(flow.view.requestNotificationPermission());
        QCOMPARE(flow.view.step(), 4);
        QCOMPARE(flow.harness.notifier.authorizationRequests(), 3);
        QCOMPARE(flow.done, 0);
    }

    // A database missing, then put there: only an activation on the access
    // step looks again.
    void accessIsCheckedOnActivation()
    {
        Flow flow(true);
        const QString database = flow.harness.messages.path();
        QVERIFY(QFile::rename(database, database + u".away"_s));
        QCoro::waitFor(flow.state().recheckFullDiskAccess());
        QVERIFY(flow.state().needsFDA());

        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        QVERIFY(QFile::rename(database + u".away"_s, database));
        flow.view.applicationBecameActive();
        QCOMPARE(detachedTasksRunning(), 0);
        QVERIFY(flow.state().needsFDA());

        QTest::mouseClick(flow.view.forwardButton(), Qt::LeftButton);
        OnboardingAccessStep *access = flow.view.accessStep();
        QCOMPARE(access->statusLabel()->text(), u"Not granted yet"_s);
        QVERIFY(access->missingNote()->isVisible());
        // One name for the one action, as the tray and the scan notice have it.
        QCOMPARE(access->openButton()->text(), u"Open the Messages folder →"_s);
        QStringList shown;
        for (const QLabel *label : access->findChildren<QLabel *>())
            shown << QTextDocumentFragment::fromHtml(label->text()).toPlainText();
        QVERIFY(shown.contains(u"Click Open the Messages folder below."_s));
        QVERIFY(!shown.join(u'\n').contains(u"Full Disk Access"_s));
        flow.save(u"3-access-missing"_s);
        // Here the grant is read access to the database's folder.
        QTest::mouseClick(access->openButton(), Qt::LeftButton);
        QCOMPARE(flow.harness.opener.opened(),
                 QList<QUrl>{QUrl::fromLocalFile(QFileInfo(ChatDatabase::defaultPath()).absolutePath())});

        flow.view.applicationBecameActive();
        QTRY_COMPARE(access->statusLabel()->text(), u"Access granted"_s);
        QVERIFY(!access->missingNote()->isVisible());
        flow.save(u"3-access-granted"_s);
    }

    // The demonstration opens nothing of the Messages folder, not even for a
    // file manager.
    void theDemonstrationOffersNoMessagesFolder()
    {
        Flow flow(false);
        flow.harness.auth.addUser(demoEmail(), AppStateHarness::password);
        QCoro::waitFor(flow.state().signIn(demoEmail(), AppStateHarness::password));
        flow.state().setNeedsFDA(true);
        QCoro::waitFor(flow.state().recheckFullDiskAccess());
        OnboardingAccessStep *access = flow.view.accessStep();
        QCOMPARE(access->statusLabel()->text(), u"Access granted"_s);
        QVERIFY(!access->openButton()->isEnabled());
        QTest::mouseClick(access->openButton(), Qt::LeftButton);
        QVERIFY(flow.harness.opener.opened().isEmpty());
    }

    void scanResultLines_data()
    {
        QTest::addColumn<std::optional<int>>("found");
        QTest::addColumn<QString>("line");
        QTest::newRow("1") << std::optional<int>(1) << u"Caught 1 item worth your attention."_s;
        QTest::newRow("12") << std::optional<int>(12) << u"Caught 12 items worth your attention."_s;
        QTest::newRow("0") << std::optional<int>(0) << u"All clear — nothing new to catch right now."_s;
        QTest::newRow("absent") << std::optional<int>() << QString();
    }
    void scanResultLines()
    {
        QFETCH(std::optional<int>, found);
        QFETCH(QString, line);
        Flow flow(true);
        flow.state().setLastScanFound(found);
        for (int step = 0; step < MacOnboardingView::last; ++step)
            flow.view.advanceStep();
        OnboardingFirstScanStep *scan = flow.view.firstScanStep();
        QCOMPARE(scan->resultLabel()->text(), line);
        QCOMPARE(scan->titleLabel()->text(), u"Velmo is set up, Ann"_s);
        QCOMPARE(OnboardingFirstScanStep::titleText(QString()), u"Velmo is set up"_s);
        flow.save(u"5-found-"_s + QString::fromLatin1(QTest::currentDataTag()));
    }

    void scanningOnTheLastStep()
    {
        Flow flow(true);
        for (int step = 0; step < MacOnboardingView::last; ++step)
            flow.view.advanceStep();
        OnboardingFirstScanStep *scan = flow.view.firstScanStep();
        QCOMPARE(scan->scanButton()->text(), u"Scan now"_s);
        QVERIFY(scan->scanButton()->isEnabled());

        flow.state().setIsScanning(true);
        QCOMPARE(scan->scanButton()->text(), u"Scanning…"_s);
        QVERIFY(!scan->scanButton()->isEnabled());
        QVERIFY(scan->progress()->isVisible());
        flow.save(u"5-scanning"_s);
        flow.state().setIsScanning(false);

        flow.state().setNeedsFDA(true);
        QVERIFY(!scan->scanButton()->isEnabled());
        QVERIFY(scan->missingNote()->isVisible());
        QCOMPARE(scan->missingNote()->text(), u"Make the Messages database readable (previous step) to scan."_s);
        flow.save(u"5-no-access"_s);
        flow.state().setNeedsFDA(false);

        QTest::mouseClick(scan->scanButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(flow.state().lastScanAt().has_value() && !flow.state().isScanning(), 30000);
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(manualScanLastAtKey)));
        QVERIFY(flow.state().lastScanFound().has_value());
        QTRY_COMPARE(detachedTasksRunning(), 0);
    }

    // "Skip" on any step and "Go to Velmo" finish alike: the settings as
    // they stand now, the onboarded mark and profile row when signed in,
    // then onDone.
    void finishing_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("skip");
        QTest::newRow("skip on the first step, signed out") << false << 0 << true;
        QTest::newRow("skip on the first step") << true << 0 << true;
        QTest::newRow("skip on the access step") << true << 2 << true;
        QTest::newRow("skip on the last step") << true << 4 << true;
        QTest::newRow("go to velmo") << true << 4 << false;
    }
    void finishing()
    {
        QFETCH(bool, signedIn);
        QFETCH(int, step);
        QFETCH(bool, skip);
        Flow flow(signedIn);
        for (int at = 0; at < step; ++at)
            flow.view.advanceStep();
        // The settings window changes a setting while the flow is open.
        VelmoSettings changed = VelmoSettings::load();
        changed.filterSensitivity = FilterSensitivity::permissive;
        VelmoSettings::save(changed);

        QTest::mouseClick(skip ? flow.view.skipButton() : flow.view.forwardButton(), Qt::LeftButton);
        QVERIFY(DefaultsStore::standard().contains(QLatin1String(settingsDefaultsKey)));
        QCOMPARE(VelmoSettings::load().filterSensitivity, FilterSensitivity::permissive);
        QTRY_COMPARE(flow.done, 1);
        QCOMPARE(onboardedFlag(flow.harness.user), signedIn);
        QCOMPARE(flow.state().hasOnboardedMac(), signedIn);
        const QList<QJsonObject> rows = flow.harness.tables.rows(u"users"_s);
        QCOMPARE(rows.size(), signedIn ? 1 : 0);
        if (signedIn) {
            QCOMPARE(rows.first().value(u"onboarding_completed"_s).toBool(), true);
            QCOMPARE(rows.first().value(u"filter_sensitivity"_s).toString(), u"permissive"_s);
        }
    }

    // Closing the window mid-flow ends it without finishing.
    void closingMidFlowSavesNothing()
    {
        int done = 0;
        AppStateHarness harness;
        auto view = std::make_unique<MacOnboardingView>(*harness.state, [&done] { ++done; });
        view->show();
        view->advanceStep();
        view->advanceStep();
        view.reset();
        QCoreApplication::processEvents();
        QCOMPARE(done, 0);
        QVERIFY(!DefaultsStore::standard().contains(QLatin1String(settingsDefaultsKey)));
        QVERIFY(!onboardedFlag(harness.user));
        const QList<QJsonObject> rows = harness.tables.rows(u"users"_s);
        QVERIFY(std::none_of(rows.begin(), rows.end(), [](const QJsonObject &row) {
            return row.value(u"onboarding_completed"_s).toBool();
        }));
    }
};

VELMO_TEST_CLASS(MacOnboardingViewTest)
#include "mac_onboarding_view_test.moc"
