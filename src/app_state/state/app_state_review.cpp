#include "app_state/state/app_state.h"

#include "backend/backend_error.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/settings/velmo_settings.h"
#include "mac/calendar/item_draft.h"
#include "platform/access_steps.h"

#include <QPointer>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace velmo {

namespace {

constexpr auto bulkUndoLength = 5000ms;

const QString toDo = u"To-Do"_s;
const QString calendar = u"Calendar"_s;

// Whether the destination is one of the two the item's kind can suggest;
// only these record a route choice.
bool isKindDestination(const Category &destination)
{
    return destination.name == toDo || destination.name == calendar;
}

// The text that stands for the item: the edited text when one was passed
// (even empty), else the stored edit, the summary, the message.
QString itemText(const PendingItem &item, const std::optional<QString> &editedText)
{
    if (editedText)
        return *editedText;
    if (item.editedContent)
        return *item.editedContent;
    if (item.aiSummary)
        return *item.aiSummary;
    return item.rawContent;
}

// Whether the user kept the destination the item's kind suggests:
// "default", "override", or none for an unknown kind.
std::optional<QString> routeChoice(const std::optional<QString> &actionType, const QString &destination)
{
    static const QStringList known{u"task"_s, u"calendar_event"_s, u"reminder"_s, u"follow_up"_s, u"payment"_s};
    if (!actionType || !known.contains(*actionType))
        return std::nullopt;
    const QString suggested = *actionType == u"calendar_event"_s ? calendar : toDo;
    return destination == suggested ? u"default"_s : u"override"_s;
}

QList<PendingItem> queuedAmong(const QList<PendingItem> &queue, const QSet<QUuid> &ids)
{
    QList<PendingItem> chosen;
    for (const PendingItem &item : queue) {
        if (ids.contains(item.id))
            chosen.append(item);
    }
    return chosen;
}

SupabaseService::ItemUpdate statusPatch(const QString &status)
{
    SupabaseService::ItemUpdate update;
    update.status = status;
    return update;
}

} // namespace

QCoro::Task<> AppState::approveItem(PendingItem item, Category destination, std::optional<QString> editedText)
{
    // Nothing of the state is touched after the awaited routing. Only the
    // two destinations an item's kind suggests are asked about; a category
    // with no list of its own ("Work", "Personal") goes where a to-do would,
    // so a routed item always lands in a list the user sees.
    const RoutingMode mode = VelmoSettings::load().routingMode;
    if (mode == RoutingMode::ask && isKindDestination(destination)) {
        setAskRoute(AskRoute{QUuid::createUuid(), item, destination, editedText});
        co_return;
    }
    co_await routeItem(item, destination, mode == RoutingMode::velmo, editedText);
}

QCoro::Task<> AppState::approveSelected(QSet<QUuid> ids, Category destination)
{
    const QPointer<AppState> self(this);
    // In ask mode each item replaces the question: the last one's stays.
    for (const PendingItem &item : queuedAmong(m_pendingItems, ids)) {
        co_await approveItem(item, destination, std::nullopt);
        if (!self)
            co_return;
    }
}

QCoro::Task<> AppState::answerAskRoute(bool toOwnLists)
{
    if (!m_askRoute)
        co_return;
    // Cleared first: a failed routing does not bring the question back.
    const AskRoute question = *m_askRoute;
    setAskRoute(std::nullopt);
    co_await routeItem(question.item, question.category, toOwnLists, question.editedText);
}

QCoro::Task<> AppState::routeItem(PendingItem item, Category destination, bool toOwnLists,
                                  std::optional<QString> editedText)
{
    const QPointer<AppState> self(this);
    const QString text = itemText(item, editedText);
    SupabaseService::ItemUpdate update = statusPatch(u"routed"_s);

    if (toOwnLists) {
        // Without a user, or when the row cannot be written, the item stays
        // pending: marking it routed would lose it.
        const std::optional<QUuid> userId = m_supabase->currentUserID();
        if (!userId) {
            debugLog(u"⚠️ add_to_velmo_failed: not signed in"_s);
            setAuthMessage(u"Couldn't add to Velmo: Not signed in."_s);
            co_return;
        }
        const QString title = item.suggestedTitle && !item.suggestedTitle->isEmpty() ? *item.suggestedTitle : text;
        try {
            if (destination.name == calendar) {
                co_await m_supabase->insertEvent(VelmoEventInsert{*userId, title, item.suggestedDate, item.suggestedTime,
                                                                  std::nullopt, item.suggestedNotes, item.id});
            } else {
                co_await m_supabase->insertTask(VelmoTaskInsert{*userId, title, item.suggestedDate, item.suggestedTime,
                                                                item.suggestedNotes, item.id});
            }
        } catch (const BackendError &error) {
            if (!self || isQuitCancellation(error))
                co_return;
            debugLog(u"⚠️ add_to_velmo_failed: "_s + error.localizedDescription());
            setAuthMessage(u"Couldn't add to Velmo: "_s + error.localizedDescription());
            co_return;
        }
        if (!self)
            co_return;
        update.routedTo = u"Velmo: "_s + destination.name;
        co_await finishRoute(item, update, true, editedText);
        co_return;
    }

    const DraftDate draft = resolveDraftDate(item);
    const EventKitService calendars = eventKit();
    const bool asEvent = destination.name == calendar;
    // A reminder without a usable date gets none; an event starts
    // tomorrow at 09:00.
    const EventKitService::Created created =
        asEvent ? co_await calendars.addEvent(text, draft.when, item.suggestedNotes)
                : co_await calendars.addReminder(text, draft.hasDate ? std::optional(draft.when) : std::nullopt,
                                                 item.suggestedNotes, std::nullopt);
    if (!self)
        co_return;
    if (!created) {
        const QString description = EventKitService::describe(created.error());
        debugLog(u"⚠️ eventkit_add_failed: "_s + description);
        setAuthMessage(u"Couldn't add to "_s + (asEvent ? calendar : u"Reminders"_s) + u": "_s + description
                       + u" "_s + AccessSteps::sentence(AccessSteps::calendars()) + u", then approve again."_s);
        co_return;
    }
    if (isKindDestination(destination))
        update.routeChoice = routeChoice(item.actionType, destination.name);
    update.routedTo = destination.name;
    co_await finishRoute(item, update, false, editedText);
}

