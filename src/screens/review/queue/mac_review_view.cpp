/*
 * Builds the review tab as a column: header with the scan button, a stack of queue pages, a
 * bulk-dismiss undo banner and a routing bar, then keeps each part in step with the AppState
 * signals it reads. Every route, dismiss or status change goes the same way: the items are
 * filtered by actionable, their ids are marked in m_inFlight by hold, and a static coroutine calls
 * AppState and releases each id when its call returns, but only if the view still exists. The
 * selection drives both the routing bar and the single expanded detail widget, whose conversation
 * lines are cached per item id in m_sourceThreads. Loads start on a non-spontaneous show, on app
 * activation while visible, and on "Try again", and each is counted in m_loadsRunning until
 * reloaded is emitted.
 */
#include "screens/review/queue/mac_review_view.h"

#include "app_state/rules/action_type.h"
#include "app_state/state/app_state.h"
#include "backend/wire/item_update.h"
#include "mac/mac_readiness.h"
#include "records/review/category.h"
#include "screens/common/components/busy_indicator.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/layout_clearing.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/style/symbols.h"
#include "screens/common/style/text_styles.h"
#include "screens/review/mac_filter_debug_view.h"
#include "screens/review/queue/mac_draft_view.h"
#include "screens/review/queue/mac_item_edit_view.h"
#include "screens/review/queue/review_card_delegate.h"
#include "screens/review/queue/review_item_detail.h"
#include "screens/review/queue/review_queue_list_p.h"
#include "screens/review/queue/review_queue_model.h"
#include "screens/review/queue/review_queue_texts.h"
#include "screens/review/scan_blocked_notice.h"

#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// A plain horizontal rule in the quaternary tone, used below the header and above the routing bar.
QFrame *divider()
{
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setObjectName(u"divider"_s);
    applyTone(line, TextTone::Quaternary);
    return line;
}

// NoFocus means a click on a bar button does not take keyboard focus, so the window shortcuts and
// the list keep the keys.
QPushButton *barButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// True if any readiness issue is of kind fdaMissing; an empty list gives false.
bool hasFdaMissing(const QList<MacReadiness::Issue> &issues)
{
    return std::any_of(issues.cbegin(), issues.cend(), [](const MacReadiness::Issue &issue) {
        return issue.kind() == MacReadiness::Issue::Kind::fdaMissing;
    });
}

} // namespace

