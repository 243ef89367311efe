/*
 * Registers the AI enums and structs as Qt meta-types, so the tests can use them as QTest data
 * columns and inside QVariant.
 */
#pragma once

#include "ai/cloud_budget.h"
#include "ai/cloud_provider_kit.h"
#include "ai/provider_error.h"

#include <QMetaType>

Q_DECLARE_METATYPE(velmo::AIProvider)
Q_DECLARE_METATYPE(velmo::AIFilterTier)
Q_DECLARE_METATYPE(velmo::ScanCadence)
Q_DECLARE_METATYPE(velmo::CloudProviderKit::ChatParse)
Q_DECLARE_METATYPE(velmo::CloudProviderKit::Prices)
Q_DECLARE_METATYPE(velmo::CloudBudget::DayUsage)
Q_DECLARE_METATYPE(velmo::CloudBudget::Admission)
Q_DECLARE_METATYPE(velmo::ProviderError::Kind)
Q_DECLARE_METATYPE(std::optional<velmo::AIProvider>)
