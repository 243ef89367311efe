/*
 * A month calendar screen: an optional calendar panel, a header with month navigation, a grid of
 * maxCells day cells, and the selected day's entry list. Own entries arrive through
 * setVelmoEvents. The user's calendar entries are loaded per month from the loadEntries source in
 * a detached task. Either source rebuilds a CalendarDayIndex; refreshGrid then pushes dots into
 * the cells, and refreshDayList lists the selected day. A load key made of the month and a reload
 * token lets only the latest load replace the entries.
 */
#include "screens/tasks/calendar_month_view.h"

#include "foundation/detached_task.h"
#include "foundation/time/clock.h"
#include "mac/calendar/calendar_preferences.h"
#include "screens/common/style/brand_accent.h"
#include "screens/common/style/palette_follower.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/tasks/calendar_day_cell.h"
#include "screens/tasks/calendar_day_list.h"
#include "screens/tasks/calendar_panel.h"
#include "screens/tasks/event_detail_view.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Six weeks of seven days fit any month with any week start: at most 6 leading blanks plus 31 days
// is 37.
constexpr int maxCells = 42;

QToolButton *headerButton(const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // The icon side matches the headline's line height.
    const int side = QFontMetrics(textFont(TextStyle::Headline)).height();
    // Tinted with the accent of the palette in force: again at a switch.
    followPalette(button, [button, symbol, side] {
        button->setIcon(QIcon(tintedSymbol(symbol, brandAccent(), side, button->devicePixelRatioF())));
    });
    button->setIconSize(QSize(side, side));
    return button;
}

QFrame *divider(QFrame::Shape shape, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    applyTone(line, TextTone::Quaternary);
    return line;
}

} // namespace

CalendarMonthView::CalendarMonthView(Sources sources, QWidget *parent)
    : QWidget(parent)
    , m_sources(std::move(sources))
{
    setObjectName(u"CalendarMonthView"_s);
    setWindowTitle(u"Calendar"_s);
    const QDate now = today();
    // m_month is kept on the first of a month; shiftMonth only adds whole months to it.
    m_month = QDate(now.year(), now.month(), 1);
    m_selectedDay = now;
    m_panelVisible = loadCalendarPanelVisible();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_panel = new CalendarPanel(m_sources.isOn, this);
    connect(m_panel, &CalendarPanel::shownChanged, this, &CalendarMonthView::setCalendarShown);
    connect(m_panel, &CalendarPanel::reordered, this, &CalendarMonthView::reorderCalendars);
    row->addWidget(m_panel);
    m_panelDivider = divider(QFrame::VLine, this);
    row->addWidget(m_panelDivider);
    row->addWidget(buildMonthColumn(), 1);
    m_panel->setVisible(m_panelVisible);
    m_panelDivider->setVisible(m_panelVisible);

    // Only own entries exist here. Calendar entries come once the view is shown, because loadMonth
    // does nothing while it is hidden.
    rebuildIndex();
    refreshGrid();
    refreshDayList();
}

CalendarMonthView::~CalendarMonthView() = default;

QWidget *CalendarMonthView::buildMonthColumn()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"calendarMonthScroll"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    m_panelSwitch = headerButton(u"sidebar.left"_s, u"calendarPanelSwitch"_s, content);
    m_panelSwitch->setToolTip(u"Show or hide calendars"_s);
    connect(m_panelSwitch, &QToolButton::clicked, this, &CalendarMonthView::togglePanel);
    auto *previous = headerButton(u"chevron.left"_s, u"calendarPreviousMonth"_s, content);
    connect(previous, &QToolButton::clicked, this, [this] { shiftMonth(-1); });
    auto *next = headerButton(u"chevron.right"_s, u"calendarNextMonth"_s, content);
    connect(next, &QToolButton::clicked, this, [this] { shiftMonth(1); });
    m_monthTitle = new QLabel(content);
    m_monthTitle->setObjectName(u"calendarMonthTitle"_s);
    applyTextStyle(m_monthTitle, TextStyle::Headline);
    applyAccentTone(m_monthTitle);
    header->addWidget(m_panelSwitch);
    header->addWidget(previous);
    header->addStretch(1);
    header->addWidget(m_monthTitle);
    header->addStretch(1);
    header->addWidget(next);
    column->addLayout(header);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(4);
    // Labels follow the same locale's first weekday that refreshGrid passes to monthCells, so
    // columns and days line up.
    const QStringList labels = weekdayLabels(QLocale());
    for (int col = 0; col < 7; ++col) {
        auto *label = new QLabel(labels.value(col), content);
        label->setObjectName(u"calendarWeekday"_s);
        label->setAlignment(Qt::AlignCenter);
        label->setMinimumWidth(10);
        applyTextStyle(label, TextStyle::Caption2);
        applyTone(label, TextTone::Secondary);
        grid->addWidget(label, 0, col);
        grid->setColumnStretch(col, 1);
        m_weekdays.append(label);
    }
    for (int i = 0; i < maxCells; ++i) {
        auto *cell = new CalendarDayCell(content);
        cell->setObjectName(u"calendarDayCell"_s);
        // The cell's date is read when it is clicked, so the connection stays right as refreshGrid
        // gives the cell other days.
        connect(cell, &CalendarDayCell::clicked, this, [this, cell] { selectDay(cell->date()); });
        // Row 0 holds the weekday labels, so cells start at row 1.
        grid->addWidget(cell, 1 + i / 7, i % 7);
        m_cells.append(cell);
    }
    column->addLayout(grid);
    column->addWidget(divider(QFrame::HLine, content));

    m_dayTitle = new QLabel(content);
    m_dayTitle->setObjectName(u"calendarDayTitle"_s);
    applyTextStyle(m_dayTitle, TextStyle::Subheadline, {.weight = QFont::DemiBold});
    column->addWidget(m_dayTitle);
    m_dayList = new CalendarDayList(content);
    m_dayList->setObjectName(u"calendarDayList"_s);
    connect(m_dayList, &CalendarDayList::entryActivated, this, &CalendarMonthView::openDetail);
    column->addWidget(m_dayList);
    column->addStretch(1);

    scroll->setWidget(content);
    return scroll;
}

