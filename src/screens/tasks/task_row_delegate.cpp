/*
 * Measures and paints each kind of row in the tasks list: section headers, day labels, "Nothing
 * due" placeholders, tasks, the completed header and completed tasks. It also gives the circle,
 * handle and "Undo" hit rectangles that the view tests clicks against. sizeHint and the paint
 * methods derive positions from the same constants and font metrics, so a row's measured height
 * matches what is drawn in it. rowAt resolves each index to the TaskListModel's row. The
 * drop-animation state in m_look feeds gapAbove, which opens space above a task row, and
 * highlightOf, which tints a group; both take part in measuring as well as painting. dragPreview
 * draws a separate card pixmap for a dragged task.
 */
#include "screens/tasks/task_row_delegate.h"

#include "screens/common/style/brand_accent.h"
#include "screens/common/style/color_from_hex.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/tasks/day_sub_label.h"
#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_row_texts.h"

#include <QAbstractItemView>
#include <QHash>
#include <QHelpEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Used above and below the header text inside the header box, and again below an expanded header's
// box.
constexpr int headerPadding = 6;
// Gap above every header row except row 0, which gets listTopPadding instead. sizeHint, headerBox
// and paintCompletedHeader all pick the top this way, so measured and painted headers agree.
constexpr int sectionSpacing = 14;
constexpr int listTopPadding = 10;
constexpr int bodyPadding = 4;
constexpr int rowInsetX = 12;
constexpr int rowInsetY = 7;
constexpr int itemSpacing = 10;
constexpr int badgeSize = 15;
// The colour bar's size. barHeight also sets the minimum task content height and the vertical
// centring of the drag handle.
constexpr int barWidth = 3;
constexpr int barHeight = 26;
// Divider lines between rows start this far in from the left of the side rect, so they clear the
// leading symbol.
constexpr int dividerInset = 40;

// Velmo tasks take the brand accent. Other tasks use their hex colour, and fall back to the
// secondary tone when it is absent or colorFromHex rejects it.
QColor taskColour(const UITask &task, const QPalette &palette)
{
    if (task.isVelmo)
        return brandAccent(palette);
    if (task.colorHex) {
        if (const std::optional<QColor> colour = colorFromHex(*task.colorHex))
            return *colour;
    }
    return toneColor(TextTone::Secondary, palette);
}

// Symbols are square pixmaps whose edge is the font's line height.
int symbolSize(const QFont &font)
{
    return QFontMetrics(font).height();
}

struct TaskGeometry
{
    QRect content;
    QRect circle;
    QRect text;
    QRect bar;
    QRect handle;
};

// The weight differs between Velmo tasks (Medium) and others (Normal). That is why TaskMetrics
// keeps separate metrics and width caches for the two.
QFont titleFont(const UITask &task, const QFont &base)
{
    return textFont(TextStyle::Body, base, {task.isVelmo ? int(QFont::Medium) : int(QFont::Normal)});
}

// What measuring a task row needs of the fonts, made once per base font:
// the list measures every row on each rebuild.
struct TaskMetrics
{
    QFont base;
    QFontMetrics ownTitle;
    QFontMetrics reminderTitle;
    int captionHeight = 0;
    int circle = 0;
    int handle = 0;

    // Shaping a title is most of a row's measure, and a rebuild measures
    // every row again: widths are kept per title until the font changes.
    mutable QHash<QString, int> ownWidths;
    mutable QHash<QString, int> reminderWidths;

    const QFontMetrics &title(const UITask &task) const { return task.isVelmo ? ownTitle : reminderTitle; }
    // Looks the title up in the cache for its kind first, and shapes the text only on a miss.
    int titleWidth(const UITask &task) const
    {
        QHash<QString, int> &widths = task.isVelmo ? ownWidths : reminderWidths;
        if (const auto known = widths.constFind(task.title); known != widths.cend())
            return *known;
        // Bounds the cache by dropping it all at 8192 entries; later titles are then measured
        // again on demand.
        if (widths.size() >= 8192)
            widths.clear();
        return *widths.insert(task.title, title(task).horizontalAdvance(task.title));
    }
};