QCoro::Task<> AppState::finishRoute(PendingItem item, SupabaseService::ItemUpdate update, bool ownLists,
                                    std::optional<QString> editedText)
{
    const QPointer<AppState> self(this);
    if (editedText && *editedText != item.rawContent)
        update.editedContent = *editedText;
    if (!co_await setItemStatus(update, item) || !self)
        co_return;
    if (ownLists)
        co_await loadOwnTasksAndEvents();
    else
        co_await refreshAppleItems();
}

QCoro::Task<> AppState::createInAppleApp(PendingItem item, bool asEvent, QString title,
                                         std::optional<QDateTime> date, std::optional<QString> notes)
{
    const QPointer<AppState> self(this);
    // Only an empty text counts as no notes.
    if (notes && notes->isEmpty())
        notes.reset();
    const EventKitService calendars = eventKit();
    const EventKitService::Created created = asEvent ? co_await calendars.addEvent(title, date, notes)
                                                     : co_await calendars.addReminder(title, date, notes, std::nullopt);
    if (!self)
        co_return;
    if (!created) {
        const QString description = EventKitService::describe(created.error());
        debugLog(u"⚠️ eventkit_create_failed: "_s + description);
        setAuthMessage(u"Couldn't create: "_s + description + u" "_s + AccessSteps::sentence(AccessSteps::calendars())
                       + u", then try again."_s);
        co_return;
    }
    SupabaseService::ItemUpdate update = statusPatch(u"routed"_s);
    update.routedTo = asEvent ? calendar : toDo;
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty() && trimmed != item.rawContent && trimmed != item.aiSummary.value_or(QString()))
        update.editedContent = trimmed;
    if (co_await setItemStatus(update, item) && self)
        co_await refreshAppleItems();
}

QCoro::Task<bool> AppState::setItemStatus(SupabaseService::ItemUpdate update, PendingItem item)
{
    const QPointer<AppState> self(this);
    try {
        co_await m_supabase->updatePendingItem(item.id, update);
    } catch (const BackendError &error) {
        if (self && !isQuitCancellation(error)) {
            debugLog(u"⚠️ task_op_failed: "_s + error.localizedDescription());
            setAuthMessage(SupabaseService::friendlyErrorMessage(error));
        }
        co_return false;
    }
    if (!self)
        co_return false;
    // By id: the queue may have changed while the write was out.
    QList<PendingItem> left = m_pendingItems;
    left.removeIf([&](const PendingItem &queued) { return queued.id == item.id; });
    setPendingItems(left);
    co_await refreshPendingCount();
    co_return true;
}

QCoro::Task<> AppState::dismissItems(QSet<QUuid> ids)
{
    const QPointer<AppState> self(this);
    QList<PendingItem> dismissed;
    for (const PendingItem &item : queuedAmong(m_pendingItems, ids)) {
        const bool written = co_await setItemStatus(statusPatch(u"dismissed"_s), item);
        if (!self)
            co_return;
        if (written)
            dismissed.append(item);
    }
    setBulkDismissed(dismissed);
    // A second dismissal replaces the first one's undo.
    restartWindow(m_handles.bulkUndoTask, bulkUndoLength, &AppState::closeBulkUndoWindow);
}

void AppState::closeBulkUndoWindow()
{
    setBulkDismissed({});
}

QCoro::Task<> AppState::undoDismiss()
{
    const QPointer<AppState> self(this);
    const QList<PendingItem> dismissed = m_bulkDismissed;
    if (m_handles.bulkUndoTask)
        m_handles.bulkUndoTask->stop();
    setBulkDismissed({});
    for (const PendingItem &item : dismissed) {
        bool written = true;
        try {
            co_await m_supabase->updatePendingItem(item.id, statusPatch(u"pending"_s));
        } catch (const BackendError &error) {
            if (!self || isQuitCancellation(error))
                co_return;
            // The backend still has it dismissed: showing it again would let
            // the next load drop it silently.
            debugLog(u"⚠️ task_op_failed: "_s + error.localizedDescription());
            setAuthMessage(SupabaseService::friendlyErrorMessage(error));
            written = false;
        }
        if (!self)
            co_return;
        // A queue load that landed while the write was out may have brought
        // the item back already.
        const bool shown = std::any_of(m_pendingItems.cbegin(), m_pendingItems.cend(),
                                       [&](const PendingItem &queued) { return queued.id == item.id; });
        if (written && !shown)
            setPendingItems(m_pendingItems + QList<PendingItem>{item});
    }
    QList<PendingItem> sorted = m_pendingItems;
    std::stable_sort(sorted.begin(), sorted.end(), PendingItem::restoreOrder);
    setPendingItems(sorted);
    co_await refreshPendingCount();
}

QCoro::Task<> AppState::markAlreadyDone(PendingItem item)
{
    const QPointer<AppState> self(this);
    if (co_await setItemStatus(statusPatch(u"already_done"_s), item) && self)
        co_await m_supabase->recordReviewOutcome(item.id, u"already_done"_s, {});
}

} // namespace velmo
