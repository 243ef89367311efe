/*
 * Runs the Tasks tab: it merges the program's own tasks with the store's reminders, groups them
 * into day sections for a list view, and switches among a failed-load, scan-blocked, task, empty
 * and access-needed page. AppState's signals lead to mergeTasks and then rebuild, which redoes the
 * rows, the sidebar and the page choice. Sidebar choices, row clicks, drops and the context menu
 * call into AppState through start, which counts coroutines in m_running until track sees each one
 * end. Drag hovers set drop targets that animateDrop fades through the delegate's look. Showing
 * the tab, activating the application and store changes reload through coroutines that hold the
 * view only by QPointer.
 */
#include "screens/tasks/mac_tasks_view.h"

#include "app_state/state/app_state.h"
#include "app_state/tasks/day_grouping.h"
#include "app_state/tasks/hidden_task_lists.h"
#include "app_state/tasks/list_summary.h"
#include "app_state/tasks/task_drop_action.h"
#include "app_state/tasks/task_merge.h"
#include "app_state/tasks/task_calendar.h"
#include "app_state/tasks/task_section.h"
#include "app_state/tasks/task_view_prefs.h"
#include "backend/backend_error.h"
#include "foundation/debug_log.h"
#include "foundation/time/clock.h"
#include "mac/mac_readiness.h"
#include "platform/calendar/calendar_store_changes.h"
#include "platform/calendar/ical_calendar_store.h"
#include "platform/desktop_opener.h"
#include "screens/common/components/capsule_label.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/scan_blocked_notice.h"
#include "screens/tasks/future_date_picker_sheet.h"
#include "screens/tasks/logging_p.h"
#include "screens/tasks/mac_task_add_view.h"
#include "screens/tasks/task_list_model.h"
#include "screens/tasks/task_list_sidebar.h"
#include "screens/tasks/task_list_view_p.h"
#include "screens/tasks/task_row_delegate.h"
#include "screens/tasks/task_row_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegion>
#include <QScrollBar>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A plain divider in the quaternary tone, horizontal or vertical by shape.
QFrame *line(QFrame::Shape shape)
{
    auto *divider = new QFrame;
    divider->setFrameShape(shape);
    divider->setFrameShadow(QFrame::Plain);
    divider->setObjectName(u"divider"_s);
    applyTone(divider, TextTone::Quaternary);
    return divider;
}

// The buttons take no focus, so clicking one leaves keyboard focus where it was.
QToolButton *toolButton(const QString &name, QStringView symbol, const QString &help)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Grows the font by a fifth, so 13 pt becomes 15.6 pt, but only when the size is in points;
// pointSizeF is not positive for a pixel-sized font. The height is then the new size hint plus 8.
void enlarge(QPushButton *button)
{
    if (!button)
        return;
    QFont large = button->font();
    if (large.pointSizeF() > 0) {
        large.setPointSizeF(large.pointSizeF() * 1.2);
        button->setFont(large);
    }
    button->setMinimumHeight(button->sizeHint().height() + 8);
}

// True when any readiness issue is of the fdaMissing kind; it picks the form of the scan-blocked
// notice.
bool hasFdaMissing(const QList<MacReadiness::Issue> &issues)
{
    return std::any_of(issues.cbegin(), issues.cend(), [](const MacReadiness::Issue &issue) {
        return issue.kind() == MacReadiness::Issue::Kind::fdaMissing;
    });
}

// The id an own task's row carries, for matching a clicked or menu row back to its VelmoTask.
QString ownRowId(const VelmoTask &task)
{
    return UITask::fromVelmoTask(task).id;
}

// Merges several lambdas into one visitor, so std::visit in handleDrop can take a case per
// alternative.
template<class... Cases>
struct Overloaded : Cases...
{
    using Cases::operator()...;
};
// Deduction guide, so Overloaded{...} needs no template arguments.
template<class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

} // namespace

