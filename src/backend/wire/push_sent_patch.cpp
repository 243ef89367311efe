/*
 * at() cuts a moment to whole-second timestamp text, and toJson wraps that text as the single
 * push_sent_at member.
 */
#include "backend/wire/push_sent_patch.h"

#include "records/date_coding.h"

namespace velmo {

PushSentPatch PushSentPatch::at(const QDateTime &moment)
{
    return PushSentPatch{wholeSecondsTimestampText(moment)};
}

QJsonObject PushSentPatch::toJson() const
{
    return QJsonObject{{QStringLiteral("push_sent_at"), pushSentAt}};
}

} // namespace velmo
