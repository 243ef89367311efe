/*
 * Tests the password reset view shown while the app is in password recovery. Rule checks build the
 * view over a bare AppState and set the fields directly. Tests that reach the fake auth server
 * first call enterRecovery on a harness, then build the view over that harness's state. Together
 * they check when the update button is enabled and when the mismatch note shows, that Return
 * submits only a valid pair, that a server rejection keeps the typed text, that Cancel ends
 * recovery and signs out, and that an earlier auth message is shown.
 */
#include "screens/settings/sign_in/mac_password_reset_view.h"

#include "foundation/detached_task.h"
#include "screens/common/style/velmo_style.h"

#include "app_state_harness.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace velmo::test {

namespace {

// Asks for a reset link and opens it, as the user would from the e-mail.
void enterRecovery(AppStateHarness &harness)
{
    // The fake server records every mail it sends, so the last one must be the recovery mail for
    // the harness's address.
    QCoro::waitFor(harness.state->sendPasswordReset(AppStateHarness::email));
    const FakeAuthServer::Email email = harness.auth.emails().last();
    QCOMPARE(email.type, u"recovery"_s);
    // Applying the mail's link is what puts the state into recovery; the check after it stops
    // later steps from running against a state that never entered recovery.
    QCoro::waitFor(harness.state->applyPasswordResetLink(email.link));
    QVERIFY(harness.state->isPasswordRecovery());
}

// Sets the text directly rather than typing it, password first and then confirmation, so the view
// sees the finished pair after the second call.
void type(MacPasswordResetView &view, const QString &password, const QString &confirm)
{
    view.passwordField()->setText(password);
    view.confirmField()->setText(confirm);
}

} // namespace

class MacPasswordResetViewTest : public TestCase
{
    Q_OBJECT

protected:
    // Installs the app style before each test so widget sizes and saved artifacts use the same
    // look as the app.
    void setUp() override { VelmoStyle::install(qApp); }

private slots:
    void rules_data()
    {
        // The strings are read in pairs, so {"p", "x", "c", "y"} puts "x" in the password field
        // and then "y" in the confirmation.
        QTest::addColumn<QStringList>("typing"); // field ("p" or "c") and text, in order
        QTest::addColumn<bool>("mismatch");
        QTest::addColumn<bool>("enabled");

        QTest::newRow("both empty") << QStringList{} << false << false;
        // Seven equal characters keep the button disabled and eight enable it, so the minimum
        // length is eight.
        QTest::newRow("seven equal") << QStringList{u"p"_s, u"abcdefg"_s, u"c"_s, u"abcdefg"_s} << false << false;
        QTest::newRow("eight equal") << QStringList{u"p"_s, u"abcdefgh"_s, u"c"_s, u"abcdefgh"_s} << false << true;
        // The comparison is case-sensitive and keeps a trailing space, so both of these pairs
        // count as different.
        QTest::newRow("case differs") << QStringList{u"p"_s, u"abcdefgh"_s, u"c"_s, u"abcdEfgh"_s} << true << false;
        QTest::newRow("nothing trimmed") << QStringList{u"p"_s, u"abcdefgh "_s, u"c"_s, u"abcdefgh"_s} << true
                                         << false;
        // Seven family emoji are seven characters, not enough.
        QTest::newRow("graphemes") << QStringList{u"p"_s, QString(u"👨‍👩‍👧"_s).repeated(7), u"c"_s,
                                                  QString(u"👨‍👩‍👧"_s).repeated(7)}
                                   << false << false;
        // The note follows the current pair, whichever field changed last: "abcd" against
        // "abcdefgh" shows it, and retyping the password to "abcdefgh" clears it.
        QTest::newRow("confirmation first") << QStringList{u"c"_s, u"abcdefgh"_s, u"p"_s, u"abcd"_s} << true << false;
        QTest::newRow("confirmation first, then equal")
            << QStringList{u"c"_s, u"abcdefgh"_s, u"p"_s, u"abcd"_s, u"p"_s, u"abcdefgh"_s} << false << true;
    }

    void rules()
    {
        QFETCH(QStringList, typing);
        QFETCH(bool, mismatch);
        QFETCH(bool, enabled);

        AppState state;
        MacPasswordResetView view(state);
        view.resize(640, 520);
        view.show();
        // Walks the list two entries at a time. The i + 1 bound skips an odd last entry, and an
        // empty list sets nothing.
        for (qsizetype i = 0; i + 1 < typing.size(); i += 2)
            (typing[i] == u"p" ? view.passwordField() : view.confirmField())->setText(typing[i + 1]);
        QCOMPARE(view.mismatchNote()->isVisible(), mismatch);
        QCOMPARE(view.updateButton()->isEnabled(), enabled);
        // Cancel stays enabled in every row, whatever the fields hold.
        QCOMPARE(view.cancelButton()->isEnabled(), true);
        QCOMPARE(view.passwordField()->echoMode(), QLineEdit::Password);
        QCOMPARE(view.confirmField()->echoMode(), QLineEdit::Password);
        // Only two rows save an image, named from the tag with spaces turned into underscores, for
        // example password_reset_case_differs.
        if (QTest::currentDataTag() == "both empty"_L1 || QTest::currentDataTag() == "case differs"_L1) {
            const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
            QVERIFY(!saveWidgetArtifact(&view, u"password_reset_"_s + name).isEmpty());
        }
    }

