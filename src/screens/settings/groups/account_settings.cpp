/*
 * Shows either the account rows or a sign-in form, depending on whether AppState has a session.
 * The rows edit the first name, zip code and a new password through setters on SettingsView. Their
 * buttons hand saving, the password update, erasing and deletion to the view, and signing out to
 * AppState. refresh copies the view's state back into the fields and recomputes which buttons are
 * enabled; it runs on session changes, deletion-state changes and every change of the view. The
 * rows are built once in buildRows and are only shown or hidden afterwards.
 */
#include "screens/settings/groups/account_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "screens/common/components/outcome_notice.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/controls/leading_button_style.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_view.h"
#include "screens/settings/sign_in/sign_in_form.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBoundaryFinder>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// A button with its caption under it, leading-aligned, 2 points apart.
QWidget *buttonWithCaption(QPushButton *button, const QString &caption, QWidget *parent)
{
    auto *stack = new QWidget(parent);
    auto *column = new QVBoxLayout(stack);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(LeadingButtonStyle::apply(button, stack));
    column->addWidget(SettingsRows::caption(caption, stack));
    return stack;
}

void markDestructive(QPushButton *button)
{
    applyColorTone(button, SystemColor::Red);
}

} // namespace

AccountSettings::AccountSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_rows(new QWidget(this))
{
    setObjectName(u"accountSettings"_s);
    m_rows->setObjectName(u"accountRows"_s);
    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_rows);
    // Built before the connections and refresh, so refresh always finds every field in place.
    buildRows();

    connect(&view.appState(), &AppState::sessionChanged, this, &AccountSettings::refresh);
    connect(&view.appState(), &AppState::isDeletingAccountChanged, this, &AccountSettings::refresh);
    connect(&view, &SettingsView::changed, this, &AccountSettings::refresh);
    // Decides right away between the rows and the sign-in form.
    refresh();
}

SignInForm *AccountSettings::signInForm() const
{
    return m_signInForm;
}

