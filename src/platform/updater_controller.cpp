/*
 * Only records whether a start was requested; nothing here ever starts an updater.
 */
#include "platform/updater_controller.h"

namespace velmo {

UpdaterController::UpdaterController(bool startingUpdater)
    : m_startRequested(startingUpdater)
{
}

} // namespace velmo
