#pragma once

#include "screens/settings/onboarding/onboarding_account_form.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace velmo {

class AppState;
class OnboardingAccessStep;
class OnboardingFirstScanStep;
class OnboardingWelcomeStep;

// The first-run flow of the welcome window: welcome and account, how it
// works, Messages access, notifications and a first scan, one at a time over
// a footer with Back, Skip, the step counter and the step's forward button.
// Finishing saves the settings, completes the onboarding in the application
// state and then calls onDone, which closes the window; the flow never closes
// it itself, and closing the window otherwise saves and marks nothing.
class MacOnboardingView : public QWidget
{
    Q_OBJECT
public:
    using AuthMode = OnboardingAccountForm::AuthMode;

    static constexpr int last = 4;
    static constexpr QSize fixedSize{560, 480};

    MacOnboardingView(AppState &state, std::function<void()> onDone, QWidget *parent = nullptr);

    int step() const { return m_step; }
    bool isSignedIn() const;

    // "Step <n> of 5".
    static QString counterText(int step);

    void goBack();
    // One step on; never past the last.
    void advanceStep();
    // Saves the settings, then, in a task nobody waits for, completes the
    // onboarding and calls onDone.
    void finish();
    // Asks for leave to notify; any answer, or none, moves on from the
    // notifications step.
    QCoro::Task<> requestNotificationPermission();

    // Never below the flow's 560 × 480; taller when a step needs more room.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    OnboardingWelcomeStep *welcomeStep() const { return m_welcome; }
    OnboardingAccessStep *accessStep() const { return m_access; }
    OnboardingFirstScanStep *firstScanStep() const { return m_firstScan; }
    QWidget *currentStepWidget() const;
    QPushButton *backButton() const { return m_back; }
    QPushButton *skipButton() const { return m_skip; }
    QLabel *counterLabel() const { return m_counter; }
    QPushButton *forwardButton() const { return m_forward; }

public slots:
    // The program became active: on the access step only, access is probed
    // again (the user may come back from granting it).
    void applicationBecameActive();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showStep(int step);
    void refreshFooter();
    void forward();

    AppState &m_state;
    std::function<void()> m_onDone;
    int m_step = 0;
    QStackedWidget *m_steps;
    OnboardingWelcomeStep *m_welcome;
    OnboardingAccessStep *m_access;
    OnboardingFirstScanStep *m_firstScan;
    QPushButton *m_back;
    QPushButton *m_skip;
    QLabel *m_counter;
    QPushButton *m_forward;
};

} // namespace velmo
