/*
 * A sign-in form of email, revealable password, a Sign In button and two link-style buttons for a
 * reset e-mail or a sign-in link, with the state's auth message below. Each button copies the
 * current texts into a detached coroutine that calls the matching AppState method. refresh
 * recomputes which buttons are enabled from the two texts and shows the state's message; it runs
 * on every text change, on every auth-message change and once at construction.
 */
#include "screens/settings/sign_in/sign_in_form.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/controls/revealable_secure_field.h"
#include "screens/settings/settings_rows_p.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Flat, with a pointing-hand cursor and the accent tone, so the button looks like a link while
// still being a QPushButton.
QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Read as a link: its text at the leading edge, not centred.
    button->setStyleSheet(u"text-align: left;"_s);
    applyAccentTone(button);
    return button;
}

} // namespace

SignInForm::SignInForm(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_email(new QLineEdit(this))
    , m_password(new RevealableSecureField(u"Password"_s, this))
    , m_signIn(new QPushButton(u"Sign In"_s, this))
    , m_forgot(linkButton(u"Forgot password?"_s, this))
    , m_magicLink(linkButton(u"Email me a sign-in link instead"_s, this))
    , m_notice(SettingsRows::caption({}, this))
{
    setObjectName(u"signInForm"_s);
    m_email->setObjectName(u"signInEmail"_s);
    m_email->setPlaceholderText(u"Email"_s);
    m_password->setObjectName(u"signInPassword"_s);
    m_signIn->setObjectName(u"signInButton"_s);
    m_forgot->setObjectName(u"forgotPasswordButton"_s);
    m_magicLink->setObjectName(u"magicLinkButton"_s);
    // Caption style makes the sign-in-link button smaller than the Forgot password link.
    applyTextStyle(m_magicLink, TextStyle::Caption);
    m_notice->setObjectName(u"signInNotice"_s);

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_email);
    column->addWidget(m_password);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_signIn);
    buttons->addWidget(m_forgot);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(m_magicLink, 0, Qt::AlignLeading);
    column->addWidget(m_notice);

    // One guarded pointer to the state shared by all three handlers; each coroutine checks it
    // before calling, so a state destroyed before the task runs is not touched.
    const QPointer<AppState> target(&m_state);
    connect(m_signIn, &QPushButton::clicked, this, [this, target] {
        // Email and password are copied at click time, so later edits do not affect the request
        // already started.
        startDetached(u"settings sign in"_s, [target, email = m_email->text(), password = m_password->text()]() -> QCoro::Task<> {
            if (target)
                co_await target->signIn(email, password);
        });
    });
    // Only the email goes along; this and the sign-in-link button need no password, matching
    // refresh enabling them on email alone.
    connect(m_forgot, &QPushButton::clicked, this, [this, target] {
        startDetached(u"settings password reset"_s, [target, email = m_email->text()]() -> QCoro::Task<> {
            if (target)
                co_await target->sendPasswordReset(email);
        });
    });
    connect(m_magicLink, &QPushButton::clicked, this, [this, target] {
        startDetached(u"settings magic link"_s, [target, email = m_email->text()]() -> QCoro::Task<> {
            if (target)
                co_await target->sendMagicLink(email);
        });
    });
    // Return in either field signs in once both are filled.
    const auto submit = [this] {
        // Sign In is enabled only when both texts are non-empty, so Return with either one empty
        // does nothing.
        if (m_signIn->isEnabled())
            m_signIn->click();
    };
    connect(m_email, &QLineEdit::returnPressed, this, submit);
    connect(m_password, &RevealableSecureField::returnPressed, this, submit);
    connect(m_email, &QLineEdit::textChanged, this, &SignInForm::refresh);
    connect(m_password, &RevealableSecureField::textChanged, this, &SignInForm::refresh);
    connect(&m_state, &AppState::authMessageChanged, this, &SignInForm::refresh);
    refresh();
}

void SignInForm::refresh()
{
    // Only emptiness is tested: an email of " " enables Forgot password and the sign-in link.
    const bool hasEmail = !m_email->text().isEmpty();
    m_signIn->setEnabled(hasEmail && !m_password->text().isEmpty());
    m_forgot->setEnabled(hasEmail);
    m_magicLink->setEnabled(hasEmail);
    const std::optional<QString> &message = m_state.authMessage();
    m_notice->setText(message.value_or(QString()));
    // Hidden when the state has no message; a present but empty message leaves an empty label
    // shown.
    m_notice->setVisible(message.has_value());
}

} // namespace velmo
