#include "app_state/state/app_state.h"

#include "app_state/rules/local_account_purge.h"
#include "foundation/debug_log.h"

using namespace Qt::StringLiterals;

namespace velmo {

// Every per-account key goes with the shared purge; the review enrichments
// held in memory go with it.
void AppState::purgeLocalAccountData(const QString &reason)
{
    velmo::purgeLocalAccountData(reason);
    m_enrichments.clear();
    m_handles.enrichingRun.clear();
    setEnriching({});
}

void AppState::forgetDemonstration()
{
    m_enrichments.clear();
    m_handles.enrichingRun.clear();
    setEnriching({});
    debugLog(u"Demo session ended: its data was held in memory only; nothing stored was removed"_s);
}

} // namespace velmo
