/*
 * Drives MacReviewView through its public accessors, over an AppStateHarness whose tables,
 * calendar folder and message database the test fills before it shows the tab. A test adds rows
 * with addRow, then calls showView to build and expose the tab and wait for its first load. It
 * then acts through keys, chip clicks, menu entries or state setters. Finally it checks the tab's
 * widgets, the state's items, the stored row statuses, the recorded PATCH requests, and the
 * reminders or events in the calendar store. setUp builds a fresh harness per test, and tearDown
 * waits for the tab's calls before it frees the view and then the harness.
 */
#include "screens/review/queue/mac_review_view.h"

#include "foundation/settings/velmo_settings.h"
#include "foundation/time/clock.h"
#include "platform/calendar/ical_calendar_store.h"
#include "screens/common/components/content_unavailable_view.h"
#include "screens/common/components/modal_close_button.h"
#include "screens/common/style/velmo_style.h"
#include "screens/review/queue/mac_draft_view.h"
#include "screens/review/queue/mac_item_edit_view.h"
#include "screens/review/queue/review_item_detail.h"
#include "screens/review/queue/review_queue_list_p.h"
#include "screens/review/scan_blocked_notice.h"

#include "app_state_harness.h"
#include "manual_clock.h"
#include "test_case.h"
#include "widget_artifact.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDialog>
#include <QToolButton>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace velmo;
using namespace velmo::test;
using namespace Qt::StringLiterals;

namespace {

// Fields of one pending_items row as addRow writes it. Any optional left empty is left out of the
// JSON. The defaults give a reminder-type iMessage item with confidence 0.7, so a test names only
// the fields it varies, through designated initializers.
struct Row
{
    QString rawContent = u"Can you send me the lease before Friday?"_s;
    // Set to std::nullopt to store a row with no confidence_score; theOnlySelectedCardExpands
    // shows that such an item's detail reads 50%.
    std::optional<double> confidence = 0.7;
    std::optional<QString> actionType = u"reminder"_s;
    std::optional<QString> sender = u"+15551230000"_s;
    QString sourceType = u"imessage"_s;
    std::optional<QString> context;
    std::optional<QString> suggestedTitle;
    std::optional<QString> suggestedDate;
    std::optional<QString> suggestedTime;
    std::optional<QString> sourceId;
    QString createdAt = u"2026-01-15T11:00:00+00:00"_s;
};

// Renders a UUID without braces, the form written into the id and user_id columns and the form
// patches looks for in a request's query.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces);
}

// True for a PATCH to the pending_items endpoint, whatever row it targets; used to prove that
// closing a sheet wrote nothing.
bool isPendingPatch(const RecordedRequest &request)
{
    return request.method == "PATCH" && request.path.endsWith(u"/rest/v1/pending_items"_s);
}

// Narrows isPendingPatch to one row. The id query value only has to contain the brace-free UUID,
// ignoring case, so extra text around the id in that value still matches.
bool patches(const RecordedRequest &request, const QUuid &id)
{
    return isPendingPatch(request) && request.query.queryItemValue(u"id"_s).contains(uuidText(id), Qt::CaseInsensitive);
}

} // namespace

// The review tab over a state whose backend, calendars and Messages database
// are local stand-ins: its states, the cards and their detail, and acting on
// the selection from the keys, the bar and the chips.
class MacReviewViewTest : public TestCase
{
    Q_OBJECT

    std::unique_ptr<AppStateHarness> m_harness;
    // Set only by showView, so a test that never shows the tab leaves it null and tearDown skips
    // the wait on its calls.
    std::unique_ptr<MacReviewView> m_view;

    // Dereferences the harness, so it is usable only between setUp and tearDown.
    AppState &state() { return *m_harness->state; }

    void setUp() override
    {
        // qApp outlives the individual tests, so the static flag makes the style install once per
        // process rather than in every setUp.
        static bool styled = false;
        if (!styled) {
            VelmoStyle::install(qApp);
            styled = true;
        }
        // A new harness per test, so rows, recorded requests and calendar contents from one test
        // don't reach the next.
        m_harness = std::make_unique<AppStateHarness>();
        m_harness->tables.defineTable(u"review_outcomes"_s);
        // The store asks for now and the time zone through hooks that call Clock::current() at
        // each use, rather than capturing a value. The clock current when a call runs therefore
        // decides what the store treats as now.
        IcalCalendarStore::Hooks hooks;
        hooks.now = [] { return Clock::current().now(); };
        hooks.timeZone = [] { return Clock::current().timeZone(); };
        state().useEventKit(EventKitService(std::make_shared<IcalCalendarStore>(m_harness->calendars.path(), hooks)));
        // Summaries at once, so no card waits on a model.
        state().setItemJudge([](QString text) -> QCoro::Task<ItemEnrichment> {
            // Summary is the text's first 48 characters. The category is Work when the text
            // contains lease and Personal otherwise, so the default rawContent is filed under
            // Work.
            co_return ItemEnrichment{text.left(48), text.contains(u"lease"_s) ? u"Work"_s : u"Personal"_s};
        });
        // Routing mode is persisted before showView builds any tab. Items routed in these tests
        // are then read back as reminders or events from the calendar store.
        VelmoSettings settings = VelmoSettings::load();
        settings.routingMode = RoutingMode::appleApps;
        VelmoSettings::save(settings);
    }

