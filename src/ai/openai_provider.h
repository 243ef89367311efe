#pragma once

#include "ai/chat_completions_provider.h"

namespace velmo {

// OpenAI's chat completions.
class OpenAIProvider final : public ChatCompletionsProvider
{
public:
    using ChatCompletionsProvider::ChatCompletionsProvider;

    QUrl endpoint() const override;
};

} // namespace velmo
