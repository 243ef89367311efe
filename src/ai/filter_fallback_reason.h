#pragma once

#include "foundation/settings/stored_enum.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace velmo {

// Why cloud filtering is not in use; stored and compared by its raw value.
enum class FilterFallbackReason { noApiKey, invalidKey, dailyBudget, proxyDailyBudget, providerError, authExpired };

template<>
struct StoredEnumCases<FilterFallbackReason>
{
    static constexpr std::array<std::pair<FilterFallbackReason, const char *>, 6> cases{{
        {FilterFallbackReason::noApiKey, "no_api_key"},
        {FilterFallbackReason::invalidKey, "invalid_key"},
        {FilterFallbackReason::dailyBudget, "daily_budget"},
        {FilterFallbackReason::proxyDailyBudget, "proxy_daily_budget"},
        {FilterFallbackReason::providerError, "provider_error"},
        {FilterFallbackReason::authExpired, "auth_expired"},
    }};
};

inline constexpr auto degradedReasonKey = "filter.degraded.reason";
inline constexpr auto degradedDismissedKey = "filter.degraded.dismissed";

// The sentence the home screen's banner shows for reason, at the clock's
// current moment and in its time zone.
QString bannerText(FilterFallbackReason reason);

// When the model proxy's daily allowance renews: the first midnight UTC
// strictly after date, as "h a" and the zone's abbreviation in zone
// ("4 PM PST").
QString proxyResetTimeText(const QDateTime &date, const QTimeZone &zone);

// The stored degraded state (standard defaults). Each call is one short
// read-modify-write; every change emits
// DegradedFilterNotifier::degradedFilterStateChanged on the caller's thread.

// Stores reason and clears any dismissal, unless reason is already stored (a
// dismissed reason stays dismissed over later scans).
void setDegradedReason(FilterFallbackReason reason);
// Back to healthy; does nothing when no known reason is stored.
void clearDegradedReason();
// The stored reason unless the user dismissed it.
std::optional<FilterFallbackReason> visibleDegradedReason();
// Hides the stored reason's banner until another reason is set.
void dismissDegradedReason();

// Announces "DegradedFilterStateChanged": one process-wide object whose
// signal is emitted on the thread that changed the state. Widgets connect with
// a queued connection to reach the main thread.
class DegradedFilterNotifier : public QObject
{
    Q_OBJECT
public:
    static DegradedFilterNotifier &shared();

signals:
    void degradedFilterStateChanged();

private:
    DegradedFilterNotifier();
};

} // namespace velmo
