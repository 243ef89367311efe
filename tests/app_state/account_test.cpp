/*
 * Each test drives the state object of a StateBackendCase over a fake auth server and table store:
 * it scripts failing or passing responses, waits for the action's coroutine with QCoro::waitFor,
 * then reads the state's properties, the new log lines, the error reporter's pending queue and the
 * fake secret store's call record. fillLists and listsEmpty give a before-and-after check of the
 * locally held items, and failAuth scripts a single 500 answer. The data-driven failures test runs
 * one account operation per row against the same set of failing endpoints.
 */
#include "state_backend_case.h"

#include "fake_secret_store.h"

#include "extraction/ledgers/item_enrichment.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Full notices compared exactly in failures and madeUpResetLinkIsNeverVerified, so a wording
// change has to be made here too.
const QString sameDeviceText =
    u"This reset link didn't work. Open the reset link on the SAME device where you tapped “Forgot password?”, and "
    u"use it promptly — links expire and can only be used once. Request a new link on this device, then open it "
    u"here."_s;
// The notice expected when resending the confirmation fails.
const QString tooManyText = u"Too many requests just now. Wait a minute and try again — if it keeps failing, the "
                            u"link in the first email is still valid."_s;

} // namespace

// The account actions: each failure's log line, report and notice, sign-out
// and deletion, sign-up outcomes, the resend countdown and the display name.
class AccountTest : public StateBackendCase
{
    Q_OBJECT

private:
    // An auth endpoint answering 500 once.
    void failAuth(const QByteArray &method, const QString &path)
    {
        m_auth->bypass(method, path);
        m_auth->http().enqueue(ScriptedResponse::json(QByteArray(R"({"msg":"upstream exploded"})"), 500));
    }

    // Gives every local list one entry, the digest a value and the item an enrichment, so
    // listsEmpty and loadEnrichments can show whether an action cleared local data or left it in
    // place.
    void fillLists()
    {
        PendingItem item;
        item.id = QUuid::createUuid();
        m_state->setPendingItems({item});
        VelmoTask task;
        task.id = QUuid::createUuid();
        m_state->setVelmoTasks({task});
        VelmoEvent event;
        event.id = QUuid::createUuid();
        m_state->setVelmoEvents({event});
        VelmoContent digest;
        digest.date = u"2026-01-15"_s;
        m_state->setCurrentVelmo(digest);
        saveEnrichments(item.id, u"s"_s, u"Work"_s);
    }

