/*
 * Builds the Tasks settings rows and keeps them in step with the settings held by a SettingsView.
 * Most controls write through bindings made by view.bind or view.timeOfDayBinding. refresh() reads
 * the stored settings back into those controls with their signals blocked, so loading a value
 * never writes it again; it runs at construction and on every SettingsView::changed. The two week
 * pickers sit in a hidden "Advanced" panel, take the view's values once, and from then on write
 * straight to TaskViewPrefs and DefaultsStore instead of through the view.
 */
#include "screens/settings/groups/tasks_settings.h"

#include "app_state/state/app_state.h"
#include "foundation/detached_task.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"
#include "screens/settings/settings_rows_p.h"
#include "screens/settings/settings_texts.h"
#include "screens/settings/settings_view.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

// The DefaultsStore key under which the week-start picker stores the raw value of the chosen
// TaskViewPrefs week start.
constexpr auto weekStartKey = "tasks.weekStart";

} // namespace

// Every child is parented to this widget or to m_advanced, so each is deleted along with it.
// m_listRow and m_listFallbackRow are not set here; they are assigned while the layout is built
// below.
TasksSettings::TasksSettings(SettingsView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_reminders(new QCheckBox(u"Show Reminders in Tasks"_s, this))
    , m_velmoCalendar(new QCheckBox(u"Velmo Calendar"_s, this))
    , m_appleCalendar(new QCheckBox(u"Calendar"_s, this))
    , m_time(new QTimeEdit(this))
    , m_list(new QComboBox(this))
    , m_listFallback(new QLabel(u"System default"_s, this))
    , m_advancedToggle(new QToolButton(this))
    , m_advanced(new QWidget(this))
    , m_weekView(new QComboBox(m_advanced))
    , m_weekStart(new QComboBox(m_advanced))
{
    setObjectName(u"tasksSettings"_s);
    m_reminders->setObjectName(u"remindersToggle"_s);
    m_velmoCalendar->setObjectName(u"velmoCalendarToggle"_s);
    m_appleCalendar->setObjectName(u"appleCalendarToggle"_s);
    m_time->setObjectName(u"reminderTime"_s);
    m_list->setObjectName(u"remindersListPicker"_s);
    m_listFallback->setObjectName(u"remindersListFallback"_s);
    m_advancedToggle->setObjectName(u"tasksAdvancedToggle"_s);
    m_weekView->setObjectName(u"weekViewPicker"_s);
    m_weekStart->setObjectName(u"weekStartPicker"_s);
    m_time->setDisplayFormat(SettingsTexts::shortTimeFormat());
    // Items are added in the order of weekViews(), so a combo index maps to weekViews().at(index)
    // in the handler below, and indexOf maps back for the first selection.
    for (TaskViewPrefs::WeekView each : TaskViewPrefs::weekViews())
        m_weekView->addItem(weekViewLabel(each));
    // Index 0 is Sunday and index 1 is Monday. The handler passes the index to weekStarts(), so
    // that list must keep the same order. The first selection treats a true taskWeekStart() as
    // index 1.
    m_weekStart->addItems({u"Sunday"_s, u"Monday"_s});
    m_advancedToggle->setText(u"Advanced"_s);
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    // The panel starts hidden, matching the right arrow; the toggle's handler below shows it and
    // flips the arrow.
    m_advanced->setVisible(false);

    QBoxLayout *advanced = SettingsRows::column(m_advanced);
    advanced->addWidget(SettingsRows::labelledRow(u"Group “This Week” by"_s, m_weekView, m_advanced));
    advanced->addWidget(SettingsRows::labelledRow(u"Week starts on"_s, m_weekStart, m_advanced));
    advanced->addWidget(SettingsRows::caption(
        u"Break This Week into day sections. Today is pinned near the top; empty days are hidden."_s, m_advanced));

    QBoxLayout *column = SettingsRows::column(this);
    column->addWidget(m_reminders);
    column->addWidget(m_velmoCalendar);
    column->addWidget(m_appleCalendar);
    column->addWidget(SettingsRows::labelledRow(u"Default reminder time"_s, m_time, this));
    // Both rows carry the same label, and refresh shows only one of them: the picker when the view
    // reports any Reminders lists, the fallback label when it reports none.
    m_listRow = SettingsRows::labelledRow(u"Default Reminders list"_s, m_list, this);
    m_listFallbackRow = SettingsRows::labelledRow(u"Default Reminders list"_s, m_listFallback, this);
    column->addWidget(m_listRow);
    column->addWidget(m_listFallbackRow);
    column->addWidget(m_advancedToggle);
    column->addWidget(m_advanced);

    // The QPointer guard turns reload into a no-op if this widget has been deleted by the time it
    // is called.
    const auto reload = [self = QPointer(this)] {
        if (self)
            self->reloadAppleItems();
    };
    // The reminders and Apple calendar bindings are handed reload as well as their field; the
    // Velmo calendar binding gets only its field.
    connect(m_reminders, &QCheckBox::toggled, this, [this, write = view.bind(&VelmoSettings::showAppleReminders, reload)](bool on) {
        write(on);
        // Off empties the loaded reminders at once, not at the next reload.
        if (!on)
            m_view.appState().setAppleReminders({});
    });
    connect(m_velmoCalendar, &QCheckBox::toggled, this, view.bind(&VelmoSettings::showVelmoCalendar));
    connect(m_appleCalendar, &QCheckBox::toggled, this, view.bind(&VelmoSettings::showAppleCalendar, reload));
    connect(m_time, &QTimeEdit::timeChanged, this,
            view.timeOfDayBinding(&VelmoSettings::defaultReminderHour, 9, &VelmoSettings::defaultReminderMinute));
    // Items are "System default" followed by the lists. For lists {"Work", "Home"}, index 2 writes
    // "Home" and index 0 writes an empty string. Index -1, meaning no choice, writes nothing.
    connect(m_list, &QComboBox::currentIndexChanged, this,
            [this, write = view.bind(&VelmoSettings::defaultRemindersList)](int index) {
                // The first choice is the system's default list.
                if (index >= 0)
                    write(index == 0 ? QString() : m_list->itemText(index));
            });
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advanced->setVisible(open);
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    // Written to TaskViewPrefs directly rather than through the view's bindings, so refresh
    // neither reads nor resets this picker.
    connect(m_weekView, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index >= 0)
            TaskViewPrefs::setWeekView(TaskViewPrefs::weekViews().at(index));
    });
    // Stores the raw value of weekStarts().at(index) under weekStartKey in the standard defaults
    // store.
    connect(m_weekStart, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index >= 0)
            DefaultsStore::standard().setValue(QLatin1String(weekStartKey),
                                               TaskViewPrefs::rawValue(TaskViewPrefs::weekStarts().at(index)));
    });
    // Every change the view announces reloads this group's bound controls.
    connect(&view, &SettingsView::changed, this, &TasksSettings::refresh);

    // The week pickers show what is stored once; later changes are theirs.
    const QSignalBlocker viewBlocker(m_weekView);
    // Both blockers last until the constructor returns, so setting the first indexes below writes
    // nothing back.
    const QSignalBlocker startBlocker(m_weekStart);
    // If the stored week view is not in weekViews(), indexOf returns -1 and the picker shows no
    // choice.
    m_weekView->setCurrentIndex(int(TaskViewPrefs::weekViews().indexOf(view.taskWeekView())));
    m_weekStart->setCurrentIndex(view.taskWeekStart() ? 1 : 0);
    refresh();
}

