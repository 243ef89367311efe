#include "app_state/app_state.h"

#include "platform/defaults_store.h"

namespace velmo {

// Minimal: forgets the review enrichments, the per-account data of this
// class's own. The full purge of every per-account key joins it from the
// purge work.
void AppState::purgeLocalAccountData(const QString &reason)
{
    Q_UNUSED(reason);
    DefaultsStore::standard().remove(QLatin1String(enrichmentsStorageKey));
    m_enrichments.clear();
    setEnriching({});
}

} // namespace velmo
