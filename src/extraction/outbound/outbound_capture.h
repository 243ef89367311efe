#pragma once

#include "ai/cloud_call.h"
#include "ai/managed_proxy_state.h"
#include "extraction/judges/action_extractor.h"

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

// The outbound capture's own fall-throughs on the proxy route, kept apart
// from the inbound filter's: a failed capture says nothing about the
// judgments that decide the scan's cursor. Main thread only.
ManagedProxyState &outboundCaptureState();

// Judges one sent text for a commitment of the user's on route (the model
// proxy or the user's own key). Admitted once, at most two attempts 0.4 s
// apart, usage booked under "outbound". None means no judgment.
QCoro::Task<std::optional<ActionExtractor::RawModelJudgment>>
judgeOutbound(QString text, std::optional<QString> recipient, QStringList threadLines,
              std::optional<QString> userName, CloudRoute route, CloudCallOptions options = {});

// The item for a judged sent text: accepted when actionable, at least 0.60
// confident and titled; otherwise a not-actionable verdict.
ExtractedAction makeOutboundItem(const std::optional<ActionExtractor::RawModelJudgment> &judgment,
                                 const QString &text);

} // namespace velmo
