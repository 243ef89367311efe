/*
 * Keeps the state's session in step with the backend's current user. Startup diagnostics end in
 * restoreSession. On its first call, restoreSession starts the auth expiry probe and subscribes to
 * the auth event feed; on every call it reads the current user, refreshes the per-user onboarded
 * flag and sets or clears the session. Auth events arrive queued and are drained by
 * takeAuthEvents. A sign-out there clears the interest settings unless it was counted as a
 * demonstration sign-out, then runs restoreSession again so the session follows the backend.
 */
#include "app_state/state/app_state.h"

#include "app_state/rules/launch_cleanup.h"
#include "app_state/logging_p.h"
#include "backend/auth/auth_event_feed.h"
#include "backend/supabase_service.h"
#include "foundation/debug_log.h"
#include "foundation/keychain/keychain_store.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// The settings that name the user's interests; settings are per device, so a
// sign-out must not hand them to the next account.
void clearInterestsOnSignOut()
{
    // The settings are loaded and saved whole so every other setting survives. Besides emptying
    // the three lists, the three show flags go back to true.
    VelmoSettings settings = VelmoSettings::load();
    settings.sportsTeams.clear();
    settings.stockTickers.clear();
    settings.newsKeywords.clear();
    settings.showSports = true;
    settings.showStocks = true;
    settings.showBets = true;
    VelmoSettings::save(settings);
    debugLog(u"Velmo Plus config cleared on sign-out (settings are per-device, not per-account)"_s);
}

} // namespace

void AppState::logStartupDiagnostics()
{
    debugLog(u"Keychain backend: "_s
             + (KeychainStore::useDataProtection() ? u"data-protection (entitled, no prompts)"_s
                                                   : u"legacy fallback (unsigned — may prompt)"_s));
    KeychainStore::auditLegacyShadows();
    debugLog(u"Running binary: "_s + QCoreApplication::applicationFilePath());
    // Running last means the session is already set or cleared by the time the diagnostics return.
    restoreSession();
}

void AppState::restoreSession()
{
    // restoreSession runs again on every sign-out, so the m_once flags keep the probe and the
    // connection to one each. A second connection would call takeAuthEvents again for every
    // signal.
    if (!m_once.authListenerStarted) {
        m_once.authListenerStarted = true;
        m_supabase->startAuthExpiryProbe();
        // Kinds are kept by the feed until taken; it goes with the state.
        m_authEvents = m_supabase->authEvents();
        // Queued, so takeAuthEvents runs later from the event loop rather than inside the feed's
        // emit.
        connect(m_authEvents.get(), &AuthEventFeed::received, this, &AppState::takeAuthEvents, Qt::QueuedConnection);
    }
    const std::optional<QUuid> userId = m_supabase->currentUserID();
    // The legacy flag is adopted once, before refreshOnboardedFlag reads the per-user key it may
    // have written.
    if (!m_once.didAdoptLegacyOnboardingFlag) {
        m_once.didAdoptLegacyOnboardingFlag = true;
        adoptLegacyOnboardedFlag(QLatin1String(legacyOnboardedKey), userId);
    }
    refreshOnboardedFlag();
    if (!userId) {
        setSession(std::nullopt);
        return;
    }
    // A session counts as taken when none was held or the user id changed. Re-confirming the same
    // user keeps m_demoSeeded; signing in after a sign-out always counts as taken, because that
    // path cleared the session.
    const bool taken = !m_session || m_session->userId != *userId;
    if (taken)
        m_demoSeeded = false;
    // A missing email becomes an empty string.
    setSession(Session{*userId, m_supabase->currentUserEmail().value_or(QString())});
    if (taken && m_supabase->holdsOfflineSession())
        takeOfflineDemoSession();
}

void AppState::refreshOnboardedFlag()
{
    const std::optional<QUuid> userId = m_supabase->currentUserID();
    if (!userId) {
        setHasOnboardedMac(false);
        return;
    }
    const QString key = onboardedFlagKey(QLatin1String(legacyOnboardedKey), *userId);
    const DefaultsStore &defaults = DefaultsStore::standard();
    // Only a stored Boolean that is true counts. A missing key or a value of another kind reads as
    // not onboarded.
    setHasOnboardedMac(defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool());
}

void AppState::takeAuthEvents()
{
    // Every queued kind is taken per signal, so several events behind one queued signal are all
    // handled in feed order.
    while (const std::optional<AuthEventFeed::Kind> kind = m_authEvents->take()) {
        switch (*kind) {
        case AuthEventFeed::Kind::passwordRecovery:
            setIsPasswordRecovery(true);
            break;
        case AuthEventFeed::Kind::signedOut:
            // Each counted demonstration sign-out uses up one count and leaves the interests in
            // place.
            if (m_demonstrationSignOuts > 0)
                --m_demonstrationSignOuts;
            else
                clearInterestsOnSignOut();
            restoreSession();
            break;
        case AuthEventFeed::Kind::signedIn:
        case AuthEventFeed::Kind::other:
            break;
        }
    }
}

} // namespace velmo