// The selection starts at all lists, the value filteredTasks treats as no filter.
MacTasksView::MacTasksView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
    , m_selectedList(taskrows::allLists.toString())
{
    setObjectName(u"macTasksView"_s);
    setWindowTitle(u"Tasks"_s);
    setMinimumSize(560, 380);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(line(QFrame::HLine));

    m_states = new QStackedWidget;
    m_states->setObjectName(u"taskStates"_s);
    m_loadFailed = new ContentUnavailableView(u"wifi.exclamationmark"_s, u"Couldn't load your tasks"_s,
                                              u"Check your connection and try again."_s, u"Try again"_s);
    m_loadFailed->setObjectName(u"loadFailedState"_s);
    connect(m_loadFailed, &ContentUnavailableView::actionTriggered, this, &MacTasksView::reloadAll);
    m_scanBlocked = new QWidget;
    m_scanBlocked->setObjectName(u"scanBlockedState"_s);
    (new QVBoxLayout(m_scanBlocked))->setContentsMargins(0, 0, 0, 0);
    m_empty = new ContentUnavailableView(u"checklist"_s, u"No tasks"_s,
                                         u"Enjoy the quiet — Velmo will velmo you on anything that comes in."_s);
    m_empty->setObjectName(u"emptyState"_s);
    m_access = new ContentUnavailableView(u"checklist.unchecked"_s, u"Reminders access needed"_s, QString(),
                                          u"Open the calendars folder"_s);
    m_access->setObjectName(u"accessState"_s);
    enlarge(m_access->actionButton());
    connect(m_access, &ContentUnavailableView::actionTriggered, this, &MacTasksView::openAccessFolder);
    // Pages are chosen by widget pointer in updateStates, so this order only decides the page
    // shown before the first updateStates.
    m_states->addWidget(m_loadFailed);
    m_states->addWidget(m_scanBlocked);
    m_states->addWidget(makeMainArea());
    m_states->addWidget(m_empty);
    m_states->addWidget(m_access);
    column->addWidget(m_states, 1);

    // The notices are a child of the view, outside the column layout, so placeNotices can float
    // them over whatever page shows.
    m_notices = makeNotices();

    auto *newTask = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
    // Window context: Ctrl+N opens the sheet from anywhere in the window, not only while the list
    // has focus.
    newTask->setContext(Qt::WindowShortcut);
    newTask->setAutoRepeat(false);
    connect(newTask, &QShortcut::activated, this, &MacTasksView::openNewTask);

    // Either source re-merges both lists, because the duplicate check runs across them.
    const auto listsChanged = [this] {
        mergeTasks();
        rebuild();
    };
    connect(&m_state, &AppState::velmoTasksChanged, this, listsChanged);
    connect(&m_state, &AppState::appleRemindersChanged, this, listsChanged);
    // These signals only change which page shows, so the rows are left alone.
    for (auto signal : {&AppState::velmoItemsLoadFailedChanged, &AppState::needsFDAChanged,
                        &AppState::lastScanErrorChanged})
        connect(&m_state, signal, this, &MacTasksView::updateStates);
    connect(&m_state, &AppState::taskToastChanged, this, &MacTasksView::updateNotices);
    connect(&m_state, &AppState::completionUndoTextChanged, this, &MacTasksView::updateNotices);
    // Recently completed rows sit at the list's end, so only the rows are rebuilt.
    connect(&m_state, &AppState::recentlyCompletedChanged, this, &MacTasksView::rebuildRows);
    // Setting or clearing the future-drop task opens or closes the date sheet.
    connect(this, &MacTasksView::futureDropTaskChanged, this, &MacTasksView::showFutureDateSheet);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        // A hidden tab does not reload here; showEvent reloads it when it comes back.
        if (applicationState == Qt::ApplicationActive && isVisible())
            reloadAll();
    });
    // Every change to the store's lists and items, this program's own
    // writes and a sync tool's included, reloads the reminders shown.
    connect(m_state.eventKit().changes(), &CalendarStoreChanges::changed, this, [this] {
        if (isVisible())
            reloadAppleReminders();
    });

    // A first build from whatever AppState holds, before any load has run.
    mergeTasks();
    rebuild();
    updateNotices();
}

MacTasksView::~MacTasksView() = default;

