#include "screens/settings/groups/account_settings.h"

#include "foundation/build/build_settings.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/velmo_style.h"
#include "screens/settings/controls/revealable_secure_field.h"
#include "screens/settings/settings_group.h"
#include "screens/settings/settings_view.h"
#include "screens/settings/sign_in/sign_in_form.h"

#include "app_state_harness.h"
#include "fake_secret_store.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <algorithm>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// The group expanded in the shown form and laid out as a person sees it,
// kept as a PNG.
void saveExpandedGroup(SettingsView &view, SettingsView::Group which, const QString &name)
{
    SettingsGroup *group = view.group(which);
    group->setExpanded(true);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget *form = view.scrollArea()->widget();
    form->resize(form->width(), form->sizeHint().height());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    saveWidgetArtifact(group, name);
}

} // namespace

// The Account group over a fake backend: the sign-in form while signed out,
// the account rows once signed in, and the two destructive confirmations.
class AccountSettingsTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    std::unique_ptr<SettingsView> m_view;

    AppState &state() { return *m_harness->state; }
    AccountSettings *account() { return m_view->findChild<AccountSettings *>(); }

    void makeView(bool signedIn)
    {
        m_harness = std::make_unique<AppStateHarness>(signedIn);
        m_harness->tables.defineTable(u"daily_velmos"_s);
        m_harness->tables.defineTable(u"velmo_tasks"_s);
        m_harness->tables.defineTable(u"velmo_events"_s);
        m_harness->tables.defineTable(u"scan_logs"_s);
        m_harness->tables.defineTable(u"sources"_s);
        m_harness->tables.defineFunction(u"delete_user"_s, [](const QUuid &, const QJsonObject &) { return QJsonValue(); });
        m_view = std::make_unique<SettingsView>(state());
    }

    // Waits until no task runs: the ones a press started and the view's own
    // (the saved-key read, the sleep probe), which end at their own pace. A
    // count taken while those run would be met again as soon as one of them
    // ended, long before the press's work was done.
    static bool settled()
    {
        return QTest::qWaitFor([] { return detachedTasksRunning() == 0; }, 10000);
    }

    // The alert of view opened, with the word typed; its confirm button.
    static QPushButton *typedDeleteAlert(SettingsView &view)
    {
        view.openDeleteAccountConfirm();
        QTest::keyClicks(view.deleteAccountAlert()->findChild<QLineEdit *>(u"deleteAccountWord"_s), u"DELETE"_s);
        return view.deleteAccountAlert()->findChild<QPushButton *>(u"deleteAccountConfirm"_s);
    }

    // Requests that reached the backend's tables to delete anything.
    int deletionRequests() const
    {
        const QList<RecordedRequest> sent = m_harness->tables.requests();
        return int(std::count_if(sent.cbegin(), sent.cend(), [](const RecordedRequest &request) {
            return request.method == "DELETE" || request.path.endsWith(u"delete_user"_s);
        }));
    }

    // Requests that reached the backend to delete the account itself: one
    // per deletion, after its tables are wiped.
    int accountDeletions() const
    {
        const QList<RecordedRequest> sent = m_harness->tables.requests();
        return int(std::count_if(sent.cbegin(), sent.cend(), [](const RecordedRequest &request) {
            return request.path.endsWith(u"delete_user"_s);
        }));
    }

    static void type(QLineEdit *field, const QString &text)
    {
        field->clear();
        QTest::keyClicks(field, text);
    }

    // The notice line shows text, in red for a failure or else the
    // secondary tone.
    static void shows(OutcomeNotice *notice, const QString &text, bool failed)
    {
        QVERIFY2(notice->isVisibleTo(notice->parentWidget()->parentWidget()), qPrintable(text));
        QCOMPARE(notice->text(), text);
        QCOMPARE(notice->property("velmoTone").toString(), failed ? u"red"_s : u"secondary"_s);
    }

protected:
    void setUp() override
    {
        VelmoStyle::install(qApp);
        VelmoSettings::save(VelmoSettings::defaults());
    }

    void tearDown() override
    {
        m_view.reset();
        m_harness.reset();
    }

