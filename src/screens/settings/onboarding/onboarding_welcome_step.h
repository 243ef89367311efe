#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace velmo {

class AppState;
class OnboardingAccountForm;
class OnboardingVerificationPanel;

// The first onboarding step: the badge, the welcome and, while nobody is
// signed in, the account forms or the "Check your email" panel. Once a user
// is signed in only the welcome remains.
class OnboardingWelcomeStep : public QWidget
{
    Q_OBJECT
public:
    explicit OnboardingWelcomeStep(AppState &state, QWidget *parent = nullptr);

    // "Welcome to Velmo", with ", <name>" when there is a name.
    static QString titleText(const QString &displayName);

    QLabel *titleLabel() const { return m_title; }
    // Hidden while signed in.
    QWidget *accountArea() const { return m_area; }
    OnboardingAccountForm *accountForm() const { return m_form; }
    OnboardingVerificationPanel *verificationPanel() const { return m_panel; }

private:
    void refresh();

    AppState &m_state;
    QLabel *m_title;
    QWidget *m_area;
    QStackedWidget *m_areaPages;
    OnboardingAccountForm *m_form;
    OnboardingVerificationPanel *m_panel;
};

} // namespace velmo
