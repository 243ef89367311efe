#pragma once

#include "records/review/pending_item.h"
#include "screens/review/queue/review_item_detail.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QStackedWidget;
class QToolButton;

namespace velmo {

class AppState;
class ContentUnavailableView;
class ItemSheet;
class MacDraftView;
class MacItemEditView;
class MacFilterDebugView;
class ReviewCardDelegate;
class ReviewItemDetail;
class ReviewQueueList;
class ReviewQueueModel;

// The review tab: a header with the scan button, the queue in one of its
// states (signed out, load failed, scan blocked, the list of cards, all
// clear), the undo banner of a bulk dismiss and the routing bar that acts on
// the selected cards. It follows the state object's change signals and
// calls its operations; it keeps only view state. An item whose route or
// dismiss is still running is left out of this screen's later actions, so a
// second press or click never routes it twice.
class MacReviewView : public QWidget
{
    Q_OBJECT
public:
    enum class QueueState { signedOut, loadFailed, scanBlocked, list, allClear };

    explicit MacReviewView(AppState &state, QWidget *parent = nullptr);
    ~MacReviewView() override;

    QueueState queueState() const;

    // The selected items' ids, and the one selected item when there is
    // exactly one.
    QSet<QUuid> selection() const;
    std::optional<PendingItem> selectedItem() const;
    void setSelection(const QSet<QUuid> &ids);

    // The sheets' items: set while the item editor or the draft sheet is
    // open.
    const std::optional<PendingItem> &editing() const { return m_editing; }
    const std::optional<PendingItem> &drafting() const { return m_drafting; }
    MacItemEditView *itemEditor() const;
    MacDraftView *draftSheet() const;
    bool showFilterDebug() const;
    const QHash<QUuid, QStringList> &sourceThreads() const { return m_sourceThreads; }
    bool isInFlight(const QUuid &id) const { return m_inFlight.contains(id); }
    // Whether a route, dismiss or load started here has not returned yet.
    bool hasCallsRunning() const { return !m_inFlight.isEmpty() || m_loadsRunning > 0; }

    // The routing bar's actions.
    void routeSelection(const QString &destination);
    void routeAll(const QString &destination);
    void dismissSelection();
    void editSelected();
    void draftSelected();

    // The card's actions.
    void accept(const PendingItem &item);
    void dismiss(const PendingItem &item);
    void markAlreadyDone(const PendingItem &item);
    void openDraft(const PendingItem &item);
    void openEditor(const PendingItem &item);
    // The card's "More options" menu, opened at a point of the list.
    QMenu *openMoreMenu(const PendingItem &item, const QPoint &globalPos);

    // The detail of the expanded card, if any.
    ReviewItemDetail *expandedDetail() const;
    ReviewQueueList *list() const { return m_list; }
    ReviewCardDelegate *delegate() const { return m_delegate; }
    QWidget *stateWidget() const;

signals:
    void editingChanged();
    void draftingChanged();
    // A load the screen started (on showing, activation or "Try again") has
    // returned.
    void reloaded();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeBanner();
    QWidget *makeRoutingBar();
    void makeShortcuts();
    void updateStates();
    void updateScanButton();
    void updateBanner();
    void updateRoutingBar();
    void updateExpansion();
    ReviewItemDetail::Texts detailTexts(const PendingItem &item) const;
    void loadConversation(const PendingItem &item);
    void openFilterDebug();
    // Shows sheet for its item while slot holds the item; the item counts as
    // in flight while the sheet's call runs, even after the sheet closed.
    void presentSheet(ItemSheet *sheet, std::optional<PendingItem> &slot, void (MacReviewView::*changed)());
    void closeSheets();
    void reload();
    // The items of the queue among ids, in queue order, not yet in flight.
    QList<PendingItem> actionable(const QSet<QUuid> &ids) const;
    void hold(const QList<PendingItem> &items);
    void release(const QUuid &id);

    // The running calls; each ends its part of the view only while the
    // view still exists.
    static QCoro::Task<> approveInTurn(QPointer<MacReviewView> self, AppState *state, QList<PendingItem> items,
                                       QString destination, bool clearsSelection);
    static QCoro::Task<> approveSelectedTask(QPointer<MacReviewView> self, AppState *state, QList<PendingItem> items,
                                             QString destination);
    static QCoro::Task<> dismissTask(QPointer<MacReviewView> self, AppState *state, QList<PendingItem> items);
    static QCoro::Task<> statusTask(QPointer<MacReviewView> self, AppState *state, PendingItem item,
                                    bool alreadyDone);
    static QCoro::Task<> reloadTask(QPointer<MacReviewView> self, AppState *state);
    static QCoro::Task<> conversationTask(QPointer<MacReviewView> self, AppState *state, PendingItem item);

    AppState &m_state;
    std::optional<PendingItem> m_editing;
    std::optional<PendingItem> m_drafting;
    QPointer<MacFilterDebugView> m_filterDebug;
    QPointer<MacItemEditView> m_editor;
    QPointer<MacDraftView> m_draftSheet;
    QHash<QUuid, QStringList> m_sourceThreads;
    QSet<QUuid> m_inFlight;
    int m_loadsRunning = 0;

    QPushButton *m_scan = nullptr;
    QWidget *m_scanSpinner = nullptr;
    QStackedWidget *m_states = nullptr;
    ContentUnavailableView *m_signedOut = nullptr;
    ContentUnavailableView *m_loadFailed = nullptr;
    QWidget *m_scanBlocked = nullptr;
    ContentUnavailableView *m_allClear = nullptr;
    ReviewQueueModel *m_model = nullptr;
    ReviewQueueList *m_list = nullptr;
    ReviewCardDelegate *m_delegate = nullptr;
    QPointer<ReviewItemDetail> m_detail;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_reminders = nullptr;
    QPushButton *m_calendar = nullptr;
    QPushButton *m_routeAll = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_draft = nullptr;
    QPushButton *m_dismiss = nullptr;
};

} // namespace velmo
