/*
 * Reloads the signed-in user's data from the backend into AppState: the pending-review count, the
 * latest daily digest and the pending-item queue. A failed queue load is retried after a pause.
 * The item load also dismisses stale or junk rows on the backend, sorts the rest, then starts
 * enrichment and a contact-name refresh detached. Alongside this, the file publishes the filter
 * settings and device capabilities and holds the digest-generation entry points: immediate,
 * link-triggered with a cooldown, and scheduled. Each coroutine returns after an await if its
 * QPointer finds AppState destroyed.
 */
#include "app_state/state/app_state.h"

#include "app_state/rules/launch_cleanup.h"
#include "app_state/rules/scan_cadence.h"
#include "backend/backend_error.h"
#include "backend/rest/rest_rows.h"
#include "backend/supabase_service.h"
#include "backend/wire/item_update.h"
#include "digest/digest_date_formatters.h"
#include "digest/velmo_generator.h"
#include "extraction/judges/action_extractor.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "foundation/detached_task.h"
#include "foundation/keychain/keychain_store.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// reloadAll runs at most three rounds, with a three-second pause between them.
constexpr int reloadAttempts = 3;
constexpr std::chrono::milliseconds reloadPause{3000};
// The largest number of queue rows one load asks the backend for.
constexpr qint64 queueLoadLimit = 100;

QString boolText(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

// Whether the provider's own key is stored and not empty. The keychain may
// keep a caller waiting for seconds, so the read runs on the thread pool; the
// key itself never leaves this function.
QCoro::Task<bool> providerKeyPresent(AIProvider provider)
{
    const QString account = keychainAccount(provider);
    co_return co_await QtConcurrent::run([account] {
        const std::optional<QByteArray> bytes = KeychainStore::read(account);
        if (!bytes)
            return false;
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder.decode(*bytes);
        // Bytes that are not valid UTF-8, or that decode to an empty string, count as no key.
        return !decoder.hasError() && !text.isEmpty();
    });
}

} // namespace

QCoro::Task<> AppState::reloadAll()
{
    QPointer<AppState> self(this);
    setIsReloadingData(true);
    // The publish is started once per reloadAll, not once per round, and is never awaited, so a
    // slow backend call cannot hold up the reload or its retries.
    startDetached(u"filter config publish"_s, [this] { return publishFilterConfig(); });
    for (int attempt = 1; attempt <= reloadAttempts; ++attempt) {
        // Started together, awaited one by one: they interleave on this
        // thread and each writes only its own fields.
        QCoro::Task<> count = refreshPendingCount();
        QCoro::Task<> digest = loadLatestDigest();
        QCoro::Task<> items = loadPendingItems();
        co_await count;
        co_await digest;
        co_await items;
        if (!self)
            co_return;
        // Generation starts only in the first round and only when no digest loaded, so later
        // rounds never start a second one.
        if (attempt == 1 && !m_currentVelmo)
            startDetached(u"digest generation"_s, [this] { return generateVelmoNow(); });
        // Only a failed pending-items load leads to another round. A failed count or digest read
        // keeps its old values and does not. For example, if round one's item load fails, the code
        // pauses three seconds; if round two succeeds, the loop breaks.
        if (!m_pendingItemsLoadFailed || attempt == reloadAttempts)
            break;
        ClockDelay pause;
        co_await pause.wait(reloadPause);
        if (!self)
            co_return;
    }
    setIsReloadingData(false);
}

QCoro::Task<> AppState::refreshPendingCount()
{
    QPointer<AppState> self(this);
    if (!m_supabase->currentUserID()) {
        setPendingCount(0);
        co_return;
    }
    try {
        const qint64 count = co_await m_supabase->pendingCount();
        // The count is clamped to int's maximum so a very large backend count cannot wrap negative
        // when converted.
        if (self)
            setPendingCount(int(std::min<qint64>(count, std::numeric_limits<int>::max())));
    } catch (const std::exception &) {
        // The count keeps its value: a failed read must not empty the badge.
    }
}

QCoro::Task<> AppState::loadLatestDigest()
{
    QPointer<AppState> self(this);
    if (!m_supabase->currentUserID())
        co_return;
    const QString dayKey = digestDayKeyFormatter().string(Clock::current().now());
    try {
        const std::optional<DailyVelmo> row = co_await m_supabase->fetchLatestDailyVelmo(dayKey);
        // A missing row changes nothing, so the digest already shown stays.
        if (self && row)
            setCurrentVelmo(row->contentJSON);
    } catch (const std::exception &) {
        // An earlier digest stays shown.
    }
}

