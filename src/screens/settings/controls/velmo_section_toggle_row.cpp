/*
 * Builds a row of emoji, a title over a caption-styled description, and a QCheckBox at the
 * trailing edge, and forwards the check box's toggled signal as isOnChanged. The check box holds
 * the on state: isOn and setOn only read and write it, and keyboard focus is handed to it. Left
 * clicks elsewhere on the row flip it through the mouse handlers. The switch's highlight colour is
 * taken from the brand accent and applied again on each palette change.
 */
#include "screens/settings/controls/velmo_section_toggle_row.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/text_styles.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

VelmoSectionToggleRow::VelmoSectionToggleRow(const QString &emoji, const QString &title,
                                             const QString &description, bool isOn, QWidget *parent)
    : QWidget(parent)
    , m_emoji(new QLabel(emoji, this))
    , m_title(new QLabel(title, this))
    , m_description(new QLabel(description, this))
    , m_toggle(new QCheckBox(this))
{
    m_emoji->setObjectName(u"sectionToggleEmoji"_s);
    m_title->setObjectName(u"sectionToggleTitle"_s);
    m_description->setObjectName(u"sectionToggleDescription"_s);
    m_toggle->setObjectName(u"sectionToggleSwitch"_s);
    // Plain text, so markup in any of the three strings shows literally.
    for (QLabel *label : {m_emoji, m_title, m_description})
        label->setTextFormat(Qt::PlainText);
    applyTextStyle(m_description, TextStyle::Caption);
    applyTone(m_description, TextTone::Secondary);
    m_toggle->setChecked(isOn);
    // The check box has no visible text, so the title and description are given to assistive tools
    // here.
    m_toggle->setAccessibleName(title);
    m_toggle->setAccessibleDescription(description);
    tint();

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_title);
    texts->addWidget(m_description);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_emoji, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    // Tab focus and keyboard toggling land on the check box.
    setFocusProxy(m_toggle);

    // Connected to toggled, which fires only on a real change; the setChecked above runs before
    // this connection and so emits nothing.
    connect(m_toggle, &QCheckBox::toggled, this, &VelmoSectionToggleRow::isOnChanged);
}

bool VelmoSectionToggleRow::isOn() const
{
    return m_toggle->isChecked();
}

void VelmoSectionToggleRow::setOn(bool on)
{
    m_toggle->setChecked(on);
}

void VelmoSectionToggleRow::mousePressEvent(QMouseEvent *event)
{
    // Accepts the left press so the matching release comes back to this widget; the switch itself
    // flips on release.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void VelmoSectionToggleRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The labels are part of the toggle, as a check box's own text would be.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // Only a release inside the row's rect flips it, so dragging off the row before letting go
        // cancels the click.
        m_toggle->toggle();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void VelmoSectionToggleRow::tint()
{
    QPalette palette = m_toggle->palette();
    // The accent comes from the row's palette; only Highlight is replaced, in a copy of the check
    // box's own palette.
    palette.setColor(QPalette::Highlight, brandAccent(this->palette()));
    m_toggle->setPalette(palette);
}

void VelmoSectionToggleRow::changeEvent(QEvent *event)
{
    // Tints again on palette changes, so the accent follows whatever palette the row receives.
    if (event->type() == QEvent::PaletteChange)
        tint();
    QWidget::changeEvent(event);
}

} // namespace velmo