// One cached instance per thread, rebuilt whenever the base font differs. Rebuilding also starts
// both width caches empty, through the two {} arguments. A returned reference stays valid only
// until a call with a different font.
const TaskMetrics &taskMetrics(const QFont &base)
{
    static thread_local std::optional<TaskMetrics> cached;
    if (!cached || cached->base != base) {
        // A default UITask is a non-Velmo task, so this one exists only to get the Medium title
        // font.
        UITask own;
        own.isVelmo = true;
        cached = TaskMetrics{base,
                             QFontMetrics(titleFont(own, base)),
                             QFontMetrics(titleFont(UITask(), base)),
                             QFontMetrics(textFont(TextStyle::Caption, base)).height(),
                             symbolSize(textFont(TextStyle::Title3, base)),
                             symbolSize(textFont(TextStyle::Body, base)),
                             {},
                             {}};
    }
    return *cached;
}

// Subtracts from the row width everything beside the title: both side insets, both row insets, the
// circle, the handle, the bar and four item spacings. A Velmo task also loses its badge plus 6 px,
// 21 px in all. The result never falls below 40, so narrow rows still measure.
int titleTextWidth(const UITask &task, int rowWidth, const TaskMetrics &metrics)
{
    int width = rowWidth - 2 * TaskRowDelegate::sideInset - 2 * rowInsetX - metrics.circle - metrics.handle
                - barWidth - 4 * itemSpacing;
    if (task.isVelmo)
        width -= badgeSize + 6;
    return std::max(width, 40);
}

// The title's lines: one, or two when it does not fit on one.
int titleLines(const UITask &task, int rowWidth, const QFont &base)
{
    const TaskMetrics &metrics = taskMetrics(base);
    return metrics.titleWidth(task) > titleTextWidth(task, rowWidth, metrics) ? 2 : 1;
}

// The text block is title line spacing × lines, plus 2 px, plus the caption height. For example, a
// line spacing of 20, one line and a caption of 15 give 37, which beats the bar's 26. The circle
// and the bar set a minimum.
int taskContentHeight(const UITask &task, int rowWidth, const QFont &base)
{
    const TaskMetrics &metrics = taskMetrics(base);
    const int text =
        metrics.title(task).lineSpacing() * titleLines(task, rowWidth, base) + 2 + metrics.captionHeight;
    return std::max({text, metrics.circle, barHeight});
}

// Bold subheadline height plus padding above and below; headerBox uses the same height.
int headerBoxHeight(const QFont &base)
{
    return QFontMetrics(textFont(TextStyle::Subheadline, base, {QFont::Bold})).height() + 2 * headerPadding;
}

// At least 30 px high, even with small fonts.
int dayLabelHeight(const QFont &base)
{
    return std::max(30, QFontMetrics(textFont(TextStyle::Caption, base)).height() + 2 * bodyPadding);
}

// Every painted part and hit rectangle is derived from this horizontally inset rect.
QRect sideRect(const QRect &rect)
{
    return rect.adjusted(TaskRowDelegate::sideInset, 0, -TaskRowDelegate::sideInset, 0);
}

// Offsets the box down by the same top gap that sizeHint reserves for header rows.
QRect headerBox(const QRect &rect, bool firstRow, const QFont &base)
{
    const int top = firstRow ? listTopPadding : sectionSpacing;
    const QRect side = sideRect(rect);
    return QRect(side.left(), rect.top() + top, side.width(), headerBoxHeight(base));
}

} // namespace

// The selected list starts as the all-lists value. It is passed to dueText when the caption under
// a task is built.
TaskRowDelegate::TaskRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
    , m_selectedList(taskrows::allLists.toString())
{
}

TaskRowDelegate::~TaskRowDelegate() = default;

// Returns null for another model, an invalid index or a row past the count; callers then return
// empty sizes or rects, or skip painting. The pointer refers into the model's own row storage.
const TaskDisplayRow *TaskRowDelegate::rowAt(const QModelIndex &index) const
{
    const auto *model = qobject_cast<const TaskListModel *>(index.model());
    if (!model || !index.isValid() || index.row() >= model->rowCount())
        return nullptr;
    return &model->row(index.row());
}

