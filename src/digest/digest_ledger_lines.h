#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QStringList>

#include <optional>

namespace velmo {

// The digest's two ledger blocks, read afresh from the local ledgers at the
// clock's current time. At most five lines each; none (never an empty list)
// when the switch is off or nothing qualifies, so the viewer hides the block.

// Open promises overdue or due within the next 24 hours, earliest first.
std::optional<QStringList> commitmentsDueLines(const VelmoSettings &settings);
// Unanswered asks older than waitingOnHours, oldest first:
// "Plumber re: Send the quote — asked 3 days ago".
std::optional<QStringList> waitingOnLines(const VelmoSettings &settings);

} // namespace velmo
