#pragma once

#include "foundation/settings/velmo_settings.h"
#include "records/review/pending_item.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// Two decisions the state takes while it restores itself: which loaded review
// items to dismiss at once, and carrying the old device-wide onboarded flag
// over to the signed-in user.

// The device-wide onboarded flag of earlier versions; read, never written.
inline constexpr auto legacyOnboardedKey = "mac.onboarded";

// The items that should not stay in the queue: older than the settings'
// autoDismissDays (calendar days in the clock's zone; 0 or less: no age
// limit), automated notices, solicitations and receipts, and untyped items
// the keyword rules do not find actionable. The junk rules judge items of
// every age.
QSet<QUuid> staleOrJunkItemIds(const QList<PendingItem> &items, const VelmoSettings &settings);

// legacyKey + "." + the upper-case user id: the per-user flag.
QString onboardedFlagKey(const QString &legacyKey, const QUuid &userId);

// Offers the legacy flag for adoption once and for all: the marker
// legacyKey + ".legacyAdopted.v1" is set before anything else is looked at,
// so a first run while signed out never adopts it.
void adoptLegacyOnboardedFlag(const QString &legacyKey, const std::optional<QUuid> &userId);

} // namespace velmo
