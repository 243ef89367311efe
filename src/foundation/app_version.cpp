/*
 * Turns the version compiled in through VELMO_APP_VERSION into display text, showing "?" for an
 * empty one.
 */
#include "foundation/app_version.h"

#include "foundation/build_values_p.h"

namespace velmo {

QString appVersionString()
{
    return appVersionString(QStringLiteral(VELMO_APP_VERSION));
}

QString appVersionString(QStringView version)
{
    return version.isEmpty() ? QStringLiteral("?") : version.toString();
}

} // namespace velmo
