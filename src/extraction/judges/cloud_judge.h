#pragma once

#include "ai/cloud_provider_kit.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/cloud_call_options.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// Judges one message with a cloud model: through the model proxy when
// managed is given, else with the user's own key of provider (keyOverride in
// place of the stored one). Admitted by the cloud budget, up to three
// attempts with pauses of 0.5 s and 2 s after transport failures and busy
// statuses, usage booked under "judgment". On the proxy route the reason a
// message fell through reaches the proxy state. None means no verdict.
QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>>
judgeInCloud(AIProvider provider, std::optional<CloudProviderKit::ManagedAI> managed, QString text,
             std::optional<QString> sender, QStringList context, std::optional<QString> userName,
             std::optional<QString> keyOverride, CloudCallOptions options = {});

// The cloud verdict as the pipeline's action, before the guards; text is the
// judged text, for reading dates.
ExtractedAction actionFromCloudJudgment(const ActionExtractor::RawModelJudgment &judgment, const QString &text);

// Books one completed call's tokens and cost under stage in today's record
// and the running scan.
void recordCloudUsage(AIProvider provider, const QString &model, const QString &stage, qint64 inTokens,
                      qint64 outTokens, qint64 cacheWriteTokens, qint64 cacheReadTokens);

// The model a judge asks: the proxy's when managed, else the provider's own.
QString judgingModel(AIProvider provider, bool managed);

} // namespace velmo