QWidget *MacTasksView::makeHeader()
{
    auto *header = new QWidget;
    header->setObjectName(u"tasksHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *sidebarButton = toolButton(u"sidebarButton"_s, u"sidebar.left", u"Toggle list sidebar"_s);
    // The button flips the stored flag; setSidebarCollapsed hides the sidebar and its divider
    // together.
    connect(sidebarButton, &QToolButton::clicked, this, [this] { setSidebarCollapsed(!m_sidebarCollapsed); });
    row->addWidget(sidebarButton);
    auto *title = new QLabel(u"Tasks"_s);
    title->setObjectName(u"tasksTitle"_s);
    applyTextStyle(title, TextStyle::Headline);
    row->addWidget(title);
    row->addStretch();
    auto *add = toolButton(u"newTaskButton"_s, u"plus", u"New task"_s);
    connect(add, &QToolButton::clicked, this, &MacTasksView::openNewTask);
    row->addWidget(add);
    return header;
}

QWidget *MacTasksView::makeMainArea()
{
    // Kept in m_main, since updateStates picks this widget as the tasks page.
    m_main = new QWidget;
    m_main->setObjectName(u"tasksMain"_s);
    auto *row = new QHBoxLayout(m_main);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new TaskListSidebar;
    m_sidebarDivider = line(QFrame::VLine);
    m_list = new TaskListView;
    // The model and delegate are parented to the list and go away with it.
    m_model = new TaskListModel(m_list);
    m_delegate = new TaskRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);
    row->addWidget(m_sidebar);
    row->addWidget(m_sidebarDivider);
    row->addWidget(m_list, 1);

    connect(m_sidebar, &TaskListSidebar::listChosen, this, &MacTasksView::setSelectedList);
    // Queued: the checkbox that reports the change goes with the rebuild.
    connect(m_sidebar, &TaskListSidebar::listShownChanged, this, &MacTasksView::setListShown, Qt::QueuedConnection);
    connect(m_list, &TaskListView::circleClicked, this, [this](const QString &id) {
        // A row that disappeared in a rebuild gives -1, and the click is dropped.
        const int row = m_model->rowOfTask(id);
        if (row >= 0)
            completeTask(m_model->row(row).task);
    });
    connect(m_list, &TaskListView::headerClicked, this, &MacTasksView::toggleSectionCollapsed);
    connect(m_list, &TaskListView::completedHeaderClicked, this, &MacTasksView::toggleShowCompleted);
    connect(m_list, &TaskListView::undoClicked, this, &MacTasksView::undoRecentCompletion);
    // A target with a row id is a task row; without one it is a day group.
    connect(m_list, &TaskListView::dropTargetEntered, this, [this](const TaskListView::DropTarget &target) {
        if (target.rowId)
            setDropTargetRow(true, *target.rowId);
        else
            setDropTargetDay(true, target.groupId);
    });
    connect(m_list, &TaskListView::dropTargetLeft, this, [this](const TaskListView::DropTarget &target) {
        if (target.rowId)
            setDropTargetRow(false, *target.rowId);
        else
            setDropTargetDay(false, target.groupId);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &MacTasksView::showContextMenu);
    // Row heights follow the font, so a font change lays the items out again.
    connect(m_list, &TaskListView::fontChanged, m_list, &QListView::doItemsLayout);
    // The handler answers whether the drop was taken, which the list uses to accept or refuse it.
    m_list->setDropHandler([this](const QString &text, const QString &group, const std::optional<QString> &row) {
        return handleDrop(text, group, row);
    });

    // Runs from 0 to 1 over 220 ms; each value becomes the progress of the delegate's drop look.
    m_dropAnimation = new QVariantAnimation(this);
    m_dropAnimation->setStartValue(0.0);
    m_dropAnimation->setEndValue(1.0);
    m_dropAnimation->setDuration(220);
    m_dropAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_dropAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        TaskRowDelegate::DropLook look = m_delegate->dropLook();
        look.progress = value.toReal();
        m_delegate->setDropLook(look);
        // The gap changes the height of at most two rows.
        for (const std::optional<QString> &id : {look.row, look.fadingRow}) {
            // A row no longer in the model gives -1 and is skipped.
            const int row = id ? m_model->rowOfTask(*id) : -1;
            if (row >= 0)
                emit m_delegate->sizeHintChanged(m_model->index(row));
        }
        // Day targets have no single row, so the whole viewport repaints.
        m_list->viewport()->update();
    });
    return m_main;
}

QWidget *MacTasksView::makeNotices()
{
    auto *notices = new QWidget(this);
    notices->setObjectName(u"taskNotices"_s);
    // Clicks pass through to the rows everywhere but the bars: a mask set
    // in placeNotices. (A parent transparent for the pointer would hide its
    // children from it too, "Undo" included.)
    auto *stack = new QVBoxLayout(notices);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    // The toast shows the AppState toast text; updateNotices sets its text and visibility.
    m_toast = new CapsuleLabel;
    m_toast->setObjectName(u"taskToast"_s);
    m_toast->setInsets(QMargins(14, 7, 14, 7));
    // Translucent, so the rows under it still show.
    m_toast->setFill(QColor(30, 30, 30, 215));
    m_toast->setTextColor(Qt::white);
    applyTextStyle(m_toast, TextStyle::Callout, {QFont::Medium});
    stack->addWidget(m_toast, 0, Qt::AlignHCenter);

    m_undoBar = new QWidget;
    m_undoBar->setObjectName(u"completionUndoBar"_s);
    m_undoBar->setAttribute(Qt::WA_StyledBackground);
    // Opaque and from the palette: the sidebar's divider must not show through.
    m_undoBar->setStyleSheet(u"#completionUndoBar { background: palette(midlight); border-radius: 17px; }"_s);
    auto *bar = new QHBoxLayout(m_undoBar);
    bar->setContentsMargins(14, 8, 14, 8);
    m_undoText = new QLabel;
    m_undoText->setObjectName(u"completionUndoText"_s);
    m_undoText->setTextFormat(Qt::PlainText);
    applyTextStyle(m_undoText, TextStyle::Subheadline, {QFont::Medium});
    bar->addWidget(m_undoText);
    bar->addStretch();
    auto *undo = new QPushButton(u"Undo"_s);
    undo->setObjectName(u"completionUndoButton"_s);
    undo->setFlat(true);
    applyTextStyle(undo, TextStyle::Subheadline, {QFont::Bold});
    connect(undo, &QPushButton::clicked, this, &MacTasksView::runCompletionUndo);
    bar->addWidget(undo);
    // The desktop's Undo key (Ctrl+Z) undoes the completion while the bar
    // shows: a shortcut of a hidden widget does not fire, and a focused text
    // field keeps the key for its own undo.
    auto *undoKey = new QShortcut(QKeySequence::Undo, m_undoBar);
    undoKey->setContext(Qt::WindowShortcut);
    undoKey->setAutoRepeat(false);
    connect(undoKey, &QShortcut::activated, undo, &QPushButton::click);
    stack->addWidget(m_undoBar);
    return notices;
}