MacReviewView::MacReviewView(AppState &state, QWidget *parent)
    : QWidget(parent)
    , m_state(state)
{
    setObjectName(u"macReviewView"_s);
    setWindowTitle(u"Review"_s);
    setMinimumSize(520, 380);

    // Zero margins and spacing let the dividers and pages sit edge to edge; the stack gets stretch
    // 1 below, so it takes all spare height.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());
    column->addWidget(divider());

    m_states = new QStackedWidget;
    m_states->setObjectName(u"queueStates"_s);
    m_signedOut = new ContentUnavailableView(
        u"person.crop.circle.badge.exclamationmark"_s, u"Sign in to review"_s,
        u"Your session ended. Open the Velmo tray icon to sign back in."_s, u"Open Velmo menu"_s);
    m_signedOut->setObjectName(u"signedOutState"_s);
    // Raising and activating the window, rather than only showing it, brings it to the front even
    // when it was already open behind others.
    connect(m_signedOut, &ContentUnavailableView::actionTriggered, this, [this] {
        // The window that holds the tab is where signing in starts.
        window()->show();
        window()->raise();
        window()->activateWindow();
    });
    m_loadFailed = new ContentUnavailableView(u"wifi.exclamationmark"_s, u"Couldn't load your queue"_s, QString(),
                                              u"Try again"_s);
    m_loadFailed->setObjectName(u"loadFailedState"_s);
    // "Try again" runs the same reload as showing the tab, so it also counts in m_loadsRunning and
    // ends with reloaded.
    connect(m_loadFailed, &ContentUnavailableView::actionTriggered, this, &MacReviewView::reload);
    // Holds no fixed content; updateStates empties its layout and puts in a fresh notice each time
    // the scan-blocked page is chosen.
    m_scanBlocked = new QWidget;
    m_scanBlocked->setObjectName(u"scanBlockedState"_s);
    auto *blocked = new QVBoxLayout(m_scanBlocked);
    blocked->setContentsMargins(0, 0, 0, 0);
    m_allClear = new ContentUnavailableView(u"checkmark.circle.fill"_s, QString(),
                                            u"Velmo will notify you when new items arrive."_s);
    m_allClear->setObjectName(u"allClearState"_s);

    m_list = new ReviewQueueList;
    m_model = new ReviewQueueModel(m_list);
    m_delegate = new ReviewCardDelegate(m_state, m_list);
    m_list->setItemDelegate(m_delegate);
    m_list->setModel(m_model);

    // updateStates picks pages by widget, not by index.
    m_states->addWidget(m_signedOut);
    m_states->addWidget(m_loadFailed);
    m_states->addWidget(m_scanBlocked);
    m_states->addWidget(m_list);
    m_states->addWidget(m_allClear);
    column->addWidget(m_states, 1);
    // The banner sits between the queue and the bottom divider and stays hidden until updateBanner
    // counts bulk-dismissed items.
    column->addWidget(makeBanner());
    column->addWidget(divider());
    column->addWidget(makeRoutingBar());
    // Must follow makeRoutingBar: bind captures the button pointers, which are still null before
    // the bar is built.
    makeShortcuts();

    connect(m_list, &ReviewQueueList::fontChanged, m_delegate, &ReviewCardDelegate::remeasure);
    // The item is read from the model at click time. Accept and dismiss return early for an item
    // already in flight; the more menu opens at the chip's bottom-left corner, mapped from
    // viewport to screen coordinates.
    connect(m_list, &ReviewQueueList::chipClicked, this,
            [this](const QModelIndex &index, ReviewCardDelegate::Chip chip) {
                const PendingItem item = m_model->item(index.row());
                switch (chip) {
                case ReviewCardDelegate::Chip::accept: accept(item); break;
                case ReviewCardDelegate::Chip::dismiss: dismiss(item); break;
                case ReviewCardDelegate::Chip::more: {
                    const QRect chipArea = m_list->chipRect(index, chip);
                    openMoreMenu(item, m_list->viewport()->mapToGlobal(chipArea.bottomLeft()));
                    break;
                }
                }
            });
    // The index is checked because a double click can land outside any card.
    connect(m_list, &ReviewQueueList::cardDoubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openDraft(m_model->item(index.row()));
    });
    // The routing bar and the expanded detail both depend only on the selection, so both are
    // refreshed on every change.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateRoutingBar();
        updateExpansion();
    });

    // Each part follows only what it reads.
    connect(&m_state, &AppState::pendingItemsChanged, this, [this] {
        // Rows go and come by id, so the rows that stay keep their selection.
        m_model->setItems(m_state.pendingItems());
        updateStates();
        updateRoutingBar();
        updateExpansion();
        // Lay the rows out now rather than on the next pass, so no card
        // shows at a stale place for a frame.
        m_list->doItemsLayout();
    });
    // Each of these five signals can change which page queueState picks, so each re-runs
    // updateStates.
    for (auto signal : {&AppState::sessionChanged, &AppState::pendingItemsLoadFailedChanged,
                        &AppState::isReloadingDataChanged, &AppState::needsFDAChanged, &AppState::lastScanErrorChanged})
        connect(&m_state, signal, this, &MacReviewView::updateStates);
    // The scan button reads the session (for enabling), the scanning flag and the progress, so it
    // follows all three.
    connect(&m_state, &AppState::sessionChanged, this, &MacReviewView::updateScanButton);
    connect(&m_state, &AppState::isScanningChanged, this, &MacReviewView::updateScanButton);
    connect(&m_state, &AppState::scanProgressChanged, this, &MacReviewView::updateScanButton);
    connect(&m_state, &AppState::bulkDismissedChanged, this, &MacReviewView::updateBanner);
    // Summaries, names and categories are painted: a repaint picks them up.
    for (auto signal : {&AppState::enrichingChanged, &AppState::contactNamesChanged}) {
        connect(&m_state, signal, m_delegate, &ReviewCardDelegate::remeasure);
        // The open detail is widgets, not paint: it is told.
        connect(&m_state, signal, this, [this] {
            if (m_detail)
                m_detail->setTexts(detailTexts(m_detail->item()));
        });
    }
    // Only while the tab is visible: a hidden tab loads when it is next shown, through showEvent.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState applicationState) {
        if (applicationState == Qt::ApplicationActive && isVisible())
            reload();
    });

    // The signals only report later changes, so the first fill and refresh happen here by hand;
    // updateExpansion is left out because the new list has no selection yet.
    m_model->setItems(m_state.pendingItems());
    updateStates();
    updateScanButton();
    updateBanner();
    updateRoutingBar();
}

