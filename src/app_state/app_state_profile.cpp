/*
 * Keeps per-user profile state in step with the backend: the onboarded flag is read from the
 * standard defaults under the signed-in user's own key, and the profile row is upserted through
 * the backend service. Both look up the current user id first and write nothing without one.
 */
#include "app_state/app_state.h"

#include "app_state/launch_cleanup.h"
#include "backend/supabase_service.h"
#include "backend/users_profile_row.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"

using namespace Qt::StringLiterals;

namespace velmo {

// Minimal forms of the profile utilities; the full ones join from the
// profile work.

void AppState::refreshOnboardedFlag()
{
    const std::optional<QUuid> user = m_supabase->currentUserID();
    // Signed out, the flag is false without reading the store; a missing stored value also
    // converts to false.
    setHasOnboardedMac(user
                       && DefaultsStore::standard()
                              .value(onboardedFlagKey(QLatin1String(legacyOnboardedKey), *user))
                              .toBool());
}

QCoro::Task<> AppState::refreshContactNames()
{
    co_return;
}

QCoro::Task<> AppState::writeProfileRow(AIFilterTier tier, FilterSensitivity sensitivity, bool onboardingCompleted)
{
    const std::optional<QUuid> user = m_supabase->currentUserID();
    // Without a signed-in user there is no row id, so nothing is sent.
    if (!user)
        co_return;
    UsersProfileRow row;
    row.id = *user;
    row.email = m_supabase->currentUserEmail();
    row.aiFilterTier = storedText(tier);
    row.filterSensitivity = storedText(sensitivity);
    row.onboardingCompleted = onboardingCompleted;
    // A failed upsert is only logged, and the coroutine still completes normally for its caller.
    try {
        co_await m_supabase->upsertProfileRow(row);
    } catch (const std::exception &error) {
        debugLog(u"⚠️ profile row write failed: "_s + QString::fromUtf8(error.what()));
    }
}

} // namespace velmo
