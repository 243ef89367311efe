/*
 * Runs Mac onboarding as five pages in a QStackedWidget, with a shared footer holding Back, Skip,
 * a step counter and a forward button. m_step is the index of the page shown; showStep sets it,
 * shows the page and calls refreshFooter, which relabels and enables the forward button for that
 * step. Forward normally moves one step on, but the welcome step needs a session, the
 * notifications step first asks for permission and moves on when the request returns, and the last
 * step finishes. Finishing saves settings and completes onboarding in AppState before calling
 * onDone.
 */
#include "screens/settings/onboarding/mac_onboarding_view.h"

#include "app_state/state/app_state.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/settings/velmo_settings.h"
#include "platform/notifier.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/onboarding/onboarding_access_step.h"
#include "screens/settings/onboarding/onboarding_account_form.h"
#include "screens/settings/onboarding/onboarding_first_scan_step.h"
#include "screens/settings/onboarding/onboarding_how_it_works_step.h"
#include "screens/settings/onboarding/onboarding_notifications_step.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"
#include "screens/settings/onboarding/onboarding_welcome_step.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

// The stack and step widgets are created without a parent and take one when they are added. The
// insertion order below fixes the step numbers that forward, refreshFooter and
// applicationBecameActive switch on: 0 welcome, 1 how it works, 2 access, 3 notifications, 4 first
// scan.
MacOnboardingView::MacOnboardingView(AppState &state, std::function<void()> onDone, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_onDone(std::move(onDone))
    , m_steps(new QStackedWidget)
    , m_welcome(new OnboardingWelcomeStep(state))
    , m_access(new OnboardingAccessStep(state))
    , m_firstScan(new OnboardingFirstScanStep(state))
{
    setObjectName(u"MacOnboardingView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_steps->addWidget(m_welcome);
    m_steps->addWidget(new OnboardingHowItWorksStep);
    m_steps->addWidget(m_access);
    m_steps->addWidget(new OnboardingNotificationsStep);
    m_steps->addWidget(m_firstScan);
    auto *content = new QWidget;
    auto *inset = new QVBoxLayout(content);
    inset->setContentsMargins(28, 28, 28, 28);
    inset->addWidget(m_steps);
    column->addWidget(content, 1);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->setSpacing(8);
    m_back = new QPushButton(tr("Back"));
    m_back->setObjectName(u"onboardingBack"_s);
    m_skip = new QPushButton(tr("Skip"));
    m_skip->setObjectName(u"onboardingSkip"_s);
    m_counter = label(QString(), TextStyle::Caption, {}, TextTone::Secondary);
    m_counter->setObjectName(u"stepCounter"_s);
    m_counter->setWordWrap(false);
    m_forward = new QPushButton;
    m_forward->setObjectName(u"onboardingForward"_s);
    // Auto-default is turned off so that a button taking focus does not become the default button.
    for (QPushButton *button : {m_back, m_skip, m_forward})
        button->setAutoDefault(false);
    // Drawn as the default button; Return reaches it through the shortcut
    // below, as the window is no dialog.
    m_forward->setDefault(true);
    footer->addWidget(m_back);
    footer->addWidget(m_skip);
    footer->addStretch(1);
    footer->addWidget(m_counter);
    footer->addStretch(1);
    footer->addWidget(m_forward);
    column->addLayout(footer);

    connect(m_back, &QPushButton::clicked, this, &MacOnboardingView::goBack);
    connect(m_skip, &QPushButton::clicked, this, &MacOnboardingView::finish);
    connect(m_forward, &QPushButton::clicked, this, &MacOnboardingView::forward);
    // Covers both the main Return key and the keypad Enter. WidgetWithChildrenShortcut limits the
    // shortcut to when focus is inside this view.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        // The handler is tied to m_forward, so the connection goes away if the button is deleted.
        // On later steps, a disabled forward button ignores the key.
        connect(shortcut, &QShortcut::activated, m_forward, [this] {
            // Before signing in, Return in the account form signs in.
            if (m_step == 0 && !isSignedIn()) {
                m_welcome->accountForm()->submit();
                return;
            }
            if (m_forward->isEnabled())
                m_forward->click();
        });
    }
    // The access step's own skip moves on one step without leaving onboarding, unlike the footer's
    // Skip, which finishes.
    connect(m_access, &OnboardingAccessStep::skipRequested, this, &MacOnboardingView::advanceStep);
    // The footer is redrawn on every session change, whatever the step, so the welcome step's
    // forward button becomes enabled once a session exists.
    connect(&m_state, &AppState::sessionChanged, this, [this] {
        refreshFooter();
        if (m_step != 0 || !isSignedIn())
            return;
        debugLog(u"Onboarding: signed in on the welcome step"_s);
        // An account that finished onboarding before (a session held in
        // memory signs in again at every launch) goes straight to Velmo.
        if (m_state.hasOnboardedMac() && m_onDone) {
            debugLog(u"Onboarding: already done for this account"_s);
            // The zero-delay timer runs onDone after this signal's delivery has returned, not from
            // inside it.
            QTimer::singleShot(0, this, [onDone = m_onDone] { onDone(); });
        }
    });
    // Only the access step reacts when the app becomes active: it re-checks its access.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState now) {
        if (now == Qt::ApplicationActive)
            applicationBecameActive();
    });
    showStep(0);
}

