/*
 * Builds the verification panel as a column of centred parts and keeps it in step with the
 * application state. refresh calls the email function each time, so the sent text follows edits in
 * the form, and it rereads the resend cooldown and the resend message. It runs once at
 * construction and again whenever the state reports either change. Resend starts a detached task;
 * Back only clears awaiting verification in the state, and the welcome step turns back to the form
 * on that signal.
 */
#include "screens/settings/onboarding/onboarding_verification_panel.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "screens/common/components/symbol_view.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

OnboardingVerificationPanel::OnboardingVerificationPanel(AppState &state, std::function<QString()> email,
                                                         QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_email(std::move(email))
{
    setObjectName(u"verificationPanel"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *envelope = new SymbolView(u"envelope.badge"_s, 40);
    applyAccentTone(envelope);
    addCentred(column, envelope);
    // The panel is as wide as the account area, 360 points: its lines use
    // the whole width.
    addCentredText(column, label(tr("Check your email"), TextStyle::Headline));
    // Created empty; refresh fills in the current address.
    m_sent = label(QString(), TextStyle::Callout, {}, TextTone::Secondary);
    m_sent->setObjectName(u"verificationSent"_s);
    addCentredText(column, m_sent);
    addCentredText(column, label(tr("It usually arrives in under a minute. If it doesn't, check your spam folder."),
                                 TextStyle::Caption, {}, TextTone::Secondary));
    // Created without text; refresh sets the text and the enabled state from the cooldown.
    m_resend = linkButton(QString(), TextStyle::Caption, {QFont::DemiBold});
    m_resend->setObjectName(u"resend"_s);
    connect(m_resend, &QPushButton::clicked, this, [this] {
        // The task holds the state through a QPointer and the address as read at click time, not
        // this panel, and it skips the call if the state was destroyed before the task runs.
        startDetached(u"onboarding resend"_s,
                      [state = QPointer<AppState>(&m_state), email = m_email()]() -> QCoro::Task<> {
                          if (state)
                              co_await state->resendConfirmation(email);
                      });
    });
    addCentred(column, m_resend);
    m_resendMessage = label(QString(), TextStyle::Caption, {}, TextTone::Secondary);
    m_resendMessage->setObjectName(u"resendMessage"_s);
    addCentredText(column, m_resendMessage);
    m_back = linkButton(tr("Back"), TextStyle::Caption);
    m_back->setObjectName(u"verificationBack"_s);
    connect(m_back, &QPushButton::clicked, this, [this] { m_state.setAwaitingVerification(false); });
    addCentred(column, m_back);

    connect(&m_state, &AppState::resendCooldownChanged, this, &OnboardingVerificationPanel::refresh);
    connect(&m_state, &AppState::resendMessageChanged, this, &OnboardingVerificationPanel::refresh);
    refresh();
}

QString OnboardingVerificationPanel::resendLabel(int cooldown)
{
    // Example: a cooldown of 5 gives "Resend in 5s", and 0 or less gives the resend prompt.
    return cooldown < 1 ? tr("Didn't get it? Resend") : tr("Resend in %1s").arg(cooldown);
}

void OnboardingVerificationPanel::refresh()
{
    m_sent->setText(tr("We sent a verification link to %1. Tap it to verify your account, then come back here.")
                        .arg(m_email()));
    const int cooldown = m_state.resendCooldown();
    m_resend->setText(resendLabel(cooldown));
    // For an int, <= 0 and < 1 agree, so the link is enabled exactly when its label is the prompt.
    m_resend->setEnabled(cooldown <= 0);
    // The style sheet's accent would also colour the waiting link.
    if (cooldown <= 0)
        applyAccentTone(m_resend);
    else
        applyTone(m_resend, TextTone::Secondary);
    // Bound by reference to whatever resendMessage returns.
    const std::optional<QString> &message = m_state.resendMessage();
    m_resendMessage->setText(message.value_or(QString()));
    // The row is hidden when the state holds no message, so it takes no space; a message that is
    // present but empty still shows the label.
    m_resendMessage->setVisible(message.has_value());
}

} // namespace velmo
