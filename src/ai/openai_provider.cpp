#include "ai/openai_provider.h"

#include "ai/cloud_provider_kit.h"

namespace velmo {

QUrl OpenAIProvider::endpoint() const
{
    return CloudProviderKit::appendPath(CloudProviderKit::vendorBaseUrl(AIProvider::openai), QStringLiteral("v1/chat/completions"));
}

} // namespace velmo
