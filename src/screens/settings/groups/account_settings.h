#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo {

class OutcomeNotice;
class SettingsView;
class SignInForm;

// The Account group's rows. Signed out: a fresh sign-in form alone, so
// nothing typed survives a sign-in and sign-out. Signed in: the profile
// fields (Return saves them), the e-mail, a new password, sign-out and the
// two destructive actions, whose confirmations the view opens.
class AccountSettings : public QWidget
{
    Q_OBJECT
public:
    static constexpr int minimumPasswordLength = 8;

    explicit AccountSettings(SettingsView &view, QWidget *parent = nullptr);

    // Characters as the user sees them: an emoji counts once.
    static int perceivedLength(const QString &text);

    SignInForm *signInForm() const;
    QWidget *accountRows() const { return m_rows; }
    QLineEdit *firstNameField() const { return m_firstName; }
    QLineEdit *zipField() const { return m_zip; }
    QLabel *emailLabel() const { return m_email; }
    QLineEdit *passwordField() const { return m_password; }
    QPushButton *updatePasswordButton() const { return m_updatePassword; }
    QPushButton *signOutButton() const { return m_signOut; }
    QPushButton *eraseButton() const { return m_erase; }
    QPushButton *deleteAccountButton() const { return m_deleteAccount; }
    // The outcome lines under the profile fields, the password button and
    // the erase button.
    OutcomeNotice *profileNotice() const { return m_profileNotice; }
    OutcomeNotice *passwordNotice() const { return m_passwordNotice; }
    OutcomeNotice *eraseNotice() const { return m_eraseNotice; }

private:
    void buildRows();
    void refresh();
    void updatePassword();

    SettingsView &m_view;
    QPointer<SignInForm> m_signInForm;
    QWidget *m_rows;
    QLineEdit *m_firstName;
    QLineEdit *m_zip;
    QLabel *m_email;
    QLineEdit *m_password;
    QPushButton *m_updatePassword;
    QPushButton *m_signOut;
    QPushButton *m_erase;
    QPushButton *m_deleteAccount;
    OutcomeNotice *m_profileNotice;
    OutcomeNotice *m_passwordNotice;
    OutcomeNotice *m_eraseNotice;
};

} // namespace velmo
