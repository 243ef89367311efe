#include "ai/provider_error.h"

namespace velmo {

QString ProviderError::text() const
{
    switch (m_kind) {
    case Kind::http:
        return QStringLiteral("Provider HTTP %1: %2").arg(m_status).arg(m_detail);
    case Kind::noKey:
        return QStringLiteral("No API key set for this provider.");
    case Kind::badResponse:
        return QStringLiteral("Unexpected provider response.");
    case Kind::transport:
    case Kind::decoding:
        return m_detail;
    }
    return {};
}

} // namespace velmo