    // Return in either field presses "Update password", only when it may.
    void returnUpdatesOnlyAValidPair()
    {
        // The harness starts signed out; the recovery link is what gives the state a user.
        AppStateHarness harness(false);
        enterRecovery(harness);
        MacPasswordResetView view(*harness.state);
        view.show();
        // Counting requests now lets the later check prove that the valid pair actually reached
        // the server.
        const qsizetype before = harness.auth.http().requests().size();

        // The pair differs only in the case of its last letter, so Return must do nothing: the
        // view stays idle and recovery goes on.
        type(view, u"new secret"_s, u"new secreT"_s);
        QTest::keyClick(view.confirmField(), Qt::Key_Return);
        QVERIFY(!view.isBusy());
        QVERIFY(harness.state->isPasswordRecovery());

        type(view, u"new secret"_s, u"new secret"_s);
        // Return in the password field submits too. The update runs asynchronously, so the end of
        // recovery is polled.
        QTest::keyClick(view.passwordField(), Qt::Key_Return);
        QTRY_VERIFY(!harness.state->isPasswordRecovery());
        QVERIFY(harness.auth.http().requests().size() > before);
        QCOMPARE(harness.auth.password(harness.user), u"new secret"_s);
        QCOMPARE(harness.state->authMessage(), std::optional(u"Password updated."_s));
        QTRY_VERIFY(!view.isBusy());
        // Waits until no detached task is running, so none outlives the harness.
        QTRY_COMPARE(detachedTasksRunning(), 0);
    }

    void rejectionKeepsTheFields()
    {
        AppStateHarness harness(false);
        enterRecovery(harness);
        // The PUT to /auth/v1/user is bypassed and a scripted 422 JSON reply is queued for it, so
        // the update fails with a weak-password message.
        harness.auth.bypass("PUT", u"/auth/v1/user"_s);
        harness.auth.http().enqueue("PUT", u"/auth/v1/user"_s,
                                    ScriptedResponse::json(R"({"msg":"Password is too weak"})", 422));
        MacPasswordResetView view(*harness.state);
        view.resize(640, 520);
        view.show();
        type(view, u"weakweak"_s, u"weakweak"_s);

        // While the request runs, the view is busy, update is disabled and cancel stays available.
        view.updateButton()->click();
        QVERIFY(view.isBusy());
        QVERIFY(!view.updateButton()->isEnabled());
        QVERIFY(view.cancelButton()->isEnabled());
        // After the failure, recovery continues, the error shows with its prefix, both fields keep
        // "weakweak" and the button enables again because the pair is still valid.
        QTRY_VERIFY(!view.isBusy());
        QVERIFY(harness.state->isPasswordRecovery());
        QVERIFY(view.messageLabel()->isVisible());
        QVERIFY2(view.messageLabel()->text().startsWith(u"Couldn't update password: "_s),
                 qPrintable(view.messageLabel()->text()));
        QCOMPARE(view.passwordField()->text(), u"weakweak"_s);
        QCOMPARE(view.confirmField()->text(), u"weakweak"_s);
        QVERIFY(view.updateButton()->isEnabled());
        QVERIFY(!saveWidgetArtifact(&view, u"password_reset_failure"_s).isEmpty());
    }

    void cancelEndsRecoveryAndSignsOut()
    {
        AppStateHarness harness(false);
        enterRecovery(harness);
        // Recovery gave the state a signed-in user, which Cancel must clear.
        QVERIFY(harness.state->supabase().currentUserID());
        MacPasswordResetView view(*harness.state);
        view.show();
        // The fields hold a half-typed password and an empty confirmation, so Cancel works on
        // incomplete input.
        type(view, u"half typed"_s, QString());

        view.cancelButton()->click();
        // Recovery ends as soon as the click returns, while sign-out completes later, hence the
        // polling for the user and the session.
        QVERIFY(!harness.state->isPasswordRecovery());
        QTRY_VERIFY(!harness.state->supabase().currentUserID());
        QTRY_VERIFY(!harness.state->session());
        QTRY_COMPARE(detachedTasksRunning(), 0);
    }

    // A message left by an earlier action shows until the next replaces it.
    void showsAnEarlierMessage()
    {
        AppState state;
        // The message is set before the view exists, so the view must read it when it is built and
        // then follow later changes; clearing it with nullopt hides the label.
        state.setAuthMessage(u"This reset link didn't work."_s);
        MacPasswordResetView view(state);
        view.show();
        QCOMPARE(view.messageLabel()->text(), u"This reset link didn't work."_s);
        state.setAuthMessage(std::nullopt);
        QVERIFY(!view.messageLabel()->isVisible());
    }
};

VELMO_TEST_CLASS(MacPasswordResetViewTest)

} // namespace velmo::test

#include "mac_password_reset_view_test.moc"
