#pragma once

#include "app_state/tasks/ui_task.h"

#include <QDateTime>
#include <QDialog>

class QCalendarWidget;
class QLabel;

namespace velmo {

// The sheet that gives a task a due day: the task's title, a month calendar
// starting two weeks ahead, Cancel and Confirm. Only Confirm hands the day,
// as the start of that day on the clock's zone, on; every other way out
// leaves the task as it was.
class FutureDatePickerSheet : public QDialog
{
    Q_OBJECT
public:
    explicit FutureDatePickerSheet(const UITask &task, QWidget *parent = nullptr);

    QCalendarWidget *calendar() const { return m_calendar; }
    QLabel *explanation() const { return m_explanation; }
    // The start of the picked day.
    QDateTime pickedDate() const;
    void confirm();

    static QString explanationText(const QString &title);

signals:
    void confirmed(const QDateTime &date);

private:
    QCalendarWidget *m_calendar;
    QLabel *m_explanation;
};

} // namespace velmo
