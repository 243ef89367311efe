#pragma once

#include "ai/filter_fallback_reason.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

namespace velmo {

// The filter's health within one scan on the model-proxy path: fall-throughs
// by reason, URL-loading error codes of failed requests, and the reason
// derived from the last failed proxy reply. One instance, used on the main
// thread only, so concurrent judging batches never lose a count.
class ManagedProxyState
{
public:
    struct FallthroughSummary
    {
        qint64 total = 0;
        std::optional<QString> topReason;

        bool operator==(const FallthroughSummary &) const = default;
    };

    static ManagedProxyState &shared();

    ManagedProxyState() = default;
    ManagedProxyState(const ManagedProxyState &) = delete;
    ManagedProxyState &operator=(const ManagedProxyState &) = delete;

    std::optional<FilterFallbackReason> reason() const { return m_reason; }
    // The stored reason, now cleared, so no later check sees this scan's.
    std::optional<FilterFallbackReason> takeReason();
    QMap<QString, qint64> fallthroughCounts() const { return m_fallthroughCounts; }
    QMap<qint64, qint64> errorCodes() const { return m_errorCodes; }

    void recordErrorCode(qint64 code);
    // "-1009×2,-1001×2,-1005×1": most frequent first, equal counts by code;
    // none when nothing was recorded. Empties the codes.
    std::optional<QString> drainErrorCodeSummary();
    // Replaces the reason from a failed proxy reply (after its retries).
    void classifyProxyFailure(int status, const QByteArray &body);
    // reason: "unparseable", "network" or "breaker".
    void recordFallthrough(const QString &reason);
    bool hasFallthroughs() const;
    FallthroughSummary fallthroughSummary() const;
    // Clears the reason and the fall-throughs; error codes wait for the next
    // summary.
    void resetForScan();

private:
    void checkThread() const;

    std::optional<FilterFallbackReason> m_reason;
    QMap<QString, qint64> m_fallthroughCounts;
    QMap<qint64, qint64> m_errorCodes;
};

// A scan's provider mode and whether it counts as degraded.
struct DegradedScanVerdict
{
    QString providerMode;
    bool degraded = false;
    std::optional<QString> topReason;

    bool operator==(const DegradedScanVerdict &) const = default;
};

// Any fall-through turns "managed" into "managed_degraded"; the scan is
// degraded when at least one in four reviewed messages fell through.
DegradedScanVerdict degradedScanVerdict(const QString &providerMode, qint64 fallthroughs, qint64 messagesReviewed,
                                        const std::optional<QString> &topReason);

} // namespace velmo
