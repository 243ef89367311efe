/*
 * Returns a service installed through setInstance if there is one; otherwise returns a
 * LogindPowerService made on first use and never deleted.
 */
#include "platform/power/power_service.h"

#include "platform/power/logind_power_service.h"

namespace velmo {

namespace {

PowerService *installed = nullptr;

} // namespace

PowerService &PowerService::instance()
{
    if (installed)
        return *installed;
    static LogindPowerService *system = new LogindPowerService; // lives for the run
    return *system;
}

void PowerService::setInstance(PowerService *service)
{
    installed = service;
}

} // namespace velmo