// While a drag gap opens above m_look.row, its gap grows with progress, and the previously gapped
// fadingRow closes by the same amount. At progress 0.25, the new row has a quarter of dropGap and
// the old one three quarters.
int TaskRowDelegate::gapAbove(const TaskDisplayRow &row) const
{
    if (m_look.row && *m_look.row == row.task.id)
        return qRound(dropGap * m_look.progress);
    if (m_look.fadingRow && *m_look.fadingRow == row.task.id)
        return qRound(dropGap * (1 - m_look.progress));
    return 0;
}

// The same cross-fade as gapAbove, applied to the highlight strength of a drop group instead of a
// gap.
qreal TaskRowDelegate::highlightOf(const QString &groupId) const
{
    if (m_look.day && *m_look.day == groupId)
        return m_look.progress;
    if (m_look.fadingDay && *m_look.fadingDay == groupId)
        return 1 - m_look.progress;
    return 0;
}

// Width is at least 200. As an example for a header at row 0 with a box height of 29: 10 + 29 + 6
// = 45 when expanded, 39 when collapsed. Task heights include the drop gap, so they change as the
// animation runs.
QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row)
        return {};
    const QFont &base = option.font;
    const int width = std::max(option.rect.width(), 200);
    switch (row->kind) {
    case TaskDisplayRow::Kind::header: {
        const int top = index.row() == 0 ? listTopPadding : sectionSpacing;
        return {width, top + headerBoxHeight(base) + (row->collapsed ? 0 : headerPadding)};
    }
    case TaskDisplayRow::Kind::dayLabel:
        return {width, dayLabelHeight(base) + (row->bodyTop ? bodyPadding : 0)};
    case TaskDisplayRow::Kind::nothingDue: {
        const int text = QFontMetrics(textFont(TextStyle::Caption, base)).height() + 2 * 6;
        return {width, std::max(28, text) + (row->bodyBottom ? bodyPadding : 0)};
    }
    case TaskDisplayRow::Kind::task:
        return {width, taskContentHeight(row->task, width, base) + 2 * rowInsetY + gapAbove(*row)};
    case TaskDisplayRow::Kind::completedHeader: {
        const int top = index.row() == 0 ? listTopPadding : sectionSpacing;
        const int text = QFontMetrics(textFont(TextStyle::Subheadline, base, {QFont::DemiBold})).height();
        return {width, top + text + 8 + (row->collapsed ? 0 : headerPadding)};
    }
    case TaskDisplayRow::Kind::completed: {
        const int text = QFontMetrics(textFont(TextStyle::Body, base)).height() + 2
                         + QFontMetrics(textFont(TextStyle::Caption2, base)).height();
        return {width, text + 2 * rowInsetY};
    }
    }
    return {};
}

void TaskRowDelegate::paintBody(QPainter *painter, const QRect &rect, const TaskDisplayRow &row,
                                const QPalette &palette) const
{
    // One rounded panel behind a section's body, cut into its lines.
    const QRectF side = sideRect(rect);
    constexpr qreal radius = 12;
    QPainterPath path;
    const QRectF grown = side.adjusted(0, row.bodyTop ? 0 : -radius, 0, row.bodyBottom ? 0 : radius);
    path.addRoundedRect(grown, radius, radius);
    painter->save();
    painter->setClipRect(side);
    painter->setPen(Qt::NoPen);
    painter->setBrush(palette.color(QPalette::Base));
    painter->drawPath(path);
    painter->restore();
}

// Strength comes from highlightOf; a group with no highlight returns early. The fill and the 2 px
// border scale with strength, so at 0.5 the fill opacity is 0.07.
void TaskRowDelegate::paintHighlight(QPainter *painter, const QRect &rect, const QString &groupId,
                                     const QPalette &palette) const
{
    const qreal strength = highlightOf(groupId);
    if (strength <= 0)
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(withOpacity(brandAccent(palette), 0.14 * strength));
    painter->setPen(QPen(withOpacity(brandAccent(palette), 0.55 * strength), 2));
    painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 8, 8);
    painter->restore();
}

void TaskRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row)
        return;
    // Wraps every sub-painter, since they change the pen, brush, font and render hints.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The view leaves the option's index unset while painting.
    QStyleOptionViewItem indexed(option);
    // Sub-painters read option.index for row-0 checks and for the circle, handle and undo rects.
    // Day labels and placeholders don't need it, so they take the plain option.
    indexed.index = index;
    switch (row->kind) {
    case TaskDisplayRow::Kind::header:
        paintHeader(painter, indexed, *row);
        break;
    case TaskDisplayRow::Kind::dayLabel:
        paintBody(painter, option.rect, *row, option.palette);
        paintDayLabel(painter, option, *row);
        break;
    case TaskDisplayRow::Kind::nothingDue: {
        paintBody(painter, option.rect, *row, option.palette);
        const QRect area = sideRect(option.rect).adjusted(0, 0, 0, row->bodyBottom ? -bodyPadding : 0);
        paintHighlight(painter, area, row->groupId, option.palette);
        painter->setFont(textFont(TextStyle::Caption, option.font));
        painter->setPen(toneColor(TextTone::Tertiary, option.palette));
        // The text starts 28 px in from the panel edge and is vertically centred in the highlight
        // area.
        painter->drawText(area.adjusted(8 + 20, 6, -8, -6), Qt::AlignLeft | Qt::AlignVCenter, u"Nothing due"_s);
        break;
    }
    case TaskDisplayRow::Kind::task:
        paintBody(painter, option.rect, *row, option.palette);
        paintTask(painter, indexed, *row);
        break;
    case TaskDisplayRow::Kind::completedHeader:
        paintCompletedHeader(painter, indexed, *row);
        break;
    case TaskDisplayRow::Kind::completed:
        paintBody(painter, option.rect, *row, option.palette);
        paintCompleted(painter, indexed, *row);
        break;
    }
    painter->restore();
}

void TaskRowDelegate::paintHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                  const TaskDisplayRow &row) const
{
    const QPalette &palette = option.palette;
    const bool first = option.index.row() == 0;
    const QRect frame = headerBox(option.rect, first, option.font);
    // Only these five group ids get a drop highlight on their header; other headers are never
    // tinted.
    static const QStringList dropHeaders{u"urgent"_s, u"dueToday"_s, u"low"_s, u"future"_s, u"nextWeek"_s};
    if (dropHeaders.contains(row.groupId))
        paintHighlight(painter, frame, row.groupId, palette);

    const QRect content = frame.adjusted(8, headerPadding, -8, -headerPadding);
    int x = content.left();
    const QFont caption = textFont(TextStyle::Caption, option.font);
    const int symbol = symbolSize(caption);
    // Symbols are tinted at the device's pixel ratio so they stay sharp. Without a paint device
    // the ratio falls back to 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const auto drawSymbol = [&](QStringView name, const QColor &colour, int size, int left) {
        const QPixmap pixmap = tintedSymbol(name, colour, size, ratio);
        painter->drawPixmap(QPoint(left, content.center().y() - size / 2), pixmap);
    };

    // Urgent and due-today headers take orange with an alert symbol, and low takes the secondary
    // tone with a down arrow. Any other header keeps the brand accent and no leading symbol. Each
    // symbol moves x by its size plus 6.
    QColor colour = brandAccent(palette);
    // The due-today bucket looks like the high-priority section it is named after.
    if (row.groupId == u"urgent"_s || row.groupId == u"dueToday"_s) {
        colour = systemColor(SystemColor::Orange, palette);
        drawSymbol(u"exclamationmark.circle.fill", colour, symbol, x);
        x += symbol + 6;
    } else if (row.groupId == u"low"_s) {
        colour = toneColor(TextTone::Secondary, palette);
        drawSymbol(u"arrow.down.circle", colour, symbol, x);
        x += symbol + 6;
    }
    const QFont titleFont = textFont(TextStyle::Subheadline, option.font,
                                     {row.isToday ? int(QFont::Black) : int(QFont::DemiBold)});
    painter->setFont(titleFont);
    painter->setPen(colour);
    const QString title = taskrows::headerText(row.title, row.count);
    // The chevron is reserved at the right edge, and the title is elided to fit between x and 6 px
    // before it. The width never goes below 0.
    const int chevronLeft = content.right() - symbol;
    const QRect titleRect(x, content.top(), std::max(0, chevronLeft - x - 6), content.height());
    const QString shown = QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, titleRect.width());
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    // Advancing by the elided text's actual width keeps the Today pill right after the visible
    // title.
    x += QFontMetrics(titleFont).horizontalAdvance(shown) + 6;

    if (row.isToday) {
        const QFont pillFont = textFont(TextStyle::Caption2, option.font, {QFont::Bold});
        const QFontMetrics metrics(pillFont);
        // Height is text plus 4 and width is text plus 12. A corner radius of half the height
        // makes the ends fully round.
        const QRect pill(x, content.center().y() - (metrics.height() + 4) / 2,
                         metrics.horizontalAdvance(u"Today"_s) + 12, metrics.height() + 4);
        painter->setPen(Qt::NoPen);
        painter->setBrush(brandAccent(palette));
        painter->drawRoundedRect(pill, pill.height() / 2.0, pill.height() / 2.0);
        painter->setFont(pillFont);
        painter->setPen(Qt::white);
        painter->drawText(pill, Qt::AlignCenter, u"Today"_s);
    }
    drawSymbol(row.collapsed ? u"chevron.right" : u"chevron.down", toneColor(TextTone::Secondary, palette), symbol,
               chevronLeft);
}