MacReviewView::~MacReviewView()
{
    // The detail belongs to the list; drop the delegate's look at it first.
    m_delegate->setExpanded(std::nullopt, {});
}

QWidget *MacReviewView::makeHeader()
{
    auto *header = new QWidget;
    header->setObjectName(u"reviewHeader"_s);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *title = new QLabel(u"Review"_s);
    title->setObjectName(u"reviewTitle"_s);
    applyTextStyle(title, TextStyle::Headline);
    row->addWidget(title);
    row->addStretch();

    auto *filterDebug = new QToolButton;
    filterDebug->setObjectName(u"filterDebugButton"_s);
    filterDebug->setIcon(symbolIcon(u"doc.text.magnifyingglass"));
    filterDebug->setToolTip(u"Filter Debug — see why items were surfaced or filtered"_s);
    filterDebug->setAutoRaise(true);
    filterDebug->setFocusPolicy(Qt::NoFocus);
    connect(filterDebug, &QToolButton::clicked, this, &MacReviewView::openFilterDebug);
    row->addWidget(filterDebug);

    // Kept as members so updateScanButton can swap the spinner in and the button's text and state
    // while a scan runs.
    m_scanSpinner = busyIndicator();
    row->addWidget(m_scanSpinner);
    m_scan = barButton(u"scanButton"_s, u"Scan now"_s);
    m_scan->setToolTip(u"Scan the last 24 hours now"_s);
    connect(m_scan, &QPushButton::clicked, this, [this] {
        // Not a manual scan: no cooldown, and nothing while scanning is paused.
        m_state.scanNow(false);
    });
    row->addWidget(m_scan);
    return header;
}

QWidget *MacReviewView::makeBanner()
{
    // Stored because updateBanner shows and hides it; the undo button inside needs no member,
    // since it is always visible while the banner is.
    m_banner = new QWidget;
    m_banner->setObjectName(u"bulkDismissBanner"_s);
    auto *row = new QHBoxLayout(m_banner);
    row->setContentsMargins(8, 4, 8, 0);
    m_bannerText = new QLabel;
    m_bannerText->setObjectName(u"bulkDismissText"_s);
    // Plain text, so the count text is never read as markup.
    m_bannerText->setTextFormat(Qt::PlainText);
    applyTextStyle(m_bannerText, TextStyle::Caption);
    row->addWidget(m_bannerText);
    row->addStretch();
    QPushButton *undo = barButton(u"undoButton"_s, u"Undo"_s);
    // Undo hands the last bulk dismiss back to the state; the banner hides itself when
    // bulkDismissedChanged then reports an empty list.
    connect(undo, &QPushButton::clicked, this, [this] { m_state.undoDismiss(); });
    row->addWidget(undo);
    return m_banner;
}

QWidget *MacReviewView::makeRoutingBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(u"routingBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(6);
    m_hint = new QLabel;
    m_hint->setObjectName(u"keyboardHint"_s);
    m_hint->setTextFormat(Qt::PlainText);
    // Wraps rather than cuts off when the buttons leave little room.
    m_hint->setWordWrap(true);
    m_hint->setMinimumWidth(120);
    applyTextStyle(m_hint, TextStyle::Caption);
    applyTone(m_hint, TextTone::Secondary);
    row->addWidget(m_hint, 1);

    // Both route buttons start without text; updateRoutingBar writes titles that include the
    // selection count.
    m_reminders = barButton(u"remindersButton"_s, QString());
    // These destination strings match the ones accept and the more menu use.
    connect(m_reminders, &QPushButton::clicked, this, [this] { routeSelection(u"To-Do"_s); });
    m_calendar = barButton(u"calendarButton"_s, QString());
    connect(m_calendar, &QPushButton::clicked, this, [this] { routeSelection(u"Calendar"_s); });
    m_routeAll = barButton(u"routeAllButton"_s, u"Route All…"_s);
    // A fixed width keeps the bar from shifting as the other buttons' counted titles grow or
    // shrink.
    m_routeAll->setFixedWidth(110);
    auto *menu = new QMenu(m_routeAll);
    menu->setObjectName(u"routeAllMenu"_s);
    // One menu action per route choice; each lambda captures its choice by value, so each routes
    // the whole selection there.
    for (const QString &choice : reviewqueue::routeChoices())
        menu->addAction(choice, this, [this, choice] { routeAll(choice); });
    m_routeAll->setMenu(menu);
    m_edit = barButton(u"editButton"_s, u"Edit"_s);
    connect(m_edit, &QPushButton::clicked, this, &MacReviewView::editSelected);
    m_draft = barButton(u"draftButton"_s, u"Draft"_s);
    connect(m_draft, &QPushButton::clicked, this, &MacReviewView::draftSelected);
    m_dismiss = barButton(u"dismissButton"_s, u"Dismiss"_s);
    connect(m_dismiss, &QPushButton::clicked, this, &MacReviewView::dismissSelection);
    for (QPushButton *button : {m_reminders, m_calendar, m_routeAll, m_edit, m_draft, m_dismiss})
        row->addWidget(button);
    return bar;
}

