#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace velmo {

// Running counters of what the scanner did, per user and calendar month, kept
// in the standard defaults on this machine only. Called on the main thread
// after each scan, one scan at a time, so load-add-save needs no lock.
class UsageMeter
{
public:
    UsageMeter() = delete;

    struct MonthUsage
    {
        qint64 messagesFiltered = 0;
        qint64 flagsSurfaced = 0;
        qint64 scans = 0;

        bool operator==(const MonthUsage &) const = default;

        QJsonObject toJson() const;
        // All three keys are required, each an integer.
        static std::optional<MonthUsage> fromJson(const QJsonObject &object);
    };

    // Adds one scan to the month of at (negative counts add nothing), stores
    // the month, logs its new totals and returns them.
    static MonthUsage recordScan(const std::optional<QUuid> &userId, qint64 messages, qint64 surfaced,
                                 const QDateTime &at);

    // "yyyy-MM" in the clock's time zone.
    static QString monthKey(const QDateTime &at);
    // "usage.<USER-UUID>.<month>", or "usage.anon.<month>" without a user.
    static QString storageKey(const std::optional<QUuid> &userId, const QDateTime &at);
    // Zeros when the key is absent or holds anything but the record's JSON
    // bytes.
    static MonthUsage load(const QString &key);
    static void save(const MonthUsage &usage, const QString &key);
};

} // namespace velmo
