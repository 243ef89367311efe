/*
 * Implements the collapsible settings group: a focusable header row over a body that holds the
 * caller's content, in one column with no spacing. The header's activated signal toggles the
 * expanded flag. Each setter returns early when the value is unchanged; the summary, attention and
 * expanded setters then store the value, call updateHeader and emit their notify signal.
 * updateHeader recomputes the icon, colours, summary, accessory and chevron from the fields. The
 * body is visible only while the group is expanded and has content. The group paints its own faint
 * rounded panel and repaints when the palette changes.
 */
#include "screens/settings/settings_group.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/components/symbol_view.h"
#include "screens/common/style/text_styles.h"
#include "screens/settings/settings_group_header_p.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// Shown in place of the group's own symbol while the group needs attention.
constexpr QStringView warningSymbol = u"exclamationmark.triangle.fill";
// A fixed icon column, so the titles of all groups start at the same x.
constexpr int iconWidth = 24;
constexpr qreal cornerRadius = 10;

} // namespace

SettingsGroup::SettingsGroup(const QString &title, const QString &systemImage, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_systemImage(systemImage)
    , m_header(new SettingsGroupHeader(this))
    , m_icon(new SymbolView(systemImage, 0, m_header))
    , m_titleLabel(new QLabel(title, m_header))
    , m_summaryLabel(new QLabel(m_header))
    , m_indicator(new SymbolView(u"chevron.right"_s, 0, m_header))
    , m_body(new QWidget(this))
{
    setObjectName(u"settingsGroup"_s);
    m_header->setObjectName(u"settingsGroupHeader"_s);
    // The accessible name is the title; updateHeader sets the description from the summary.
    m_header->setAccessibleName(title);
    m_icon->setObjectName(u"settingsGroupIcon"_s);
    m_titleLabel->setObjectName(u"settingsGroupTitle"_s);
    m_summaryLabel->setObjectName(u"settingsGroupSummary"_s);
    m_indicator->setObjectName(u"settingsGroupIndicator"_s);

    // The icon takes the size of a title-3 line, centred in a fixed column.
    applyTextStyle(m_icon, TextStyle::Title3);
    m_icon->setFixedWidth(iconWidth);
    m_titleLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(m_titleLabel, TextStyle::Headline);
    applyTone(m_titleLabel, TextTone::Primary);
    m_summaryLabel->setTextFormat(Qt::PlainText);
    applyTextStyle(m_summaryLabel, TextStyle::Caption);
    applyTextStyle(m_indicator, TextStyle::Caption);
    applyTone(m_indicator, TextTone::Secondary);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    texts->addWidget(m_titleLabel);
    texts->addWidget(m_summaryLabel);

    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(8, 2 + 6, 8, 2 + 6);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignCenter);
    row->addLayout(texts, 0);
    row->setAlignment(texts, Qt::AlignVCenter);
    // The expanding spacer pushes the accessory and the indicator to the right edge.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // The accessory goes here, before the disclosure indicator.
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);

    m_body->setObjectName(u"settingsGroupBody"_s);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(12, 2, 12, 10);
    body->setSpacing(0);
    // Hidden until the group is expanded and has content.
    m_body->setVisible(false);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_body);

    connect(m_header, &SettingsGroupHeader::activated, this, &SettingsGroup::toggle);
    updateHeader();
}

void SettingsGroup::setSummary(const QString &summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    updateHeader();
    emit summaryChanged(summary);
}

void SettingsGroup::setNeedsAttention(bool needsAttention)
{
    if (needsAttention == m_needsAttention)
        return;
    m_needsAttention = needsAttention;
    updateHeader();
    emit needsAttentionChanged(needsAttention);
}

void SettingsGroup::setAccessory(QWidget *accessory)
{
    if (accessory == m_accessory)
        return;
    // Deleting the old accessory also takes it out of the header's layout.
    delete m_accessory;
    m_accessory = accessory;
    if (m_accessory) {
        // The header's layout is the QHBoxLayout built in the constructor.
        auto *row = static_cast<QHBoxLayout *>(m_header->layout());
        // Inserted just before the indicator, so the accessory always sits between the spacer and
        // the chevron.
        row->insertWidget(row->indexOf(m_indicator), m_accessory, 0, Qt::AlignVCenter);
    }
    updateHeader();
}

void SettingsGroup::setContent(QWidget *content)
{
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    // Adding it to the body's layout reparents the content into the body, so the group's children
    // include it.
    if (m_content)
        m_body->layout()->addWidget(m_content);
    // Example: content set while collapsed stays hidden, and content set to null while expanded
    // hides the now empty body.
    m_body->setVisible(m_expanded && m_content);
}

void SettingsGroup::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_body->setVisible(expanded && m_content);
    updateHeader();
    emit expandedChanged(expanded);
}

void SettingsGroup::updateHeader()
{
    // Attention takes priority over the group's own symbol and accent.
    m_icon->setSymbol(m_needsAttention ? warningSymbol.toString() : m_systemImage);
    if (m_needsAttention)
        applyColorTone(m_icon, SystemColor::Orange);
    else
        applyAccentTone(m_icon);

    m_summaryLabel->setText(m_summary);
    // The summary shows only while the group is collapsed and the summary is not empty, so an
    // expanded group shows only its title.
    m_summaryLabel->setVisible(!m_expanded && !m_summary.isEmpty());
    if (m_needsAttention)
        applyColorTone(m_summaryLabel, SystemColor::Orange);
    else
        applyTone(m_summaryLabel, TextTone::Secondary);

    // The accessory shares the collapsed state of the summary: it is hidden while the rows are
    // shown.
    if (m_accessory)
        m_accessory->setVisible(!m_expanded);
    m_indicator->setSymbol(m_expanded ? u"chevron.down"_s : u"chevron.right"_s);
    // Screen readers get the summary only while it is visible.
    m_header->setAccessibleDescription(m_expanded ? QString() : m_summary);
}

void SettingsGroup::changeEvent(QEvent *event)
{
    // The panel's colours are read from the palette at paint time, so a palette change needs a
    // repaint to follow it.
    if (event->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(event);
}

void SettingsGroup::paintEvent(QPaintEvent *)
{
    // One section of a grouped form: a faint rounded panel with a hairline.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor text = palette().color(QPalette::WindowText);
    QPainterPath path;
    // The half-pixel inset keeps the 1-wide hairline inside the widget and on whole pixel rows.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius, cornerRadius);
    // The fill is the window text colour at 5% on a dark palette and 3% on a light one, so the
    // panel only lightens or darkens the background.
    painter.fillPath(path, withOpacity(text, isDarkPalette(palette()) ? 0.05 : 0.03));
    painter.setPen(QPen(withOpacity(text, 0.1), 1));
    painter.drawPath(path);
}

} // namespace velmo