    bool listsEmpty() const
    {
        // currentVelmo is optional, so the digest counts as cleared only when it is unset;
        // enrichments are not covered here and are checked separately through loadEnrichments.
        return m_state->pendingItems().isEmpty() && m_state->velmoTasks().isEmpty()
               && m_state->velmoEvents().isEmpty() && !m_state->currentVelmo();
    }

private slots:
    void failures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("severity"); // empty: not reported
        QTest::addColumn<QString>("text");     // the notice, or its start when it ends in "…"
        const QString error = u"error"_s;
        const QString critical = u"critical"_s;
        // Rows whose text ends in … match only the notice's start, since the rest carries detail
        // of the failure; the other rows must match exactly.
        QTest::newRow("wrong password")
            << u"signIn"_s << u"sign_in_failed"_s << error
            << u"That email and password didn't match. If you haven't signed up yet, use Create Account — or “Email "
               u"me a sign-in link” to sign in without a password."_s;
        QTest::newRow("unconfirmed address")
            << u"signInUnconfirmed"_s << u"sign_in_failed"_s << error
            << u"Confirm your email first — check your inbox for the verification link, then sign in."_s;
        // callback, the incoming sign-in link, is logged and reported under the same code as a
        // password sign-in.
        QTest::newRow("foreign sign-in link") << u"callback"_s << u"sign_in_failed"_s << error << u"Sign-in failed: …"_s;
        QTest::newRow("sign-up") << u"signUp"_s << u"sign_up_failed"_s << critical << u"Couldn't create account: …"_s;
        QTest::newRow("magic link") << u"magicLink"_s << u"magic_link_send_failed"_s << error
                                    << u"Couldn't send link: …"_s;
        // A failed resend is logged but not reported, and its notice goes to resendMessage rather
        // than authMessage.
        QTest::newRow("resend") << u"resend"_s << u"resend_confirmation_failed"_s << QString() << tooManyText;
        QTest::newRow("reset e-mail") << u"reset"_s << u"password_reset_send_failed"_s << error
                                      << u"Couldn't send reset email: …"_s;
        QTest::newRow("used reset link") << u"applyReset"_s << u"password_reset_apply_failed"_s << error
                                         << sameDeviceText;
        QTest::newRow("new password") << u"updatePassword"_s << u"password_update_failed"_s << error
                                       << u"Couldn't update password: …"_s;
        QTest::newRow("account details") << u"updateAccount"_s << u"account_update_failed"_s << QString()
                                         << u"Couldn't update account: …"_s;
        // Deleting all data expects an empty start, so its notice only has to be longer than the
        // one-character pattern.
        QTest::newRow("delete all data") << u"deleteAll"_s << u"delete_all_data_failed"_s << QString() << u"…"_s;
        // Sign-up and account deletion failures are the only ones reported as critical.
        QTest::newRow("delete account") << u"deleteAccount"_s << u"account_delete_failed"_s << critical
                                        << u"Deletion did NOT complete: …"_s;
    }

    void failures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, code);
        QFETCH(QString, severity);
        QFETCH(QString, text);
        m_auth->addUser(u"new@example.com"_s, u"secret-pass"_s, false);
        // The two sign-in rows must start signed out; every other operation needs a session first.
        if (operation != u"signIn" && operation != u"signInUnconfirmed")
            signIn();
        // Clearing the notice left by sign-in and filling the lists means whatever is read below
        // comes from the failing operation.
        m_state->setAuthMessage(std::nullopt);
        fillLists();
        // signup gets a 500 through failAuth, and three more 500s are queued for the other
        // bypassed auth endpoints.
        failAuth("POST", u"/auth/v1/signup"_s);
        m_auth->bypass("POST", u"/auth/v1/otp"_s);
        m_auth->bypass("POST", u"/auth/v1/resend"_s);
        m_auth->bypass("POST", u"/auth/v1/recover"_s);
        m_auth->bypass("PUT", u"/auth/v1/user"_s);
        for (int i = 0; i < 3; ++i)
            m_auth->http().enqueue(ScriptedResponse::json(QByteArray(R"({"msg":"upstream exploded"})"), 500));
        m_intercept = failing(QString());
        // The reporter is shared across tests, so only reports added after this count belong to
        // this row.
        const qsizetype reportsBefore = ErrorReporter::shared().pending().size();

        QCoro::waitFor(runAccountOperation(operation));

        // The filter matches the warning marker, code and separator anywhere in a line, and
        // exactly one line may carry them.
        const QStringList failureLines = newLog().filter(u"⚠️ "_s + code + u": "_s);
        QCOMPARE(failureLines.size(), 1);
        QVERIFY(failureLines.first().size() > code.size() + 4);
        const QList<ErrorLogInsert> reports = ErrorReporter::shared().pending().mid(reportsBefore);
        if (severity.isEmpty()) {
            QVERIFY(reports.isEmpty());
        } else {
            QCOMPARE(reports.size(), 1);
            QCOMPARE(reports.first().severity, severity);
            QCOMPARE(reports.first().subsystem, u"auth"_s);
            QVERIFY(reports.first().message.startsWith(code + u": "_s));
            // The report's context holds just one entry, op, whose value is the failure code.
            QCOMPARE(reports.first().context, (QMap<QString, QString>{{u"op"_s, code}}));
        }
        // A resend's notice lives in resendMessage; every other operation's lives in authMessage.
        const std::optional<QString> shown = operation == u"resend" ? m_state->resendMessage() : m_state->authMessage();
        QVERIFY(shown);
        if (text.endsWith(u'…')) {
            // chopped(1) drops the ellipsis; the notice must begin with what is left and be longer
            // than the pattern with its ellipsis, so at least two characters of detail follow.
            QVERIFY2(shown->startsWith(text.chopped(1)) && shown->size() > text.size(), qPrintable(*shown));
        } else {
            QCOMPARE(*shown, text);
        }
        // A failed deletion must keep the local lists and enrichments and tell the user the
        // account still exists.
        if (operation == u"deleteAccount") {
            QVERIFY(shown->endsWith(u" Your account still exists — please try again."_s));
            QVERIFY(!listsEmpty());
            QVERIFY(!loadEnrichments().isEmpty());
        }
        // A failed reset application must not leave the state in password-recovery mode.
        if (operation == u"applyReset")
            QCOMPARE(m_state->isPasswordRecovery(), false);
    }

    // A link is "verified" only once the server accepted it: a made-up one
    // never shows the new-password step, not even while it is checked.
    void madeUpResetLinkIsNeverVerified()
    {
        QSignalSpy recovery(m_state.get(), &AppState::isPasswordRecoveryChanged);
        QCoro::waitFor(m_state->applyPasswordResetLink(QUrl(u"velmo://reset-password?code=made-up"_s)));
        QCOMPARE(recovery.size(), 0);
        QVERIFY(!m_state->isPasswordRecovery());
        // A made-up link ends with the same notice as a used one.
        QCOMPARE(m_state->authMessage(), std::optional(sameDeviceText));
    }

    void signOutClearsLocalDataEvenWhenTheBackendIsDown()
    {
        signIn();
        fillLists();
        m_state->setAuthMessage(u"Account updated."_s);
        // The logout call answers 500, yet the lists, enrichments and notice must still be
        // cleared.
        failAuth("POST", u"/auth/v1/logout"_s);

        QCoro::waitFor(m_state->signOut());

        QVERIFY(listsEmpty());
        QVERIFY(loadEnrichments().isEmpty());
        QCOMPARE(m_state->authMessage(), std::nullopt);
        // Whatever happened on the backend, the state's session and the service's current user
        // must agree: both set or both unset.
        QCOMPARE(m_state->session().has_value(), m_state->supabase().currentUserID().has_value());
    }

    void deletingTheAccount()
    {
        // Defines the further tables this test needs on the fake store before signing in.
        for (const QString &table : {u"velmo_tasks"_s, u"velmo_events"_s, u"scan_logs"_s, u"sources"_s})
            m_store->defineTable(table);
        signIn();
        fillLists();
        // The fake store answers the delete_user function by removing Ann from the auth server and
        // returning a null JSON value.
        m_store->defineFunction(u"delete_user"_s, [this](const QUuid &, const QJsonObject &) {
            m_auth->removeUser(m_user);
            return QJsonValue();
        });
        // Set beforehand so the check below proves that deletion resets the onboarding flag.
        m_state->setHasOnboardedMac(true);

        QCoro::waitFor(m_state->deleteAccount());

        QCOMPARE(m_state->authMessage(), std::optional<QString>(u"Your account and all data have been permanently deleted."_s));
        QVERIFY(listsEmpty());
        QCOMPARE(m_state->hasOnboardedMac(), false);
        QCOMPARE(m_state->pendingCount(), 0);
        // The keychain purge may wait on the keyring: never on the main thread.
        bool purged = false;
        // Every RemoveService call on the DataProtection keychain must have run off the test's
        // thread, and at least one must have happened.
        for (const FakeSecretStore::Call &call : secrets().calls()) {
            if (call.operation == FakeSecretStore::Operation::RemoveService && call.keychain == Keychain::DataProtection) {
                purged = true;
                QVERIFY(call.thread != QThread::currentThread());
            }
        }
        QVERIFY(purged);
    }

    void signUpOutcomes()
    {
        // An address already registered yields the already-exists notice and no wait for
        // verification.
        m_auth->addUser(u"ann@example.com"_s, u"secret-pass"_s);
        QCoro::waitFor(m_state->signUp(u"ann@example.com"_s, u"secret-pass"_s, u"Ann"_s, u"94110"_s));
        QCOMPARE(m_state->authMessage(),
                 std::optional<QString>(
                     u"An account with this email already exists — sign in or reset your password instead."_s));
        QCOMPARE(m_state->awaitingVerification(), false);

        // A new address while confirmation is required waits for verification, with neither a
        // session nor a notice.
        QCoro::waitFor(m_state->signUp(u"bea@example.com"_s, u"secret-pass"_s, u"Bea"_s, u"94110"_s));
        QCOMPARE(m_state->awaitingVerification(), true);
        QCOMPARE(m_state->authMessage(), std::nullopt);
        QCOMPARE(m_state->session(), std::nullopt);

        // With the flag cleared and confirmation turned off, a sign-up creates a session for the
        // new address directly.
        m_state->setAwaitingVerification(false);
        m_auth->setConfirmationRequired(false);
        QCoro::waitFor(m_state->signUp(u"cy@example.com"_s, u"secret-pass"_s, u"Cy"_s, u"94110"_s));
        QVERIFY(m_state->session());
        QCOMPARE(m_state->session()->email, u"cy@example.com"_s);
        QCOMPARE(m_state->awaitingVerification(), false);
    }

    void resendCountdown()
    {
        // An empty address leaves the cooldown at 0.
        QCoro::waitFor(m_state->resendConfirmation(QString()));
        QCOMPARE(m_state->resendCooldown(), 0);

        m_auth->addUser(u"ann@example.com"_s, u"secret-pass"_s, false);
        QCoro::waitFor(m_state->resendConfirmation(u"ann@example.com"_s));
        // A successful resend starts a 60-second cooldown measured on the test clock, so one
        // second later it reads 59.
        QCOMPARE(m_state->resendCooldown(), 60);
        const std::optional<QString> sent = m_state->resendMessage();
        QCOMPARE(sent, std::optional<QString>(u"Sent again to ann@example.com. Check your spam folder — it often lands there."_s));
        clock().advance(std::chrono::seconds(1));
        QCOMPARE(m_state->resendCooldown(), 59);

        // While the cooldown runs, a repeat resend sends no request and sets no message.
        const qsizetype requests = m_auth->http().requests().size();
        m_state->setResendMessage(std::nullopt);
        QCoro::waitFor(m_state->resendConfirmation(u"ann@example.com"_s));
        QCOMPARE(m_auth->http().requests().size(), requests);
        QCOMPARE(m_state->resendMessage(), std::nullopt);

        // Restarting replaces the running countdown.
        m_state->startResendCooldown();
        // The restart resets to 60, so one second later it reads 59 again; after 70 more seconds
        // it stops at 0 rather than going below, and no direct child timer is left running.
        clock().advance(std::chrono::seconds(1));
        QCOMPARE(m_state->resendCooldown(), 59);
        clock().advance(std::chrono::seconds(70));
        QCOMPARE(m_state->resendCooldown(), 0);
        for (const ClockTimer *timer : m_state->findChildren<ClockTimer *>(Qt::FindDirectChildrenOnly))
            QVERIFY(!timer->isActive());
    }

    void displayName()
    {
        // With no session the name is empty; once signed in it is the email's local part with its
        // first letter capitalised, so team.lead becomes Team.lead.
        QCOMPARE(m_state->userDisplayName(), QString());
        m_auth->addUser(u"team.lead@example.com"_s, u"secret-pass"_s);
        QCoro::waitFor(m_state->signIn(u"team.lead@example.com"_s, u"secret-pass"_s));
        QCOMPARE(m_state->userDisplayName(), u"Team.lead"_s);
    }
};

VELMO_TEST_CLASS(AccountTest)

} // namespace velmo::test

#include "account_test.moc"
