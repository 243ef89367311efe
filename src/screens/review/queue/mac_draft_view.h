#pragma once

#include "screens/review/queue/item_sheet.h"

#include <QDateTime>

class QCheckBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace velmo {

class SegmentedControl;

// The draft sheet: turns a review item into a reminder or a calendar event
// with a title, an optional date and time, and notes the user may change,
// all proposed from the item when the sheet opens. The date and time pickers
// edit one moment; a time the day does not have moves to the next one that
// exists. Escape cancels; Return adds, unless the title is blank (spaces and
// tabs only).
class MacDraftView : public ItemSheet
{
    Q_OBJECT
public:
    MacDraftView(AppState &state, PendingItem item, QWidget *parent = nullptr);

    bool asEvent() const;
    QString title() const;
    bool hasDate() const;
    bool hasTime() const;
    QDateTime when() const { return m_when; }
    QString notes() const;
    QString addButtonText() const;

    // A title of spaces and tabs only; a line break is not blank.
    static bool isBlankTitle(const QString &title);

    void add();

private:
    void setWhen(const QDateTime &when);
    void showWhen();
    void updateAddButton();
    void updateDateRows();

    QDateTime m_when;
    SegmentedControl *m_addAs;
    QPlainTextEdit *m_title;
    QCheckBox *m_hasDate;
    QWidget *m_dateRow;
    QDateEdit *m_date;
    QCheckBox *m_hasTime;
    QWidget *m_timeRow;
    QTimeEdit *m_time;
    QPlainTextEdit *m_notes;
    QLabel *m_message;
    QPushButton *m_add;
};

} // namespace velmo
