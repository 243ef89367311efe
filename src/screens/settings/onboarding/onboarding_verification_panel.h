#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace velmo {

class AppState;

// "Check your email": shown after an account was created while its address
// waits for verification, with the resend link and its countdown. The
// countdown and the resend outcome are the application state's.
class OnboardingVerificationPanel : public QWidget
{
    Q_OBJECT
public:
    // email: the address typed into the form, read at each redraw.
    OnboardingVerificationPanel(AppState &state, std::function<QString()> email, QWidget *parent = nullptr);

    // "Didn't get it? Resend" below a second to go, else "Resend in <n>s".
    static QString resendLabel(int cooldown);

    QLabel *sentLabel() const { return m_sent; }
    QPushButton *resendButton() const { return m_resend; }
    QLabel *resendMessageLabel() const { return m_resendMessage; }
    QPushButton *backButton() const { return m_back; }

public slots:
    void refresh();

private:
    AppState &m_state;
    std::function<QString()> m_email;
    QLabel *m_sent;
    QPushButton *m_resend;
    QLabel *m_resendMessage;
    QPushButton *m_back;
};

} // namespace velmo
