#pragma once

#include "mac/calendar/event_kit_service.h"
#include "records/calendar/cal_event.h"
#include "screens/tasks/calendar_day_index.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QLocale>
#include <QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velmo {

class CalendarDayCell;
class CalendarDayList;
class CalendarPanel;
class EventDetailView;

// The calendar tab's month: a grid of the month's days with a dot per colour
// of their entries, the selected day's entries under it, the detail of an
// entry, and the side panel of calendars. Own events are handed in; the
// entries of the user's calendars are asked for a month at a time through
// the loader whenever the month or the reload token changes while the view
// is on screen. A load that a newer one superseded is dropped when it ends.
// Days are those of the clock's zone.
class CalendarMonthView final : public QWidget
{
    Q_OBJECT
public:
    using CalInfo = EventKitService::CalInfo;
    // The store's entries of [from, to).
    using EntryLoader = std::function<QCoro::Task<QList<CalEvent>>(QDateTime from, QDateTime to)>;

    struct Sources
    {
        std::function<bool(const QString &id)> isOn;
        std::function<void(const QString &id, bool shown)> setOn;
        EntryLoader loadEntries;
        std::function<void()> onReorder;
    };

    explicit CalendarMonthView(Sources sources, QWidget *parent = nullptr);
    ~CalendarMonthView() override;

    // The own events, already converted; the view keeps its state.
    void setVelmoEvents(const QList<CalEvent> &events);
    void setCalendars(const QList<CalInfo> &calendars);

    QDate month() const { return m_month; }
    QDate selectedDay() const { return m_selectedDay; }
    const QList<CalEvent> &velmoEvents() const { return m_velmoEvents; }
    const QList<CalEvent> &appleEntries() const { return m_appleEntries; }
    int reloadToken() const { return m_reloadToken; }
    bool panelVisible() const { return m_panelVisible; }
    // The entry the open detail shows; none while no detail is open.
    const std::optional<CalEvent> &detail() const { return m_detail; }
    EventDetailView *detailView() const { return m_detailView; }
    CalendarPanel *panel() const { return m_panel; }
    CalendarDayList *dayList() const { return m_dayList; }

    // The selected day's entries in list order.
    QList<CalEvent> dayEntries() const;
    QList<CalendarDayIndex::Dot> dotsOn(QDate day) const { return m_index.dotsOn(day); }

    void shiftMonth(int months);
    void selectDay(QDate day);
    // Loads the shown month's store entries again.
    void bumpReload();
    void togglePanel();
    void setCalendarShown(const QString &id, bool shown);
    // Moves the rows at moved to destination (counted before the move)
    // within section, stores the whole order with the change, then calls
    // onReorder.
    void reorderCalendars(const QList<CalInfo> &section, const QList<int> &moved, int destination);
    void openDetail(const CalEvent &entry);

    // The month's cells: an invalid date for each empty cell before the
    // first day, then every day; none for an invalid month.
    static QList<QDate> monthCells(QDate month, Qt::DayOfWeek firstDay);
    // Two letters per weekday from the locale's short names, from its first
    // day of the week.
    static QStringList weekdayLabels(const QLocale &locale);
    // "December 2026" and "Friday, December 11", in English whatever the
    // user's language.
    static QString monthTitle(QDate month);
    static QString dayTitle(QDate day);

signals:
    // appleEntries took a load's result.
    void entriesLoaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildMonthColumn();
    void loadMonth();
    void setAppleEntries(const QList<CalEvent> &entries);
    void rebuildIndex();
    void refreshGrid();
    void refreshDayList();
    QString loadKey() const;
    QDate today() const;

    Sources m_sources;
    QList<CalEvent> m_velmoEvents;
    QList<CalInfo> m_calendars;
    QDate m_month;
    QDate m_selectedDay;
    QList<CalEvent> m_appleEntries;
    int m_reloadToken = 0;
    std::optional<CalEvent> m_detail;
    bool m_panelVisible = false;
    CalendarDayIndex m_index;
    // The load whose result is still wanted.
    QString m_wantedLoad;

    CalendarPanel *m_panel;
    QWidget *m_panelDivider;
    QToolButton *m_panelSwitch;
    QLabel *m_monthTitle;
    QList<QLabel *> m_weekdays;
    QList<CalendarDayCell *> m_cells;
    QLabel *m_dayTitle;
    CalendarDayList *m_dayList;
    EventDetailView *m_detailView = nullptr;
};

} // namespace velmo
