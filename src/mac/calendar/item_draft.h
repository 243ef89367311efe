#pragma once

#include "records/review/pending_item.h"

#include <QDateTime>
#include <QString>

namespace velmo {

// The starting values of a reminder or calendar event drafted from a review
// item. The functions change nothing and may run on any thread.

// The date a draft starts with, and whether the item named a day and a time.
struct DraftDate
{
    QDateTime when;
    bool hasDate = false;
    bool hasTime = false;

    bool operator==(const DraftDate &) const = default;
};

// Whether the item becomes a calendar event rather than a reminder.
bool prefersCalendarEvent(const PendingItem &item);

// The suggested title, else the summary, else the message, cleaned up and cut
// to 120 characters; a title by kind when nothing is left. Never empty.
QString draftTitle(const PendingItem &item);

// The suggested day (not more than a week back) at the suggested time or at
// 09:00; otherwise tomorrow at 09:00 with both flags off.
DraftDate resolveDraftDate(const PendingItem &item);

// "From <source> · <created>", then the suggested notes on a line of their own.
QString draftNotes(const PendingItem &item);

} // namespace velmo
