/*
 * Picks one of three English greetings by comparing the hour with noon and 18:00.
 */
#include "foundation/time/day_greeting.h"

using namespace Qt::StringLiterals;

namespace velmo {

QString greetingForHour(int hour)
{
    if (hour < 12)
        return u"Good morning"_s;
    if (hour < 18)
        return u"Good afternoon"_s;
    return u"Good evening"_s;
}

} // namespace velmo