private slots:
    void signedOutShowsTheFormAlone()
    {
        makeView(false);
        QCOMPARE(m_view->group(SettingsView::Group::account)->summary(), u"Not signed in"_s);
        SignInForm *form = account()->signInForm();
        QVERIFY(form);
        QVERIFY(!account()->accountRows()->isVisibleTo(account()));

        struct Case { QString email; QString password; bool signIn; bool others; };
        const Case cases[] = {{{}, {}, false, false},
                              {{}, u"pw"_s, false, false},
                              {u"ann@example.com"_s, {}, false, true},
                              {u"   "_s, {}, false, true},
                              {u"ann@example.com"_s, u"pw"_s, true, true}};
        for (const Case &each : cases) {
            form->emailField()->setText(each.email);
            form->passwordField()->setText(each.password);
            QCOMPARE(form->signInButton()->isEnabled(), each.signIn);
            QCOMPARE(form->forgotButton()->isEnabled(), each.others);
            QCOMPARE(form->magicLinkButton()->isEnabled(), each.others);
        }
        QVERIFY(!form->notice()->isVisibleTo(form));
        state().setAuthMessage(u"Check your email for a password-reset link."_s);
        QVERIFY(form->notice()->isVisibleTo(form));
        QCOMPARE(form->notice()->text(), u"Check your email for a password-reset link."_s);

        saveExpandedGroup(*m_view, SettingsView::Group::account, u"settings_account_signed_out"_s);

        // Blanks go to the backend as typed.
        form->emailField()->setText(u"  "_s);
        form->magicLinkButton()->click();
        QVERIFY(settled());
        const QList<RecordedRequest> sent = m_harness->auth.http().requests();
        QVERIFY(std::any_of(sent.cbegin(), sent.cend(), [](const RecordedRequest &request) {
            return request.path == u"/auth/v1/otp" && request.json().object().value(u"email"_s) == u"  "_s;
        }));
    }

    void signingInAndOutSwapsTheRows()
    {
        makeView(false);
        SignInForm *form = account()->signInForm();
        type(form->emailField(), AppStateHarness::email);
        form->passwordField()->setText(AppStateHarness::password);
        form->signInButton()->click();
        QVERIFY(settled());
        QVERIFY(state().session());
        QVERIFY(!account()->signInForm());
        QVERIFY(account()->accountRows()->isVisibleTo(account()));
        QCOMPARE(account()->emailLabel()->text(), AppStateHarness::email);
        QCOMPARE(m_view->group(SettingsView::Group::account)->summary(), AppStateHarness::email);
        saveExpandedGroup(*m_view, SettingsView::Group::account, u"settings_account_signed_in"_s);

        account()->signOutButton()->click();
        QVERIFY(settled());
        QVERIFY(QTest::qWaitFor([this] { return !state().session(); }, 10000));
        QVERIFY(account()->signInForm());
        QVERIFY(account()->signInForm()->emailField()->text().isEmpty());
        QVERIFY(account()->signInForm()->passwordField()->text().isEmpty());
    }

    void passwordNeedsEightPerceivedCharacters()
    {
        makeView(true);
        QLineEdit *field = account()->passwordField();
        type(field, u"abcdef"_s);
        field->insert(u"😀"_s); // 7 as seen, 8 code units
        QVERIFY(!account()->updatePasswordButton()->isEnabled());
        QTest::keyClicks(field, u"g"_s);
        QVERIFY(account()->updatePasswordButton()->isEnabled());

        // A refused password still empties the field.
        m_harness->auth.bypass("PUT", u"/auth/v1/user"_s);
        m_harness->auth.http().enqueue(ScriptedResponse::json(QByteArray(R"({"msg":"too weak"})"), 422));
        account()->updatePasswordButton()->click();
        QVERIFY(settled());
        QVERIFY2(state().authMessage()->startsWith(u"Couldn't update password: "_s), qPrintable(*state().authMessage()));
        shows(account()->passwordNotice(), *state().authMessage(), true);
        QVERIFY(field->text().isEmpty());
        QVERIFY(m_view->password().isEmpty());
        QVERIFY(!account()->updatePasswordButton()->isEnabled());

        // Accepted: said under the button, where the failure stood.
        type(field, u"a-better-one"_s);
        m_harness->auth.http().enqueue(ScriptedResponse::json(
            QJsonDocument(QJsonObject{{u"id"_s, m_harness->user.toString(QUuid::WithoutBraces)},
                                      {u"email"_s, AppStateHarness::email}})
                .toJson(),
            200));
        account()->updatePasswordButton()->click();
        QVERIFY(!account()->passwordNotice()->isVisibleTo(account()));
        QVERIFY(settled());
        shows(account()->passwordNotice(), u"Password updated."_s, false);
    }

    void profileSaveSaysHowItWent()
    {
        makeView(true);
        type(account()->firstNameField(), u"Ann"_s);
        type(account()->zipField(), u"94110"_s);
        QTest::keyClick(account()->zipField(), Qt::Key_Return);
        QVERIFY(settled());
        shows(account()->profileNotice(), u"Account updated."_s, false);

        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"/users"_s))
                return ScriptedResponse::json(QByteArray(R"({"message":"on fire"})"), 500);
            return std::nullopt;
        });
        QTest::keyClick(account()->firstNameField(), Qt::Key_Return);
        QVERIFY(settled());
        const QString notice = state().authMessage().value_or(QString());
        QVERIFY2(notice.startsWith(u"Couldn't update account: "_s), qPrintable(notice));
        shows(account()->profileNotice(), notice, true);
        QVERIFY(!account()->passwordNotice()->isVisibleTo(account()));
    }

    void deleteAccountNeedsTheExactWord()
    {
        makeView(true);
        for (const QString &word : {u"delete"_s, u"DELETE "_s, u" DELETE"_s}) {
            account()->deleteAccountButton()->click();
            QDialog *alert = m_view->deleteAccountAlert();
            QVERIFY(alert);
            auto *field = alert->findChild<QLineEdit *>(u"deleteAccountWord"_s);
            QVERIFY(field->text().isEmpty());
            QTest::keyClicks(field, word);
            // A started deletion counts itself at once, before it awaits anything.
            const int running = detachedTasksRunning();
            alert->findChild<QPushButton *>(u"deleteAccountConfirm"_s)->click();
            QCOMPARE(detachedTasksRunning(), running);
            QVERIFY(m_view->deleteAccountText().isEmpty());
            QVERIFY(QTest::qWaitFor([this] { return !m_view->deleteAccountAlert(); }));
        }
        QVERIFY(settled());
        QVERIFY(state().session());
        const QList<RecordedRequest> sent = m_harness->tables.requests();
        QVERIFY(std::none_of(sent.cbegin(), sent.cend(), [](const RecordedRequest &request) {
            return request.method == "DELETE" || request.path.endsWith(u"delete_user"_s);
        }));

        account()->deleteAccountButton()->click();
        QDialog *alert = m_view->deleteAccountAlert();
        saveWidgetArtifact(alert, u"settings_delete_account_alert"_s);
        QTest::keyClicks(alert->findChild<QLineEdit *>(u"deleteAccountWord"_s), u"DELETE"_s);
        QCOMPARE(m_view->deleteAccountText(), u"DELETE"_s);
        alert->findChild<QPushButton *>(u"deleteAccountConfirm"_s)->click();
        QVERIFY(settled());
        QVERIFY(QTest::qWaitFor([this] { return !state().session(); }, 10000));
        QVERIFY2(state().authMessage() == u"Your account and all data have been permanently deleted."_s,
                 qPrintable(state().authMessage().value_or(u"(none)"_s)));
        QVERIFY(account()->signInForm());
    }

    // While a deletion runs (its first request unanswered until the event
    // loop turns) the alert takes no second one, even opened anew; once it
    // is done the account is gone after a single deletion.
    void oneDeletionAtATime()
    {
        makeView(true);
        m_view->openDeleteAccountConfirm();
        QDialog *alert = m_view->deleteAccountAlert();
        auto *word = alert->findChild<QLineEdit *>(u"deleteAccountWord"_s);
        auto *confirm = alert->findChild<QPushButton *>(u"deleteAccountConfirm"_s);
        QTest::keyClicks(word, u"DELETE"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(!confirm->isEnabled());
        QTest::keyClicks(word, u"DELETE"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(!m_view->confirmDeleteAccount());

        alert->findChild<QPushButton *>(u"deleteAccountCancel"_s)->click();
        QVERIFY(QTest::qWaitFor([this] { return !m_view->deleteAccountAlert(); }));
        m_view->openDeleteAccountConfirm();
        QVERIFY(!m_view->deleteAccountAlert()->findChild<QPushButton *>(u"deleteAccountConfirm"_s)->isEnabled());

        QVERIFY(settled());
        QVERIFY(QTest::qWaitFor([this] { return !state().session(); }, 10000));
        QCOMPARE(state().authMessage(), u"Your account and all data have been permanently deleted."_s);
        QCOMPARE(accountDeletions(), 1);
        QVERIFY(QTest::qWaitFor([this] { return !m_view->deleteAccountAlert(); }));
    }

    // The Settings tab and the settings window share one deletion: while it
    // runs, held at the backend, neither view takes another, and one
    // request alone reaches the backend.
    void oneDeletionAcrossBothViews()
    {
        makeView(true);
        SettingsView window(state());
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"delete_user"_s))
                return ScriptedResponse::silent();
            return std::nullopt;
        });
        QPushButton *tabConfirm = typedDeleteAlert(*m_view);
        QPushButton *windowConfirm = typedDeleteAlert(window);
        QTest::mouseClick(tabConfirm, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([this] { return accountDeletions() > 0; }, 10000));
        // The one deletion's requests, its tables' wipes before its held one.
        const int sent = deletionRequests();

        QVERIFY(!tabConfirm->isEnabled());
        QVERIFY(!windowConfirm->isEnabled());
        for (SettingsView *view : {m_view.get(), &window})
            QVERIFY(!view->findChild<QPushButton *>(u"deleteAccountButton"_s)->isEnabled());
        // The word typed anew (the alert still holds the first one), so
        // only the running deletion refuses it.
        type(window.deleteAccountAlert()->findChild<QLineEdit *>(u"deleteAccountWord"_s), u"DELETE"_s);
        QCOMPARE(window.deleteAccountText(), u"DELETE"_s);
        QVERIFY(!window.confirmDeleteAccount());
        // Until the held deletion alone runs, or a second one has reached the
        // backend: the timeout below would end one still on its way.
        QVERIFY(QTest::qWaitFor([this] { return detachedTasksRunning() == 1 || accountDeletions() > 1; }, 10000));
        QCOMPARE(accountDeletions(), 1);
        QCOMPARE(deletionRequests(), sent);

        // The held request times out: the one deletion fails, and says so
        // where it was asked for.
        clock().advance(std::chrono::seconds(30));
        QVERIFY(settled());
        QCOMPARE(deletionRequests(), sent);
        QVERIFY(state().session());
        QVERIFY(tabConfirm->isEnabled());
        QVERIFY(windowConfirm->isEnabled());
        QVERIFY(state().authMessage().value_or(QString()).startsWith(u"Deletion did NOT complete: "_s));
        QVERIFY(m_view->deleteAccountAlert()->findChild<OutcomeNotice *>(u"deleteAccountNotice"_s)->isVisibleTo(
            m_view->deleteAccountAlert()));
        QVERIFY(!window.deleteAccountAlert()->findChild<OutcomeNotice *>(u"deleteAccountNotice"_s)->isVisibleTo(
            window.deleteAccountAlert()));
    }

    // The demonstration has no account to delete and no data of the user's
    // to erase: each is refused with a line where it was asked for, nothing
    // is sent to the backend or taken from the keyring, the lists stay.
    void theDemonstrationDeletesNothing_data()
    {
        QTest::addColumn<bool>("wholeAccount");
        QTest::addColumn<QString>("refused");
        QTest::newRow("delete account") << true << u"The demo has no account to delete."_s;
        QTest::newRow("erase data") << false << u"The demo has no data of yours to erase."_s;
    }
    void theDemonstrationDeletesNothing()
    {
        QFETCH(bool, wholeAccount);
        QFETCH(QString, refused);
        makeView(false);
        m_harness->auth.addUser(demoEmail(), AppStateHarness::password);
        QCoro::waitFor(state().signIn(demoEmail(), AppStateHarness::password));
        QVERIFY(state().isDemoAccount());
        QVERIFY(settled());
        PendingItem item;
        item.id = QUuid::createUuid();
        state().setPendingItems({item});
        VelmoTask task;
        task.id = QUuid::createUuid();
        state().setVelmoTasks({task});
        secrets().clearCalls();

        OutcomeNotice *notice = nullptr;
        if (wholeAccount) {
            QTest::mouseClick(typedDeleteAlert(*m_view), Qt::LeftButton);
            QVERIFY(m_view->deleteAccountAlert());
            notice = m_view->deleteAccountAlert()->findChild<OutcomeNotice *>(u"deleteAccountNotice"_s);
        } else {
            account()->eraseButton()->click();
            m_view->eraseConfirm()->findChild<QPushButton *>(u"eraseEverything"_s)->click();
            notice = account()->eraseNotice();
        }
        QVERIFY(settled());

        QCOMPARE(state().authMessage(), refused);
        shows(notice, refused, true);
        QCOMPARE(deletionRequests(), 0);
        const QList<FakeSecretStore::Call> calls = secrets().calls();
        QVERIFY(std::none_of(calls.cbegin(), calls.cend(), [](const FakeSecretStore::Call &call) {
            return call.operation == FakeSecretStore::Operation::RemoveService;
        }));
        QVERIFY(state().session());
        QCOMPARE(state().pendingItems(), QList<PendingItem>{item});
        QCOMPARE(state().velmoTasks(), QList<VelmoTask>{task});
    }

    void aFailedDeletionKeepsTheAccount()
    {
        makeView(true);
        m_harness->tables.setInterceptor([](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (request.path.endsWith(u"velmo_tasks"_s))
                return ScriptedResponse::json(QByteArray(R"({"message":"on fire"})"), 500);
            return std::nullopt;
        });
        m_view->openDeleteAccountConfirm();
        QTest::keyClicks(m_view->deleteAccountAlert()->findChild<QLineEdit *>(u"deleteAccountWord"_s), u"DELETE"_s);
        QPushButton *confirm = m_view->deleteAccountAlert()->findChild<QPushButton *>(u"deleteAccountConfirm"_s);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QVERIFY(!confirm->isEnabled());
        QVERIFY(settled());
        const QString notice = state().authMessage().value_or(QString());
        QVERIFY2(notice.startsWith(u"Deletion did NOT complete: "_s), qPrintable(notice));
        QVERIFY(notice.endsWith(u" Your account still exists — please try again."_s));
        QVERIFY(state().session());
        // The alert stays and says so; the word is typed again for another try.
        QDialog *alert = m_view->deleteAccountAlert();
        QVERIFY(alert);
        shows(alert->findChild<OutcomeNotice *>(u"deleteAccountNotice"_s), notice, true);
        QVERIFY(alert->findChild<QLineEdit *>(u"deleteAccountWord"_s)->text().isEmpty());
        QVERIFY(confirm->isEnabled());
        // The picture after the alert has grown to take the notice, as it
        // shows on screen.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        saveWidgetArtifact(alert, u"settings_delete_account_failed"_s);
    }

    void eraseConfirmation()
    {
        makeView(true);
        account()->eraseButton()->click();
        QDialog *dialog = m_view->eraseConfirm();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), u"Delete all your Velmo data?"_s);
        saveWidgetArtifact(dialog, u"settings_erase_confirm"_s);
        const int running = detachedTasksRunning();
        dialog->findChild<QPushButton *>(u"eraseCancel"_s)->click();
        QCOMPARE(detachedTasksRunning(), running);
        QVERIFY(QTest::qWaitFor([this] { return !m_view->eraseConfirm(); }));

        // Without a connection the notice says so and the data stays.
        FakeTableStore &tables = m_harness->tables;
        tables.addRows(u"pending_items"_s, {QJsonObject{{u"user_id"_s, m_harness->user.toString(QUuid::WithoutBraces)},
                                                        {u"title"_s, u"Call Bo"_s}}});
        tables.setInterceptor([](const RecordedRequest &) -> std::optional<ScriptedResponse> {
            return ScriptedResponse::dropped();
        });
        account()->eraseButton()->click();
        m_view->eraseConfirm()->findChild<QPushButton *>(u"eraseEverything"_s)->click();
        QVERIFY(settled());
        QCOMPARE(state().authMessage(), u"Couldn't connect — check your internet connection."_s);
        shows(account()->eraseNotice(), u"Couldn't connect — check your internet connection."_s, true);
        QCOMPARE(tables.rows(u"pending_items"_s).size(), 1);
        tables.setInterceptor(nullptr);

        // Confirmed, the data goes and the account stays.
        account()->eraseButton()->click();
        m_view->eraseConfirm()->findChild<QPushButton *>(u"eraseEverything"_s)->click();
        QVERIFY(settled());
        QCOMPARE(state().authMessage(), u"All Velmo data deleted."_s);
        shows(account()->eraseNotice(), u"All Velmo data deleted."_s, false);
        QVERIFY(tables.rows(u"pending_items"_s).isEmpty());
        QVERIFY(state().session());
    }
};

VELMO_TEST_CLASS(AccountSettingsTest)

#include "account_settings_test.moc"
