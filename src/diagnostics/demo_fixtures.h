#pragma once

#include "records/calendar/velmo_event.h"
#include "records/digest/velmo_content.h"
#include "records/review/pending_item.h"
#include "records/tasks/velmo_task.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace velmo {

// The made-up day the demonstration account sees instead of its messages:
// five review items (a pitch, a staff meeting, the children's pick-up, a
// cake, a school conference), seven own tasks and four own events that none
// of the items repeats, so approving one adds it once, and a digest. Each
// call builds them afresh at Clock::current()'s now, in its time zone, with
// new random ids (user ids included).

QList<PendingItem> demoReviewItems();
QList<VelmoTask> demoTasks();
QList<VelmoEvent> demoEvents();
VelmoContent demoDigestContent();

// "yyyy-MM-dd" of moment in the clock's time zone.
QString demoDayString(const QDateTime &moment);
// The "yyyy-MM-dd" of the next given weekday (1 = Sunday … 7 = Saturday)
// after today: a full week ahead when today is that weekday.
QString demoNextWeekday(int weekday);

} // namespace velmo
