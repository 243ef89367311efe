#pragma once

#include "away/away_mode.h"

#include <QDateTime>
#include <QString>

#include <optional>

// The words a sender receives, and whether a manual reply may still go out.
// Every path that replies uses these, so a sender reads the same text
// whichever path sent it.
namespace velmo::AwayMode {

// The trimmed away message (or the default sentence when it is blank), an
// empty line, the fixed footer naming the product's web address, and, when
// the trimmed escalation is not blank, an "If it's urgent: " line after it.
QString replyText(const QString &awayMessage, const QString &escalation);

// replyText of the user's words for a named contact; anyone else gets the
// neutral sentence and no escalation, so a stranger never sees the user's own
// message or how to reach them.
QString replyTextOrDefault(const Candidate &candidate, const QString &awayMessage, const QString &escalation);

// Whether a manual reply to a message received at triggerAt is refused now:
// alreadyAnswered whenever the sender already had a reply today, otherwise
// tooOld once the message is manualMaxAge old. The away log and the phone's
// send requests both ask this.
std::optional<ManualRefusal> manualRefusal(const QDateTime &triggerAt, bool alreadyAnswered, const QDateTime &now);

// The refusal as the log, the away log and a refused request word it.
QString staleExplanation(const ManualRefusal &refusal);

} // namespace velmo::AwayMode