bool MacOnboardingView::isSignedIn() const
{
    return m_state.session().has_value();
}

// Taken per dimension, the larger of the layout's hint and fixedSize wins; the same holds for the
// minimum hint below.
QSize MacOnboardingView::sizeHint() const
{
    return QWidget::sizeHint().expandedTo(fixedSize);
}

QSize MacOnboardingView::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(fixedSize);
}

// Steps are counted from zero, so step 2 reads "Step 3 of" last + 1.
QString MacOnboardingView::counterText(int step)
{
    return tr("Step %1 of %2").arg(step + 1).arg(last + 1);
}

QWidget *MacOnboardingView::currentStepWidget() const
{
    return m_steps->currentWidget();
}

// Going back stops at step 0, and advanceStep below stops at last.
void MacOnboardingView::goBack()
{
    if (m_step > 0)
        showStep(m_step - 1);
}

void MacOnboardingView::advanceStep()
{
    if (m_step < last)
        showStep(m_step + 1);
}

void MacOnboardingView::forward()
{
    switch (m_step) {
    case 0:
        // The session may have ended since the button was last drawn.
        if (isSignedIn())
            advanceStep();
        return;
    // The request runs as a detached coroutine that holds a QPointer to the view, so a view
    // deleted before it starts is skipped.
    case 3:
        startDetached(u"onboarding notification request"_s,
                      [self = QPointer<MacOnboardingView>(this)]() -> QCoro::Task<> {
                          if (self)
                              co_await self->requestNotificationPermission();
                      });
        return;
    case last:
        finish();
        return;
    default:
        advanceStep();
    }
}

QCoro::Task<> MacOnboardingView::requestNotificationPermission()
{
    // The QPointer is re-checked after the await, because the view may be deleted while the worker
    // thread waits for the answer.
    QPointer<MacOnboardingView> self(this);
    // The desktop's answer may wait on the session bus; the answer itself,
    // allowed or refused, changes nothing here.
    co_await QtConcurrent::run([notifier = &Notifier::instance()] { notifier->requestAuthorization(); });
    // A second press's answer finds the flow moved on already.
    if (self && self->m_step == 3)
        self->advanceStep();
}

// Reached from Skip on any step and from forward on the last step. onDone still runs when AppState
// is already gone; only completeOnboarding is skipped.
void MacOnboardingView::finish()
{
    // Loaded afresh: no step edits the settings, and a change made in the
    // settings window meanwhile must survive.
    VelmoSettings::save(VelmoSettings::load());
    startDetached(u"onboarding finish"_s,
                  [state = QPointer<AppState>(&m_state), onDone = m_onDone]() -> QCoro::Task<> {
                      if (state)
                          co_await state->completeOnboarding();
                      if (onDone)
                          onDone();
                  });
}

void MacOnboardingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A newcomer starts by typing the e-mail.
    if (m_step == 0 && !isSignedIn() && m_welcome->accountForm()->authMode() == AuthMode::signIn)
        m_welcome->accountForm()->signInEmailField()->setFocus();
}

void MacOnboardingView::applicationBecameActive()
{
    if (m_step == 2)
        m_access->recheckAccess();
}

// No range check is done here; goBack and advanceStep keep step between 0 and last.
void MacOnboardingView::showStep(int step)
{
    m_step = step;
    debugLog(u"Onboarding: "_s + counterText(step));
    showPage(m_steps, m_steps->widget(step));
    refreshFooter();
}

// Back is hidden on step 0. The default branch covers the last step and any other number.
void MacOnboardingView::refreshFooter()
{
    m_back->setVisible(m_step >= 1);
    m_counter->setText(counterText(m_step));
    switch (m_step) {
    case 0:
        // Before signing in, the button is disabled, so Return reaches the account form's submit
        // through the shortcut instead.
        m_forward->setText(isSignedIn() ? tr("Get started") : tr("Continue"));
        m_forward->setEnabled(isSignedIn());
        break;
    case 1:
        m_forward->setText(tr("Next"));
        m_forward->setEnabled(true);
        break;
    case 2:
        m_forward->setText(tr("Continue"));
        m_forward->setEnabled(true);
        break;
    case 3:
        m_forward->setText(tr("Enable Notifications"));
        m_forward->setEnabled(true);
        break;
    default:
        m_forward->setText(tr("Go to Velmo"));
        m_forward->setEnabled(true);
    }
}

} // namespace velmo
