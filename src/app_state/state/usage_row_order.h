#pragma once

#include "ai/cloud_budget.h"

#include <QString>

#include <utility>

namespace velmo {

// One per-provider row of the cloud-usage export: the provider key and its
// day's counters.
using UsageRow = std::pair<QString, CloudBudget::ProviderUsage>;

// Strict comes-before predicate: provider keys in plain text order.
inline bool usageRowOrder(const UsageRow &a, const UsageRow &b)
{
    return a.first < b.first;
}

} // namespace velmo