void MacReviewView::makeShortcuts()
{
    // Live while the tab shows; a held key acts once.
    const auto bind = [this](QKeySequence key, QPushButton *button) {
        auto *shortcut = new QShortcut(key, this);
        shortcut->setAutoRepeat(false);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, button, [button] {
            // Mirrors updateRoutingBar's enabling, so a key does nothing when its button could not
            // be pressed, for example Return with two cards selected. Both Return and the keypad
            // Enter open the draft sheet.
            if (button->isEnabled() && button->isVisible())
                button->click();
        });
    };
    bind(QKeySequence(Qt::Key_Space), m_reminders);
    bind(QKeySequence(Qt::Key_C), m_calendar);
    bind(QKeySequence(Qt::Key_Return), m_draft);
    bind(QKeySequence(Qt::Key_Enter), m_draft);
    bind(QKeySequence(Qt::Key_E), m_edit);
    bind(QKeySequence(Qt::Key_Escape), m_dismiss);
}

MacReviewView::QueueState MacReviewView::queueState() const
{
    // Order decides: signed out wins over everything else. Load failure and scan problems only
    // show over an empty queue, so with 3 items loaded and a failed reload the list stays on
    // screen.
    if (!m_state.session())
        return QueueState::signedOut;
    const bool empty = m_state.pendingItems().isEmpty();
    if (empty && m_state.pendingItemsLoadFailed())
        return QueueState::loadFailed;
    if (empty && m_state.hasScanProblem())
        return QueueState::scanBlocked;
    if (!empty)
        return QueueState::list;
    return QueueState::allClear;
}

bool MacReviewView::showFilterDebug() const
{
    return m_filterDebug != nullptr;
}

ReviewItemDetail *MacReviewView::expandedDetail() const
{
    return m_detail;
}

QWidget *MacReviewView::stateWidget() const
{
    return m_states->currentWidget();
}

void MacReviewView::updateStates()
{
    const QueueState state = queueState();
    switch (state) {
    case QueueState::signedOut:
        m_states->setCurrentWidget(m_signedOut);
        break;
    case QueueState::loadFailed:
        // A full reload retries the load on its own.
        m_loadFailed->descriptionLabel()->setText(m_state.isReloadingData()
                                                      ? u"Retrying automatically…"_s
                                                      : u"Check your connection and try again."_s);
        m_states->setCurrentWidget(m_loadFailed);
        break;
    case QueueState::scanBlocked: {
        // The old notice is removed first, so each pass shows a single notice built from the
        // current readiness issues and last scan error.
        QLayout *layout = m_scanBlocked->layout();
        clearLayout(layout);
        layout->addWidget(new ScanBlockedNotice(hasFdaMissing(m_state.readinessIssues()), m_state.lastScanError()));
        m_states->setCurrentWidget(m_scanBlocked);
        break;
    }
    case QueueState::list:
        m_states->setCurrentWidget(m_list);
        break;
    case QueueState::allClear:
        // Set on every pass because the title includes the user's display name, which can differ
        // between visits to this page.
        m_allClear->titleLabel()->setText(reviewqueue::allClearTitle(m_state.userDisplayName()));
        m_states->setCurrentWidget(m_allClear);
        break;
    }
}

