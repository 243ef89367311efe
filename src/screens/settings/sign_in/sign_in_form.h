#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo {

class AppState;
class RevealableSecureField;

// Signs an existing user in from settings, or sends a password-reset e-mail
// or a one-time sign-in link, and shows the state's notice under the
// buttons. The texts go to the state exactly as typed: blanks count as
// filled. Each press starts one call; the form neither waits nor guards.
class SignInForm : public QWidget
{
    Q_OBJECT
public:
    explicit SignInForm(AppState &state, QWidget *parent = nullptr);

    QLineEdit *emailField() const { return m_email; }
    RevealableSecureField *passwordField() const { return m_password; }
    QPushButton *signInButton() const { return m_signIn; }
    QPushButton *forgotButton() const { return m_forgot; }
    QPushButton *magicLinkButton() const { return m_magicLink; }
    QLabel *notice() const { return m_notice; }

private:
    void refresh();

    AppState &m_state;
    QLineEdit *m_email;
    RevealableSecureField *m_password;
    QPushButton *m_signIn;
    QPushButton *m_forgot;
    QPushButton *m_magicLink;
    QLabel *m_notice;
};

} // namespace velmo
