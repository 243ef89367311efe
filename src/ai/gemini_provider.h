#pragma once

#include "ai/chat_completions_provider.h"

namespace velmo {

// Gemini's OpenAI-compatible chat completions.
class GeminiProvider final : public ChatCompletionsProvider
{
public:
    using ChatCompletionsProvider::ChatCompletionsProvider;

    QUrl endpoint() const override;
};

} // namespace velmo