// The hour is range-checked on the full qint64 before it is narrowed; after narrowing, QTime's own
// validity check covers the minute. For example, (9, 30) gives 09:30, while (24, 0) and (7, 60)
// both give the current time.
QTime TasksSettings::timeOfDay(qint64 hour, qint64 minute)
{
    const QTime at{int(hour), int(minute)};
    if (hour < 0 || hour > 23 || !at.isValid())
        return Clock::current().now().toTimeZone(Clock::current().timeZone()).time();
    return at;
}

// Each enum value has its own label; a value outside the switch gets an empty string.
QString TasksSettings::weekViewLabel(TaskViewPrefs::WeekView view)
{
    switch (view) {
    case TaskViewPrefs::WeekView::off: return u"Off — single “This Week”"_s;
    case TaskViewPrefs::WeekView::sevenDays: return u"7 days (Mon–Sun)"_s;
    case TaskViewPrefs::WeekView::weekdaysWeekend: return u"Weekdays + Weekend"_s;
    }
    return {};
}

// All five bound controls are blocked for the whole reload, so setting them does not run their
// bind handlers and write the same values back.
void TasksSettings::refresh()
{
    const VelmoSettings &s = m_view.settings();
    const QSignalBlocker reminders(m_reminders);
    const QSignalBlocker velmo(m_velmoCalendar);
    const QSignalBlocker apple(m_appleCalendar);
    const QSignalBlocker time(m_time);
    const QSignalBlocker list(m_list);
    m_reminders->setChecked(s.showAppleReminders);
    m_velmoCalendar->setChecked(s.showVelmoCalendar);
    m_appleCalendar->setChecked(s.showAppleCalendar);
    m_time->setTime(timeOfDay(s.defaultReminderHour, s.defaultReminderMinute));

    // The combo is rebuilt on each refresh: item 0 is "System default", and list i sits at combo
    // index i + 1.
    const QStringList lists = m_view.reminderLists();
    m_listRow->setVisible(!lists.isEmpty());
    m_listFallbackRow->setVisible(lists.isEmpty());
    m_list->clear();
    m_list->addItem(u"System default"_s);
    m_list->addItems(lists);
    // A stored list that no longer exists stays stored; it shows no choice.
    const qsizetype found = lists.indexOf(s.defaultRemindersList);
    // With lists {"Work", "Home"}: a stored "Home" is found at 1 and selects index 2, an empty
    // stored value selects 0, and a stored "Old" selects -1. Signals are blocked, so none of these
    // writes anything.
    m_list->setCurrentIndex(s.defaultRemindersList.isEmpty() ? 0 : found < 0 ? -1 : int(found) + 1);
}

// The coroutine captures only a QPointer to AppState, not this widget, so it can still run after
// the settings widget is gone. It does nothing if AppState itself has been deleted.
void TasksSettings::reloadAppleItems()
{
    startDetached(u"settings apple items reload"_s, [state = QPointer<AppState>(&m_view.appState())]() -> QCoro::Task<> {
        if (state)
            co_await state->refreshAppleItems();
    });
}

} // namespace velmo
