#include "ai/managed_proxy_state.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <utility>

namespace velmo {

ManagedProxyState &ManagedProxyState::shared()
{
    static ManagedProxyState state;
    return state;
}

void ManagedProxyState::checkThread() const
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}

std::optional<FilterFallbackReason> ManagedProxyState::takeReason()
{
    checkThread();
    return std::exchange(m_reason, std::nullopt);
}

void ManagedProxyState::recordErrorCode(qint64 code)
{
    checkThread();
    ++m_errorCodes[code];
}

std::optional<QString> ManagedProxyState::drainErrorCodeSummary()
{
    checkThread();
    if (m_errorCodes.isEmpty())
        return std::nullopt;
    QList<std::pair<qint64, qint64>> pairs;
    for (auto it = m_errorCodes.cbegin(); it != m_errorCodes.cend(); ++it)
        pairs.append({it.key(), it.value()});
    // The map is ordered by code, so a stable sort by count keeps ties by code.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[code, count] : std::as_const(pairs))
        parts.append(QString::number(code) + QChar(0x00D7) + QString::number(count));
    m_errorCodes.clear();
    return parts.join(QLatin1Char(','));
}

void ManagedProxyState::classifyProxyFailure(int status, const QByteArray &body)
{
    checkThread();
    std::optional<QString> errorCode;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        if (error.isString())
            errorCode = error.toString();
    }
    if (status == 401 || status == 403)
        m_reason = FilterFallbackReason::authExpired;
    else if (!errorCode)
        m_reason = FilterFallbackReason::providerError;
    else if (*errorCode == QLatin1String("unauthorized") || *errorCode == QLatin1String("invalid_jwt"))
        m_reason = FilterFallbackReason::authExpired;
    else if (*errorCode == QLatin1String("daily_budget"))
        m_reason = FilterFallbackReason::proxyDailyBudget;
    else
        m_reason = FilterFallbackReason::providerError;
}

void ManagedProxyState::recordFallthrough(const QString &reason)
{
    checkThread();
    ++m_fallthroughCounts[reason];
}

bool ManagedProxyState::hasFallthroughs() const
{
    checkThread();
    return m_reason.has_value() || !m_fallthroughCounts.isEmpty();
}

ManagedProxyState::FallthroughSummary ManagedProxyState::fallthroughSummary() const
{
    checkThread();
    FallthroughSummary summary;
    qint64 topCount = 0;
    for (auto it = m_fallthroughCounts.cbegin(); it != m_fallthroughCounts.cend(); ++it) {
        summary.total += it.value();
        if (!summary.topReason || it.value() > topCount) {
            summary.topReason = it.key();
            topCount = it.value();
        }
    }
    return summary;
}

void ManagedProxyState::resetForScan()
{
    checkThread();
    m_reason.reset();
    m_fallthroughCounts.clear();
}

DegradedScanVerdict degradedScanVerdict(const QString &providerMode, qint64 fallthroughs, qint64 messagesReviewed,
                                        const std::optional<QString> &topReason)
{
    if (fallthroughs <= 0)
        return {providerMode, false, std::nullopt};
    const QString mode = providerMode == QLatin1String("managed") ? QStringLiteral("managed_degraded") : providerMode;
    const bool degraded = messagesReviewed > 0 && double(fallthroughs) / double(messagesReviewed) >= 0.25;
    return {mode, degraded, topReason};
}

} // namespace velmo
