// Session diagnostics: the expiry probe and the auth event feeds.

#include "backend/auth/auth_client.h"
#include "backend/auth/auth_event_feed.h"
#include "backend/supabase_service.h"
#include "foundation/time/clock.h"
#include "foundation/debug_log.h"

namespace velmo {

void SupabaseService::startAuthExpiryProbe(std::chrono::milliseconds interval)
{
    const auto probe = [this] {
        const std::optional<AuthSession> session = m_auth->currentSession();
        if (!session)
            return;
        // Milliseconds left, truncated to whole seconds toward zero: 1500 ms gives 1 s and -1500
        // ms gives -1 s. An expired session has a negative count and is still logged.
        const qint64 millis = session->expiresAt * 1000 - Clock::current().now().toMSecsSinceEpoch();
        const qint64 ttl = millis / 1000;
        // Only sessions within the threshold are logged; later expiries stay quiet.
        if (ttl > authExpiryProbeThresholdSeconds)
            return;
        debugLog(QStringLiteral("auth expiry probe: ") + QString::number(ttl) + QStringLiteral("s to expiry sid=")
                 + sessionTag(session->accessToken).value_or(QStringLiteral("-")));
    };
    // Owned by the service, so the probe ends with it.
    if (!m_expiryProbe) {
        // The timer and its connection are made only once; a later call just restarts the timer
        // with the new interval, so the probe is never connected twice.
        m_expiryProbe = Clock::current().createTimer(this);
        connect(m_expiryProbe, &ClockTimer::timeout, this, probe);
    }
    m_expiryProbe->start(interval, true);
    // Runs at once as well, so the first check does not wait for the interval.
    probe();
}

std::unique_ptr<AuthEventFeed> SupabaseService::authEvents()
{
    return std::make_unique<AuthEventFeed>(m_auth);
}

} // namespace velmo