int AccountSettings::perceivedLength(const QString &text)
{
    // Counts grapheme clusters, so an emoji sequence or a letter with a combining accent counts as
    // one character. An "é" written as e plus U+0301 is two code units but counts 1; an empty text
    // counts 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void AccountSettings::buildRows()
{
    m_firstName = new QLineEdit(m_rows);
    m_firstName->setObjectName(u"firstNameField"_s);
    m_firstName->setPlaceholderText(u"First name"_s);
    m_email = new QLabel(m_rows);
    m_email->setObjectName(u"accountEmail"_s);
    m_email->setTextFormat(Qt::PlainText);
    m_zip = new QLineEdit(m_rows);
    m_zip->setObjectName(u"zipField"_s);
    m_zip->setPlaceholderText(u"Zip code"_s);
    m_password = new QLineEdit(m_rows);
    m_password->setObjectName(u"newPasswordField"_s);
    m_password->setPlaceholderText(u"New password (min 8)"_s);
    m_password->setEchoMode(QLineEdit::Password);
    m_updatePassword = new QPushButton(u"Update password"_s, m_rows);
    m_updatePassword->setObjectName(u"updatePasswordButton"_s);
    m_signOut = new QPushButton(u"Sign out"_s, m_rows);
    m_signOut->setObjectName(u"signOutButton"_s);
    m_erase = new QPushButton(u"Start fresh — erase my data"_s, m_rows);
    m_erase->setObjectName(u"eraseDataButton"_s);
    m_deleteAccount = new QPushButton(u"Delete my account permanently"_s, m_rows);
    m_deleteAccount->setObjectName(u"deleteAccountButton"_s);
    markDestructive(m_deleteAccount);
    m_profileNotice = new OutcomeNotice(m_rows);
    m_profileNotice->setObjectName(u"profileNotice"_s);
    m_passwordNotice = new OutcomeNotice(m_rows);
    m_passwordNotice->setObjectName(u"passwordNotice"_s);
    m_eraseNotice = new OutcomeNotice(m_rows);
    m_eraseNotice->setObjectName(u"eraseNotice"_s);
    // All three notices are passed to the view before any action can report into them.
    for (OutcomeNotice *notice : {m_profileNotice, m_passwordNotice, m_eraseNotice})
        m_view.followNotice(notice);

    QBoxLayout *column = SettingsRows::column(m_rows);
    column->addWidget(m_firstName);
    column->addWidget(SettingsRows::labelledRow(u"Email"_s, m_email, m_rows));
    column->addWidget(m_zip);
    column->addWidget(m_profileNotice);
    column->addWidget(m_password);
    column->addWidget(LeadingButtonStyle::apply(m_updatePassword, m_rows));
    column->addWidget(m_passwordNotice);
    column->addWidget(LeadingButtonStyle::apply(m_signOut, m_rows));
    column->addWidget(buttonWithCaption(m_erase, u"Removes your items and velmos; keeps your account."_s, m_rows));
    column->addWidget(m_eraseNotice);
    auto *divider = new QFrame(m_rows);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setContentsMargins(0, 2, 0, 2);
    column->addWidget(divider);
    column->addWidget(buttonWithCaption(
        m_deleteAccount, u"Erases everything and closes your account — cannot be undone."_s, m_rows));

    // textEdited fires only for the user's edits, not for the setText calls in refresh, so
    // refreshing the fields never writes back into the view.
    connect(m_firstName, &QLineEdit::textEdited, this, [this](const QString &text) { m_view.setFirstName(text); });
    connect(m_zip, &QLineEdit::textEdited, this, [this](const QString &text) { m_view.setZip(text); });
    // Return in either field saves the profile, with the outcome shown in the profile notice.
    for (QLineEdit *field : {m_firstName, m_zip})
        connect(field, &QLineEdit::returnPressed, this, [this] { m_view.saveAccount(m_profileNotice); });
    // Refreshes on each keystroke so the update button follows the password's length.
    connect(m_password, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_view.setPassword(text);
        refresh();
    });
    connect(m_updatePassword, &QPushButton::clicked, this, &AccountSettings::updatePassword);
    // Captures a QPointer to AppState rather than this, so the detached sign-out skips its work
    // once the state is gone and does not rely on this widget.
    connect(m_signOut, &QPushButton::clicked, this, [state = QPointer<AppState>(&m_view.appState())] {
        startDetached(u"settings sign out"_s, [state]() -> QCoro::Task<> {
            if (state)
                co_await state->signOut();
        });
    });
    connect(m_erase, &QPushButton::clicked, this, [this] { m_view.openEraseConfirm(m_eraseNotice); });
    // Connected straight to the view, which opens its confirmation without a notice from this
    // group.
    connect(m_deleteAccount, &QPushButton::clicked, &m_view, &SettingsView::openDeleteAccountConfirm);
}

void AccountSettings::updatePassword()
{
    // The password is captured when the button is clicked, so typing afterwards does not change
    // what is sent.
    m_view.runAction(
        u"settings password update"_s, m_passwordNotice, {u"Password updated."_s},
        [password = m_view.password()](AppState &state) { return state.updatePassword(password); },
        [view = QPointer<SettingsView>(&m_view)](bool) {
            // Emptied whatever the outcome: a refused password is typed anew.
            if (view) {
                view->setPassword({});
                // The view is told its settings changed only after the password is cleared, so
                // anything reading it then sees the empty value.
                view->settingsChanged();
            }
        });
}

void AccountSettings::refresh()
{
    const std::optional<AppState::Session> &session = m_view.appState().session();
    if (session) {
        // With a session, any sign-in form is deleted and the rows are shown with the session's
        // email.
        delete m_signInForm;
        m_rows->show();
        m_email->setText(session->email);
    } else {
        m_rows->hide();
        // The form is created once and added below the rows; later refreshes without a session
        // keep the same form.
        if (!m_signInForm) {
            m_signInForm = new SignInForm(m_view.appState(), this);
            layout()->addWidget(m_signInForm);
        }
    }
    // The fields follow the view's state unless they already hold it, so the
    // cursor stays where the user is typing.
    if (m_firstName->text() != m_view.firstName())
        m_firstName->setText(m_view.firstName());
    if (m_zip->text() != m_view.zip())
        m_zip->setText(m_view.zip());
    if (m_password->text() != m_view.password())
        m_password->setText(m_view.password());
    // Enabled only when the password has at least minimumPasswordLength graphemes, counted as
    // perceivedLength counts them.
    m_updatePassword->setEnabled(perceivedLength(m_view.password()) >= minimumPasswordLength);
    // One deletion at a time, whichever view asked for it.
    m_deleteAccount->setEnabled(!m_view.appState().isDeletingAccount());
}

} // namespace velmo
