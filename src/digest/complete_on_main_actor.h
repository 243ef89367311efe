#pragma once

#include "ai/chat_provider.h"

#include <QString>

#include <QCoroTask>

namespace velmo {

// One completion with the user's own key, booked in the daily budget when it
// succeeds. Start it on the main thread, which owns the budget; a provider
// error comes back unchanged and books nothing, as does a call cancelled
// through cancel.
QCoro::Task<ProviderResult<QString>> completeOnMainActor(QString systemPrompt, QString userPrompt,
                                                         ChatProviderPtr provider, CancelToken cancel = {});

} // namespace velmo
