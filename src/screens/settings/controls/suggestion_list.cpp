/*
 * Shows the strings it is given as flat, full-width buttons stacked in a vertical layout, each
 * followed by a one-pixel divider, over a faint rounded background it paints itself. A click on an
 * entry emits chosen with that entry's text. setSuggestions rebuilds the rows only when the list
 * differs, and hides the whole widget while the list is empty.
 */
#include "screens/settings/controls/suggestion_list_p.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/style/text_styles.h"

#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

SuggestionList::SuggestionList(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(u"suggestionList"_s);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setVisible(false);
}

void SuggestionList::setSuggestions(const QStringList &suggestions)
{
    // Equal lists return early, so typing that leaves the matches unchanged does not rebuild the
    // buttons under the pointer.
    if (suggestions == m_suggestions)
        return;
    m_suggestions = suggestions;
    // The entry may be mid-click: let its signal finish first.
    clearLayoutLater(m_column);
    for (const QString &suggestion : suggestions) {
        auto *entry = new QPushButton(suggestion, this);
        entry->setObjectName(u"suggestion"_s);
        entry->setFlat(true);
        entry->setCursor(Qt::PointingHandCursor);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Plain text on the panel, the whole row clickable.
        entry->setStyleSheet(u"QPushButton { text-align: left; padding: 6px 8px; border: none; background: transparent; }"
                             u"QPushButton:hover { background: rgba(127, 127, 127, 0.12); }"_s);
        applyTextStyle(entry, TextStyle::Callout);
        // Captures the string, so chosen carries the text the row was built for even after later
        // rebuilds.
        connect(entry, &QPushButton::clicked, this, [this, suggestion] { emit chosen(suggestion); });
        m_column->addWidget(entry);
        auto *divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Plain);
        divider->setFixedHeight(1);
        applyTone(divider, TextTone::Quaternary);
        m_column->addWidget(divider);
    }
    // Hidden while empty so it takes no room in the parent's column.
    setVisible(!suggestions.isEmpty());
}

void SuggestionList::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    // Fills a rounded rectangle with the secondary text tone at 8% opacity. No frame is drawn, and
    // the child buttons paint their text above it.
    painter.fillPath(path, withOpacity(toneColor(TextTone::Secondary, palette()), 0.08));
}

} // namespace velmo