void MacReviewView::updateScanButton()
{
    const bool scanning = m_state.isScanning();
    m_scanSpinner->setVisible(scanning);
    m_scan->setText(scanning ? reviewqueue::scanningText(m_state.scanProgress()) : u"Scan now"_s);
    m_scan->setIcon(scanning ? QIcon() : symbolIcon(u"arrow.clockwise"));
    // Pressing needs a session and no scan already running.
    m_scan->setEnabled(!scanning && m_state.session());
    // The progress line is longer than the idle face: make room for it.
    m_scan->setMinimumWidth(m_scan->fontMetrics().horizontalAdvance(m_scan->text()) + 40);
}

void MacReviewView::updateBanner()
{
    // A count of 0 hides the banner; the text is set either way.
    const qsizetype count = m_state.bulkDismissed().size();
    m_banner->setVisible(count > 0);
    m_bannerText->setText(reviewqueue::bulkDismissText(count));
}

void MacReviewView::updateRoutingBar()
{
    // Items in flight still count here: selection holds every selected id. Two selected cards
    // enable the route and dismiss buttons but not Edit or Draft, which need exactly one item that
    // the model can find.
    const qsizetype count = selection().size();
    const bool one = selectedItem().has_value();
    m_hint->setText(reviewqueue::keyboardHint(count));
    m_reminders->setText(reviewqueue::remindersButtonTitle(count));
    m_calendar->setText(reviewqueue::calendarButtonTitle(count));
    for (QPushButton *button : {m_reminders, m_calendar, m_routeAll, m_dismiss})
        button->setEnabled(count > 0);
    m_edit->setEnabled(one);
    m_draft->setEnabled(one);
    // Red marks the destructive button only while it can be pressed.
    if (count > 0)
        applyColorTone(m_dismiss, SystemColor::Red);
    else
        applyTone(m_dismiss, TextTone::Tertiary);
}

// ---- selection --------------------------------------------------------------

QSet<QUuid> MacReviewView::selection() const
{
    // A set, so each id appears once however many indexes a row has.
    QSet<QUuid> ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedIndexes())
        ids.insert(m_model->item(index.row()).id);
    return ids;
}

std::optional<PendingItem> MacReviewView::selectedItem() const
{
    // Zero or several selected ids give nullopt, and so does an id the model no longer has a row
    // for.
    const QSet<QUuid> ids = selection();
    if (ids.size() != 1)
        return std::nullopt;
    const int row = m_model->rowOf(*ids.cbegin());
    return row < 0 ? std::nullopt : std::optional(m_model->item(row));
}

void MacReviewView::setSelection(const QSet<QUuid> &ids)
{
    // Ids without a row are skipped; ClearAndSelect replaces the whole selection, so an empty set
    // clears it.
    QItemSelection chosen;
    for (const QUuid &id : ids) {
        const int row = m_model->rowOf(id);
        if (row >= 0)
            chosen.select(m_model->index(row), m_model->index(row));
    }
    m_list->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
}

QList<PendingItem> MacReviewView::actionable(const QSet<QUuid> &ids) const
{
    QList<PendingItem> items;
    // Walking the queue rather than ids gives queue order and drops ids that have left the queue
    // or are already in flight.
    for (const PendingItem &item : m_state.pendingItems()) {
        if (ids.contains(item.id) && !m_inFlight.contains(item.id))
            items.append(item);
    }
    return items;
}

void MacReviewView::hold(const QList<PendingItem> &items)
{
    // While an id is in this set, actionable and the card actions skip it, and hasCallsRunning
    // reports true.
    for (const PendingItem &item : items)
        m_inFlight.insert(item.id);
}

void MacReviewView::release(const QUuid &id)
{
    // Removing an id that is not held does nothing.
    m_inFlight.remove(id);
}

// ---- the routing bar's actions ----------------------------------------------

void MacReviewView::routeSelection(const QString &destination)
{
    // Items already in flight drop out here, so pressing Space twice routes each item only once.
    const QList<PendingItem> items = actionable(selection());
    hold(items);
    // Routes one item at a time and clears the selection once all have returned.
    approveInTurn(this, &m_state, items, destination, true);
}

void MacReviewView::routeAll(const QString &destination)
{
    const QList<PendingItem> items = actionable(selection());
    hold(items);
    // Unlike routeSelection, the whole set goes to the state in one approveSelected call.
    approveSelectedTask(this, &m_state, items, destination);
}

