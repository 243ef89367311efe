#pragma once

#include "app_state/tasks/task_view_prefs.h"

#include <QTime>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QTimeEdit;
class QToolButton;

namespace velmo {

class SettingsView;

// The Tasks & calendar group's rows: which sources the Tasks tab shows, the
// default reminder time and list, and, under "Advanced", the week grouping
// and first weekday of the Tasks tab.
class TasksSettings : public QWidget
{
    Q_OBJECT
public:
    explicit TasksSettings(SettingsView &view, QWidget *parent = nullptr);

    // The time a picker shows for a stored hour and minute: now, in the
    // clock's zone, when they name no time of day.
    static QTime timeOfDay(qint64 hour, qint64 minute);
    static QString weekViewLabel(TaskViewPrefs::WeekView view);

    QCheckBox *remindersToggle() const { return m_reminders; }
    QCheckBox *velmoCalendarToggle() const { return m_velmoCalendar; }
    QCheckBox *appleCalendarToggle() const { return m_appleCalendar; }
    QTimeEdit *reminderTime() const { return m_time; }
    QComboBox *listPicker() const { return m_list; }
    QLabel *listFallback() const { return m_listFallback; }
    QToolButton *advancedToggle() const { return m_advancedToggle; }
    QComboBox *weekViewPicker() const { return m_weekView; }
    QComboBox *weekStartPicker() const { return m_weekStart; }

private:
    void refresh();
    void reloadAppleItems();

    SettingsView &m_view;
    QCheckBox *m_reminders;
    QCheckBox *m_velmoCalendar;
    QCheckBox *m_appleCalendar;
    QTimeEdit *m_time;
    QWidget *m_listRow;
    QComboBox *m_list;
    QWidget *m_listFallbackRow;
    QLabel *m_listFallback;
    QToolButton *m_advancedToggle;
    QWidget *m_advanced;
    QComboBox *m_weekView;
    QComboBox *m_weekStart;
};

} // namespace velmo
