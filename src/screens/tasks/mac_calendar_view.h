#pragma once

#include "mac/calendar/event_kit_service.h"
#include "records/calendar/cal_event.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedLayout;

namespace velmo {

class AppState;
class CalendarMonthView;
class ContentUnavailableView;

// The calendar tab: the month of own events and the shown calendars' entries
// while the program has full access to events, else a view that asks for
// it. Each time it comes on screen it checks access and the calendars,
// reloads the own tasks and events, and asks for access once while nobody
// has answered yet; the application's activation checks again. The state
// object outlives the view.
class MacCalendarView final : public QWidget
{
    Q_OBJECT
public:
    using AuthorizationStatus = EventKitService::AuthorizationStatus;

    explicit MacCalendarView(AppState &state, QWidget *parent = nullptr);
    ~MacCalendarView() override;

    // None until the first check.
    std::optional<bool> calFull() const { return m_calFull; }
    const QList<EventKitService::CalInfo> &calendars() const { return m_calendars; }
    CalendarMonthView *monthView() const { return m_month; }
    ContentUnavailableView *accessView() const { return m_access; }

    // Checks access and reloads the calendars (synchronous).
    void refresh();
    QCoro::Task<> loadOnAppear();
    QCoro::Task<> requestAccessIfNeeded();
    // Opens the folder the calendars folder lives in, where access is given.
    void openCalendarPrivacySettings();
    // Whether a calendar or list of the inventory is shown: the stored
    // choice, else its defaultOn; false for an id not in the inventory.
    bool isCalendarShown(const QString &id) const;
    // The store's entries of the shown calendars and lists in [from, to).
    QCoro::Task<QList<CalEvent>> fetchEntries(QDateTime from, QDateTime to);

    // The access view's text for an authorization status.
    static QString accessMessage(AuthorizationStatus status);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showOwnEvents();
    void updateAccessText();
    EventKitService eventKit() const;

    AppState &m_state;
    std::optional<bool> m_calFull;
    QList<EventKitService::CalInfo> m_calendars;
    // Bumped on every showing and hiding: an appearance task that sees
    // another number was cancelled.
    int m_appearance = 0;
    QPointer<CalendarStoreChanges> m_watched;

    QStackedLayout *m_stack;
    QWidget *m_blank;
    ContentUnavailableView *m_access;
    CalendarMonthView *m_month;
};

} // namespace velmo
