/*
 * Builds the error that a paged read throws when it reaches its ceiling.
 */
#include "backend/rest/rest_paging.h"

namespace velmo {

// Uses status 0 in its own domain; with 50000 rows fetched the message starts "label: more than
// 50000 rows — refusing to return a partial set."
RestPaging::CeilingExceeded::CeilingExceeded(QString label, qint64 fetched)
    : BackendError(QLatin1String(domain), 0,
                   label + QStringLiteral(": more than ") + QString::number(fetched)
                       + QStringLiteral(" rows — refusing to return a partial set. ")
                       + QStringLiteral("Narrow the query (a tighter time window or a server-side filter) rather than ")
                       + QStringLiteral("accepting a prefix."))
    , m_label(std::move(label))
    , m_fetched(fetched)
{
}

} // namespace velmo