// ---- rows -------------------------------------------------------------------

void MacTasksView::mergeTasks()
{
    // Both sources are converted in the clock's zone, so due dates land on that zone's days.
    const QTimeZone zone = Clock::current().timeZone();
    QList<UITask> own;
    own.reserve(m_state.velmoTasks().size());
    for (const VelmoTask &task : m_state.velmoTasks())
        own.append(UITask::fromVelmoTask(task, zone));
    QList<UITask> reminders;
    reminders.reserve(m_state.appleReminders().size());
    for (const EventKitService::AppleReminder &reminder : m_state.appleReminders())
        reminders.append(UITask::fromReminder(reminder, zone));
    // The merged list feeds every later step: filtering, sections, sidebar counts and the page
    // choice.
    m_allTasks = mergeTasksWithoutDuplicates(own, reminders);
}

QList<UITask> MacTasksView::filteredTasks() const
{
    // visibleTasks filters first; then, unless all lists are selected, only tasks whose listName
    // matches the selection remain.
    QList<UITask> shown = visibleTasks(m_allTasks);
    if (m_selectedList != taskrows::allLists)
        shown.removeIf([this](const UITask &task) { return task.listName != m_selectedList; });
    return shown;
}

qsizetype MacTasksView::dueTodayCount() const
{
    // Counted over the rows drawn, whatever group holds them: the week view
    // pools a weekend today into "Weekend", the bucket layout into "Urgent",
    // and a high-priority task due today sits in "Urgent" in either.
    const Clock &clock = Clock::current();
    const TaskCalendar calendar = TaskCalendar::current(TaskViewPrefs::weekStart());
    // Today comes from the same calendar and week start the sections use, so both agree on where a
    // day begins.
    const QDate today = calendar.dateOf(clock.now());
    const QList<TaskSection> sections =
        TaskSection::buildAll(filteredTasks(), clock.now(), TaskViewPrefs::weekView(), TaskViewPrefs::weekStart());
    qsizetype count = 0;
    for (const TaskSection &section : sections) {
        count += std::count_if(section.tasks.cbegin(), section.tasks.cend(), [&](const UITask &row) {
            // A row without a due date never counts.
            return row.due && calendar.dateOf(*row.due) == today;
        });
    }
    return count;
}

void MacTasksView::rebuild()
{
    rebuildRows();
    rebuildSidebar();
    updateStates();
}

void MacTasksView::rebuildRows()
{
    const QList<TaskSection> sections = TaskSection::buildAll(filteredTasks(), Clock::current().now(),
                                                              TaskViewPrefs::weekView(), TaskViewPrefs::weekStart());
    // The scroll position is read before the model is replaced and written back afterwards, so a
    // rebuild does not jump to the top.
    const int scrolled = m_list->verticalScrollBar()->value();
    m_delegate->setSelectedList(m_selectedList);
    QList<TaskDisplayRow> rows = TaskDisplayRow::fromSections(sections);
    // Completed rows follow every section, with m_showCompleted deciding what fromCompleted gives.
    rows.append(TaskDisplayRow::fromCompleted(m_state.recentlyCompleted(), m_showCompleted));
    m_model->setRows(std::move(rows));
    // Laid out before the scroll value is restored, so the scroll bar's range fits the new rows
    // and the old value is not clipped.
    m_list->doItemsLayout();
    m_list->verticalScrollBar()->setValue(scrolled);
}

void MacTasksView::rebuildSidebar()
{
    // The sidebar gets the count of visible tasks, summaries over all tasks, the hidden list names
    // and the current selection.
    m_sidebar->setLists(visibleTasks(m_allTasks).size(), listSummaries(m_allTasks), hiddenTaskLists(),
                        m_selectedList);
}

void MacTasksView::toggleShowCompleted()
{
    // Only the rows change; the sidebar and page stay as they are.
    m_showCompleted = !m_showCompleted;
    rebuildRows();
}

void MacTasksView::undoRecentCompletion(const CompletedTask &completed)
{
    start(undoRecentTask(&m_state, completed));
}

void MacTasksView::runCompletionUndo()
{
    start(m_state.undoCompletion());
}

MacTasksView::ContentState MacTasksView::contentState() const
{
    // The order decides: any task shows the list even after a failed load or without access. Then
    // come a failed load, a scan problem, an empty list with full reminders access, and last the
    // access request.
    if (!m_allTasks.isEmpty())
        return ContentState::tasks;
    if (m_state.velmoItemsLoadFailed())
        return ContentState::loadFailed;
    if (m_state.hasScanProblem())
        return ContentState::scanBlocked;
    if (m_state.eventKit().store().authorizationStatus(CalendarStore::EntityType::Reminder)
        == CalendarStore::AuthorizationStatus::FullAccess)
        return ContentState::empty;
    return ContentState::accessNeeded;
}

QWidget *MacTasksView::stateWidget() const
{
    return m_states->currentWidget();
}