void CalendarMonthView::setVelmoEvents(const QList<CalEvent> &events)
{
    m_velmoEvents = events;
    rebuildIndex();
    refreshGrid();
    refreshDayList();
}

void CalendarMonthView::setCalendars(const QList<CalInfo> &calendars)
{
    m_calendars = calendars;
    // No rebuild: the calendar list feeds only the panel and the order merge in reorderCalendars.
    m_panel->setCalendars(calendars);
}

QList<CalEvent> CalendarMonthView::dayEntries() const
{
    return m_index.entriesOn(m_selectedDay);
}

void CalendarMonthView::shiftMonth(int months)
{
    const QDate moved = m_month.addMonths(months);
    // addMonths gives an invalid date past QDate's range, and the month then stays as it is.
    if (!moved.isValid())
        return;
    m_month = moved;
    // The grid changes at once with the current index; the new month's entries replace it once
    // loadMonth's load lands. The selected day and its list stay.
    refreshGrid();
    loadMonth();
}

void CalendarMonthView::selectDay(QDate day)
{
    if (!day.isValid() || day == m_selectedDay)
        return;
    m_selectedDay = day;
    refreshGrid();
    refreshDayList();
}

void CalendarMonthView::bumpReload()
{
    // A new token makes any load still running stale, even one for the same month.
    ++m_reloadToken;
    loadMonth();
}

void CalendarMonthView::togglePanel()
{
    m_panelVisible = !m_panelVisible;
    saveCalendarPanelVisible(m_panelVisible);
    m_panel->setVisible(m_panelVisible);
    m_panelDivider->setVisible(m_panelVisible);
}

void CalendarMonthView::setCalendarShown(const QString &id, bool shown)
{
    if (m_sources.setOn)
        m_sources.setOn(id, shown);
    // The reload runs whether or not setOn is set.
    bumpReload();
}

void CalendarMonthView::reorderCalendars(const QList<CalInfo> &section, const QList<int> &moved, int destination)
{
    QStringList ids;
    for (const CalInfo &info : section)
        ids.append(info.id);
    // A list move: the moved rows leave, then go in before what stood at
    // destination.
    QList<int> rows = moved;
    std::sort(rows.begin(), rows.end());
    // Sorting and removing duplicates means each row is taken only once.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QStringList taken;
    int before = 0;
    // Taking from the highest row down keeps the lower indexes valid, and prepend puts the taken
    // ids back in ascending order.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (*it < 0 || *it >= ids.size())
            continue;
        taken.prepend(ids.takeAt(*it));
        before += *it < destination ? 1 : 0;
    }
    // Example: ids a b c d e, moving rows 1 and 3 to destination 4. d and then b leave, and both
    // were above 4, so they go in at 4 - 2 = 2 of a c e, giving a c b d e.
    const qsizetype at = std::clamp<qsizetype>(destination - before, 0, ids.size());
    for (qsizetype i = 0; i < taken.size(); ++i)
        ids.insert(at + i, taken.at(i));

    QStringList whole;
    for (const CalInfo &info : std::as_const(m_calendars))
        whole.append(info.id);
    // The section may be only part of all calendars, so the full id list goes along to be merged
    // with the section's new order.
    saveCalendarOrder(mergeCalendarOrder(whole, ids));
    if (m_sources.onReorder)
        m_sources.onReorder();
}

void CalendarMonthView::openDetail(const CalEvent &entry)
{
    // Only one detail view is open at a time.
    if (m_detailView)
        m_detailView->close();
    m_detail = entry;
    auto *view = new EventDetailView(entry, this);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->setWindowModality(Qt::WindowModal);
    m_detailView = view;
    connect(view, &QDialog::finished, this, [this, view] {
        // Only the view still held clears the state, so a finish from a replaced view cannot wipe
        // a newer one.
        if (m_detailView == view) {
            m_detailView = nullptr;
            m_detail.reset();
        }
    });
    // open shows the window-modal dialog and returns at once.
    view->open();
}

