#include "app_state/app_state.h"

#include "digest/velmo_scheduler.h"

namespace velmo {

void AppState::markDigestRanToday()
{
    VelmoScheduler::markRanToday();
}

// The daily digest scheduler's seam: starting it only records that the state
// asked, once. It joins here (a VelmoScheduler child firing
// fireScheduledDigest through a QPointer) once the state's tests stub the
// digest's feeds, since a started scheduler generates at once after the
// configured hour.
void AppState::startVelmoScheduler()
{
    if (m_schedulerStarted)
        return;
    m_schedulerStarted = true;
}

} // namespace velmo
