/*
 * Wraps one line edit and an eye tool button in a row, and passes the widget's text, focus and
 * return key through to the edit. Clicking the eye flips m_revealed, which switches the echo mode
 * and redraws the eye through updateEye. updateEye also runs on palette or font changes, because
 * the icon's tint and size come from them.
 */
#include "screens/settings/controls/revealable_secure_field.h"

#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

RevealableSecureField::RevealableSecureField(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_eye(new QToolButton(this))
{
    m_edit->setObjectName(u"secureFieldEdit"_s);
    m_eye->setObjectName(u"secureFieldEye"_s);
    m_edit->setPlaceholderText(title);
    m_edit->setEchoMode(QLineEdit::Password);
    m_edit->setClearButtonEnabled(false);
    // Asks input methods to treat the text as hidden and sensitive, with no prediction and no
    // automatic capitals.
    m_edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                | Qt::ImhNoAutoUppercase);
    m_eye->setAutoRaise(true);
    m_eye->setCursor(Qt::PointingHandCursor);
    // Tab only, so clicking the eye leaves the keyboard focus in the field.
    m_eye->setFocusPolicy(Qt::TabFocus);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_edit, 1, Qt::AlignVCenter);
    row->addWidget(m_eye, 0, Qt::AlignVCenter);
    // Giving this widget the focus gives it to the edit.
    setFocusProxy(m_edit);

    connect(m_edit, &QLineEdit::textChanged, this, &RevealableSecureField::textChanged);
    connect(m_edit, &QLineEdit::returnPressed, this, &RevealableSecureField::returnPressed);
    connect(m_eye, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
    updateEye();
}

QString RevealableSecureField::title() const
{
    return m_edit->placeholderText();
}

void RevealableSecureField::setTitle(const QString &title)
{
    m_edit->setPlaceholderText(title);
}

QString RevealableSecureField::text() const
{
    return m_edit->text();
}

void RevealableSecureField::setText(const QString &text)
{
    // Only a real difference reaches the line edit.
    if (text != m_edit->text())
        m_edit->setText(text);
}

bool RevealableSecureField::isFieldDisabled() const
{
    return !m_edit->isEnabled();
}

void RevealableSecureField::setFieldDisabled(bool disabled)
{
    m_edit->setEnabled(!disabled);
}

void RevealableSecureField::setRevealed(bool revealed)
{
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    // Only the echo mode changes; the typed text stays as it is.
    m_edit->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    updateEye();
    emit revealedChanged(revealed);
}

void RevealableSecureField::updateEye()
{
    const QString symbol = m_revealed ? u"eye.slash"_s : u"eye"_s;
    // The icon is square and one line of the current font high.
    const int side = fontMetrics().height();
    m_eye->setIcon(QIcon(tintedSymbol(symbol, toneColor(TextTone::Secondary, palette()), side, devicePixelRatioF())));
    m_eye->setIconSize({side, side});
    // Records which symbol is shown, as a dynamic property on the button.
    m_eye->setProperty("velmoSymbol", symbol);
    const QString name = m_revealed ? u"Hide password"_s : u"Show password"_s;
    m_eye->setAccessibleName(name);
    m_eye->setToolTip(name);
}

void RevealableSecureField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        updateEye();
    QWidget::changeEvent(event);
}

} // namespace velmo
