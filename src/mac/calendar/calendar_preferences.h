#pragma once

#include "mac/calendar/event_kit_service.h"

#include <QHash>
#include <QList>
#include <QString>

namespace velmo {

// The user's show or hide choice per calendar or list, from the standard
// defaults "calendar.selection.v1"; values that are not Booleans are skipped.
QHash<QString, bool> loadCalendarSelection();

// The calendars in the user's stored order ("calendar.order.v1"): listed
// ones by their stored position, unlisted ones after them in their given
// order. Unchanged when no order is stored.
QList<EventKitService::CalInfo> orderCalendars(const QList<EventKitService::CalInfo> &calendars);

} // namespace velmo