void MacTasksView::updateStates()
{
    switch (contentState()) {
    case ContentState::loadFailed:
        m_states->setCurrentWidget(m_loadFailed);
        break;
    case ContentState::scanBlocked: {
        QLayout *layout = m_scanBlocked->layout();
        // The old notice is removed before a new one is made from the current readiness issues and
        // scan error.
        clearLayout(layout);
        layout->addWidget(new ScanBlockedNotice(hasFdaMissing(m_state.readinessIssues()), m_state.lastScanError()));
        m_states->setCurrentWidget(m_scanBlocked);
        break;
    }
    case ContentState::tasks:
        m_states->setCurrentWidget(m_main);
        break;
    case ContentState::empty:
        m_states->setCurrentWidget(m_empty);
        break;
    case ContentState::accessNeeded:
        // The description follows the reminders authorization status at the time the page is
        // chosen.
        m_access->descriptionLabel()->setText(taskrows::accessMessage(
            m_state.eventKit().store().authorizationStatus(CalendarStore::EntityType::Reminder)));
        m_states->setCurrentWidget(m_access);
        break;
    }
}

void MacTasksView::updateNotices()
{
    // Each bar shows only while AppState holds its text; an absent text also blanks the label.
    m_toast->setText(m_state.taskToast().value_or(QString()));
    m_toast->setVisible(m_state.taskToast().has_value());
    m_undoText->setText(m_state.completionUndoText().value_or(QString()));
    m_undoBar->setVisible(m_state.completionUndoText().has_value());
    // The container shows while either bar does.
    m_notices->setVisible(!m_toast->isHidden() || !m_undoBar->isHidden());
    placeNotices();
}

void MacTasksView::placeNotices()
{
    // Along the bottom edge, over every state; the bar takes the full width.
    constexpr int inset = 16;
    const QSize size = m_notices->sizeHint();
    // With only the toast, the width is its hint capped to the view less 32; with the undo bar it
    // is always the view less 32. For example, a 600-wide view gives 568 at x 16.
    const int wide = m_undoBar->isHidden() ? std::min(size.width(), width() - 2 * inset) : width() - 2 * inset;
    // The bottom of the notices sits 6 px above the view's bottom edge.
    m_notices->setGeometry((width() - wide) / 2, height() - size.height() - 6, wide, size.height());
    m_notices->raise();
    // Activated first, so the bars' geometries are current when the mask reads them.
    m_notices->layout()->activate();
    QRegion bars;
    for (QWidget *bar : {static_cast<QWidget *>(m_toast), m_undoBar}) {
        if (!bar->isHidden())
            bars += bar->geometry();
    }
    // With both bars hidden there is no region to mask.
    if (bars.isEmpty())
        m_notices->clearMask();
    else
        m_notices->setMask(bars);
}

void MacTasksView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The notices' place depends on the view's width and height, so it is computed again on each
    // resize.
    placeNotices();
}

void MacTasksView::openAccessFolder()
{
    // Access here is the permission on the calendars folder: the folder
    // that holds it is where a person changes that.
    QString root = IcalCalendarStore::defaultRoot();
    // A store that is an IcalCalendarStore gives its own root; any other store keeps the default
    // root.
    if (const auto *ical = dynamic_cast<const IcalCalendarStore *>(&m_state.eventKit().store()))
        root = ical->root();
    // The folder above the cleaned root: "/a/b/Calendars/" cleans to "/a/b/Calendars", whose
    // absolute path is "/a/b".
    const QString parentFolder = QFileInfo(QDir::cleanPath(root)).absolutePath();
    const QUrl folder = QUrl::fromLocalFile(parentFolder);
    // Nothing opens for an empty root or an invalid URL.
    if (root.isEmpty() || !folder.isValid())
        return;
    DesktopOpener::instance().openUrl(folder);
}

// ---- choices ----------------------------------------------------------------

void MacTasksView::setSelectedList(const QString &list)
{
    // An empty name means all lists.
    const QString chosen = list.isEmpty() ? taskrows::allLists.toString() : list;
    if (chosen == m_selectedList)
        return;
    m_selectedList = chosen;
    // The sidebar already shows the choice; rebuilding it here would delete
    // the row being clicked.
    rebuildRows();
}

void MacTasksView::setListShown(const QString &name, bool shown)
{
    // Hiding the selected list falls back to all lists. The full rebuild is needed since the
    // sidebar and the page may both change.
    setTaskListHidden(name, !shown);
    if (!shown && m_selectedList == name)
        m_selectedList = taskrows::allLists.toString();
    rebuild();
}

void MacTasksView::setSidebarCollapsed(bool collapsed)
{
    // Only the visibility changes; the lists and rows stay as they are.
    m_sidebarCollapsed = collapsed;
    m_sidebar->setVisible(!collapsed);
    m_sidebarDivider->setVisible(!collapsed);
}

void MacTasksView::toggleSectionCollapsed(const QString &sectionId, bool collapsed)
{
    // The stored flag is set to the inverse of the collapsed value the header reports.
    setTaskSectionCollapsed(sectionId, !collapsed);
    rebuildRows();
}

// ---- drops ------------------------------------------------------------------

