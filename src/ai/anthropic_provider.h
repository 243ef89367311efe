#pragma once

#include "ai/chat_provider.h"

namespace velmo {

// Anthropic's Messages API, without prompt caching or a thinking setting.
class AnthropicProvider final : public ChatProvider
{
public:
    using ChatProvider::ChatProvider;

    static constexpr qint64 maxTokens = 2000;

    QCoro::Task<ChatResult> complete(QString systemPrompt, QString userPrompt, CancelToken cancel = {}) const override;
};

} // namespace velmo
