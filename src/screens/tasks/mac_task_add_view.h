#pragma once

#include "mac/calendar/event_kit_service.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace velmo {

// The new-task sheet: a title, an optional due day and time, and the list
// that receives the task ("Velmo's list" or one of the Reminders lists). It
// only collects the input; the save action the screen hands in does the
// writing and answers the failure's text, shown in red, or none.
class MacTaskAddView : public QDialog
{
    Q_OBJECT
public:
    using SaveAction = std::function<QCoro::Task<std::optional<QString>>(QString title, std::optional<QDateTime> due,
                                                                        std::optional<QString> listID)>;

    MacTaskAddView(const QList<EventKitService::CalInfo> &lists, SaveAction onSave, QWidget *parent = nullptr);

    bool saving() const { return m_saving; }
    // Runs the save unless the title is blank or a save is running.
    void save();

    QLineEdit *titleField() const { return m_title; }
    QCheckBox *dueToggle() const { return m_hasDue; }
    QDateTimeEdit *dueField() const { return m_due; }
    QComboBox *listField() const { return m_list; }
    QLabel *errorLine() const { return m_error; }
    QPushButton *addButton() const { return m_add; }

    // Today at 09:00 on the clock, passed or not.
    static QDateTime defaultDue();

private:
    void updateButton();
    static QCoro::Task<> saveTask(QPointer<MacTaskAddView> self, SaveAction onSave, QString title,
                                  std::optional<QDateTime> due, std::optional<QString> listID);

    SaveAction m_onSave;
    bool m_saving = false;
    QLineEdit *m_title;
    QCheckBox *m_hasDue;
    QDateTimeEdit *m_due;
    QComboBox *m_list;
    QLabel *m_error;
    QPushButton *m_add;
};

} // namespace velmo