void MacTasksView::animateDrop()
{
    TaskRowDelegate::DropLook look = m_delegate->dropLook();
    // A changed target becomes the fading one. When the hover moves from row A to row B, row is B,
    // fadingRow is A, and both animate as progress goes from 0 to 1.
    if (look.row != m_dropTargetRow) {
        look.fadingRow = look.row;
        look.row = m_dropTargetRow;
    }
    if (look.day != m_dropTargetDay) {
        look.fadingDay = look.day;
        look.day = m_dropTargetDay;
    }
    // Restarting from 0 on every change keeps the fade in step with the newest target.
    look.progress = 0;
    m_delegate->setDropLook(look);
    m_dropAnimation->stop();
    m_dropAnimation->start();
}

void MacTasksView::setDropTargetRow(bool hovering, const QString &taskId)
{
    // Leaving a row that is no longer the target is ignored. Entering B before leaving A keeps B
    // as the target.
    if (hovering)
        m_dropTargetRow = taskId;
    else if (m_dropTargetRow == taskId)
        m_dropTargetRow.reset();
    else
        return;
    animateDrop();
}

void MacTasksView::setDropTargetDay(bool hovering, const QString &groupId)
{
    // Same rule as for rows: a leave from a day that is not the current target changes nothing.
    if (hovering)
        m_dropTargetDay = groupId;
    else if (m_dropTargetDay == groupId)
        m_dropTargetDay.reset();
    else
        return;
    animateDrop();
}

void MacTasksView::clearDropTargets()
{
    // With no targets set there is nothing to fade, so no animation starts.
    if (!m_dropTargetRow && !m_dropTargetDay)
        return;
    m_dropTargetRow.reset();
    m_dropTargetDay.reset();
    animateDrop();
}

std::optional<UITask> MacTasksView::findVisible(const QString &id) const
{
    // Only tasks the current filter shows are searched, so a task of a hidden or unselected list
    // is not found.
    for (const UITask &task : filteredTasks()) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

bool MacTasksView::handleDrop(const QString &text, const QString &groupId, const std::optional<QString> &rowId)
{
    // The drag's text is the dragged task's id; the resolver sees only the shown tasks and the
    // current instant.
    const TaskDropAction action =
        TaskDropAction::resolve(text, groupId, rowId, filteredTasks(), Clock::current().now());
    const bool taken = std::visit(
        Overloaded{
            [this](const TaskDropAction::Reorder &reorder) {
                // Stored first, so the list shows the new order at once.
                storeTaskOrder(reorder.dayID, reorder.orderedIDs);
                rebuildRows();
                // The backend save follows the stored order and runs in the background.
                start(m_state.saveOwnTaskOrder(reorder.orderedIDs));
                return true;
            },
            [this, &text](const TaskDropAction::Reschedule &reschedule) {
                const std::optional<UITask> task = findVisible(text);
                if (task)
                    start(m_state.rescheduleTask(*task, reschedule.date));
                // A dragged task not among the shown ones refuses the drop.
                return task.has_value();
            },
            [this, &text](const TaskDropAction::SetPriority &priority) {
                const std::optional<UITask> task = findVisible(text);
                if (task) {
                    const QString toast =
                        priority.priority == u"high"_s ? u"Marked urgent ✓"_s : u"Marked low priority ✓"_s;
                    start(m_state.setTaskPriority(*task, priority.priority, toast));
                }
                return task.has_value();
            },
            [this, &text](const TaskDropAction::FutureDatePicker &) {
                // Counted as taken even when no task is found; a missing task sets none, so no
                // sheet opens.
                setFutureDropTask(findVisible(text));
                return true;
            },
            [](const TaskDropAction::Declined &) { return false; },
        },
        action.value);
    qCDebug(lcScreensTasks) << "drop on" << groupId << (taken ? "taken" : "refused");
    // Targets clear after every drop, taken or refused, so no gap stays drawn.
    clearDropTargets();
    return taken;
}

void MacTasksView::setFutureDropTask(const std::optional<UITask> &task)
{
    // An equal value does not emit, so the sheet's own clearing on close ends without another
    // round.
    if (task == m_futureDropTask)
        return;
    m_futureDropTask = task;
    emit futureDropTaskChanged();
}

// ---- row actions --------------------------------------------------------------

void MacTasksView::completeTask(const UITask &task)
{
    // Own tasks match by their row id, reminders by "apple:" plus the reminder's id. A row with no
    // match is not completed.
    if (task.isVelmo) {
        for (const VelmoTask &own : m_state.velmoTasks()) {
            if (ownRowId(own) == task.id) {
                start(m_state.setOwnTaskCompleted(own));
                return;
            }
        }
        return;
    }
    for (const EventKitService::AppleReminder &reminder : m_state.appleReminders()) {
        if (u"apple:"_s + reminder.id == task.id) {
            start(m_state.completeReminder(reminder));
            return;
        }
    }
}

void MacTasksView::deleteTask(const UITask &task)
{
    // Only own tasks are searched, so a reminder row deletes nothing; the menu offers Delete only
    // for own tasks.
    for (const VelmoTask &own : m_state.velmoTasks()) {
        if (ownRowId(own) == task.id) {
            start(m_state.deleteOwnTask(own));
            return;
        }
    }
}

QMenu *MacTasksView::taskContextMenu(const UITask &task, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"taskMenu"_s);
    QMenu *move = menu->addMenu(symbolIcon(u"calendar"), u"Move to…"_s);
    move->setObjectName(u"moveMenu"_s);
    for (const DayGrouping::MoveTarget &target :
         DayGrouping::moveTargets(Clock::current().now(), TaskViewPrefs::weekStart())) {
        // Mnemonics are escaped, so an "&" in a label shows as itself and not as a shortcut
        // marker.
        move->addAction(taskrows::escapeMnemonic(target.label), this,
                        [this, task, date = target.date] { start(m_state.rescheduleTask(task, date)); });
    }
    move->addSeparator();
    move->addAction(u"Pick a date…"_s, this, [this, task] { setFutureDropTask(task); });

    // An urgent task offers clearing, any other task offers urgent. The low-priority pair works
    // the same way, so every menu holds two priority entries.
    if (task.priority == u"high"_s) {
        menu->addAction(u"Mark not urgent"_s, this, [this, task] {
            start(m_state.setTaskPriority(task, std::nullopt, u"Priority cleared"_s));
        });
    } else {
        menu->addAction(u"Mark urgent"_s, this, [this, task] {
            start(m_state.setTaskPriority(task, u"high"_s, u"Marked urgent ✓"_s));
        });
    }
    if (task.priority == u"low"_s) {
        menu->addAction(u"Clear low priority"_s, this, [this, task] {
            start(m_state.setTaskPriority(task, std::nullopt, u"Priority cleared"_s));
        });
    } else {
        menu->addAction(u"Mark low priority"_s, this, [this, task] {
            start(m_state.setTaskPriority(task, u"low"_s, u"Marked low priority ✓"_s));
        });
    }
    menu->addSeparator();
    menu->addAction(u"Mark done"_s, this, [this, task] { completeTask(task); });
    if (task.isVelmo) {
        QAction *remove = menu->addAction(symbolIcon(u"trash"), u"Delete"_s, this, [this, task] { deleteTask(task); });
        remove->setObjectName(u"deleteAction"_s);
    }
    return menu;
}