void TaskRowDelegate::paintDayLabel(QPainter *painter, const QStyleOptionViewItem &option,
                                    const TaskDisplayRow &row) const
{
    // When the label is the body's first row, it skips the bodyPadding that sizeHint added on top.
    const QRect area = sideRect(option.rect).adjusted(0, row.bodyTop ? bodyPadding : 0, 0, 0);
    paintHighlight(painter, area, row.groupId, option.palette);
    // The label widget is created on first use from the const paint path, then only rendered into
    // the painter. One instance is reused for every day row.
    if (!m_dayLabel) {
        auto *self = const_cast<TaskRowDelegate *>(this);
        self->m_dayLabel = std::make_unique<DaySubLabel>();
        m_dayLabel->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_dayLabel->setFont(option.font);
    m_dayLabel->setPalette(option.palette);
    m_dayLabel->setDay(row.day);
    // The label starts 4 px left of the highlight area (8 − 12) and is inset by bodyPadding
    // vertically.
    const QRect label = area.adjusted(8 - 12, bodyPadding, -8, -bodyPadding);
    m_dayLabel->resize(label.size());
    // Activating the layout lays out the children at the new size before render draws them.
    if (QLayout *layout = m_dayLabel->layout())
        layout->activate();
    painter->save();
    // render draws at the widget's own origin, so the painter is moved to the label's corner
    // first.
    painter->translate(label.topLeft());
    m_dayLabel->render(painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

void TaskRowDelegate::paintTask(QPainter *painter, const QStyleOptionViewItem &option, const TaskDisplayRow &row) const
{
    const QPalette &palette = option.palette;
    const UITask &task = row.task;
    const QRect side = sideRect(option.rect);
    // Rows after the first in a body get a one-pixel divider at their top edge.
    if (row.position >= 1) {
        painter->setPen(QPen(toneColor(TextTone::Quaternary, palette), 1));
        painter->drawLine(QPointF(side.left() + dividerInset, side.top() + 0.5),
                          QPointF(side.right(), side.top() + 0.5));
    }
    const int gap = gapAbove(row);
    // The drop gap pushes all content down, so the circle, handle, bar and text move together
    // below the opening space.
    const QRect content = side.adjusted(rowInsetX, rowInsetY + gap, -rowInsetX, -rowInsetY);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QColor colour = taskColour(task, palette);

    const QRect circle = circleRect(option, option.index);
    painter->drawPixmap(circle.topLeft(), tintedSymbol(u"circle", colour, circle.width(), ratio));

    const QRect handle = handleRect(option, option.index);
    const QColor handleColour = toneColor(TextTone::Tertiary, palette);
    painter->drawPixmap(handle.topLeft(), tintedSymbol(u"line.3.horizontal", handleColour, handle.width(), ratio));
    // The bar sits one item spacing left of the handle, top-aligned with the content, at a fixed
    // height.
    const QRectF bar(handle.left() - itemSpacing - barWidth, content.top(), barWidth, barHeight);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour);
    painter->drawRoundedRect(bar, 2, 2);

    int x = circle.right() + 1 + itemSpacing;
    const int textRight = int(bar.left()) - itemSpacing;
    const QFont title = titleFont(task, option.font);
    const QFontMetrics titleMetrics(title);
    int y = content.top();
    if (task.isVelmo) {
        // The badge is centred vertically on the first title line.
        const QRect badge(x, y + (titleMetrics.height() - badgeSize) / 2, badgeSize, badgeSize);
        painter->setBrush(brandAccent(palette));
        painter->drawEllipse(badge);
        painter->setFont(textFont(TextStyle::Caption2, option.font, {QFont::Black}));
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, u"V"_s);
        x += badgeSize + 6;
    }
    const int titleWidth = std::max(0, textRight - x);
    // Measured with the full row width and the same cache as sizeHint, so the number of painted
    // lines matches the height reserved.
    const int lines = titleLines(task, option.rect.width(), option.font);
    painter->setFont(title);
    painter->setPen(toneColor(task.isVelmo ? TextTone::Primary : TextTone::Secondary, palette));
    const QRect titleRect(x, y, titleWidth, titleMetrics.lineSpacing() * lines);
    if (lines == 1) {
        painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                          titleMetrics.elidedText(task.title, Qt::ElideRight, titleWidth));
    } else {
        // Two lines at most; the rest is cut with an ellipsis.
        QTextOption wrap(Qt::AlignLeft | Qt::AlignTop);
        // QTextLayout finds where the first line breaks, at a word boundary if possible. The
        // remainder is trimmed and elided onto line two. For example, "Buy milk and eggs", with
        // room for "Buy milk and ", gives "Buy milk and" then "eggs".
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        QString text = task.title;
        QTextLayout layout(text, title);
        layout.setTextOption(wrap);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(titleWidth);
        const QString head = text.left(first.textLength());
        layout.endLayout();
        const QString rest = titleMetrics.elidedText(text.mid(head.size()).trimmed(), Qt::ElideRight, titleWidth);
        painter->drawText(QRect(x, y, titleWidth, titleMetrics.lineSpacing()), Qt::AlignLeft | Qt::AlignTop,
                          head.trimmed());
        painter->drawText(QRect(x, y + titleMetrics.lineSpacing(), titleWidth, titleMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop, rest);
    }
    y += titleRect.height() + 2;
    // The caption starts under the circle's right side, not after the badge, so for Velmo tasks it
    // runs beneath the badge.
    const int textLeft = circle.right() + 1 + itemSpacing;
    const QFont caption = textFont(TextStyle::Caption, option.font);
    painter->setFont(caption);
    // The caption is dimmer when the task has no due date.
    painter->setPen(toneColor(task.due ? TextTone::Secondary : TextTone::Tertiary, palette));
    // The caption text depends on the row's group and the selected list, not only on the task.
    const QString due = taskrows::dueText(task, row.groupId, m_selectedList);
    const int dueWidth = std::max(0, textRight - textLeft);
    painter->drawText(QRect(textLeft, y, dueWidth, QFontMetrics(caption).height()), Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(caption).elidedText(due, Qt::ElideRight, dueWidth));
}

void TaskRowDelegate::paintCompletedHeader(QPainter *painter, const QStyleOptionViewItem &option,
                                           const TaskDisplayRow &row) const
{
    const QFont font = textFont(TextStyle::Subheadline, option.font, {QFont::DemiBold});
    // The same row-0 rule as for section headers; the label sits 4 px further in and down.
    const int top = option.index.row() == 0 ? listTopPadding : sectionSpacing;
    const QRect side = sideRect(option.rect);
    const QRect label(side.left() + 4, option.rect.top() + top + 4, side.width() - 8, QFontMetrics(font).height());
    const QColor secondary = toneColor(TextTone::Secondary, option.palette);
    painter->setFont(font);
    painter->setPen(secondary);
    painter->drawText(label, Qt::AlignLeft | Qt::AlignVCenter, taskrows::headerText(row.title, row.count));
    const int symbol = symbolSize(textFont(TextStyle::Caption, option.font));
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    painter->drawPixmap(QPoint(label.right() - symbol + 1, label.center().y() - symbol / 2),
                        tintedSymbol(row.collapsed ? u"chevron.right" : u"chevron.down", secondary, symbol, ratio));
}

void TaskRowDelegate::paintCompleted(QPainter *painter, const QStyleOptionViewItem &option,
                                     const TaskDisplayRow &row) const
{
    const QPalette &palette = option.palette;
    const QRect side = sideRect(option.rect);
    // The same divider rule as for task rows.
    if (row.position >= 1) {
        painter->setPen(QPen(toneColor(TextTone::Quaternary, palette), 1));
        painter->drawLine(QPointF(side.left() + dividerInset, side.top() + 0.5),
                          QPointF(side.right(), side.top() + 0.5));
    }
    const QRect content = side.adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // The checkmark's size is the body line height, and it is centred vertically in the content.
    const int symbol = symbolSize(textFont(TextStyle::Body, option.font));
    painter->drawPixmap(QPoint(content.left(), content.center().y() - symbol / 2),
                        tintedSymbol(u"checkmark.circle.fill", systemColor(SystemColor::Green, palette), symbol, ratio));

    // Painting uses undoRect, so the drawn "Undo" and its hit area are the same rectangle.
    const QRect undo = undoRect(option, option.index);
    const QFont undoFont = textFont(TextStyle::Body, option.font);
    painter->setFont(undoFont);
    painter->setPen(brandAccent(palette));
    painter->drawText(undo, Qt::AlignCenter, u"Undo"_s);

    // The title and completion caption fill the space between the checkmark and one spacing before
    // "Undo".
    const int left = content.left() + symbol + itemSpacing;
    const int width = std::max(0, undo.left() - itemSpacing - left);
    QFont title = textFont(TextStyle::Body, option.font);
    title.setStrikeOut(true);
    const QFontMetrics titleMetrics(title);
    painter->setFont(title);
    painter->setPen(toneColor(TextTone::Secondary, palette));
    painter->drawText(QRect(left, content.top(), width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(row.completed.title, Qt::ElideRight, width));
    const QFont caption = textFont(TextStyle::Caption2, option.font);
    painter->setFont(caption);
    painter->setPen(toneColor(TextTone::Tertiary, palette));
    painter->drawText(QRect(left, content.top() + titleMetrics.height() + 2, width, QFontMetrics(caption).height()),
                      Qt::AlignLeft | Qt::AlignVCenter, taskrows::completedText(row.completed.completedAt));
}

// For completed rows only: text width plus 16 by height plus 6, right-aligned in the content and
// vertically centred. It is empty for every other kind of row.
QRect TaskRowDelegate::undoRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row || row->kind != TaskDisplayRow::Kind::completed)
        return {};
    const QRect content = sideRect(option.rect).adjusted(rowInsetX, rowInsetY, -rowInsetX, -rowInsetY);
    const QFontMetrics metrics(textFont(TextStyle::Body, option.font));
    const QSize size(metrics.horizontalAdvance(u"Undo"_s) + 16, metrics.height() + 6);
    return QRect(content.right() - size.width() + 1, content.center().y() - size.height() / 2, size.width(),
                 size.height());
}

