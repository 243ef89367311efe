/*
 * Builds the new-task sheet and runs its save. The constructor lays out the fields, and the
 * title's text drives the Add button through updateButton. save reads the fields, turns the edited
 * wall time into an instant in the clock's zone, and hands off to saveTask, which awaits the
 * screen's save action. Only a failure shows its text and leaves the saving state; on success the
 * sheet is left saving. m_saving holds from save onward, so a second press or Return does nothing
 * meanwhile.
 */
#include "screens/tasks/mac_task_add_view.h"

#include "foundation/time/clock.h"
#include "platform/calendar/calendar_store.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/style/text_styles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

MacTaskAddView::MacTaskAddView(const QList<EventKitService::CalInfo> &lists, SaveAction onSave, QWidget *parent)
    : QDialog(parent)
    , m_onSave(std::move(onSave))
    , m_title(new QLineEdit)
    , m_hasDue(new QCheckBox(u"Due date"_s))
    , m_due(new QDateTimeEdit)
    , m_list(new QComboBox)
    , m_error(new QLabel)
    , m_add(new QPushButton(u"Add task"_s))
{
    setObjectName(u"newTaskSheet"_s);
    setWindowTitle(u"New task"_s);
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);
    auto *heading = new QLabel(u"New task"_s);
    applyTextStyle(heading, TextStyle::Headline);
    column->addWidget(heading);
    column->addSpacing(12);

    auto *form = new QFormLayout;
    m_title->setObjectName(u"titleField"_s);
    m_title->setPlaceholderText(u"What needs doing?"_s);
    form->addRow(u"Title"_s, m_title);
    m_hasDue->setObjectName(u"dueToggle"_s);
    form->addRow(m_hasDue);
    m_due->setObjectName(u"dueField"_s);
    m_due->setCalendarPopup(true);
    // The edit shows the clock's wall time; the instant is made on saving.
    const QDateTime due = defaultDue().toTimeZone(Clock::current().timeZone());
    m_due->setDate(due.date());
    m_due->setTime(due.time());
    // Any day may be picked, past ones too.
    m_due->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0)));
    m_due->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59)));
    m_due->setDisplayFormat(u"MMM d, yyyy h:mm AP"_s);
    // The C locale renders the "MMM" month and "AP" marker parts the same on every system locale.
    m_due->setLocale(QLocale::c());
    // Hidden until the toggle is checked; the toggled signal drives its visibility further down.
    m_due->setVisible(false);
    form->addRow(m_due);
    m_list->setObjectName(u"listField"_s);
    // The first entry carries an empty id, which save turns into no list id at all.
    m_list->addItem(u"Velmo's list"_s, QString());
    for (const EventKitService::CalInfo &list : lists)
        m_list->addItem(list.title, list.id);
    form->addRow(u"List"_s, m_list);
    column->addLayout(form);

    m_error->setObjectName(u"errorLine"_s);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    applyTextStyle(m_error, TextStyle::Caption);
    applyColorTone(m_error, SystemColor::Red);
    m_error->setVisible(false);
    column->addSpacing(6);
    column->addWidget(m_error);
    column->addSpacing(12);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(u"Cancel"_s);
    cancel->setObjectName(u"cancelButton"_s);
    // Without auto-default, Return in the title field goes to Add, the default button, and not to
    // Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_add->setObjectName(u"addButton"_s);
    m_add->setDefault(true);
    connect(m_add, &QPushButton::clicked, this, &MacTaskAddView::save);
    buttons->addWidget(m_add);
    column->addLayout(buttons);

    // Clear of the fields: the close control sits in the heading's row.
    new ModalCloseButton(this);

    connect(m_hasDue, &QCheckBox::toggled, m_due, &QWidget::setVisible);
    connect(m_title, &QLineEdit::textChanged, this, &MacTaskAddView::updateButton);
    // Starts with Add disabled, since the title is still empty.
    updateButton();
}

QDateTime MacTaskAddView::defaultDue()
{
    const Clock &clock = Clock::current();
    const QDate today = clock.localNow().date();
    // When no instant can be made for 09:00 on today's date in that zone, the current instant is
    // used.
    return wallClockInstant(today, QTime(9, 0), clock.timeZone()).value_or(clock.now());
}

void MacTaskAddView::updateButton()
{
    m_add->setText(m_saving ? u"Adding…"_s : u"Add task"_s);
    // A title of only spaces trims to empty, so "   " keeps Add disabled, as does any running
    // save.
    m_add->setEnabled(!m_saving && !m_title->text().trimmed().isEmpty());
}

void MacTaskAddView::save()
{
    const QString title = m_title->text().trimmed();
    // Repeats the button's rule, since save is public and can be reached without the button.
    if (title.isEmpty() || m_saving)
        return;
    // Set before the coroutine starts, so a call arriving while it waits returns early.
    m_saving = true;
    m_error->clear();
    m_error->setVisible(false);
    updateButton();
    const QString listID = m_list->currentData().toString();
    std::optional<QDateTime> due;
    if (m_hasDue->isChecked()) {
        const Clock &clock = Clock::current();
        // The edit holds a wall time; it becomes an instant in the clock's zone, or the current
        // instant when none can be made.
        due = wallClockInstant(m_due->date(), m_due->time(), clock.timeZone()).value_or(clock.now());
    }
    // The dialog is passed as a QPointer so the coroutine can tell whether it was deleted while
    // the action ran.
    saveTask(this, m_onSave, title, due, listID.isEmpty() ? std::nullopt : std::optional(listID));
}

QCoro::Task<> MacTaskAddView::saveTask(QPointer<MacTaskAddView> self, SaveAction onSave, QString title,
                                       std::optional<QDateTime> due, std::optional<QString> listID)
{
    // onSave is a by-value parameter, so the action lives in the coroutine's frame even if the
    // dialog goes away.
    const std::optional<QString> failure = co_await onSave(title, due, listID);
    // No failure text, or a dialog already gone: nothing is touched, and the button stays
    // "Adding…" and disabled.
    if (!self || !failure)
        co_return;
    // The fields keep what was typed, so it can be corrected.
    self->m_error->setText(*failure);
    self->m_error->setVisible(true);
    self->m_saving = false;
    self->updateButton();
}

} // namespace velmo