void MacReviewView::dismissSelection()
{
    const QList<PendingItem> items = actionable(selection());
    hold(items);
    // Uses dismissItems for the whole set, unlike the card's single dismiss, which only sets the
    // status.
    dismissTask(this, &m_state, items);
}

void MacReviewView::editSelected()
{
    if (const std::optional<PendingItem> item = selectedItem())
        openEditor(*item);
}

void MacReviewView::draftSelected()
{
    if (const std::optional<PendingItem> item = selectedItem())
        openDraft(*item);
}

// ---- the card's actions -----------------------------------------------------

void MacReviewView::accept(const PendingItem &item)
{
    if (m_inFlight.contains(item.id))
        return;
    // Held before the call starts, so a second chip click while it runs returns at the check
    // above.
    hold({item});
    // The chip alone picks the destination from the item's kind.
    const QString destination = routeToCalendarForActionType(item.actionType) ? u"Calendar"_s : u"To-Do"_s;
    // clearsSelection is false: a card's own action leaves the rest of the selection as it was.
    approveInTurn(this, &m_state, {item}, destination, false);
}

void MacReviewView::dismiss(const PendingItem &item)
{
    if (m_inFlight.contains(item.id))
        return;
    hold({item});
    // false selects the plain "dismissed" status update in statusTask.
    statusTask(this, &m_state, item, false);
}

void MacReviewView::markAlreadyDone(const PendingItem &item)
{
    if (m_inFlight.contains(item.id))
        return;
    hold({item});
    // true makes statusTask call markAlreadyDone instead of setting a status.
    statusTask(this, &m_state, item, true);
}

void MacReviewView::openDraft(const PendingItem &item)
{
    // A route or dismiss of the item still running: a sheet could send it twice.
    if (m_inFlight.contains(item.id))
        return;
    // Only one sheet is open at a time: an editor or draft already up is rejected before the new
    // one opens.
    closeSheets();
    auto *sheet = new MacDraftView(m_state, item, this);
    m_draftSheet = sheet;
    // The draft sheet reports through m_drafting and draftingChanged; openEditor uses the editing
    // pair the same way.
    presentSheet(sheet, m_drafting, &MacReviewView::draftingChanged);
}

void MacReviewView::openEditor(const PendingItem &item)
{
    if (m_inFlight.contains(item.id))
        return;
    closeSheets();
    auto *sheet = new MacItemEditView(m_state, item, this);
    m_editor = sheet;
    presentSheet(sheet, m_editing, &MacReviewView::editingChanged);
}

MacItemEditView *MacReviewView::itemEditor() const
{
    return m_editor;
}

MacDraftView *MacReviewView::draftSheet() const
{
    return m_draftSheet;
}

void MacReviewView::closeSheets()
{
    // A sheet already deleted reads as null through its QPointer and is skipped. reject ends the
    // dialog, so its finished handler below clears its slot and schedules its deletion.
    for (QDialog *sheet : {static_cast<QDialog *>(m_editor.data()), static_cast<QDialog *>(m_draftSheet.data())}) {
        if (sheet && sheet->isVisible())
            sheet->reject();
    }
}

void MacReviewView::presentSheet(ItemSheet *sheet, std::optional<PendingItem> &slot, void (MacReviewView::*changed)())
{
    // The id is taken now, so the release below does not have to read the sheet.
    const QUuid id = sheet->item().id;
    new ModalCloseButton(sheet);
    // A call the sheet starts marks its item in flight, so the queue's own actions skip it until
    // callFinished.
    connect(sheet, &ItemSheet::callStarted, this, [this, sheet] { hold({sheet->item()}); });
    connect(sheet, &ItemSheet::callFinished, this, [this, id] { release(id); });
    connect(sheet, &QDialog::finished, this, [this, sheet, &slot, changed] {
        // Clears the slot only while it still holds this sheet's item, so a finishing sheet never
        // clears the item of a newer one.
        if (slot && slot->id == sheet->item().id) {
            slot.reset();
            emit(this->*changed)();
        }
        // The keys come back to the queue, as they went to the sheet.
        if (isVisible())
            window()->activateWindow();
        // A call still out keeps the sheet until it returns.
        if (sheet->isCallRunning())
            connect(sheet, &ItemSheet::callFinished, sheet, &QObject::deleteLater);
        else
            sheet->deleteLater();
    });
    // The slot is set and announced before the sheet opens, so editing() or drafting() already
    // hold the item when the sheet shows.
    slot = sheet->item();
    emit(this->*changed)();
    sheet->open();
    // The keys go to the sheet at once, with or without a window manager.
    sheet->activateWindow();
}

