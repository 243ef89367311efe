#pragma once

#include "extraction/judges/action_extractor.h"
#include "foundation/cancel_token.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace velmo {

inline constexpr auto outboundCaptureKey = "filter.outboundCapture";

// Turns the text of one message unit into a verdict; never fails. Someone
// else's message goes to the pre-gates, then the cloud judge when a cloud
// route is configured, then the on-device model or the keyword rules, and the
// guards correct whatever a judge said; a verdict made after a configured
// cloud route gave nothing is marked degraded. The user's own message gets
// the manual keyword task, the outbound judge (when "filter.outboundCapture"
// is on) or the not-actionable verdict. Tripping cancel stops further cloud
// requests; the verdict then comes from the fallback routes.
QCoro::Task<ExtractedAction> judgeMessage(ActionExtractor extractor, QString text, std::optional<QString> sender,
                                          QStringList context, std::optional<QString> userName, bool isFromMe,
                                          CancelToken cancel = {});

} // namespace velmo
