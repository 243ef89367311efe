/*
 * Shared factories for the onboarding steps: labels, link-like and prominent buttons, centring
 * helpers, a page switcher for stacked areas and the tinted box. Each factory returns a new
 * parentless widget, which the caller puts into a layout that then owns it. Styling goes through
 * the common text-style and tone helpers, so every step looks the same.
 */
#include "screens/settings/onboarding/onboarding_parts_p.h"

#include "screens/common/style/brand_accent.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>

namespace velmo::onboarding {

QLabel *label(const QString &text, TextStyle style, TextEmphasis emphasis, std::optional<TextTone> tone)
{
    auto *result = new QLabel(text);
    // Plain text means caller text, such as a typed address, is shown literally and never parsed
    // as markup.
    result->setTextFormat(Qt::PlainText);
    result->setWordWrap(true);
    applyTextStyle(result, style, emphasis);
    if (tone)
        applyTone(result, *tone);
    return result;
}

QLabel *accentLabel(const QString &text, TextStyle style, TextEmphasis emphasis)
{
    QLabel *result = label(text, style, emphasis);
    applyAccentTone(result);
    return result;
}

QPushButton *linkButton(const QString &text, TextStyle style, TextEmphasis emphasis)
{
    auto *button = new QPushButton(text);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // With auto-default off, the link cannot become a dialog's default button and fire on Enter.
    button->setAutoDefault(false);
    applyTextStyle(button, style, emphasis);
    applyAccentTone(button);
    return button;
}

void makeProminent(QPushButton *button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, brandAccent(palette));
    palette.setColor(QPalette::ButtonText, Qt::white);
    // Disabled, the button keeps its colours at reduced strength, the accent at 35% and the white
    // text at 70%, so a disabled main action still reads as the same button, only faded.
    palette.setColor(QPalette::Disabled, QPalette::Button, withOpacity(brandAccent(palette), 0.35));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, withOpacity(Qt::white, 0.7));
    button->setPalette(palette);
}

void makeLarge(QPushButton *button)
{
    // The minimum is computed once from the current hint: a hint of 24 gives a minimum of 32, and
    // a later font change does not recompute it.
    button->setMinimumHeight(button->sizeHint().height() + 8);
}

void addCentred(QBoxLayout *column, QWidget *widget)
{
    column->addWidget(widget, 0, Qt::AlignHCenter);
}

void showPage(QStackedWidget *pages, QWidget *page)
{
    for (int index = 0; index < pages->count(); ++index) {
        QWidget *each = pages->widget(index);
        // Every page except the shown one gets Ignored size policies, so the stack's hint follows
        // only the shown page; with a tall form and a short panel, showing the panel shrinks the
        // stack to the panel.
        const auto policy = each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        each->setSizePolicy(policy, policy);
    }
    pages->setCurrentWidget(page);
    // This tells the enclosing layout that the hint changed, so the new size takes effect.
    pages->updateGeometry();
}

void addCentredText(QBoxLayout *column, QLabel *label, int width)
{
    label->setAlignment(Qt::AlignHCenter);
    if (width > 0) {
        // A wrapped label left to its own width hint breaks early, and one
        // placed with an alignment may get one line's height: a row that
        // spans the column centres it at its full width.
        label->setFixedWidth(width);
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        row->addWidget(label);
        row->addStretch(1);
        column->addLayout(row);
    } else {
        column->addWidget(label);
    }
}

QLabel *title(const QString &text)
{
    return label(text, TextStyle::Title, {QFont::Bold});
}

TintedBox::TintedBox(std::function<QColor(const QPalette &)> fill, int padding, QWidget *parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
{
    setContentsMargins(padding, padding, padding, padding);
}

void TintedBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The whole widget rectangle is filled; the children keep off the edges through the padding
    // margins set in the constructor.
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, m_fill(palette()));
}

} // namespace velmo::onboarding
