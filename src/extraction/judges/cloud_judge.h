#pragma once

#include "ai/cloud_call.h"
#include "ai/cloud_provider_kit.h"
#include "extraction/judges/action_extractor.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// Judges one message with a cloud model on route (the model proxy or the
// user's own key). Admitted by the cloud budget, up to three attempts with
// pauses of 0.5 s and 2 s after transport failures and busy statuses, usage
// booked under "judgment". On the proxy route the reason a message fell
// through reaches the proxy state. None means no verdict.
QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>> judgeInCloud(CloudRoute route, QString text,
                                                                           std::optional<QString> sender,
                                                                           QStringList context,
                                                                           std::optional<QString> userName,
                                                                           CloudCallOptions options = {});

class ManagedProxyState;

// Records why a proxied judgment call gave no verdict in state (an
// unparseable reply is also reported under stage); nothing for an answered
// call or one that never reached the proxy.
void recordJudgmentFallthrough(ManagedProxyState &state, const CloudCallOutcome &outcome, const QString &stage,
                               qint64 maxTokens);

// The cloud verdict as the pipeline's action, before the guards; text is the
// judged text, for reading dates.
ExtractedAction actionFromCloudJudgment(const ActionExtractor::RawModelJudgment &judgment, const QString &text);

} // namespace velmo
