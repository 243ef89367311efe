/*
 * Decides which pending items to dismiss at launch and carries the old device-wide onboarded flag
 * over to a per-user key. staleOrJunkItemIds computes an optional age cutoff once, then tests each
 * item with isPicked; the onboarded helpers build that per-user key and set it in the standard
 * defaults.
 */
#include "app_state/rules/launch_cleanup.h"

#include "extraction/judges/action_extractor.h"
#include "extraction/judges/heuristic_verdict.h"
#include "foundation/time/clock.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

bool isPicked(const PendingItem &item, const std::optional<QDateTime> &cutoff)
{
    // The age test comes first; the automated-notice, solicitation and receipt checks below then
    // apply at any age.
    if (cutoff && item.createdAt < *cutoff)
        return true;
    if (ActionExtractor::isAutomatedNotice(item.rawContent, item.sender))
        return true;
    const QString titleAndSummary = item.suggestedTitle.value_or(QString()) + u' ' + item.aiSummary.value_or(QString());
    if (ActionExtractor::isSolicitationOrReceipt(titleAndSummary))
        return true;
    // A typed item that passed the junk checks stays; only untyped items fall to the keyword
    // heuristic.
    if (item.actionType)
        return false;
    return !heuristicVerdict(item.rawContent).actionable;
}

bool storedTrue(const DefaultsStore &defaults, const QString &key)
{
    // A value stored under another kind, such as the text "true", counts as not set.
    return defaults.kind(key) == DefaultsStore::Kind::Boolean && defaults.value(key).toBool();
}

} // namespace

QSet<QUuid> staleOrJunkItemIds(const QList<PendingItem> &items, const VelmoSettings &settings)
{
    std::optional<QDateTime> cutoff;
    // With autoDismissDays 7, items created earlier than now minus seven days are picked; 0 or
    // less sets no cutoff.
    if (settings.autoDismissDays >= 1)
        cutoff = Clock::current().localNow().addDays(-settings.autoDismissDays);

    QSet<QUuid> picked;
    for (const PendingItem &item : items) {
        if (isPicked(item, cutoff))
            picked.insert(item.id);
    }
    return picked;
}

QString onboardedFlagKey(const QString &legacyKey, const QUuid &userId)
{
    return legacyKey + u'.' + uuidText(userId);
}

void adoptLegacyOnboardedFlag(const QString &legacyKey, const std::optional<QUuid> &userId)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString marker = legacyKey + u".legacyAdopted.v1"_s;
    if (storedTrue(defaults, marker))
        return;
    // The marker is written before the checks below, so adoption is attempted on one launch only.
    defaults.setValue(marker, true);
    if (!storedTrue(defaults, legacyKey) || !userId)
        return;
    defaults.setValue(onboardedFlagKey(legacyKey, *userId), true);
}

} // namespace velmo
