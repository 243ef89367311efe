#pragma once

#include "foundation/settings/velmo_settings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace velmo {

class DefaultsStore;

// The daily tally of cloud model spending and its two brakes: a dollar cap per
// local calendar day and at most 200 admitted calls per scan. One instance,
// used on the main thread; each operation runs to its end without waiting, so
// calls finishing together cannot lose each other's usage.
class CloudBudget
{
public:
    // Counters of one provider or one stage.
    struct ProviderUsage
    {
        qint64 calls = 0;
        qint64 inTokens = 0; // including cache writes and reads
        qint64 outTokens = 0;
        double costUSD = 0;
        qint64 cacheReadTokens = 0;
        qint64 cacheWriteTokens = 0;

        bool operator==(const ProviderUsage &) const = default;
        ProviderUsage &operator+=(const ProviderUsage &other);

        QJsonObject toJson() const;
        // Strict: every member present with its type.
        static std::optional<ProviderUsage> fromJson(const QJsonObject &object);
    };

    // One local calendar day. Totals are taken over byProvider; byStage is a
    // second view of the same calls.
    struct DayUsage
    {
        QMap<QString, ProviderUsage> byProvider;
        QMap<QString, ProviderUsage> byStage;
        qint64 messagesScanned = 0;

        bool operator==(const DayUsage &) const = default;

        QJsonObject toJson() const;
        static std::optional<DayUsage> fromJson(const QJsonObject &object);
    };

    enum class Admission { admitted = 0, dailyCapReached = 1, scanLimitReached = 2 };

    static constexpr qint64 scanCallLimit = 200;
    static constexpr double defaultDailyCapUSD = 1.0;
    static constexpr double minimumDailyCapUSD = 0.05;
    static constexpr double maximumDailyCapUSD = 50;
    static constexpr auto dailyCapKey = "cloudbudget.dailyCapUSD";
    static constexpr auto dayKeyPrefix = "cloudbudget.day.";
    // Day records kept, the saved day included; older ones go when a day is saved.
    static constexpr qint64 keptDays = 90;

    CloudBudget() = default;
    CloudBudget(const CloudBudget &) = delete;
    CloudBudget &operator=(const CloudBudget &) = delete;

    // The one budget of the process.
    static CloudBudget &shared();

    qint64 scanCalls() const { return m_scanCalls; }
    bool scanTripped() const { return m_scanTripped; }
    ProviderUsage scanUsage() const { return m_scanUsage; }

    void resetScan();
    // Whether one cloud call may be made now; date selects today's record.
    Admission admit(const QDateTime &date);
    // Books one completed call, priced by model and provider. Counts are the
    // reply parser's; a negative count books 0.
    void recordUsage(AIProvider provider, const QString &model, const QString &stage, qint64 inTokens,
                     qint64 outTokens, qint64 cacheWriteTokens, qint64 cacheReadTokens, const QDateTime &date);
    // Adds a scan's reviewed messages to the day; a negative count adds 0.
    void addMessagesScanned(qint64 count, const QDateTime &date);

    // "cloudbudget.day.yyyy-MM-dd" in the clock's local time zone.
    static QString dayKey(const QDateTime &date);
    // An empty day when nothing usable is stored.
    static DayUsage loadDay(const QDateTime &date);
    static void saveDay(const DayUsage &day, const QDateTime &date);
    // The stored cap clamped to 0.05 ... 50; 1.0 when unset or not a number.
    static double dailyCapUSD();

    static double totalCost(const DayUsage &day);
    static qint64 totalCalls(const DayUsage &day);
    static qint64 totalInputTokens(const DayUsage &day);
    static qint64 totalOutputTokens(const DayUsage &day);
    static qint64 totalCacheReadTokens(const DayUsage &day);
    // Input plus output tokens, less 0.9 of the cache reads (truncated).
    static qint64 effectiveTokens(const DayUsage &day);

private:
    static void pruneDays(DefaultsStore &defaults, const QDateTime &date);

    qint64 m_scanCalls = 0;
    bool m_scanTripped = false;
    ProviderUsage m_scanUsage;
};

} // namespace velmo