    void tearDown() override
    {
        // Every call the tab started returns before the state goes.
        if (m_view)
            QTRY_VERIFY(!m_view->hasCallsRunning());
        // The view is released before the harness because it was built over the harness's state.
        m_view.reset();
        m_harness.reset();
    }

    // Writes one pending row with a fresh random id for the harness user and status pending. It
    // returns the PendingItem parsed from that same JSON, so the value compares equal to the item
    // the tab later loads.
    PendingItem addRow(const Row &fields)
    {
        QJsonObject row{{u"id"_s, uuidText(QUuid::createUuid())},
                        {u"user_id"_s, uuidText(m_harness->user)},
                        {u"source_type"_s, fields.sourceType},
                        {u"raw_content"_s, fields.rawContent},
                        {u"status"_s, u"pending"_s},
                        {u"created_at"_s, fields.createdAt}};
        // Inserts a key only when the optional holds a value, so an empty field is absent from the
        // row rather than null. The generic lambda serves both the double and the QString
        // optionals.
        const auto put = [&row](const char *key, const auto &value) {
            if (value)
                row.insert(QLatin1String(key), *value);
        };
        put("confidence_score", fields.confidence);
        put("action_type", fields.actionType);
        put("sender", fields.sender);
        put("context", fields.context);
        put("suggested_title", fields.suggestedTitle);
        put("suggested_date", fields.suggestedDate);
        put("suggested_time", fields.suggestedTime);
        put("source_id", fields.sourceId);
        m_harness->tables.addRows(u"pending_items"_s, {row});
        // Parsed from the row just built, so the dereference relies on fromJson accepting every
        // row addRow makes.
        return *PendingItem::fromJson(row);
    }

    // Reads the status column straight from the table rather than from the state, so it shows what
    // the backend holds after a PATCH. An id that isn't found gives an empty string.
    QString storedStatus(const QUuid &id) const
    {
        for (const QJsonObject &row : m_harness->tables.rows(u"pending_items"_s)) {
            if (QUuid::fromString(row.value(u"id"_s).toString()) == id)
                return row.value(u"status"_s).toString();
        }
        return {};
    }

    // Shows the tab and waits for the load its showing starts.
    void showView()
    {
        m_view = std::make_unique<MacReviewView>(state());
        QSignalSpy loaded(m_view.get(), &MacReviewView::reloaded);
        // Becoming active loads as well as showing does.
        QSignalSpy activations(qGuiApp, &QGuiApplication::applicationStateChanged);
        m_view->resize(820, 600);
        m_view->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        // Counts one load for showing, plus one for each applicationStateChanged to
        // ApplicationActive seen while the window came up. For example, a show with one activation
        // means waiting for two reloaded signals.
        qsizetype loads = 1;
        for (const QList<QVariant> &arguments : std::as_const(activations))
            loads += arguments.first().value<Qt::ApplicationState>() == Qt::ApplicationActive;
        QTRY_COMPARE(loaded.count(), loads);
        // Gives the list the keyboard focus, so the key clicks in later steps reach its key
        // handling.
        m_view->list()->setFocus();
    }

    // Saves the tab as a person would see it once pending layouts ran.
    void snapshot(const QString &name)
    {
        // Posted events run first, then the deferred deletes so that closed widgets are gone, then
        // one processEvents pass for anything those queued. Only then is the image saved.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        saveWidgetArtifact(m_view.get(), name);
    }

    ContentUnavailableView *unavailable() const
    {
        // The state widget is either the unavailable view itself or a page that holds one. For the
        // list page neither exists, and the lookup gives null.
        QWidget *page = m_view->stateWidget();
        auto *view = qobject_cast<ContentUnavailableView *>(page);
        return view ? view : page->findChild<ContentUnavailableView *>();
    }

    // Finds a push button anywhere under the tab by its object name.
    QPushButton *button(const QString &name) const { return m_view->findChild<QPushButton *>(name); }

    QList<EventKitService::AppleReminder> reminders()
    {
        // Runs the store's query to completion with QCoro::waitFor, so a test can count the
        // incomplete reminders synchronously.
        return QCoro::waitFor(state().eventKit().allIncompleteReminders(true));
    }

    // Sets the tab's selection by ids and checks that it took, so the next key or click acts on
    // exactly these items. An empty list clears the selection.
    void select(const QList<PendingItem> &items)
    {
        QSet<QUuid> ids;
        for (const PendingItem &item : items)
            ids.insert(item.id);
        m_view->setSelection(ids);
        QCOMPARE(m_view->selection(), ids);
    }

