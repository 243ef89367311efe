/*
 * Builds the modal sheet that schedules a task out of Future: a heading, the explanation, a
 * calendar preselected on the clock's local date plus 14 days, and the Cancel and Confirm buttons.
 * Confirm, like activating a date in the calendar, goes through confirm, which emits the start of
 * the picked day and then accepts. Cancel rejects.
 */
#include "screens/tasks/future_date_picker_sheet.h"

#include "foundation/time/clock.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/style/text_styles.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

FutureDatePickerSheet::FutureDatePickerSheet(const UITask &task, QWidget *parent)
    : QDialog(parent)
    , m_calendar(new QCalendarWidget)
    , m_explanation(new QLabel(explanationText(task.title)))
{
    setObjectName(u"futureDateSheet"_s);
    setWindowTitle(u"Set a date"_s);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(340);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    auto *heading = new QLabel(u"Set a date"_s);
    applyTextStyle(heading, TextStyle::Headline);
    auto *header = new QHBoxLayout;
    header->addWidget(heading);
    header->addStretch();
    // The corner button stands here; keep its room free.
    header->addSpacing(28);
    column->addLayout(header);

    m_explanation->setObjectName(u"explanation"_s);
    m_explanation->setTextFormat(Qt::PlainText);
    m_explanation->setWordWrap(true);
    applyTextStyle(m_explanation, TextStyle::Callout);
    applyTone(m_explanation, TextTone::Secondary);
    column->addWidget(m_explanation);

    m_calendar->setObjectName(u"dueCalendar"_s);
    // The C locale gives English month and weekday names.
    m_calendar->setLocale(QLocale::c());
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setSelectedDate(Clock::current().localNow().date().addDays(14));
    // The calendar takes Return for itself: it confirms there too.
    connect(m_calendar, &QCalendarWidget::activated, this, &FutureDatePickerSheet::confirm);
    column->addWidget(m_calendar);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelButton"_s);
    // Not auto-default, so Return never lands on Cancel while it has focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto *confirmButton = new QPushButton(u"Confirm"_s);
    confirmButton->setObjectName(u"confirmButton"_s);
    confirmButton->setDefault(true);
    connect(confirmButton, &QPushButton::clicked, this, &FutureDatePickerSheet::confirm);
    buttons->addWidget(confirmButton);
    column->addLayout(buttons);

    auto *close = new ModalCloseButton(this);
    close->setToolTip(u"Cancel"_s);
}

QString FutureDatePickerSheet::explanationText(const QString &title)
{
    // The title sits between curly quotes, inserted as given.
    return u"Schedule “"_s + title + u"” — pick when it should come due. It'll move out of Future onto that day."_s;
}

QDateTime FutureDatePickerSheet::pickedDate() const
{
    // startOfDay in the clock's zone gives the first valid moment of the day there, which is
    // midnight unless a time transition skips it.
    return m_calendar->selectedDate().startOfDay(Clock::current().timeZone());
}

void FutureDatePickerSheet::confirm()
{
    // Listeners receive the date before accept closes the sheet.
    emit confirmed(pickedDate());
    accept();
}

} // namespace velmo
