/*
 * Builds a two-item switch over stacked sign-in and sign-up forms, with the state's account
 * message under them. The sign-in e-mail and password fields are the one source of those values:
 * email() and password() read only them, and the sign-up fields are kept equal to them by paired
 * textChanged connections. refresh sets the enablement of the three action buttons and the
 * message. It runs at construction, when the sign-in e-mail or password, first name or ZIP change,
 * and on authMessageChanged. Each button starts an application-state action with values copied at
 * the click, and its outcome comes back only as that message.
 */
#include "screens/settings/onboarding/onboarding_account_form.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/text/unicode_text.h"
#include "screens/common/components/segmented_control.h"
#include "screens/settings/onboarding/onboarding_parts_p.h"
#include "screens/settings/controls/password_strength_bar.h"
#include "screens/settings/controls/revealable_secure_field.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

using namespace onboarding;

namespace {

QLineEdit *field(const QString &placeholder, const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setClearButtonEnabled(false);
    return edit;
}

// Installs itself as form's layout: no margins, 8 points between rows.
QVBoxLayout *formColumn(QWidget *form)
{
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

// Runs an account action as a task nobody waits for; the state may go first.
template<typename Action>
void startAccountAction(const QString &name, AppState &state, Action action)
{
    // The action is moved in and only the state is captured, through a QPointer checked once
    // before the action is awaited; no widget is captured, so the form may close first.
    startDetached(name, [guarded = QPointer<AppState>(&state), action = std::move(action)]() -> QCoro::Task<> {
        if (guarded)
            co_await action(*guarded);
    });
}

} // namespace

OnboardingAccountForm::OnboardingAccountForm(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_forms(new QStackedWidget(this))
    , m_message(label(QString(), TextStyle::Caption, {}, TextTone::Secondary))
{
    setObjectName(u"accountForm"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 6, 0, 0);
    column->setSpacing(10);
    // The switch's connection calls setAuthMode, which uses m_switch and m_forms; m_forms exists
    // from the initializer list and m_switch is set here.
    m_switch = buildSwitch();
    column->addWidget(m_switch, 0, Qt::AlignHCenter);
    // Page 0 is sign-in and page 1 sign-up, the same indices the switch and setAuthMode use.
    m_forms->addWidget(buildSignInForm());
    m_forms->addWidget(buildSignUpForm());
    showPage(m_forms, m_forms->widget(0));
    column->addWidget(m_forms);
    m_message->setObjectName(u"authMessage"_s);
    m_message->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_message);

    // The passwords are mirrored by hand below because shareText takes only line edits.
    shareText(m_signInEmail, m_signUpEmail);
    // Setting the other field emits its textChanged, which finds the texts equal and stops, so
    // each edit echoes once.
    connect(m_signInPassword, &RevealableSecureField::textChanged, m_signUpPassword, [this](const QString &text) {
        if (m_signUpPassword->text() != text)
            m_signUpPassword->setText(text);
    });
    connect(m_signUpPassword, &RevealableSecureField::textChanged, m_signInPassword, [this](const QString &text) {
        if (m_signInPassword->text() != text)
            m_signInPassword->setText(text);
    });
    // Only the sign-in fields drive refresh; a sign-up e-mail edit reaches it after being mirrored
    // into the sign-in field.
    for (QLineEdit *edit : {m_signInEmail, m_firstName, m_zip})
        connect(edit, &QLineEdit::textChanged, this, &OnboardingAccountForm::refresh);
    connect(m_signInEmail, &QLineEdit::textChanged, this, &OnboardingAccountForm::emailChanged);
    connect(m_signInPassword, &RevealableSecureField::textChanged, this, &OnboardingAccountForm::refresh);
    connect(&m_state, &AppState::authMessageChanged, this, &OnboardingAccountForm::refresh);
    // Return in any field goes to submit, which picks the button by the current mode.
    for (QLineEdit *edit : {m_signInEmail, m_signUpEmail, m_firstName, m_zip})
        connect(edit, &QLineEdit::returnPressed, this, &OnboardingAccountForm::submit);
    for (RevealableSecureField *secure : {m_signInPassword, m_signUpPassword})
        connect(secure, &RevealableSecureField::returnPressed, this, &OnboardingAccountForm::submit);
    // Run once so, with empty fields, all three buttons start disabled.
    refresh();
}

void OnboardingAccountForm::submit()
{
    QPushButton *button = m_mode == AuthMode::signIn ? m_signIn : m_create;
    // click runs the same handler as a press, so the values are read now.
    if (button->isEnabled())
        button->click();
}

SegmentedControl *OnboardingAccountForm::buildSwitch()
{
    auto *modes = new SegmentedControl({tr("Sign In"), tr("Create Account")});
    modes->setObjectName(u"authModeSwitch"_s);
    modes->setAccessibleName(tr("Account"));
    modes->setMaximumWidth(280);
    // Index 1 means sign-up; any other index means sign-in.
    connect(modes, &SegmentedControl::currentIndexChanged, this,
            [this](int index) { setAuthMode(index == 1 ? AuthMode::signUp : AuthMode::signIn); });
    return modes;
}

QWidget *OnboardingAccountForm::buildSignInForm()
{
    auto *form = new QWidget;
    form->setObjectName(u"signInForm"_s);
    QVBoxLayout *column = formColumn(form);
    m_signInEmail = field(tr("Email"), u"signInEmail"_s);
    column->addWidget(m_signInEmail);
    m_signInPassword = new RevealableSecureField(tr("Password"));
    m_signInPassword->setObjectName(u"signInPassword"_s);
    column->addWidget(m_signInPassword);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_signIn = new QPushButton(tr("Sign In"));
    m_signIn->setObjectName(u"signIn"_s);
    m_signIn->setAutoDefault(false);
    connect(m_signIn, &QPushButton::clicked, this, [this] {
        // E-mail and password are read at the click and captured by value, so edits made while the
        // request runs do not change it.
        startAccountAction(u"onboarding sign-in"_s, m_state,
                           [email = email(), password = password()](AppState &state) {
                               return state.signIn(email, password);
                           });
    });
    buttons->addWidget(m_signIn, 0, Qt::AlignVCenter);
    // Needs only the e-mail; refresh enables it as soon as that is not empty.
    m_magicLink = linkButton(tr("Email me a link"), TextStyle::Body);
    m_magicLink->setObjectName(u"emailMeALink"_s);
    connect(m_magicLink, &QPushButton::clicked, this, [this] {
        startAccountAction(u"onboarding sign-in link"_s, m_state,
                           [email = email()](AppState &state) { return state.sendMagicLink(email); });
    });
    buttons->addWidget(m_magicLink, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return form;
}

QWidget *OnboardingAccountForm::buildSignUpForm()
{
    auto *form = new QWidget;
    form->setObjectName(u"signUpForm"_s);
    QVBoxLayout *column = formColumn(form);
    m_firstName = field(tr("First name"), u"firstName"_s);
    column->addWidget(m_firstName);
    m_signUpEmail = field(tr("Email"), u"signUpEmail"_s);
    column->addWidget(m_signUpEmail);
    m_signUpPassword = new RevealableSecureField(tr("Password (min 8 characters)"));
    m_signUpPassword->setObjectName(u"signUpPassword"_s);
    m_signUpPassword->setNewPassword(true);
    column->addWidget(m_signUpPassword);
    m_strength = new PasswordStrengthBar;
    // Fed from the sign-up field, which the mirror also updates when typing in the sign-in field.
    connect(m_signUpPassword, &RevealableSecureField::textChanged, m_strength, &PasswordStrengthBar::setPassword);
    column->addWidget(m_strength);
    m_zip = field(tr("Zip code"), u"zip"_s);
    column->addWidget(m_zip);
    QLabel *help = label(tr("Used for weather and local news in your morning velmo."), TextStyle::Caption2, {},
                         TextTone::Secondary);
    help->setAlignment(Qt::AlignLeading);
    column->addWidget(help);
    m_create = new QPushButton(tr("Create account"));
    m_create->setObjectName(u"createAccount"_s);
    m_create->setAutoDefault(false);
    makeProminent(m_create);
    // The getters read the sign-in e-mail and password, equal to the sign-up ones through the
    // mirrors.
    connect(m_create, &QPushButton::clicked, this, [this] {
        startAccountAction(u"onboarding sign-up"_s, m_state,
                           [email = email(), password = password(), firstName = firstName(),
                            zip = zip()](AppState &state) { return state.signUp(email, password, firstName, zip); });
    });
    column->addWidget(m_create, 0, Qt::AlignHCenter);
    return form;
}

void OnboardingAccountForm::shareText(QLineEdit *one, QLineEdit *other)
{
    // The receiving field is each connection's context, so a connection ends when that field is
    // destroyed.
    connect(one, &QLineEdit::textChanged, other, [other](const QString &text) {
        if (other->text() != text)
            other->setText(text);
    });
    connect(other, &QLineEdit::textChanged, one, [one](const QString &text) {
        if (one->text() != text)
            one->setText(text);
    });
}

void OnboardingAccountForm::setAuthMode(AuthMode mode)
{
    // The early return also ends a round trip: if the switch reports the index set below, the call
    // comes back with the same mode and stops here.
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_switch->setCurrentIndex(mode == AuthMode::signIn ? 0 : 1);
    showPage(m_forms, m_forms->widget(mode == AuthMode::signIn ? 0 : 1));
    // Emitted only on an actual change.
    emit authModeChanged(mode);
}

QString OnboardingAccountForm::email() const
{
    return m_signInEmail->text();
}

QString OnboardingAccountForm::password() const
{
    return m_signInPassword->text();
}

QString OnboardingAccountForm::firstName() const
{
    return m_firstName->text();
}

QString OnboardingAccountForm::zip() const
{
    return m_zip->text();
}

bool OnboardingAccountForm::canCreateAccount(const QString &firstName, const QString &email,
                                             const QString &password, const QString &zip)
{
    // The e-mail is only tested for being empty, untrimmed. For example, ZIP " 1234 " trims to 4
    // characters and fails while "12345" passes; a 7-character password fails.
    return !text::trimmedOfSpaces(firstName).isEmpty() && !email.isEmpty() && text::characterCount(password) >= 8
           && text::characterCount(text::trimmedOfSpaces(zip)) >= 5;
}

void OnboardingAccountForm::refresh()
{
    const QString typedEmail = email();
    // Sign-in needs both e-mail and password non-empty, untrimmed, so a single space counts.
    m_signIn->setEnabled(!typedEmail.isEmpty() && !password().isEmpty());
    m_magicLink->setEnabled(!typedEmail.isEmpty());
    m_create->setEnabled(canCreateAccount(firstName(), typedEmail, password(), zip()));
    const std::optional<QString> &message = m_state.authMessage();
    m_message->setText(message.value_or(QString()));
    // With no message the label hides instead of leaving an empty line.
    m_message->setVisible(message.has_value());
}

} // namespace velmo
