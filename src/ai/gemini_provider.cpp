#include "ai/gemini_provider.h"

#include "ai/cloud_provider_kit.h"

namespace velmo {

QUrl GeminiProvider::endpoint() const
{
    return CloudProviderKit::appendPath(CloudProviderKit::vendorBaseUrl(AIProvider::gemini), QStringLiteral("v1beta/openai/chat/completions"));
}

} // namespace velmo
