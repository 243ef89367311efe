/*
 * Builds the tasks tab's list sidebar as a QListWidget in which each item hosts a row widget and
 * stores its selection value under valueRole. setLists clears and recreates every item. While it
 * does so, m_rebuilding keeps the selection changes it causes from emitting listChosen. At other
 * times, any selection change emits listChosen with the chosen item's value, or with the "All"
 * value when nothing is selected. Each list row's checkbox reports toggles through
 * listShownChanged with the list's name.
 */
#include "screens/tasks/task_list_sidebar.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/color_from_hex.h"
#include "screens/common/style/palette_follower.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/tasks/task_row_texts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Each item stores its selection value under this role: the "All" value or the list's name.
constexpr int valueRole = Qt::UserRole + 1;

// Draws a filled circle 9 logical pixels across at the given device pixel ratio; a ratio of 2
// gives an 18×18 pixmap shown at 9×9.
QPixmap dot(const QColor &colour, qreal ratio)
{
    QPixmap pixmap(QSize(9, 9) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0, 0, 9, 9));
    return pixmap;
}

QLabel *countLabel(qsizetype count)
{
    auto *label = new QLabel(QString::number(count));
    label->setObjectName(u"listCount"_s);
    applyTextStyle(label, TextStyle::Caption);
    applyTone(label, TextTone::Secondary);
    return label;
}

} // namespace

TaskListSidebar::TaskListSidebar(QWidget *parent)
    : QListWidget(parent)
{
    setObjectName(u"taskListSidebar"_s);
    setFixedWidth(fixedWidth);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSpacing(1);
    connect(this, &QListWidget::itemSelectionChanged, this, [this] {
        // Clearing and reselecting inside setLists fire this signal too; they are ignored here so
        // a rebuild does not look like a user's choice.
        if (m_rebuilding)
            return;
        const QList<QListWidgetItem *> chosen = selectedItems();
        // An empty selection falls back to the "All" value, so clearing the choice removes the
        // list filter.
        emit listChosen(chosen.isEmpty() ? taskrows::allLists.toString() : selectionValue(chosen.first()));
    });
}

void TaskListSidebar::initViewItemOption(QStyleOptionViewItem *option) const
{
    QListWidget::initViewItemOption(option);
    // The chosen list shows as a light wash of the brand accent, as source
    // lists do, so its row widgets keep their own text colours readable.
    const QColor wash = withOpacity(brandAccent(palette()), isDarkPalette(palette()) ? 0.32 : 0.16);
    // The accent wash uses twice the opacity on dark palettes (0.32 against 0.16).
    option->palette.setColor(QPalette::Highlight, wash);
    option->palette.setColor(QPalette::HighlightedText, option->palette.color(QPalette::Text));
}

QString TaskListSidebar::selectionValue(const QListWidgetItem *item)
{
    // A null item yields an empty QString.
    return item ? item->data(valueRole).toString() : QString();
}

QListWidgetItem *TaskListSidebar::itemFor(const QString &value) const
{
    // Returns the first item whose stored value matches, or nullptr, for example when the selected
    // list no longer exists; in that case nothing is selected.
    for (int i = 0; i < count(); ++i) {
        if (selectionValue(item(i)) == value)
            return item(i);
    }
    return nullptr;
}

QWidget *TaskListSidebar::allRow(qsizetype rows)
{
    auto *row = new QWidget;
    row->setObjectName(u"allListsRow"_s);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);
    auto *icon = new QLabel;
    // The icon's side is the caption font's line height, so it matches the text beside it.
    const int size = QFontMetrics(textFont(TextStyle::Caption, font())).height();
    followPalette(icon, [icon, size] {
        icon->setPixmap(tintedSymbol(u"tray.full", brandAccent(), size, icon->devicePixelRatioF()));
    });
    line->addWidget(icon);
    auto *name = new QLabel(taskrows::allLists.toString());
    name->setObjectName(u"listName"_s);
    line->addWidget(name);
    line->addStretch();
    line->addWidget(countLabel(rows));
    return row;
}

QWidget *TaskListSidebar::listRow(const ListSummary &list, bool hidden)
{
    auto *row = new QWidget;
    row->setObjectName(u"listRow"_s);
    row->setProperty("listName", list.name);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(8);
    auto *shown = new QCheckBox(taskrows::escapeMnemonic(list.name));
    shown->setObjectName(u"listShown"_s);
    shown->setChecked(!hidden);
    shown->setFocusPolicy(Qt::NoFocus);
    // The dot is the brand accent for the app's own list, or the list's hex colour when it parses.
    // If colorFromHex fails, value_or keeps the secondary tone.
    QColor colour = toneColor(TextTone::Secondary, palette());
    if (list.name == taskrows::ownList)
        colour = brandAccent(palette());
    else if (list.colorHex)
        colour = colorFromHex(*list.colorHex).value_or(colour);
    shown->setIcon(QIcon(dot(colour, devicePixelRatioF())));
    shown->setIconSize(QSize(9, 9));
    // A hidden list's label uses the secondary tone.
    applyTone(shown, hidden ? TextTone::Secondary : TextTone::Primary);
    // The name is copied so the lambda captures it by value instead of referring to the passed
    // summary.
    const QString name = list.name;
    connect(shown, &QCheckBox::toggled, this, [this, name](bool on) { emit listShownChanged(name, on); });
    line->addWidget(shown, 1);
    line->addWidget(countLabel(list.count));
    return row;
}

void TaskListSidebar::setLists(qsizetype allCount, const QList<ListSummary> &lists, const QSet<QString> &hidden,
                               const QString &selected)
{
    // clear() and setSelected below both fire itemSelectionChanged; this flag keeps them from
    // emitting listChosen.
    m_rebuilding = true;
    clear();
    const auto add = [this](const QString &value, QWidget *row) {
        auto *item = new QListWidgetItem(this);
        item->setData(valueRole, value);
        // The item takes the row widget's size hint, because an item widget does not size its item
        // on its own.
        item->setSizeHint(row->sizeHint());
        setItemWidget(item, row);
    };
    // "All" is always the first item, and each list follows in the given order.
    add(taskrows::allLists.toString(), allRow(allCount));
    for (const ListSummary &list : lists)
        add(list.name, listRow(list, hidden.contains(list.name)));
    // Restores the chosen value after the rebuild; an unknown value leaves nothing selected.
    if (QListWidgetItem *chosen = itemFor(selected))
        chosen->setSelected(true);
    m_rebuilding = false;
}

} // namespace velmo
