#include "app_state/state/app_state.h"

#include "digest/velmo_scheduler.h"

#include <QPointer>

namespace velmo {

namespace {

QCoro::Task<> fireScheduledDigestOf(QPointer<AppState> state)
{
    if (state)
        co_await state->fireScheduledDigest();
}

} // namespace

void AppState::markDigestRanToday()
{
    VelmoScheduler::markRanToday();
}

// Made once; the scheduler is a child of the state and fires through a
// guarded pointer, so a check after the state is gone does nothing.
void AppState::startVelmoScheduler()
{
    if (m_schedulerStarted)
        return;
    m_schedulerStarted = true;
    const QPointer<AppState> self(this);
    auto *scheduler = new VelmoScheduler([self] { return fireScheduledDigestOf(self); }, this);
    scheduler->start();
}

} // namespace velmo