// For task rows only: at the content's top-left, shifted down by the drop gap. Its edge is the
// Title3 line height, the same value TaskMetrics uses for the circle.
QRect TaskRowDelegate::circleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row || row->kind != TaskDisplayRow::Kind::task)
        return {};
    const QRect side = sideRect(option.rect);
    const int size = symbolSize(textFont(TextStyle::Title3, option.font));
    return QRect(side.left() + rowInsetX, side.top() + rowInsetY + gapAbove(*row), size, size);
}

// Right-aligned in the content and centred against barHeight, so it lines up with the colour bar.
// A 20 px handle starts 3 px below the content top.
QRect TaskRowDelegate::handleRect(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row || row->kind != TaskDisplayRow::Kind::task)
        return {};
    const QRect content =
        sideRect(option.rect).adjusted(rowInsetX, rowInsetY + gapAbove(*row), -rowInsetX, -rowInsetY);
    const int size = symbolSize(textFont(TextStyle::Body, option.font));
    return QRect(content.right() - size + 1, content.top() + (barHeight - size) / 2, size, size);
}

// Handles only tooltip events on task rows; everything else goes to the base delegate. The handle
// zone is everything from the handle's left edge to the side rect's right edge.
bool TaskRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                const QModelIndex &index)
{
    const TaskDisplayRow *row = rowAt(index);
    if (!row || row->kind != TaskDisplayRow::Kind::task || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRect side = sideRect(option.rect);
    const int handleSize = symbolSize(textFont(TextStyle::Body, option.font));
    if (circleRect(option, index).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), u"Mark done"_s, view);
    } else if (event->pos().x() >= side.right() - rowInsetX - handleSize) {
        QToolTip::showText(event->globalPos(), u"Drag to reorder or move"_s, view);
    } else {
        // Hides any open tooltip and reports the event as unhandled, so no tooltip shows over the
        // title.
        QToolTip::hideText();
        event->ignore();
        return false;
    }
    return true;
}

