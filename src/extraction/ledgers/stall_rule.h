#pragma once

#include <QDateTime>

namespace velmo {

// An open delegation or waiting-on has gone quiet once it is more than three
// days old; exactly three days is not yet.
inline constexpr qint64 stalledAfterSeconds = 259200;

inline bool isStalled(const QDateTime &createdAt, const QDateTime &now)
{
    return createdAt.msecsTo(now) > stalledAfterSeconds * 1000;
}

} // namespace velmo
