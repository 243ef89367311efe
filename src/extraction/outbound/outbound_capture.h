#pragma once

#include "ai/cloud_provider_kit.h"
#include "extraction/judges/action_extractor.h"
#include "extraction/judges/cloud_call_options.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

// Whether a text the user sent may hold a dated commitment at all; only texts
// that pass cost a model call. Reads the clock for date phrases.
bool outboundGate(const QString &text);

// The user part of the outbound judge's prompt.
QString buildOutboundJudgmentPrompt(const QString &text, const std::optional<QString> &recipient,
                                    const QStringList &threadLines, const std::optional<QString> &userName);

// Judges one sent text for a commitment of the user's: through the model
// proxy when managed is given, else with the user's own key of provider
// (keyOverride, even an empty one, in place of the stored key). Admitted once,
// at most two attempts 0.4 s apart, usage booked under "outbound". None means
// no judgment.
QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>>
judgeOutbound(QString text, std::optional<QString> recipient, QStringList threadLines,
              std::optional<QString> userName, std::optional<QString> keyOverride, AIProvider provider,
              std::optional<CloudProviderKit::ManagedAI> managed, CloudCallOptions options = {});

// The item for a judged sent text: accepted when actionable, at least 0.60
// confident and titled; otherwise a not-actionable verdict.
ExtractedAction makeOutboundItem(const std::optional<ActionExtractor::RawModelJudgment> &judgment,
                                 const QString &text);

} // namespace velmo
