#pragma once

#include "mac/calendar/event_kit_service.h"
#include "records/calendar/cal_event.h"

namespace velmo {

// An entry of the user's calendars as a month-grid entry: on the day of its
// start in the clock's zone, labelled "All day" or with its start such as
// "9:05 AM", coloured as its calendar. The end is not used.
CalEvent fromAppleEvent(const EventKitService::AppleCalendarEvent &event);

} // namespace velmo
