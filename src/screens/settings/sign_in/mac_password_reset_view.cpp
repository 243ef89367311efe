/*
 * A password-recovery screen: two masked fields, a mismatch note, the state's auth message and
 * Update/Cancel buttons inside a fixed-width card. Every input change, busy change or auth-message
 * change funnels into refresh, which recomputes the note, the button's enabled state and the
 * message from the current texts, m_busy and m_state. submit checks the same rule refresh uses,
 * marks the view busy and hands the update to a detached coroutine that clears the flag
 * afterwards. cancel hands the recovery's cancellation to a detached coroutine and changes nothing
 * in the view itself.
 */
#include "screens/settings/sign_in/mac_password_reset_view.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/text/unicode_text.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/common/components/velmo_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Also written into the password field's placeholder below; changing one means changing the other.
constexpr int minimumLength = 8;
// The card's fixed width, so the explanation and message labels wrap within it rather than
// widening the view.
constexpr int cardWidth = 420;

QLineEdit *secureField(const QString &placeholder, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setEchoMode(QLineEdit::Password);
    // These hints ask input methods not to predict or auto-capitalise, so the typed password is
    // neither suggested back nor altered.
    field->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                               | Qt::ImhNoAutoUppercase);
    return field;
}

} // namespace

MacPasswordResetView::MacPasswordResetView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"MacPasswordResetView"_s);
    // Made without a parent; every field and label below is its child, and the card itself goes to
    // the VelmoCard frame further down.
    auto *card = new QWidget;
    m_password = secureField(u"New password (min 8 characters)"_s, card);
    m_password->setObjectName(u"resetPassword"_s);
    m_confirm = secureField(u"Confirm new password"_s, card);
    m_confirm->setObjectName(u"resetConfirm"_s);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *key = new SymbolView(u"key.fill"_s, 0, card);
    auto *title = new QLabel(u"Set a new password"_s, card);
    // The key symbol and the title get the same style and accent tone so they read as one heading.
    for (QWidget *part : {static_cast<QWidget *>(key), static_cast<QWidget *>(title)}) {
        applyTextStyle(part, TextStyle::Title2, {QFont::Bold});
        applyAccentTone(part);
    }
    titleRow->addWidget(key, 0, Qt::AlignVCenter);
    titleRow->addWidget(title, 0, Qt::AlignVCenter);
    titleRow->addStretch();

    auto *explanation = new QLabel(
        u"You're verified. Choose a new password to finish resetting it — you'll be signed in with it."_s, card);
    explanation->setWordWrap(true);
    applyTextStyle(explanation, TextStyle::Subheadline);
    applyTone(explanation, TextTone::Secondary);

    m_mismatch = new QLabel(u"Passwords don't match."_s, card);
    m_mismatch->setObjectName(u"resetMismatch"_s);
    applyTextStyle(m_mismatch, TextStyle::Caption);
    applyColorTone(m_mismatch, SystemColor::Orange);
    // Plain text, so whatever message the state reports is shown literally, never as markup.
    m_message = new QLabel(card);
    m_message->setObjectName(u"resetMessage"_s);
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    applyTextStyle(m_message, TextStyle::Caption);
    applyTone(m_message, TextTone::Secondary);

    m_cancel = new QPushButton(u"Cancel"_s, card);
    m_update = new QPushButton(u"Update password"_s, card);
    m_update->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cancel);
    buttons->addStretch();
    buttons->addWidget(m_update);

    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    cardColumn->setSpacing(14);
    cardColumn->addLayout(titleRow);
    cardColumn->addWidget(explanation);
    cardColumn->addWidget(m_password);
    cardColumn->addWidget(m_confirm);
    cardColumn->addWidget(m_mismatch);
    cardColumn->addWidget(m_message);
    cardColumn->addLayout(buttons);

    auto *frame = new VelmoCard(card, false, 24, this);
    frame->setFixedWidth(cardWidth);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(16);
    column->addStretch();
    column->addWidget(frame, 0, Qt::AlignHCenter);
    column->addStretch();

    // textChanged rather than textEdited, so programmatic changes to either field also re-run
    // refresh.
    connect(m_password, &QLineEdit::textChanged, this, &MacPasswordResetView::refresh);
    connect(m_confirm, &QLineEdit::textChanged, this, &MacPasswordResetView::refresh);
    // Return presses the default button, which does nothing while disabled.
    for (QLineEdit *field : {m_password, m_confirm}) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (m_update->isEnabled())
                m_update->click();
        });
    }
    connect(m_update, &QPushButton::clicked, this, &MacPasswordResetView::submit);
    connect(m_cancel, &QPushButton::clicked, this, &MacPasswordResetView::cancel);
    // A new outcome from the state, such as a failed update, shows up here without either field
    // changing.
    connect(&m_state, &AppState::authMessageChanged, this, &MacPasswordResetView::refresh);
    // Start state: both fields empty, so the mismatch note is hidden and Update is disabled.
    refresh();
}

bool MacPasswordResetView::canUpdate(const QString &password, const QString &confirm)
{
    // Length is counted with text::characterCount, not QString::size; e.g. "abcdefgh" twice gives
    // true, "abcdefg" twice gives false (7), "Abcdefgh" against "abcdefgh" gives false.
    return text::characterCount(password) >= minimumLength && password == confirm;
}

bool MacPasswordResetView::showsMismatch(const QString &password, const QString &confirm)
{
    // Empty confirmation gives false, so no note before the user starts confirming; "abc" against
    // "abcd" gives true even though the password is still too short.
    return !confirm.isEmpty() && confirm != password;
}

void MacPasswordResetView::submit()
{
    // submit is public, so direct callers get the same checks as the button; m_busy blocks a
    // second update while one is running.
    if (m_busy || !canUpdate(m_password->text(), m_confirm->text()))
        return;
    // Through refresh this disables Update until the coroutine clears the flag.
    setBusy(true);
    // A "Cancel" that ends first removes this view; the update runs on.
    startDetached(u"password update"_s,
                  [view = QPointer(this), state = QPointer(&m_state), password = m_password->text()]()
                      -> QCoro::Task<> {
                      // The password was copied at submit time, so edits made during the await do
                      // not change what is sent; both pointers are checked because the view or the
                      // state may be gone by the time each is used.
                      if (state)
                          co_await state->updatePassword(password);
                      // Null when the view was removed meanwhile; otherwise Update comes back
                      // according to the current texts.
                      if (view)
                          view->setBusy(false);
                  });
}

void MacPasswordResetView::cancel()
{
    // Not gated by m_busy, so Cancel can run while an update is still in flight.
    startDetached(u"password recovery cancel"_s, [state = QPointer(&m_state)]() -> QCoro::Task<> {
        if (state)
            co_await state->cancelPasswordRecovery();
    });
}

void MacPasswordResetView::setBusy(bool busy)
{
    // Always followed by refresh so the Update button reflects the new flag at once.
    m_busy = busy;
    refresh();
}

void MacPasswordResetView::refresh()
{
    const QString password = m_password->text();
    const QString confirm = m_confirm->text();
    m_mismatch->setVisible(showsMismatch(password, confirm));
    m_update->setEnabled(!m_busy && canUpdate(password, confirm));
    // A message that is present but empty still makes the label visible, just with no text; only
    // no message at all hides it.
    const std::optional<QString> &message = m_state.authMessage();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
}

} // namespace velmo