QMenu *MacReviewView::openMoreMenu(const PendingItem &item, const QPoint &globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(u"moreOptionsMenu"_s);
    // Each popup deletes itself once closed; the returned pointer is only valid until then.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Only calendar kinds get the switch to Reminders, routed like accept but to "To-Do" and
    // without clearing the selection.
    if (isCalendarActionType(item.actionType)) {
        menu->addAction(symbolIcon(u"checklist"), u"Add to Reminders instead"_s, this, [this, item] {
            if (m_inFlight.contains(item.id))
                return;
            hold({item});
            approveInTurn(this, &m_state, {item}, u"To-Do"_s, false);
        });
        menu->addSeparator();
    }
    // Goes to the draft sheet, with the same in-flight check as a double click.
    menu->addAction(symbolIcon(u"square.and.pencil"), u"Edit / draft…"_s, this, [this, item] { openDraft(item); });
    menu->addAction(symbolIcon(u"checkmark.circle"), u"Already done"_s, this,
                    [this, item] { markAlreadyDone(item); });
    menu->popup(globalPos);
    return menu;
}

// ---- the expanded detail ----------------------------------------------------

ReviewItemDetail::Texts MacReviewView::detailTexts(const PendingItem &item) const
{
    ReviewItemDetail::Texts texts;
    // The texts are read fresh from the state on each call, so the enrichment and contact-name
    // handlers get current values for the open detail.
    texts.title = m_state.enrichmentFor(item);
    texts.sender = reviewqueue::senderName(item, m_state.contactNames());
    texts.confidence = reviewqueue::confidence(item);
    return texts;
}

void MacReviewView::updateExpansion()
{
    // At most one card is expanded: the one selected item, if there is one.
    const std::optional<PendingItem> item = selectedItem();
    // The current detail goes when the selection is no longer one item or is another item.
    if (m_detail && (!item || m_detail->item().id != item->id)) {
        // Looked up before anything else changes: an item that has left the model has no row, so
        // its detail cannot be handed back through setIndexWidget and is deleted directly.
        const int row = m_model->rowOf(m_detail->item().id);
        // The view deletes it later; it must not show meanwhile.
        m_detail->hide();
        // The delegate stops asking the detail for its height before the widget is taken away.
        m_delegate->setExpanded(std::nullopt, {});
        if (row >= 0)
            m_list->setIndexWidget(m_model->index(row), nullptr);
        else
            m_detail->deleteLater();
        m_detail = nullptr;
        // Lays out now so the collapsed card shrinks at once.
        m_list->doItemsLayout();
    }
    // Nothing more to do without a single item, or when the detail already shown is for that item.
    if (!item || m_detail)
        return;

    auto *detail = new ReviewItemDetail(*item, detailTexts(*item));
    m_detail = detail;
    connect(detail, &ReviewItemDetail::editRequested, this, [this, item = *item] { openDraft(item); });
    connect(detail, &ReviewItemDetail::heightChanged, m_delegate, &ReviewCardDelegate::remeasure);
    const QPointer<ReviewItemDetail> guarded(detail);
    // The QPointer makes the height callback return 0 once the detail is gone, instead of calling
    // into a deleted widget.
    m_delegate->setExpanded(item->id, [guarded](int width) { return guarded ? guarded->heightForWidth(width) : 0; });
    m_list->setIndexWidget(m_model->index(m_model->rowOf(item->id)), detail);
    m_list->doItemsLayout();

    // Three cases: a cached conversation shows at once; an item without a source id caches and
    // shows an empty list; anything else is fetched.
    const auto cached = m_sourceThreads.constFind(item->id);
    if (cached != m_sourceThreads.constEnd()) {
        detail->setConversation(*cached);
    } else if (!item->sourceId || item->sourceId->isEmpty()) {
        // Nothing to read: the answer is known at once.
        m_sourceThreads.insert(item->id, {});
        detail->setConversation(QStringList{});
    } else {
        loadConversation(*item);
    }
}

