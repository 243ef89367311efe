#pragma once

#include "mac/calendar/event_kit_service.h"

#include <QWidget>

#include <functional>

class QListWidget;
class QVBoxLayout;

namespace velmo {

// The month view's side panel: the calendars and reminder lists in up to four
// sections ("Velmo", "My Calendars", "Reminders", "Subscribed"), each a list
// of its own whose rows have a checkbox with the calendar's colour and can
// be dragged into another order within their section.
class CalendarPanel final : public QWidget
{
    Q_OBJECT
public:
    using CalInfo = EventKitService::CalInfo;

    static constexpr int width = 240;

    explicit CalendarPanel(std::function<bool(const QString &id)> isOn, QWidget *parent = nullptr);

    // Rebuilds the sections, each row ticked by isOn.
    void setCalendars(const QList<CalInfo> &calendars);
    // The section titles shown, in order.
    QStringList sectionTitles() const;
    // The list of one section; null when the section is not shown.
    QListWidget *sectionList(const QString &title) const;

signals:
    void shownChanged(const QString &id, bool shown);
    // A row of section was dragged: moved holds its positions before the
    // move, destination the position it was dropped at, counted before the move.
    void reordered(const QList<velmo::EventKitService::CalInfo> &section, const QList<int> &moved, int destination);

private:
    void addSection(const QString &title, const QList<CalInfo> &entries);

    std::function<bool(const QString &)> m_isOn;
    QVBoxLayout *m_sections;
    QList<std::pair<QString, QListWidget *>> m_lists;
};

} // namespace velmo