// Inner content is the symbol, 8 px and the elided title. The card pads it by 12×8 on each side,
// and a 12 px shadow margin surrounds the card. For example, symbol 17, text 100 and height 17
// give inner 125×17, card 149×33 and pixmap 173×57 logical pixels.
QPixmap TaskRowDelegate::dragPreview(const UITask &task, const QFont &base, const QPalette &palette, qreal pixelRatio)
{
    const QFont title = textFont(TextStyle::Body, base, {QFont::Medium});
    const QFontMetrics metrics(title);
    const int symbol = symbolSize(textFont(TextStyle::Body, base));
    // Titles are capped at 360 px wide, so long titles don't make a huge preview.
    const QString text = metrics.elidedText(task.title, Qt::ElideRight, 360);
    const QSize inner(symbol + 8 + metrics.horizontalAdvance(text), std::max(symbol, metrics.height()));
    constexpr int shadow = 12;
    const QSize card = inner + QSize(24, 16);
    const QSize whole = card + QSize(2 * shadow, 2 * shadow);
    // The pixmap is allocated in device pixels, then given the ratio, so its logical size equals
    // whole: at ratio 2 the above is 346×114 device pixels.
    QPixmap pixmap(whole * pixelRatio);
    pixmap.setDevicePixelRatio(pixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card is raised 3 px while the shadow rects are shifted 3 px down, so the shadow shows
    // mostly below the card.
    const QRectF cardRect(shadow, shadow - 3, card.width(), card.height());
    // A soft shadow under the card, drawn as fading outlines.
    for (int i = 8; i > 0; --i) {
        painter.setPen(Qt::NoPen);
        // Each of the eight rects has alpha int(0.18 × 255 / 8) = 5. Their overlap makes the
        // shadow darkest next to the card and fading outward.
        painter.setBrush(QColor(0, 0, 0, int(0.18 * 255 / 8)));
        painter.drawRoundedRect(cardRect.translated(0, 3).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 10 + i / 2.0,
                                10 + i / 2.0);
    }
    painter.setBrush(palette.color(QPalette::Window));
    painter.setPen(QPen(withOpacity(brandAccent(palette), 0.25), 1));
    painter.drawRoundedRect(cardRect, 10, 10);
    // Content starts inside the card's 12 px horizontal and 8 px vertical padding.
    const QPointF origin = cardRect.topLeft() + QPointF(12, 8);
    painter.drawPixmap(origin + QPointF(0, (inner.height() - symbol) / 2.0),
                       tintedSymbol(u"line.3.horizontal", brandAccent(palette), symbol, pixelRatio));
    painter.setFont(title);
    painter.setPen(palette.color(QPalette::WindowText));
    painter.drawText(QRectF(origin.x() + symbol + 8, origin.y(), inner.width() - symbol - 8, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    return pixmap;
}

} // namespace velmo