void MacReviewView::loadConversation(const PendingItem &item)
{
    // Every call starts a new fetch; conversationTask stores each result and shows it only if the
    // detail is still for that item.
    conversationTask(this, &m_state, item);
}

void MacReviewView::openFilterDebug()
{
    // The QPointer turns null once the sheet deletes itself on close, which lets it open again and
    // makes showFilterDebug false.
    if (m_filterDebug)
        return;
    auto *sheet = new MacFilterDebugView(&m_state, this);
    sheet->setFixedSize(560, 560);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setModal(true);
    // The sheet brings its own close button.
    m_filterDebug = sheet;
    sheet->open();
}

// ---- loads ------------------------------------------------------------------

void MacReviewView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring the window; only
    // shows made by the program, like switching to this tab, reload.
    if (!event->spontaneous())
        reload();
}

void MacReviewView::reload()
{
    // Counted before the task starts, so hasCallsRunning is already true while the load is out.
    ++m_loadsRunning;
    reloadTask(this, &m_state);
}

// ---- running calls ----------------------------------------------------------

QCoro::Task<> MacReviewView::approveInTurn(QPointer<MacReviewView> self, AppState *state, QList<PendingItem> items,
                                           QString destination, bool clearsSelection)
{
    // One after another, in queue order, never side by side.
    for (const PendingItem &item : items) {
        // Each approve is awaited before the next begins, so items are routed in the order given.
        co_await state->approveItem(item, Category{destination}, std::nullopt);
        // Released as each returns, so the items still waiting stay held until their own turn
        // ends.
        if (self)
            self->release(item.id);
    }
    // Cleared only after the last item, and only when the routing bar asked for it.
    if (self && clearsSelection)
        self->m_list->clearSelection();
}

QCoro::Task<> MacReviewView::approveSelectedTask(QPointer<MacReviewView> self, AppState *state,
                                                 QList<PendingItem> items, QString destination)
{
    QSet<QUuid> ids;
    for (const PendingItem &item : items)
        ids.insert(item.id);
    // A single call for all ids; every id stays held until it returns.
    co_await state->approveSelected(ids, Category{destination});
    if (!self)
        co_return;
    // All ids are released together, then the selection is cleared.
    for (const QUuid &id : std::as_const(ids))
        self->release(id);
    self->m_list->clearSelection();
}

QCoro::Task<> MacReviewView::dismissTask(QPointer<MacReviewView> self, AppState *state, QList<PendingItem> items)
{
    QSet<QUuid> ids;
    for (const PendingItem &item : items)
        ids.insert(item.id);
    // As in approveSelectedTask: one call, then all ids released and the selection cleared.
    co_await state->dismissItems(ids);
    if (!self)
        co_return;
    for (const QUuid &id : std::as_const(ids))
        self->release(id);
    self->m_list->clearSelection();
}

QCoro::Task<> MacReviewView::statusTask(QPointer<MacReviewView> self, AppState *state, PendingItem item,
                                        bool alreadyDone)
{
    if (alreadyDone) {
        // Either branch ends by releasing the item, if the view is still there.
        co_await state->markAlreadyDone(item);
    } else {
        // Only the status: nothing is kept for the bar's undo.
        SupabaseService::ItemUpdate update;
        update.status = u"dismissed"_s;
        co_await state->setItemStatus(update, item);
    }
    if (self)
        self->release(item.id);
}

QCoro::Task<> MacReviewView::reloadTask(QPointer<MacReviewView> self, AppState *state)
{
    // If the view is gone after the load, the counter and signal are left alone.
    co_await state->loadPendingItems();
    if (!self)
        co_return;
    // Balances the increment in reload; reloaded is emitted once per load this view started.
    --self->m_loadsRunning;
    emit self->reloaded();
}

QCoro::Task<> MacReviewView::conversationTask(QPointer<MacReviewView> self, AppState *state, PendingItem item)
{
    const QStringList lines = co_await state->threadContext(item);
    if (!self)
        co_return;
    // Stored even when the detail closed meanwhile; the last read wins.
    self->m_sourceThreads.insert(item.id, lines);
    // Shown only if the open detail still belongs to this item; otherwise the cache keeps the
    // lines for the next expansion.
    if (self->m_detail && self->m_detail->item().id == item.id)
        self->m_detail->setConversation(lines);
}

} // namespace velmo
