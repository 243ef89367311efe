#include "app_state/app_state.h"

namespace velmo {

// Nothing to tell until the daily scheduler joins the state.
void AppState::markDigestRanToday() {}

// The daily digest scheduler's seam: until its type joins the state, starting
// it only records that the state asked, once. It is then made here with
// fireScheduledDigest as its action (held through a QPointer) and started.
void AppState::startVelmoScheduler()
{
    if (m_schedulerStarted)
        return;
    m_schedulerStarted = true;
}

} // namespace velmo
