/*
 * Small builders for the rows inside settings groups: a wrapped secondary caption, a coloured
 * symbol-and-text status line, a title-and-value row and a vertical column layout with preset
 * margins. Each one creates its widgets under the given parent and returns the top widget or
 * layout for the caller to place.
 */
#include "screens/settings/settings_rows_p.h"

#include "screens/common/components/symbol_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace velmo::SettingsRows {

QLabel *caption(const QString &text, QWidget *parent, TextStyle style)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    applyTextStyle(label, style);
    applyTone(label, TextTone::Secondary);
    return label;
}

QWidget *statusLabel(const QString &symbol, const QString &text, SystemColor colour, const QString &objectName,
                     QWidget *parent, TextStyle style)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *icon = new SymbolView(symbol, 0, box);
    auto *label = new QLabel(text, box);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // The icon and the label get the same style and colour, so the symbol matches the text in size
    // and hue.
    for (QWidget *part : {static_cast<QWidget *>(icon), static_cast<QWidget *>(label)}) {
        applyTextStyle(part, style);
        applyColorTone(part, colour);
    }
    // Top alignment keeps the symbol level with the first line when the text wraps; stretch 1
    // gives the text the rest of the width.
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(label, 1);
    return box;
}

QWidget *labelledRow(const QString &title, QWidget *value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(title, box);
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label);
    row->addStretch(1);
    // The value is reparented into the row box, which owns it from then on.
    value->setParent(box);
    row->addWidget(value);
    return box;
}

QBoxLayout *column(QWidget *owner)
{
    auto *layout = new QVBoxLayout(owner);
    // 4 above and below the rows and 8 between them.
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);
    return layout;
}

} // namespace velmo::SettingsRows