void MacTasksView::showContextMenu(const QPoint &pos)
{
    const QModelIndex index = m_list->indexAt(pos);
    // Only task rows get a menu; clicks on headers and other kinds of row, or off the rows, open
    // none.
    if (!index.isValid() || m_model->row(index.row()).kind != TaskDisplayRow::Kind::task)
        return;
    QMenu *menu = taskContextMenu(m_model->row(index.row()).task, this);
    // The menu deletes itself when it closes, since popup does not wait for a choice.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The position is mapped from the viewport, in which the list reports it.
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}

void MacTasksView::openNewTask()
{
    // While m_addSheet is set, another request does nothing.
    if (m_addSheet)
        return;
    // The sheet is offered only the inventory's Reminders lists, read again at each opening.
    m_addLists.clear();
    for (const EventKitService::CalInfo &info : m_state.eventKit().calendarInventory()) {
        if (info.isReminders)
            m_addLists.append(info);
    }
    // The save lambda holds a QPointer and the state pointer, not this, so a save that outlives
    // the view touches it only while it exists.
    const QPointer<MacTasksView> self(this);
    AppState *state = &m_state;
    // A new sheet at each opening: nothing typed survives a cancel.
    m_addSheet = new MacTaskAddView(
        m_addLists,
        [self, state](QString title, std::optional<QDateTime> due, std::optional<QString> listID) {
            return saveNewTask(self, state, title, due, listID);
        },
        this);
    // The sheet deletes itself when closed, whether saved or cancelled.
    m_addSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_addSheet->open();
    emit newTaskRequested();
}

MacTaskAddView *MacTasksView::newTaskSheet() const
{
    return m_addSheet;
}

FutureDatePickerSheet *MacTasksView::futureDateSheet() const
{
    return m_dateSheet;
}

void MacTasksView::showFutureDateSheet()
{
    // Clearing the task rejects an open sheet; its finished handler then clears again, which
    // setFutureDropTask ignores as no change.
    if (!m_futureDropTask) {
        if (m_dateSheet)
            m_dateSheet->reject();
        return;
    }
    // A sheet already open stays, keeping the task it opened with.
    if (m_dateSheet)
        return;
    const UITask task = *m_futureDropTask;
    m_dateSheet = new FutureDatePickerSheet(task, this);
    m_dateSheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_dateSheet, &FutureDatePickerSheet::confirmed, this,
            [this, task](const QDateTime &date) { start(m_state.rescheduleTask(task, date)); });
    // Any close clears the task, so the next future drop or "Pick a date…" can open a sheet.
    connect(m_dateSheet, &QDialog::finished, this, [this] { setFutureDropTask(std::nullopt); });
    m_dateSheet->open();
}

// ---- loads ------------------------------------------------------------------

