/*
 * Decides when scheduled scanning pauses for inactivity and reports what keeps this Mac from
 * scanning well. checkInactivityPause looks at four kinds of activity: how long pending items have
 * waited, the last Mac open, the last phone open and the last review. Only when none is recent
 * does it set the pause locally, then on the backend, record an info event and notify the phone.
 * readinessIssues collects the FDA flag, login item status, power snapshot and keep-awake state
 * into MacReadiness::issues, and two accessors filter that list.
 */
#include "app_state/state/app_state.h"

#include "backend/supabase_service.h"
#include "digest/push_address_lookup.h"
#include "foundation/build/app_version.h"
#include "foundation/build/build_settings.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "mac/login_item_service.h"
#include "mac/power/keep_awake.h"
#include "mac/push/phone_push_notices.h"
#include "platform/autostart_entry.h"
#include "records/logs/error_log_insert.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Activity on that date is recent; a date ahead of now (a skewed clock)
// counts as recent too.
bool isRecent(const std::optional<QDateTime> &date, const QDateTime &now)
{
    // A future date gives a negative secsTo and so counts as recent. A missing date is never
    // recent.
    return date && date->secsTo(now) < AppState::inactivityLimitSeconds;
}

// Answered from this process's own inhibitor: asking the login manager for
// the held assertions waits on the system bus, too slow for every redraw.
bool keepAwakeHeld()
{
    return KeepAwake::shared().isCreated();
}

} // namespace

QCoro::Task<> AppState::checkInactivityPause()
{
    // Taken before the first await so every resumption can check that the state still exists.
    QPointer<AppState> self(this);
    // When scanning is already paused or no one is signed in, nothing is checked.
    if (m_scanPaused || !m_session)
        co_return;
    const QDateTime now = Clock::current().now();

    // Starting at -1 means an empty queue stays below the limit and never pauses. With items
    // waiting 1 and 5 days, oldest becomes the 5-day age.
    qint64 oldest = -1;
    for (const PendingItem &item : std::as_const(m_pendingItems)) {
        // Only items whose status is "pending" count toward the wait.
        if (item.status == u"pending"_s)
            oldest = std::max(oldest, item.createdAt.secsTo(now));
    }
    const bool nothingWaitedLong = oldest < inactivityLimitSeconds;
    const bool macActive = isRecent(lastUserOpenDate(), now);

    // Both reads are made whatever the local tests found; a failed read
    // counts as no activity.
    SupabaseService *backend = m_supabase;
    std::optional<QDateTime> phoneOpen;
    std::optional<QDateTime> lastReview;
    try {
        phoneOpen = co_await backend->fetchIOSLastOpen();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    try {
        lastReview = co_await backend->fetchLastReviewOutcomeAt();
    } catch (const std::exception &) {
    }
    if (!self)
        co_return;
    // Any single recent signal keeps scanning running.
    if (nothingWaitedLong || macActive || isRecent(phoneOpen, now) || isRecent(lastReview, now))
        co_return;

    // Set before the backend write so every reader sees the pause at once.
    setScanPaused(true);
    // An exception from this write goes to the caller, and the local pause already set stays set.
    co_await backend->setScanPaused(true);
    if (!self)
        co_return;
    // The reported count comes from m_pendingCount, not from the list scanned above.
    const QString count = QString::number(m_pendingCount);
    co_await recordInfoEvent(u"scan_paused"_s, u"ignored ≥3d, "_s + count + u" waiting"_s);
    if (!self)
        co_return;
    if (const std::optional<QUuid> user = backend->currentUserID()) {
        // The phone is told only when a user id is available.
        co_await notifyPhoneScanPaused(m_pendingCount, *user, pushAddressLookup(*backend));
        if (!self)
            co_return;
    }
    debugLog(u"Inactivity pause ENGAGED — "_s + count + u" items waiting, no activity ≥3d."_s);
}

QList<MacReadiness::Issue> AppState::readinessIssues() const
{
    MacReadiness::Inputs inputs;
    inputs.fdaGranted = !m_needsFDA;
    const int loginStatus = LoginItemService::status();
    // Enabled maps to true and not registered to false. Any other status leaves the input at its
    // default, and needing approval is passed on separately below.
    if (loginStatus == AutostartEntry::enabled)
        inputs.loginItemEnabled = true;
    else if (loginStatus == AutostartEntry::notRegistered)
        inputs.loginItemEnabled = false;
    inputs.loginItemNeedsApproval = loginStatus == AutostartEntry::requiresApproval;
    // Without a power snapshot, the default SleepSettings values stand.
    const SleepSettings power = m_powerSnapshot.value_or(SleepSettings{});
    inputs.sleepsWhileIdle = power.sleepsWhileIdle;
    inputs.onBattery = power.onBattery;
    inputs.keepAwakeHeld = keepAwakeHeld();
    return MacReadiness::issues(inputs);
}

// Returns whether missing Full Disk Access is among the issues; no other issue changes the answer.
bool AppState::readinessSummaryForOnboarding() const
{
    const QList<MacReadiness::Issue> issues = readinessIssues();
    return std::any_of(issues.cbegin(), issues.cend(), [](const MacReadiness::Issue &issue) {
        return issue.kind() == MacReadiness::Issue::Kind::fdaMissing;
    });
}

std::optional<MacReadiness::Issue> AppState::topReadinessIssue() const
{
    const QList<MacReadiness::Issue> issues = readinessIssues();
    if (issues.isEmpty())
        return std::nullopt;
    // Only the first issue is looked at. If it is sleepsWhileIdle or loginItemDisabled the result
    // is none, even when later issues exist.
    const MacReadiness::Issue::Kind kind = issues.first().kind();
    if (kind == MacReadiness::Issue::Kind::sleepsWhileIdle || kind == MacReadiness::Issue::Kind::loginItemDisabled)
        return std::nullopt;
    return issues.first();
}

std::optional<QString> AppState::keepAwakeStatusText() const
{
    if (!keepAwakeHeld())
        return std::nullopt;
    return u"Velmo is keeping this computer awake while it’s on power."_s;
}

// Event and reason are taken by value so they outlive the coroutine's suspension.
QCoro::Task<> AppState::recordInfoEvent(QString event, QString reason)
{
    ErrorLogInsert row;
    row.platform = u"mac"_s;
    row.appVersion = appVersionString();
    row.buildSha = buildSha();
    row.severity = u"info"_s;
    row.subsystem = u"scanner"_s;
    row.message = event;
    // The reason travels in the row's context under the key "reason", and the event name is the
    // message.
    row.context.insert(u"reason"_s, reason);
    // Its outcome is logged by the backend service and otherwise unused.
    co_await m_supabase->insertErrorLogs({row});
}

} // namespace velmo
