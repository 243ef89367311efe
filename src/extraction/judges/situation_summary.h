#pragma once

#include "extraction/judges/action_extractor.h"
#include "ai/cloud_call_options.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

inline constexpr auto summaryStage = "velmo_summary";
inline constexpr qint64 summaryMaxTokens = 60;

// The user part of the summary request: the judgment prompt, then the task
// already identified and the question.
QString buildSummaryPrompt(const QString &title, const QString &text, const std::optional<QString> &sender,
                           const QStringList &context, const std::optional<QString> &userName);

// One short sentence on the situation behind a kept item, for its reviewer:
// through the model proxy, the user's own stored key or the on-device model,
// in that order of preference, one attempt and no fallback between them.
// None on any failure.
QCoro::Task<std::optional<QString>> summarizeSituation(ActionExtractor extractor, QString title, QString text,
                                                       std::optional<QString> sender, QStringList context,
                                                       std::optional<QString> userName, CancelToken cancel = {});

} // namespace velmo