QList<QDate> CalendarMonthView::monthCells(QDate month, Qt::DayOfWeek firstDay)
{
    const QDate first(month.year(), month.month(), 1);
    if (!first.isValid())
        return {};
    // Example: with a Monday week start, a month that begins on a Sunday (7) gets (7 - 1 + 7) % 7
    // = 6 blank cells.
    const int empty = (first.dayOfWeek() - int(firstDay) + 7) % 7;
    // The leading blanks are default QDates, which are invalid and become fillers.
    QList<QDate> cells(empty);
    const int days = first.daysInMonth();
    cells.reserve(empty + days);
    for (int d = 0; d < days; ++d)
        cells.append(first.addDays(d));
    return cells;
}

QStringList CalendarMonthView::weekdayLabels(const QLocale &locale)
{
    QStringList labels;
    const int first = int(locale.firstDayOfWeek());
    for (int i = 0; i < 7; ++i)
        labels.append(locale.dayName((first - 1 + i) % 7 + 1, QLocale::ShortFormat).left(2));
    return labels;
}

QString CalendarMonthView::monthTitle(QDate month)
{
    // The C locale gives English month names whatever the system locale is.
    return QLocale::c().toString(month, u"MMMM yyyy"_s);
}

QString CalendarMonthView::dayTitle(QDate day)
{
    return QLocale::c().toString(day, u"dddd, MMMM d"_s);
}

void CalendarMonthView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system; only a show from the application refreshes
    // and reloads.
    if (event->spontaneous())
        return;
    // Today may have moved on while the view was away.
    refreshGrid();
    bumpReload();
}

void CalendarMonthView::loadMonth()
{
    // A hidden view or a missing loader loads nothing; the next show calls this again through
    // bumpReload.
    if (!isVisible() || !m_sources.loadEntries)
        return;
    const QTimeZone zone = Clock::current().timeZone();
    const QDate first(m_month.year(), m_month.month(), 1);
    const QDateTime from = first.startOfDay(zone);
    // The range runs up to the start of the next month in the zone, so the month's last day is
    // covered in full.
    const QDateTime to = first.addMonths(1).startOfDay(zone);
    if (!from.isValid() || !to.isValid())
        return;
    // A load started for another month or an older token is dropped when it
    // ends, so a slow earlier load cannot bring back what a newer one left
    // out (such as a calendar just hidden).
    m_wantedLoad = loadKey();
    // The task holds a QPointer, so a view deleted before the load ends is noticed. It also holds
    // its own copies of the loader and the key.
    startDetached(u"calendar month load"_s,
                  [self = QPointer(this), loader = m_sources.loadEntries, key = m_wantedLoad, from,
                   to]() -> QCoro::Task<> {
                      const QList<CalEvent> entries = co_await loader(from, to);
                      if (self && self->m_wantedLoad == key)
                          self->setAppleEntries(entries);
                  });
}

void CalendarMonthView::setAppleEntries(const QList<CalEvent> &entries)
{
    m_appleEntries = entries;
    rebuildIndex();
    refreshGrid();
    refreshDayList();
    // entriesLoaded is emitted after the grid and the list already show the new entries.
    emit entriesLoaded();
}

void CalendarMonthView::rebuildIndex()
{
    // The index is rebuilt whole from both lists, with the zone read at this moment.
    m_index = CalendarDayIndex(m_velmoEvents, m_appleEntries, Clock::current().timeZone());
}

void CalendarMonthView::refreshGrid()
{
    m_monthTitle->setText(monthTitle(m_month));
    const QList<QDate> cells = monthCells(m_month, QLocale().firstDayOfWeek());
    const QDate now = today();
    for (int i = 0; i < maxCells; ++i) {
        CalendarDayCell *cell = m_cells.at(i);
        // Cells past the month's last day are hidden; leading blanks stay shown as fillers.
        if (i >= cells.size()) {
            cell->hide();
            continue;
        }
        const QDate date = cells.at(i);
        // Leading blanks get invalid dates and no dots, which setDay turns into fillers.
        cell->setDay(date, date == now, date == m_selectedDay, date.isValid() ? m_index.dotsOn(date) : QList<CalendarDayIndex::Dot>{});
        cell->show();
    }
}

void CalendarMonthView::refreshDayList()
{
    m_dayTitle->setText(dayTitle(m_selectedDay));
    m_dayList->setEntries(dayEntries());
}

QString CalendarMonthView::loadKey() const
{
    // Two loads match only when both the month and the reload token match.
    return QLocale::c().toString(m_month, u"yyyy-MM"_s) + u'#' + QString::number(m_reloadToken);
}

QDate CalendarMonthView::today() const
{
    // Today is read from the Clock on each call, so every refreshGrid marks the current day.
    return Clock::current().localNow().date();
}

} // namespace velmo