QCoro::Task<> AppState::loadPendingItems()
{
    QPointer<AppState> self(this);
    if (!m_supabase->currentUserID())
        co_return;
    QList<PendingItem> rows;
    try {
        rows = co_await m_supabase->fetchPendingItems(queueLoadLimit);
    } catch (const std::exception &error) {
        // A quit cancellation returns without setting the failure flag, so it never triggers a
        // retry.
        if (!self || isQuitCancellation(error))
            co_return;
        // reloadAll reads this flag to decide on another round. It is cleared only after a load
        // succeeds.
        setPendingItemsLoadFailed(true);
        debugLog(u"⚠️ Pending items load failed: "_s + RestRows::description(error));
        co_return;
    }
    if (!self)
        co_return;

    // Stale and junk rows leave the queue here and on the backend; a patch
    // that fails is tried again by the next load, which still finds the row.
    const QSet<QUuid> ids = staleOrJunkItemIds(rows, VelmoSettings::load());
    if (!ids.isEmpty()) {
        SupabaseService *backend = m_supabase;
        for (const QUuid &id : ids) {
            SupabaseService::ItemUpdate update;
            update.status = u"dismissed"_s;
            update.actionedAt = Clock::current().now().toString(Qt::ISODate);
            // Patches are sent one at a time. A failure for one id does not stop the rest, and
            // every id is still dropped from the local list.
            try {
                co_await backend->updatePendingItem(id, update);
            } catch (const std::exception &) {
                // Logged by the backend service.
            }
            if (!self)
                co_return;
        }
        rows.removeIf([&ids](const PendingItem &item) { return ids.contains(item.id); });
        debugLog(u"Mac launch cleanup: dismissed "_s + QString::number(ids.size()) + u" stale/junk item(s)"_s);
        // After dismissals the badge is re-read from the backend instead of being lowered locally,
        // so it matches whichever patches actually succeeded.
        co_await refreshPendingCount();
        if (!self)
            co_return;
    }

    // stable_sort keeps the backend's order among rows that queueOrder ranks equal.
    std::stable_sort(rows.begin(), rows.end(), PendingItem::queueOrder);
    setPendingItems(rows);
    setPendingItemsLoadFailed(false);
    // Enrichment is started only after the new list is set, because enrichPendingItems reads
    // m_pendingItems.
    enrichPendingItems();
    startDetached(u"contact names"_s, [this] { return refreshContactNames(); });
}

QCoro::Task<> AppState::publishFilterConfig()
{
    QPointer<AppState> self(this);
    const VelmoSettings settings = VelmoSettings::load();
    const QString tier = storedText(settings.filterTier);
    const QString sensitivity = storedText(settings.filterSensitivity);
    SupabaseService *backend = m_supabase;
    try {
        co_await backend->publishFilterConfig(tier, sensitivity);
    } catch (const std::exception &) {
        // Reported inside the backend service.
    }
    debugLog(u"Filter config publish attempted: tier="_s + tier + u", sensitivity="_s + sensitivity);
    const bool onDevice = ActionExtractor::isOnDeviceModelAvailable();
    // The keychain check is awaited only after the filter publish, so capabilities always go out
    // second.
    const bool cloudKey = co_await providerKeyPresent(settings.provider);
    if (!self)
        co_return;
    try {
        co_await backend->publishCapabilities(onDevice, cloudKey);
    } catch (const std::exception &) {
        // Reported inside the backend service.
    }
    debugLog(u"Apple Intelligence available on this Mac: "_s + boolText(onDevice) + u"; cloud key present: "_s
             + boolText(cloudKey));
}

QCoro::Task<> AppState::resumeScanningIfPaused(QString reason)
{
    QPointer<AppState> self(this);
    // Nothing happens when scanning is not paused, so a repeated call records no second
    // scan_resumed event.
    if (!m_scanPaused)
        co_return;
    // The local flag is cleared before the backend call. An exception from setScanPaused is not
    // caught here and reaches the caller.
    setScanPaused(false);
    co_await m_supabase->setScanPaused(false);
    if (!self)
        co_return;
    co_await recordInfoEvent(u"scan_resumed"_s, reason);
    debugLog(u"Inactivity pause RESUMED ("_s + reason + u")."_s);
}

QCoro::Task<> AppState::generateVelmoNow()
{
    QPointer<AppState> self(this);
    const std::optional<QUuid> user = m_supabase->currentUserID();
    // Both a session and a user id are required, and the refusal is only logged.
    if (!m_session || !user) {
        debugLog(u"⚠️ generateVelmoNow refused: no signed-in session"_s);
        co_return;
    }
    // The busy flag is set before any await, so a call that arrives while a generation is running
    // sees it and returns.
    if (m_velmoBusy) {
        debugLog(u"generateVelmoNow skipped: a generation is already running"_s);
        co_return;
    }
    setVelmoBusy(true);
    // An offline session stores the fixture digest instead, and storeDemoDigest clears the busy
    // flag itself.
    if (m_supabase->holdsOfflineSession()) {
        co_await storeDemoDigest();
        co_return;
    }
    const VelmoGenerator::Result result = co_await VelmoGenerator::generate(VelmoSettings::load(), m_supabase, *user);
    if (!self)
        co_return;
    // The generator's content and notes replace the current ones together, then the day is marked
    // as having run.
    setCurrentVelmo(result.content);
    setVelmoNotes(result.notes);
    markDigestRanToday();
    setVelmoBusy(false);
}

QCoro::Task<> AppState::generateVelmoFromLink()
{
    const QDateTime now = Clock::current().now();
    // A positive remaining cooldown refuses the link outright, without calling generateVelmoNow.
    if (const double remaining = linkGenerationCooldownRemainingSeconds(now); remaining > 0) {
        debugLog(u"velmo://generate ignored — a link started one recently; again in "_s + cooldownText(remaining)
                 + u"."_s);
        co_return;
    }
    // Stamped only for a generation that starts, so a refused one costs
    // nothing.
    if (!m_session || !m_supabase->currentUserID() || m_velmoBusy) {
        // generateVelmoNow refuses or skips such a call and logs why.
        co_await generateVelmoNow();
        co_return;
    }
    // The stamp is written before the generation runs, so a second link that arrives during a long
    // generation is already in cooldown.
    DefaultsStore::standard().setValue(QLatin1String(linkGenerationLastAtKey), now);
    co_await generateVelmoNow();
}

QCoro::Task<> AppState::fireScheduledDigest()
{
    QPointer<AppState> self(this);
    // Scheduled runs go through generateVelmoNow and so share its session and busy checks.
    if (self)
        co_await generateVelmoNow();
}

} // namespace velmo
