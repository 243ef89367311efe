/*
 * Builds the month view's side panel of calendars. setCalendars clears the old sections and sorts
 * the calendars by their flags into up to four. addSection turns each one into a header and a
 * SectionList whose checkable rows carry the calendar's id and colour. Ticks come from the isOn
 * callback given at construction. A tick by the user becomes shownChanged, and a drag within a
 * list becomes reordered, for the owner to act on. m_lists keeps the shown lists with their
 * titles, in display order.
 */
#include "screens/tasks/calendar_panel.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/color_from_hex.h"
#include "screens/common/style/palette_follower.h"
#include "screens/common/style/text_styles.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Item data roles: the calendar's id, and its hex colour, which is set only for calendars that
// have one.
constexpr int idRole = Qt::UserRole;
constexpr int colourRole = Qt::UserRole + 1;
constexpr int dotSide = 10;

// Draws a round swatch in the calendar's colour, or in the brand accent when the hex is absent or
// colorFromHex gives nothing. The pixmap is 20 by 20 pixels at a device pixel ratio of 2, so the
// 10 by 10 ellipse, drawn in logical coordinates, fills it sharply.
QIcon colourDot(const std::optional<QString> &hex)
{
    std::optional<QColor> colour = hex ? colorFromHex(*hex) : std::nullopt;
    QPixmap pixmap(dotSide * 2, dotSide * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.value_or(brandAccent()));
    painter.drawEllipse(QRectF(0, 0, dotSide, dotSide));
    return QIcon(pixmap);
}

// A section's list, as tall as its rows so the panel scrolls as one.
class SectionList final : public QListWidget
{
public:
    using QListWidget::QListWidget;

    QSize sizeHint() const override
    {
        // Uses the first row's height for every row: four rows of 22 pixels give 88, plus the
        // frame on both sides. An empty list asks for the frame alone, so the outer scroll area
        // scrolls instead of the list.
        const int rows = count() ? sizeHintForRow(0) * count() : 0;
        return {CalendarPanel::width, rows + 2 * frameWidth()};
    }
    // Matches the hint, so the layout cannot squeeze the list below the height of its rows.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace

CalendarPanel::CalendarPanel(std::function<bool(const QString &)> isOn, QWidget *parent)
    : QWidget(parent)
    , m_isOn(std::move(isOn))
{
    setObjectName(u"calendarPanel"_s);
    setFixedWidth(width);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(12, 12, 12, 12);
    m_sections->setSpacing(6);
    // Every section is inserted in front of this stretch, so it stays the layout's last item and
    // keeps the sections at the top.
    m_sections->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

void CalendarPanel::setCalendars(const QList<CalInfo> &calendars)
{
    // Everything but the closing stretch goes.
    while (m_sections->count() > 1) {
        QLayoutItem *item = m_sections->takeAt(0);
        // deleteLater lets a rebuild run from inside a list's own signal handler without deleting
        // that list while it is still in use.
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_lists.clear();

    // Keeps the calendars that pass a test, in the order they were given, so each section's rows
    // follow the order of the list handed in.
    const auto section = [&calendars](auto &&test) {
        QList<CalInfo> entries;
        for (const CalInfo &info : calendars) {
            if (test(info))
                entries.append(info);
        }
        return entries;
    };
    addSection(u"Velmo"_s, section([](const CalInfo &info) { return info.isVelmo; }));
    // My Calendars takes every calendar that none of the other three flags mark.
    addSection(u"My Calendars"_s, section([](const CalInfo &info) {
        return !info.isVelmo && !info.isReminders && !info.isSubscribed;
    }));
    addSection(u"Reminders"_s, section([](const CalInfo &info) { return info.isReminders; }));
    addSection(u"Subscribed"_s, section([](const CalInfo &info) { return info.isSubscribed; }));
}

QStringList CalendarPanel::sectionTitles() const
{
    QStringList titles;
    for (const auto &[title, list] : m_lists)
        titles.append(title);
    return titles;
}

QListWidget *CalendarPanel::sectionList(const QString &title) const
{
    // A linear search by title over the sections shown, so a section skipped for having no
    // calendars is not found.
    for (const auto &[shown, list] : m_lists) {
        if (shown == title)
            return list;
    }
    return nullptr;
}

void CalendarPanel::addSection(const QString &title, const QList<CalInfo> &entries)
{
    // An empty section gets no header and no list, and it stays out of m_lists.
    if (entries.isEmpty())
        return;
    auto *header = new QLabel(title, this);
    header->setObjectName(u"calendarPanelSection"_s);
    applyTextStyle(header, TextStyle::Caption, {.weight = QFont::DemiBold});
    applyTone(header, TextTone::Secondary);
    // count() - 1 is the stretch's slot, so the header and then the list land in order just above
    // it.
    m_sections->insertWidget(m_sections->count() - 1, header);

    auto *list = new SectionList(this);
    list->setObjectName(u"calendarPanelList"_s);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setIconSize(QSize(dotSide, dotSide));
    list->setTextElideMode(Qt::ElideRight);
    // Drags stay in their own list, so never cross into another section.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->viewport()->setAutoFillBackground(false);
    // A calendar without a colour of its own shows the accent, which a
    // switch between light and dark changes.
    followPalette(list, [list] {
        // Rebuilds every row's icon from its stored colour, and rows without colourRole get the
        // current accent.
        for (int row = 0; row < list->count(); ++row) {
            const QVariant hex = list->item(row)->data(colourRole);
            list->item(row)->setIcon(colourDot(hex.isValid() ? std::optional(hex.toString()) : std::nullopt));
        }
    });
    for (const CalInfo &info : entries) {
        // Item texts take no mnemonics, so an "&" in a title shows as it is.
        auto *item = new QListWidgetItem(colourDot(info.colorHex), info.title, list);
        item->setData(idRole, info.id);
        if (info.colorHex)
            item->setData(colourRole, *info.colorHex);
        item->setToolTip(info.title);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
        item->setCheckState(m_isOn(info.id) ? Qt::Checked : Qt::Unchecked);
    }
    // This is connected after the rows are filled, so the first ticks emit nothing. The comparison
    // with isOn also keeps other item changes, such as the icon updates above, from emitting.
    connect(list, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        const QString id = item->data(idRole).toString();
        const bool shown = item->checkState() == Qt::Checked;
        if (shown != m_isOn(id))
            emit shownChanged(id, shown);
    });
    // The drop is still running when the rows move: the order is stored,
    // and the panel rebuilt, once it is over.
    connect(list->model(), &QAbstractItemModel::rowsMoved, this,
            [this, entries](const QModelIndex &, int start, int end, const QModelIndex &, int row) {
                // Rows start to end move together: start 1 and end 2 give moved {1, 2}. entries is
                // the section as it stood when this list was built.
                QList<int> moved;
                for (int i = start; i <= end; ++i)
                    moved.append(i);
                QMetaObject::invokeMethod(
                    this, [this, entries, moved, row] { emit reordered(entries, moved, row); },
                    Qt::QueuedConnection);
            });
    m_sections->insertWidget(m_sections->count() - 1, list);
    m_lists.append({title, list});
}

} // namespace velmo
