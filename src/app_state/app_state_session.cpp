#include "app_state/app_state.h"

#include "backend/supabase_service.h"

namespace velmo {

// Minimal: publishes the backend's signed-in user. The full restore (flags,
// timers, the listener) joins it from the session work.
void AppState::restoreSession()
{
    const std::optional<QUuid> user = m_supabase->currentUserID();
    if (!user) {
        setSession(std::nullopt);
        return;
    }
    setSession(Session{*user, m_supabase->currentUserEmail().value_or(QString())});
}

} // namespace velmo
