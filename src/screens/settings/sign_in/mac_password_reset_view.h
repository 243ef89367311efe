#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo {

class AppState;

// The screen of a password recovery: a new password typed twice, masked,
// then "Update password" (or Return in either field) or "Cancel". Built
// afresh for each recovery, so it starts empty. The outcome comes back
// through the state's authMessage; a failure keeps both fields as typed.
class MacPasswordResetView : public QWidget
{
    Q_OBJECT
public:
    explicit MacPasswordResetView(AppState &state, QWidget *parent = nullptr);

    // At least 8 characters (as the user sees them) and the same text twice;
    // nothing trimmed, case counts.
    static bool canUpdate(const QString &password, const QString &confirm);
    // The confirmation typed and different.
    static bool showsMismatch(const QString &password, const QString &confirm);

    bool isBusy() const { return m_busy; }

    QLineEdit *passwordField() const { return m_password; }
    QLineEdit *confirmField() const { return m_confirm; }
    QLabel *mismatchNote() const { return m_mismatch; }
    QLabel *messageLabel() const { return m_message; }
    QPushButton *updateButton() const { return m_update; }
    QPushButton *cancelButton() const { return m_cancel; }

    void submit();
    void cancel();

private:
    void setBusy(bool busy);
    void refresh();

    AppState &m_state;
    bool m_busy = false;
    QLineEdit *m_password;
    QLineEdit *m_confirm;
    QLabel *m_mismatch;
    QLabel *m_message;
    QPushButton *m_update;
    QPushButton *m_cancel;
};

} // namespace velmo
