#include "ai/perplexity_provider.h"

#include "ai/cloud_provider_kit.h"

namespace velmo {

QUrl PerplexityProvider::endpoint() const
{
    return CloudProviderKit::appendPath(CloudProviderKit::vendorBaseUrl(AIProvider::perplexity), QStringLiteral("chat/completions"));
}

} // namespace velmo
