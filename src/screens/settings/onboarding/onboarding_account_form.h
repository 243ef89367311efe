#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace velmo {

class AppState;
class PasswordStrengthBar;
class RevealableSecureField;
class SegmentedControl;

// The onboarding's two account forms behind a switch: sign in (or ask for a
// sign-in link) and create an account, with the last account action's
// outcome under them. The typed values live here for the whole flow and reach
// the application state as typed; the e-mail and password are shared by both
// forms. Every action is an application-state operation the form does not
// wait for.
class OnboardingAccountForm : public QWidget
{
    Q_OBJECT
public:
    enum class AuthMode { signIn, signUp };

    explicit OnboardingAccountForm(AppState &state, QWidget *parent = nullptr);

    AuthMode authMode() const { return m_mode; }
    void setAuthMode(AuthMode mode);

    // Return in a field: signs in or creates the account, as the shown
    // form's button would; nothing while that button is disabled.
    void submit();

    QString email() const;
    QString password() const;
    QString firstName() const;
    QString zip() const;

    // "Create account" is enabled when the trimmed first name is not empty,
    // the e-mail is not empty, the password has 8 characters or more and the
    // trimmed ZIP code 5 or more; counts are of characters as seen.
    static bool canCreateAccount(const QString &firstName, const QString &email, const QString &password,
                                 const QString &zip);

    SegmentedControl *modeSwitch() const { return m_switch; }
    QLineEdit *signInEmailField() const { return m_signInEmail; }
    RevealableSecureField *signInPasswordField() const { return m_signInPassword; }
    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *magicLinkButton() const { return m_magicLink; }
    QLineEdit *firstNameField() const { return m_firstName; }
    QLineEdit *signUpEmailField() const { return m_signUpEmail; }
    RevealableSecureField *signUpPasswordField() const { return m_signUpPassword; }
    PasswordStrengthBar *strengthBar() const { return m_strength; }
    QLineEdit *zipField() const { return m_zip; }
    QPushButton *createAccountButton() const { return m_create; }
    QLabel *messageLabel() const { return m_message; }

signals:
    void authModeChanged(velmo::OnboardingAccountForm::AuthMode mode);
    void emailChanged(const QString &email);

private:
    SegmentedControl *buildSwitch();
    QWidget *buildSignInForm();
    QWidget *buildSignUpForm();
    void shareText(QLineEdit *one, QLineEdit *other);
    void refresh();

    AppState &m_state;
    AuthMode m_mode = AuthMode::signIn;
    SegmentedControl *m_switch = nullptr;
    QStackedWidget *m_forms;
    QLineEdit *m_signInEmail = nullptr;
    RevealableSecureField *m_signInPassword = nullptr;
    QPushButton *m_signIn = nullptr;
    QPushButton *m_magicLink = nullptr;
    QLineEdit *m_firstName = nullptr;
    QLineEdit *m_signUpEmail = nullptr;
    RevealableSecureField *m_signUpPassword = nullptr;
    PasswordStrengthBar *m_strength = nullptr;
    QLineEdit *m_zip = nullptr;
    QPushButton *m_create = nullptr;
    QLabel *m_message;
};

} // namespace velmo
