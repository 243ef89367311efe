#pragma once

#include <QDateTime>
#include <QString>

namespace velmo {

// How long ago a date was, in a few English words measured against
// Clock::current(): "just now", "5 min ago", "3 hours ago", "yesterday",
// "4 days ago", or "Mar 4" from a week on. Future and invalid dates read
// "just now".
QString relativeTimeText(const QDateTime &date);

} // namespace velmo
