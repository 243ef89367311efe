#pragma once

#include "app_state/tasks/ui_task.h"
#include "mac/calendar/event_kit_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QStackedWidget;
class QVariantAnimation;

namespace velmo {

class AppState;
class CapsuleLabel;
class ContentUnavailableView;
class FutureDatePickerSheet;
class MacTaskAddView;
struct CompletedTask;
class TaskListModel;
class TaskListSidebar;
class TaskListView;
class TaskRowDelegate;

// The tasks tab: own tasks and reminders in one list, by list (the sidebar),
// section and day. It shows a full-screen state when there is nothing to
// list (the load failed, the last scan did not finish, no Reminders access,
// no tasks), lets rows be completed, moved through their menu and dragged
// to reorder, reschedule, prioritise or ask for a date, and reloads on
// showing and on activation. It keeps only view state; choices it stores
// (hidden lists, collapsed sections, manual order) go to the user defaults,
// after which it rebuilds its rows.
class MacTasksView : public QWidget
{
    Q_OBJECT
public:
    enum class ContentState { loadFailed, scanBlocked, tasks, empty, accessNeeded };

    explicit MacTasksView(AppState &state, QWidget *parent = nullptr);
    ~MacTasksView() override;

    ContentState contentState() const;
    QWidget *stateWidget() const;

    // Own tasks and reminders merged, and what the sidebar's filter leaves.
    const QList<UITask> &allTasks() const { return m_allTasks; }
    QList<UITask> filteredTasks() const;
    // The rows shown that are due today (not overdue), in whichever group
    // the layout and the weekday put them.
    qsizetype dueTodayCount() const;

    QString selectedList() const { return m_selectedList; }
    void setSelectedList(const QString &list);
    void setListShown(const QString &name, bool shown);
    bool sidebarCollapsed() const { return m_sidebarCollapsed; }
    void setSidebarCollapsed(bool collapsed);
    void toggleSectionCollapsed(const QString &sectionId, bool collapsed);

    // The drag state: the row and the group a drag hovers over.
    const std::optional<QString> &dropTargetRow() const { return m_dropTargetRow; }
    const std::optional<QString> &dropTargetDay() const { return m_dropTargetDay; }
    void setDropTargetRow(bool hovering, const QString &taskId);
    void setDropTargetDay(bool hovering, const QString &groupId);
    void clearDropTargets();
    // Carries out a drop of text on a group (and row); whether it is taken.
    bool handleDrop(const QString &text, const QString &groupId, const std::optional<QString> &rowId);

    // The task waiting for a date, set by a drop on "future" or "Pick a
    // date…"; setting none closes the date sheet.
    const std::optional<UITask> &futureDropTask() const { return m_futureDropTask; }
    void setFutureDropTask(const std::optional<UITask> &task);

    // The row actions.
    void completeTask(const UITask &task);
    void deleteTask(const UITask &task);
    // The row's context menu, built afresh; the caller owns it.
    QMenu *taskContextMenu(const UITask &task, QWidget *parent = nullptr);
    // The Reminders lists offered by the new-task sheet at its last opening.
    const QList<EventKitService::CalInfo> &addLists() const { return m_addLists; }
    // The open sheets, if any.
    MacTaskAddView *newTaskSheet() const;
    FutureDatePickerSheet *futureDateSheet() const;

    // The recently completed block: expanded or not, and one entry's undo.
    bool showCompleted() const { return m_showCompleted; }
    void toggleShowCompleted();
    void undoRecentCompletion(const CompletedTask &completed);
    // The undo bar's "Undo".
    void runCompletionUndo();

    TaskListView *list() const { return m_list; }
    TaskListModel *model() const { return m_model; }
    TaskListSidebar *sidebar() const { return m_sidebar; }
    // Whether an action or load started here has not returned yet.
    bool hasCallsRunning() const { return m_running > 0; }

public slots:
    // Own tasks and events, then reminders.
    void reloadAll();
    // Reminders only, as after the calendar store changed.
    void reloadAppleReminders();
    // The "plus" button and Ctrl+N.
    void openNewTask();

signals:
    // A load this screen started has returned.
    void reloaded();
    void futureDropTaskChanged();
    // The new-task sheet is asked for, with the lists it offers.
    void newTaskRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeMainArea();
    QWidget *makeNotices();
    void mergeTasks();
    // The rows, the sidebar and the state shown; the rows alone.
    void rebuild();
    void rebuildRows();
    void rebuildSidebar();
    void updateStates();
    void updateNotices();
    void showFutureDateSheet();
    void placeNotices();
    void openAccessFolder();
    void showContextMenu(const QPoint &pos);
    void animateDrop();
    std::optional<UITask> findVisible(const QString &id) const;
    void start(QCoro::Task<> task);
    // Counts a call as running for as long as it lives.
    struct Running
    {
        explicit Running(QPointer<MacTasksView> view);
        ~Running();
        QPointer<MacTasksView> view;
    };

    static QCoro::Task<> track(QPointer<MacTasksView> self, QCoro::Task<> task);
    static QCoro::Task<> loadOnAppear(QPointer<MacTasksView> self, AppState *state);
    static QCoro::Task<> reloadAllTask(QPointer<MacTasksView> self, AppState *state);
    static QCoro::Task<> reloadRemindersTask(QPointer<MacTasksView> self, AppState *state);
    static QCoro::Task<> undoRecentTask(AppState *state, CompletedTask completed);
    static QCoro::Task<std::optional<QString>> saveNewTask(QPointer<MacTasksView> self, AppState *state, QString title,
                                                           std::optional<QDateTime> due, std::optional<QString> listID);

    AppState &m_state;
    QList<UITask> m_allTasks;
    QString m_selectedList;
    bool m_sidebarCollapsed = false;
    std::optional<QString> m_dropTargetRow;
    std::optional<QString> m_dropTargetDay;
    std::optional<UITask> m_futureDropTask;
    QList<EventKitService::CalInfo> m_addLists;
    bool m_showCompleted = false;
    QPointer<MacTaskAddView> m_addSheet;
    QPointer<FutureDatePickerSheet> m_dateSheet;
    int m_running = 0;

    QStackedWidget *m_states = nullptr;
    ContentUnavailableView *m_loadFailed = nullptr;
    QWidget *m_scanBlocked = nullptr;
    ContentUnavailableView *m_empty = nullptr;
    ContentUnavailableView *m_access = nullptr;
    QWidget *m_main = nullptr;
    TaskListSidebar *m_sidebar = nullptr;
    QWidget *m_sidebarDivider = nullptr;
    TaskListView *m_list = nullptr;
    TaskListModel *m_model = nullptr;
    TaskRowDelegate *m_delegate = nullptr;
    QVariantAnimation *m_dropAnimation = nullptr;
    QWidget *m_notices = nullptr;
    CapsuleLabel *m_toast = nullptr;
    QWidget *m_undoBar = nullptr;
    QLabel *m_undoText = nullptr;
};

} // namespace velmo