    // Uses the item's index in the state's pending list as the model row, then clicks the centre
    // of the chip's rect in viewport coordinates.
    void clickChip(const PendingItem &item, ReviewCardDelegate::Chip chip)
    {
        ReviewQueueList *list = m_view->list();
        const int row = int(state().pendingItems().indexOf(item));
        QVERIFY(row >= 0);
        const QRect rect = list->chipRect(list->model()->index(row, 0), chip);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Closes the open sheet as a person would, and gives the tab the keys
    // back.
    void closeSheet(QDialog *sheet, const QString &how)
    {
        QVERIFY(sheet);
        QVERIFY(sheet->isVisible());
        // The guarded pointer turns null when the sheet is deleted, so the wait below can see the
        // deletion without touching freed memory.
        const QPointer<QDialog> guarded(sheet);
        // Escape has to reach the sheet, so the test first waits until the sheet is the active
        // window, then sends the key to whatever has focus in it.
        if (how == u"escape"_s) {
            QVERIFY(QTest::qWaitForWindowActive(sheet));
            QTRY_COMPARE(QApplication::activeWindow(), sheet);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        else if (how == u"cancel"_s)
            QTest::mouseClick(sheet->findChild<QPushButton *>(u"cancelButton"_s), Qt::LeftButton);
        else
            QTest::mouseClick(sheet->findChild<ModalCloseButton *>(), Qt::LeftButton);
        // Hidden at once, deleted later: the first check is synchronous and the second waits for
        // the deferred delete.
        QVERIFY(!sheet->isVisible());
        QTRY_VERIFY(!guarded);
        // Whichever sheet closed, neither editing nor drafting may remain set.
        QCOMPARE(m_view->editing(), std::nullopt);
        QCOMPARE(m_view->drafting(), std::nullopt);
        // Re-activating the tab and refocusing the list lets the next key click act on the list
        // rather than on a window that is gone.
        m_view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_view.get()));
        m_view->list()->setFocus();
    }

private slots:
    // Changes one flag at a time and checks which page wins. A failed load beats a scan problem,
    // items beat a scan problem, and a missing session beats items.
    void statesFollowTheStateInTheirOrder()
    {
        showView();
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::allClear);
        // Guards the title check below, which would also pass with an empty name appended.
        QVERIFY(!state().userDisplayName().isEmpty());
        QCOMPARE(unavailable()->titleLabel()->text(), u"You're all caught up, "_s + state().userDisplayName());
        QCOMPARE(unavailable()->descriptionLabel()->text(), u"Velmo will notify you when new items arrive."_s);
        QCOMPARE(unavailable()->actionButton(), nullptr);
        snapshot(u"review-all-clear"_s);