void MacTasksView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Shows from the window system, such as a restore, are skipped; only a show from within the
    // program rebuilds and reloads.
    if (event->spontaneous())
        return;
    // The week view may have changed in settings meanwhile.
    rebuild();
    start(loadOnAppear(this, &m_state));
}

void MacTasksView::reloadAll()
{
    start(reloadAllTask(this, &m_state));
}

void MacTasksView::reloadAppleReminders()
{
    start(reloadRemindersTask(this, &m_state));
}

void MacTasksView::start(QCoro::Task<> task)
{
    // Counted here and taken off in track once the task ends, provided the view still exists.
    ++m_running;
    track(this, std::move(task));
}

MacTasksView::Running::Running(QPointer<MacTasksView> running)
    : view(std::move(running))
{
    // For coroutines that do not go through start, such as saveNewTask, the count covers the
    // object's whole life.
    if (view)
        ++view->m_running;
}

MacTasksView::Running::~Running()
{
    if (view)
        --view->m_running;
}

QCoro::Task<> MacTasksView::track(QPointer<MacTasksView> self, QCoro::Task<> task)
{
    // The view may be gone by now, so it is reached only through the QPointer.
    co_await std::move(task);
    if (self)
        --self->m_running;
}

QCoro::Task<> MacTasksView::loadOnAppear(QPointer<MacTasksView> self, AppState *state)
{
    CalendarStore &store = state->eventKit().store();
    // Access is asked for only while no answer exists; every other status goes straight to the
    // reload.
    if (store.authorizationStatus(CalendarStore::EntityType::Reminder)
        == CalendarStore::AuthorizationStatus::NotDetermined) {
        // The answer is dropped: the screen redraws from the new status.
        store.requestFullAccess(CalendarStore::EntityType::Reminder);
        // The page is updated right away, without waiting for the reload.
        if (self)
            self->updateStates();
    }
    co_await reloadAllTask(self, state);
    if (self) {
        const QList<UITask> shown = self->filteredTasks();
        // Urgent counts only the tasks the current filter shows, not all merged tasks.
        const auto urgent = std::count_if(shown.cbegin(), shown.cend(),
                                          [](const UITask &task) { return task.priority == u"high"_s; });
        QString line = u"Tasks tab: %1 own tasks, %2 reminders, %3 recently completed, %4 urgent"_s
                           .arg(state->velmoTasks().size())
                           .arg(state->appleReminders().size())
                           .arg(state->recentlyCompleted().size())
                           .arg(urgent);
        // The count the home tab and the tray panel must agree with, on any
        // day and in any layout.
        line += u"; Today: "_s + QString::number(self->dueTodayCount());
        debugLog(line);
    }
}

QCoro::Task<> MacTasksView::reloadAllTask(QPointer<MacTasksView> self, AppState *state)
{
    // Own tasks and events load first, then the store's items; the page and the reloaded signal
    // follow only if the view still exists.
    co_await state->loadOwnTasksAndEvents();
    co_await state->refreshAppleItems();
    if (self) {
        self->updateStates();
        emit self->reloaded();
    }
}

QCoro::Task<> MacTasksView::undoRecentTask(AppState *state, CompletedTask completed)
{
    if (completed.isVelmo) {
        QString text = completed.id;
        // The "velmo:" prefix is removed from a copy; an id that does not parse gives a null
        // QUuid, and the backend is not called.
        const QUuid id = QUuid::fromString(text.remove(u"velmo:"_s));
        if (!id.isNull()) {
            try {
                co_await state->supabase().uncompleteTask(id);
            } catch (const BackendError &) {
                // The reloads below show what the backend holds.
            }
        }
    } else {
        QString identifier = completed.id;
        // The reminder's id is the row id without its "apple:" prefix.
        co_await state->eventKit().uncompleteReminder(identifier.remove(u"apple:"_s));
    }
    // Every source reloads after the undo, whatever it did, so the rows show what is held now.
    co_await state->refreshAppleItems();
    co_await state->loadOwnTasksAndEvents();
    co_await state->loadRecentlyCompleted();
}

QCoro::Task<std::optional<QString>> MacTasksView::saveNewTask(QPointer<MacTasksView> self, AppState *state,
                                                              QString title, std::optional<QDateTime> due,
                                                              std::optional<QString> listID)
{
    // Counted for the whole save, across every await, and taken off when the coroutine ends if the
    // view is still there.
    const Running running(self);
    const EventKitService::Created created =
        co_await state->eventKit().addReminder(title, due, std::nullopt, listID);
    // The failure's text goes back to the sheet, which shows it in red and lets the input be
    // corrected.
    if (!created)
        co_return EventKitService::describe(created.error());
    // The sheet closes only on success, before the reload, so it does not wait for the refresh.
    if (self && self->m_addSheet)
        self->m_addSheet->accept();
    co_await state->refreshAppleItems();
    co_return std::nullopt;
}

QCoro::Task<> MacTasksView::reloadRemindersTask(QPointer<MacTasksView> self, AppState *state)
{
    // Only the store's items reload here; own tasks stay as loaded.
    co_await state->refreshAppleItems();
    if (self) {
        self->updateStates();
        emit self->reloaded();
    }
}

} // namespace velmo
