#pragma once

#include "ai/chat_provider.h"

#include <QUrl>

namespace velmo {

// The OpenAI-style chat-completions call that Perplexity, OpenAI and Gemini
// share; each names its own endpoint.
class ChatCompletionsProvider : public ChatProvider
{
public:
    using ChatProvider::ChatProvider;

    virtual QUrl endpoint() const = 0;

    QCoro::Task<ChatResult> complete(QString systemPrompt, QString userPrompt, CancelToken cancel = {}) const override;
};

} // namespace velmo