        // A failed load wins over a scan problem, and says whether it retries.
        state().setNeedsFDA(true);
        state().setPendingItemsLoadFailed(true);
        // isReloadingData only picks the description. Clearing it swaps the retry text for the
        // connection hint and adds the Try again button.
        state().setIsReloadingData(true);
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::loadFailed);
        QCOMPARE(unavailable()->titleLabel()->text(), u"Couldn't load your queue"_s);
        QCOMPARE(unavailable()->descriptionLabel()->text(), u"Retrying automatically…"_s);
        state().setIsReloadingData(false);
        QCOMPARE(unavailable()->descriptionLabel()->text(), u"Check your connection and try again."_s);
        QCOMPARE(unavailable()->actionButton()->text(), u"Try again"_s);
        snapshot(u"review-load-failed"_s);

        // Without the failure the scan problem shows, in its access form...
        state().setPendingItemsLoadFailed(false);
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::scanBlocked);
        // A notice built for the same case, access needed and no error, supplies the expected
        // title, so the check follows whatever text ScanBlockedNotice uses.
        const ScanBlockedNotice expectedAccess(true, std::nullopt);
        QCOMPARE(unavailable()->titleLabel()->text(), expectedAccess.content()->titleLabel()->text());
        QVERIFY(unavailable()->actionButton());
        snapshot(u"review-scan-blocked"_s);
        // ...or with the last scan's error.
        state().setNeedsFDA(false);
        state().setLastScanError(u"Messages database is locked."_s);
        QCOMPARE(unavailable()->descriptionLabel()->text(), u"Messages database is locked."_s);
        QCOMPARE(unavailable()->actionButton(), nullptr);

        // Items hide the scan problem; signing out hides the items.
        PendingItem item;
        item.id = QUuid::createUuid();
        item.rawContent = u"Call the plumber"_s;
        item.createdAt = Clock::current().now();
        // setPendingItems replaces the list directly, without a load, and the list page takes over
        // at once.
        state().setPendingItems({item});
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::list);
        QCOMPARE(m_view->stateWidget(), m_view->list());
        // setSession(std::nullopt) signs out; the scan button is also disabled in this state.
        state().setSession(std::nullopt);
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::signedOut);
        QCOMPARE(unavailable()->titleLabel()->text(), u"Sign in to review"_s);
        QCOMPARE(unavailable()->descriptionLabel()->text(),
                 u"Your session ended. Open the Velmo tray icon to sign back in."_s);
        QCOMPARE(unavailable()->actionButton()->text(), u"Open Velmo menu"_s);
        QVERIFY(!button(u"scanButton"_s)->isEnabled());
        snapshot(u"review-signed-out"_s);
    }

    void tryAgainLoadsTheQueue()
    {
        showView();
        // The row is added after the first load, so only the retry can bring it into the state.
        const PendingItem item = addRow({});
        state().setPendingItemsLoadFailed(true);
        QSignalSpy retried(m_view.get(), &MacReviewView::reloaded);
        QTest::mouseClick(unavailable()->actionButton(), Qt::LeftButton);
        QTRY_COMPARE(retried.count(), 1);
        QCOMPARE(state().pendingItems().size(), 1);
        QCOMPARE(m_view->queueState(), MacReviewView::QueueState::list);
        QCOMPARE(state().pendingItems().first().id, item.id);

        // Coming back to the program loads the queue again.
        QSignalSpy loaded(m_view.get(), &MacReviewView::reloaded);
        // Emitting the application's state change directly triggers the same reload as a real
        // activation would.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QTRY_COMPARE(loaded.count(), 1);
    }

    void scanButtonShowsTheRunningScan()
    {
        showView();
        QPushButton *scan = button(u"scanButton"_s);
        QCOMPARE(scan->text(), u"Scan now"_s);
        QVERIFY(scan->isEnabled());
        // While scanning, the progress text goes inside the label when there is one; std::nullopt
        // leaves the plain label. The button stays disabled either way.
        state().setIsScanning(true);
        state().setScanProgress(u"12/40"_s);
        QCOMPARE(scan->text(), u"Scanning 12/40…"_s);
        QVERIFY(!scan->isEnabled());
        QVERIFY(m_view->findChild<QWidget *>(u"busyIndicator"_s)->isVisible());
        snapshot(u"review-scanning"_s);
        state().setScanProgress(std::nullopt);
        QCOMPARE(scan->text(), u"Scanning…"_s);
    }

    void cardsAndTheirMenus()
    {
        // Three rows that differ in kind, confidence and source. The third has a blank sender, low
        // confidence and an SMS source.
        const PendingItem event = addRow({.rawContent = u"Dinner at Luca's on Friday at 7?"_s,
                                          .confidence = 0.92,
                                          .actionType = u"calendar_event"_s,
                                          .sender = u"+15551234567"_s,
                                          .context = u"Are you free this week?"_s});
        const PendingItem reminder = addRow({.confidence = 0.65});
        const PendingItem faint = addRow({.rawContent = u"maybe grab milk"_s,
                                          .confidence = 0.3,
                                          .actionType = u"task"_s,
                                          .sender = u"  "_s,
                                          .sourceType = u"sms"_s});
        // Maps a sender number to a display name; only the first row's sender has one.
        state().setContactNames({{u"+15551234567"_s, u"Dana Reyes"_s}});
        showView();
        QCOMPARE(state().pendingItems().size(), 3);
        QCOMPARE(m_view->list()->model()->rowCount(), 3);
        // Let the enrichment write its summaries before the picture.
        QTRY_COMPARE(state().enrichments().size(), 3);
        QTRY_VERIFY(state().enriching().isEmpty());
        snapshot(u"review-cards"_s);

        // A larger text size makes every card taller.
        ReviewQueueList *list = m_view->list();
        // Measures the first card, scales the list's font by 1.5 and waits for a taller card, so
        // card height follows the list's font.
        const int before = list->visualRect(list->model()->index(0, 0)).height();
        QFont larger = list->font();
        larger.setPointSizeF(larger.pointSizeF() * 1.5);
        list->setFont(larger);
        QTRY_VERIFY(list->visualRect(list->model()->index(0, 0)).height() > before);

        // Only a calendar event offers Reminders instead, then a divider.
        const auto entries = [](QMenu *menu) {
            QStringList texts;
            for (QAction *action : menu->actions())
                texts.append(action->isSeparator() ? u"—"_s : action->text());
            menu->close();
            return texts;
        };
        QCOMPARE(entries(m_view->openMoreMenu(event, {})),
                 (QStringList{u"Add to Reminders instead"_s, u"—"_s, u"Edit / draft…"_s, u"Already done"_s}));
        QCOMPARE(entries(m_view->openMoreMenu(reminder, {})), (QStringList{u"Edit / draft…"_s, u"Already done"_s}));

        // The chip opens the same menu; its draft entry asks for the draft sheet.
        clickChip(faint, ReviewCardDelegate::Chip::more);
        // Takes the newest menu named moreOptionsMenu, since the two openMoreMenu calls above may
        // have left menus under the tab.
        const QList<QMenu *> menus = m_view->findChildren<QMenu *>(u"moreOptionsMenu"_s);
        QVERIFY(!menus.isEmpty());
        QMenu *menu = menus.last();
        QTRY_VERIFY(menu->isVisible());
        // For a task item the menu has no calendar entries, so its first entry is the draft one.
        menu->actions().at(0)->trigger();
        QCOMPARE(m_view->drafting(), std::optional(faint));

        // A double click on a card drafts it, whatever else is selected.
        select({event, reminder});
        // Double-clicks inside the second card. Drafting follows the clicked card, not the
        // two-item selection.
        const QRect second = m_view->list()->visualRect(m_view->list()->model()->index(1, 0));
        QTest::mouseDClick(m_view->list()->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(40, 12));
        QCOMPARE(m_view->drafting(), std::optional(reminder));
    }

    // A screen reader finds each card as a row with its chips as buttons,
    // and pressing one is a click on it.
    void chipsAreNamedButtonsOfTheirCard()
    {
        addRow({});
        addRow({.rawContent = u"Call the plumber"_s});
        showView();
        ReviewQueueList *list = m_view->list();
        QAccessibleInterface *queue = QAccessible::queryAccessibleInterface(list);
        QVERIFY(queue);
        QCOMPARE(queue->role(), QAccessible::List);
        // Child 1 is the second card; its parent link and indexOfChild must agree on that
        // position.
        QAccessibleInterface *card = queue->child(1);
        QVERIFY(card);
        QCOMPARE(card->role(), QAccessible::ListItem);
        QCOMPARE(card->parent(), queue);
        QCOMPARE(queue->indexOfChild(card), 1);
        // A card has three children, its chips, in the order accept, dismiss, more.
        QCOMPARE(card->childCount(), 3);
        const QModelIndex index = list->model()->index(1, 0);
        const ReviewCardDelegate::Chip chips[] = {ReviewCardDelegate::Chip::accept, ReviewCardDelegate::Chip::dismiss,
                                                  ReviewCardDelegate::Chip::more};
        const QStringList names{u"Accept"_s, u"Dismiss"_s, u"More options"_s};
        for (int i = 0; i < 3; ++i) {
            QAccessibleInterface *chip = card->child(i);
            QVERIFY(chip);
            QCOMPARE(chip->text(QAccessible::Name), names.at(i));
            QCOMPARE(chip->role(), QAccessible::Button);
            QCOMPARE(chip->parent(), card);
            const QRect rect = list->chipRect(index, chips[i]);
            // Accessible rects are in global coordinates, so the chip's viewport rect is mapped
            // through the viewport before comparing.
            QCOMPARE(chip->rect(), QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
            // Hit testing at a chip's centre finds the card from the list, and the chip from the
            // card.
            QCOMPARE(queue->childAt(chip->rect().center().x(), chip->rect().center().y()), card);
            QCOMPARE(card->childAt(chip->rect().center().x(), chip->rect().center().y()), chip);
        }

        QList<std::pair<QModelIndex, ReviewCardDelegate::Chip>> clicks;
        connect(list, &ReviewQueueList::chipClicked, list,
                [&](const QModelIndex &at, ReviewCardDelegate::Chip chip) { clicks.append({at, chip}); });
        // A press on the dismiss chip must emit chipClicked with the card's index, the same signal
        // a mouse click produces.
        QAccessibleActionInterface *dismiss = card->child(1)->actionInterface();
        QVERIFY(dismiss);
        QCOMPARE(dismiss->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        dismiss->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.first().first, index);
        QVERIFY(clicks.first().second == ReviewCardDelegate::Chip::dismiss);
    }

    void theOnlySelectedCardExpands()
    {
        // Builds a message database with one chat holding one message. That message's guid becomes
        // the row's source_id, so the detail can read the conversation around it.
        ChatDbFixture &messages = m_harness->messages;
        const qint64 dana = messages.addHandle(u"+15551234567"_s);
        const qint64 chat = messages.addChat({.guid = u"iMessage;-;+15551234567"_s, .members = {dana}});
        const qint64 message = messages.addMessage({.date = QDateTime(QDate(2026, 1, 15), QTime(10, 30), QTimeZone::utc()),
                                                    .chat = chat,
                                                    .handle = dana,
                                                    .text = u"Dinner at Luca's on Friday at 7?"_s});
        const PendingItem withSource = addRow({.rawContent = u"Dinner at Luca's on Friday at 7?"_s,
                                               .confidence = 0.875,
                                               .actionType = u"calendar_event"_s,
                                               .sender = u"+15551234567"_s,
                                               .suggestedTitle = u""_s,
                                               .suggestedDate = u"2026-01-16"_s,
                                               .suggestedTime = u"19:00"_s,
                                               .sourceId = messages.messageGuid(message)});
        // No source_id and no confidence. The sender has a leading space, which the detail trims
        // before showing, yet no contact name is matched for it.
        const PendingItem noSource = addRow({.confidence = std::nullopt, .sender = u" +15551234567"_s});
        state().setContactNames({{u"+15551234567"_s, u"Dana Reyes"_s}});
        showView();

        select({withSource});
        ReviewItemDetail *detail = m_view->expandedDetail();
        QVERIFY(detail);
        QCOMPARE(detail->item().id, withSource.id);
        // Reading the conversation runs off the main thread; until it is
        // back the detail says so.
        if (detail->conversationLines().isEmpty())
            QCOMPARE(detail->loadingText(), u"Loading conversation…"_s);
        // Fields in order: the title; date and time joined by a middle dot; the message; the
        // sender's contact name; and confidence 0.875 shown as 88%.
        QCOMPARE(detail->fields(),
                 (QList<std::pair<QString, QString>>{{u"TITLE"_s, QString()},
                                                     {u"WHEN"_s, u"2026-01-16 · 19:00"_s},
                                                     {u"MESSAGE"_s, withSource.rawContent},
                                                     {u"SENDER"_s, u"Dana Reyes"_s},
                                                     {u"CONFIDENCE"_s, u"88%"_s}}));
        // The conversation arrives later. Its first line names the chat, and its last line is the
        // sourced message.
        QTRY_VERIFY(!detail->conversationLines().isEmpty());
        QVERIFY(detail->conversationLines().first().startsWith(u"=== DM with "_s));
        QVERIFY(detail->conversationLines().last().endsWith(u"Dinner at Luca's on Friday at 7?"_s));
        QTRY_VERIFY(state().enriching().isEmpty());
        snapshot(u"review-expanded"_s);

        // A contact's name that lands while the detail is open shows in it.
        state().setContactNames({{u"+15551234567"_s, u"Dana R."_s}});
        QVERIFY(detail->fields().contains(std::pair(u"SENDER"_s, u"Dana R."_s)));

        // Two selected: no card expands.
        select({withSource, noSource});
        QCOMPARE(m_view->expandedDetail(), nullptr);

        // No source: known at once, and the sender is not a contact match.
        select({noSource});
        detail = m_view->expandedDetail();
        QCOMPARE(detail->loadingText(), QString());
        QCOMPARE(detail->fields().last(), std::pair(u"CONVERSATION"_s, u"Not available for this item."_s));
        QVERIFY(detail->fields().contains(std::pair(u"SENDER"_s, u"+15551234567"_s)));
        QVERIFY(detail->fields().contains(std::pair(u"CONFIDENCE"_s, u"50%"_s)));
        // Clearing and reselecting builds the detail anew, and it still has no loading phase.
        select({});
        select({noSource});
        QCOMPARE(m_view->expandedDetail()->loadingText(), QString());

        // Expanded again, the conversation shows at once from the cache.
        select({withSource});
        QCOMPARE(m_view->expandedDetail()->loadingText(), QString());
        QVERIFY(!m_view->expandedDetail()->conversationLines().isEmpty());
    }

    void selectionSetsTheBar()
    {
        const PendingItem a = addRow({.confidence = 0.9});
        const PendingItem b = addRow({.confidence = 0.8});
        const PendingItem c = addRow({.confidence = 0.7});
        showView();
        // Reads the keyboard hint label, which changes with the number of selected items.
        const auto hint = [this] { return m_view->findChild<QLabel *>(u"keyboardHint"_s)->text(); };
        QCOMPARE(hint(), u"Select items — Ctrl+A all, Ctrl-click multi-select"_s);
        // With nothing selected, the action buttons are disabled; QVERIFY2 reports the name of any
        // that isn't.
        for (const char *name : {"remindersButton", "calendarButton", "routeAllButton", "editButton", "draftButton",
                                 "dismissButton"})
            QVERIFY2(!button(QLatin1String(name))->isEnabled(), name);

        select({b});
        QCOMPARE(hint(), u"Space → Reminders · C → Calendar · ↵ draft · Esc dismiss · E edit"_s);
        QCOMPARE(button(u"remindersButton"_s)->text(), u"Send to Reminders"_s);
        QVERIFY(button(u"editButton"_s)->isEnabled());
        // With one item selected, E opens the editor and Return opens the draft sheet. Closing
        // either keeps the selection.
        QTest::keyClick(m_view->list(), Qt::Key_E);
        QCOMPARE(m_view->editing(), std::optional(b));
        closeSheet(m_view->itemEditor(), u"escape"_s);
        QTest::keyClick(m_view->list(), Qt::Key_Return);
        QCOMPARE(m_view->drafting(), std::optional(b));
        closeSheet(m_view->draftSheet(), u"escape"_s);
        QCOMPARE(m_view->selection(), QSet<QUuid>{b.id});

        // Ctrl+A selects all three. The hint and labels then carry the count, and edit and draft
        // turn off.
        QTest::keyClick(m_view->list(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(m_view->selection().size(), 3);
        QCOMPARE(hint(), u"3 selected — Space → Reminders · C → Calendar · Esc dismiss"_s);
        QCOMPARE(button(u"remindersButton"_s)->text(), u"Send all to Reminders (3)"_s);
        QCOMPARE(button(u"calendarButton"_s)->text(), u"Send all to Calendar (3)"_s);
        QVERIFY(!button(u"editButton"_s)->isEnabled());
        QVERIFY(!button(u"draftButton"_s)->isEnabled());
        snapshot(u"review-selected"_s);

        // An item that leaves the queue leaves the selection.
        state().setPendingItems({a, c});
        QCOMPARE(m_view->selection(), (QSet<QUuid>{a.id, c.id}));
        QCOMPARE(button(u"remindersButton"_s)->text(), u"Send all to Reminders (2)"_s);
    }

    void theSheetsOpenFromTheKeysAndCloseWithoutWriting_data()
    {
        // Six rows: each of the three ways to close, for the editor opened by E and for the draft
        // sheet opened by Return.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("how");
        for (const QString &how : {u"escape"_s, u"cancel"_s, u"close button"_s}) {
            QTest::addRow("editor, %s", qPrintable(how)) << int(Qt::Key_E) << how;
            QTest::addRow("draft, %s", qPrintable(how)) << int(Qt::Key_Return) << how;
        }
    }

    void theSheetsOpenFromTheKeysAndCloseWithoutWriting()
    {
        QFETCH(int, key);
        QFETCH(QString, how);
        const PendingItem item = addRow({.confidence = 0.9});
        showView();
        select({item});
        QSignalSpy editing(m_view.get(), &MacReviewView::editingChanged);
        QSignalSpy drafting(m_view.get(), &MacReviewView::draftingChanged);
        QTest::keyClick(m_view->list(), Qt::Key(key));
        // Picks the sheet that the fetched key should have opened.
        QDialog *sheet = key == Qt::Key_E ? static_cast<QDialog *>(m_view->itemEditor())
                                          : static_cast<QDialog *>(m_view->draftSheet());
        QVERIFY(sheet);
        QCOMPARE(key == Qt::Key_E ? m_view->editing() : m_view->drafting(), std::optional(item));
        // The sheet is window-modal to the tab and carries a close button, the third way
        // closeSheet can close it.
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QVERIFY(sheet->findChild<ModalCloseButton *>());
        QVERIFY(QTest::qWaitForWindowActive(sheet));

        closeSheet(sheet, how);
        // Two changes: one when the sheet opened and one when it closed.
        QCOMPARE((key == Qt::Key_E ? editing : drafting).count(), 2);
        QCOMPARE(m_view->selection(), QSet<QUuid>{item.id});
        // Nothing was written. The item is still in the state and pending in the table, no PATCH
        // to pending_items was recorded, and no reminder exists.
        QCOMPARE(state().pendingItems(), QList<PendingItem>{item});
        QCOMPARE(storedStatus(item.id), u"pending"_s);
        for (const RecordedRequest &request : m_harness->tables.requests(u"pending_items"_s))
            QVERIFY(!isPendingPatch(request));
        QVERIFY(reminders().isEmpty());
    }

    void anItemRoutedFromTheEditorIsHeldUntilTheCallReturns()
    {
        const PendingItem item = addRow({.confidence = 0.9});
        showView();
        select({item});
        QTest::keyClick(m_view->list(), Qt::Key_E);
        QPointer<MacItemEditView> sheet = m_view->itemEditor();
        QVERIFY(sheet);
        // route() starts the call, and the item counts as in flight at once.
        sheet->route();
        QVERIFY(m_view->isInFlight(item.id));
        // Closed while the call runs: the tab still will not act on the item.
        sheet->reject();
        QCOMPARE(m_view->editing(), std::nullopt);
        // accept and openDraft on an in-flight item have no effect. No draft sheet opens, and the
        // single reminder at the end shows that accept sent nothing more.
        m_view->accept(item);
        m_view->openDraft(item);
        QCOMPARE(m_view->drafting(), std::nullopt);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        // The rejected sheet is deleted once events have run.
        QTRY_VERIFY(!sheet);
        QCOMPARE(reminders().size(), 1);
        QVERIFY(!state().pendingItems().contains(item));
    }

    void calendarKeyRoutesTheSelectionInListOrder()
    {
        const PendingItem event = addRow({.rawContent = u"Dinner at Luca's on Friday at 7?"_s,
                                          .confidence = 0.9,
                                          .actionType = u"calendar_event"_s});
        const PendingItem reminder = addRow({.confidence = 0.7, .actionType = u"reminder"_s});
        showView();
        // Selected bottom first: the list's order still decides.
        m_view->setSelection({reminder.id});
        m_view->list()->selectionModel()->select(m_view->list()->model()->index(0, 0), QItemSelectionModel::Select);

        // C sends the whole selection to the calendar, including the reminder-type item.
        QTest::keyClick(m_view->list(), Qt::Key_C);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(state().pendingItems().isEmpty());
        QVERIFY(m_view->selection().isEmpty());

        const QDate tomorrow(2026, 1, 16);
        const QList<EventKitService::AppleCalendarEvent> events =
            QCoro::waitFor(state().eventKit().eventsForDay(tomorrow.startOfDay(QTimeZone::utc()), true));
        QCOMPARE(events.size(), 2);
        QVERIFY(reminders().isEmpty());
        QStringList choices;
        for (const RecordedRequest &request : m_harness->tables.requests(u"pending_items"_s)) {
            if (isPendingPatch(request))
                choices.append(request.json().object().value(u"route_choice"_s).toString());
        }
        // PATCHes follow list order. The event item went to the calendar as its own kind, recorded
        // as default, while the reminder item was overridden.
        QCOMPARE(choices, (QStringList{u"default"_s, u"override"_s}));
    }

    void escapeDismissesWithAnUndo()
    {
        const PendingItem a = addRow({.confidence = 0.9});
        const PendingItem b = addRow({.confidence = 0.8});
        const PendingItem c = addRow({.confidence = 0.7});
        const PendingItem d = addRow({.confidence = 0.6});
        showView();
        // A PATCH that dismisses b gets a 500 reply, so b stays in the queue while a and c go.
        m_harness->tables.setInterceptor([b](const RecordedRequest &request) -> std::optional<ScriptedResponse> {
            if (patches(request, b.id) && request.json().object().value(u"status"_s) == u"dismissed"_s)
                return ScriptedResponse::json(QByteArray(R"({"message":"relation is on fire"})"), 500);
            return std::nullopt;
        });
        QWidget *banner = m_view->findChild<QWidget *>(u"bulkDismissBanner"_s);
        QVERIFY(banner->isHidden());

        select({a, b, c});
        QTest::keyClick(m_view->list(), Qt::Key_Escape);
        // Only the two successful dismissals count as bulk dismissed, and the banner reports 2.
        QTRY_COMPARE(state().bulkDismissed().size(), 2);
        QVERIFY(m_view->selection().isEmpty());
        QCOMPARE(m_view->findChild<QLabel *>(u"bulkDismissText"_s)->text(), u"Dismissed 2 items"_s);
        QVERIFY(banner->isVisible());
        // b stays, next to the unselected d, after its failed dismissal.
        QCOMPARE(state().pendingItems(), (QList<PendingItem>{b, d}));
        snapshot(u"review-undo-banner"_s);

        // Waits for every dismiss call to return before pressing undo.
        QTRY_VERIFY(!m_view->hasCallsRunning());
        // Undo hides the banner at once and sets a and c back to pending, so all four items
        // return.
        QTest::mouseClick(m_view->findChild<QPushButton *>(u"undoButton"_s), Qt::LeftButton);
        QVERIFY(banner->isHidden());
        // The count is refreshed last.
        QTRY_COMPARE(state().pendingCount(), 4);
        QCOMPARE(state().pendingItems().size(), 4);
        QCOMPARE(storedStatus(a.id), u"pending"_s);
        QCOMPARE(storedStatus(c.id), u"pending"_s);

        // The banner goes by itself after 5 seconds.
        select({d});
        QTest::keyClick(m_view->list(), Qt::Key_Escape);
        QTRY_COMPARE(state().bulkDismissed().size(), 1);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(banner->isVisible());
        // The manual clock drives the banner's timer. After 4999 ms it still shows; one more
        // millisecond reaches 5000 ms and hides it.
        clock().advance(std::chrono::milliseconds(4999));
        QVERIFY(banner->isVisible());
        clock().advance(std::chrono::milliseconds(1));
        QVERIFY(banner->isHidden());

        // The chip's dismiss keeps nothing to undo.
        clickChip(a, ReviewCardDelegate::Chip::dismiss);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QCOMPARE(storedStatus(a.id), u"dismissed"_s);
        QVERIFY(!state().pendingItems().contains(a));
        QVERIFY(state().bulkDismissed().isEmpty());
        QVERIFY(banner->isHidden());
    }

    void routeAllFilesTheSelectionUnderTheChoice()
    {
        const PendingItem a = addRow({.confidence = 0.9});
        const PendingItem b = addRow({.confidence = 0.8});
        const PendingItem kept = addRow({.confidence = 0.7});
        showView();
        select({a, b});
        // The route-all menu offers two destinations and then two categories, in this order.
        QMenu *menu = m_view->findChild<QMenu *>(u"routeAllMenu"_s);
        QStringList names;
        for (QAction *action : menu->actions())
            names.append(action->text());
        QCOMPARE(names, (QStringList{u"To-Do"_s, u"Calendar"_s, u"Work"_s, u"Personal"_s}));

        // Index 2 is Work, going by the names checked above.
        menu->actions().at(2)->trigger();
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QCOMPARE(state().pendingItems(), QList<PendingItem>{kept});
        QVERIFY(m_view->selection().isEmpty());
        // Filed under Work, each lands in the default list.
        QCOMPARE(reminders().size(), 2);
        // Each routed row stores Work in routed_to; the unselected row has nothing there.
        for (const QJsonObject &row : m_harness->tables.rows(u"pending_items"_s)) {
            const QUuid id = QUuid::fromString(row.value(u"id"_s).toString());
            QCOMPARE(row.value(u"routed_to"_s).toString(), id == kept.id ? QString() : u"Work"_s);
        }
    }

    void filterDebugOpensAsASheet()
    {
        showView();
        QVERIFY(!m_view->showFilterDebug());
        // The tool button sets showFilterDebug and opens a 560 by 560 sheet with one close button.
        // Rejecting the sheet clears the flag.
        QTest::mouseClick(m_view->findChild<QToolButton *>(u"filterDebugButton"_s), Qt::LeftButton);
        QVERIFY(m_view->showFilterDebug());
        // findChild takes the first QDialog under the tab, and no other sheet is open at this
        // point.
        auto *sheet = m_view->findChild<QDialog *>();
        QVERIFY(sheet);
        QCOMPARE(sheet->size(), QSize(560, 560));
        QCOMPARE(sheet->findChildren<ModalCloseButton *>().size(), 1);
        sheet->reject();
        QTRY_VERIFY(!m_view->showFilterDebug());
    }

    void repeatedPressesRouteEachItemOnce()
    {
        const PendingItem first = addRow({.rawContent = u"Pick up the dry cleaning"_s, .confidence = 0.9});
        const PendingItem second = addRow({.rawContent = u"Renew the parking permit"_s, .confidence = 0.8});
        const PendingItem third = addRow({.rawContent = u"Return the library books"_s, .confidence = 0.7});
        showView();

        // Space twice before anything has come back.
        select({first});
        // The second Space arrives while the first item is still in flight, and must not route it
        // again.
        QTest::keyClick(m_view->list(), Qt::Key_Space);
        QVERIFY(m_view->isInFlight(first.id));
        QTest::keyClick(m_view->list(), Qt::Key_Space);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(!state().pendingItems().contains(first));

        // A held Space acts once.
        select({second});
        // One press, three auto-repeat events (the last argument is true), then a release; only
        // the press acts.
        QTest::keyPress(m_view->list(), Qt::Key_Space);
        for (int repeat = 0; repeat < 3; ++repeat)
            QTest::simulateEvent(m_view->list(), true, Qt::Key_Space, Qt::NoModifier, u" "_s, true);
        QTest::keyRelease(m_view->list(), Qt::Key_Space);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(!state().pendingItems().contains(second));

        // Two clicks on Accept.
        clickChip(third, ReviewCardDelegate::Chip::accept);
        clickChip(third, ReviewCardDelegate::Chip::accept);
        QTRY_VERIFY(!m_view->hasCallsRunning());
        QVERIFY(!state().pendingItems().contains(third));

        // Three reminders, one per item, titled with their raw text. Sorting removes any
        // dependence on the store's order.
        QStringList titles;
        for (const EventKitService::AppleReminder &reminder : reminders())
            titles.append(reminder.title);
        titles.sort();
        QCOMPARE(titles, (QStringList{first.rawContent, second.rawContent, third.rawContent}));
    }
};

// Registers the class with the test runner. The moc include supplies the Q_OBJECT code for a class
// defined in a .cpp file.
VELMO_TEST_CLASS(MacReviewViewTest)
#include "mac_review_view_test.moc"
