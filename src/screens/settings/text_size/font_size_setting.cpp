/*
 * A settings row that shows the font scale's stored step as a name and number and moves it one
 * step at a time with minus and plus buttons. The buttons call step, which writes through the
 * given or shared FontScale. The scale's stepChanged signal then drives refresh, which rewrites
 * the label and disables a button at either end of the range. The widget keeps no copy of the
 * step: every read goes back to the scale.
 */
#include "screens/settings/text_size/font_size_setting.h"

#include "screens/common/style/text_styles.h"
#include "screens/settings/text_size/font_scale.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

FontSizeSetting::FontSizeSetting(FontScale &scale, QWidget *parent)
    : QWidget(parent)
    , m_scale(scale)
    , m_value(new QLabel(this))
    , m_minus(new QToolButton(this))
    , m_plus(new QToolButton(this))
{
    m_value->setObjectName(u"fontSizeValue"_s);
    applyTone(m_value, TextTone::Secondary);
    m_minus->setText(u"\u2212"_s);
    m_minus->setAccessibleName(u"Smaller text"_s);
    m_plus->setText(u"+"_s);
    m_plus->setAccessibleName(u"Larger text"_s);
    auto *help = new QLabel(u"Scales all text in Velmo, on top of your device's accessibility text size."_s, this);
    help->setWordWrap(true);
    applyTextStyle(help, TextStyle::Caption);
    applyTone(help, TextTone::Secondary);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(u"Text size"_s, this));
    row->addStretch();
    row->addWidget(m_value);
    row->addSpacing(6);
    row->addWidget(m_minus);
    row->addWidget(m_plus);
    row->setSpacing(2);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addLayout(row);
    column->addWidget(help);

    connect(m_minus, &QToolButton::clicked, this, [this] { step(-1); });
    connect(m_plus, &QToolButton::clicked, this, [this] { step(+1); });
    // The row is redrawn on the scale's signal, not after setStep in step, so any change the scale
    // reports shows here, whoever made it.
    connect(&m_scale, &FontScale::stepChanged, this, &FontSizeSetting::refresh);
    // Sets the first label text and button states before any signal arrives.
    refresh();
}

FontSizeSetting::FontSizeSetting(QWidget *parent)
    : FontSizeSetting(FontScale::shared(), parent)
{
}

QString FontSizeSetting::valueText(int storedStep)
{
    // The number is the stored value as it is, so an out-of-range step still shows its own number.
    return u"%1 (%2)"_s.arg(FontScale::stepName(storedStep)).arg(storedStep);
}

void FontSizeSetting::step(int by)
{
    const int stored = m_scale.storedStep();
    // A stored 0 or 9 steps into the range; the ends do nothing.
    const int next = std::clamp(stored + by, FontScale::smallestStep, FontScale::largestStep);
    // Writes only when the clamped value moves the same way as by. At largestStep, plus clamps to
    // largestStep again and is dropped. A stored 9 with minus gives 8, which clamps down to
    // largestStep; that is below 9, so it counts as a step down and is written.
    if ((by < 0 && next >= stored) || (by > 0 && next <= stored))
        return;
    m_scale.setStep(next);
}

void FontSizeSetting::refresh()
{
    const int stored = m_scale.storedStep();
    m_value->setText(valueText(stored));
    // The checks are strict, so a stored value below the range, such as 0, leaves minus disabled
    // and plus enabled.
    m_minus->setEnabled(stored > FontScale::smallestStep);
    m_plus->setEnabled(stored < FontScale::largestStep);
}

} // namespace velmo
