#pragma once

#include "ai/chat_completions_provider.h"

namespace velmo {

// Perplexity's chat completions.
class PerplexityProvider final : public ChatCompletionsProvider
{
public:
    using ChatCompletionsProvider::ChatCompletionsProvider;

    QUrl endpoint() const override;
};

} // namespace velmo
