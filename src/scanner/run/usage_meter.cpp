/*
 * Keeps monthly usage totals (messages filtered, flags surfaced, scans) in the defaults store as
 * compact JSON, under one key per user, or anonymous, and per month. recordScan loads the month's
 * totals, adds the scan's counts with saturation at the qint64 maximum, saves them and logs them.
 * Missing, unparsable or incomplete stored data reads as zero totals. A bad entry is therefore
 * replaced by the next scan's counts instead of failing.
 */
#include "scanner/run/usage_meter.h"

#include "foundation/time/clock.h"
#include "foundation/debug_log.h"
#include "platform/defaults_store.h"
#include "records/uuid_text.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

std::optional<qint64> integerMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers arrive as doubles. A fractional value such as 3.5 fails this round trip and
    // counts as absent.
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

// A stored total near the limit stays at the limit instead of wrapping.
qint64 addedCount(qint64 total, qint64 count)
{
    qint64 sum = 0;
    // Negative counts are clamped to 0, so a total never shrinks. A total near the limit plus 10
    // overflows and yields the maximum.
    if (qAddOverflow(total, std::max<qint64>(count, 0), &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

} // namespace

QJsonObject UsageMeter::MonthUsage::toJson() const
{
    return {{u"messagesFiltered"_s, messagesFiltered}, {u"flagsSurfaced"_s, flagsSurfaced}, {u"scans"_s, scans}};
}

std::optional<UsageMeter::MonthUsage> UsageMeter::MonthUsage::fromJson(const QJsonObject &object)
{
    const auto filtered = integerMember(object, u"messagesFiltered"_s);
    const auto surfaced = integerMember(object, u"flagsSurfaced"_s);
    const auto scans = integerMember(object, u"scans"_s);
    // One missing or non-integer member discards the whole record.
    if (!filtered || !surfaced || !scans)
        return std::nullopt;
    return MonthUsage{*filtered, *surfaced, *scans};
}

UsageMeter::MonthUsage UsageMeter::recordScan(const std::optional<QUuid> &userId, qint64 messages, qint64 surfaced,
                                              const QDateTime &at)
{
    const QString key = storageKey(userId, at);
    MonthUsage usage = load(key);
    usage.messagesFiltered = addedCount(usage.messagesFiltered, messages);
    usage.flagsSurfaced = addedCount(usage.flagsSurfaced, surfaced);
    // Each call counts as exactly one scan.
    usage.scans = addedCount(usage.scans, 1);
    save(usage, key);
    debugLog(u"📊 Usage "_s + monthKey(at) + u": filtered "_s + QString::number(usage.messagesFiltered)
             + u" msgs · "_s + QString::number(usage.flagsSurfaced) + u" flags surfaced · "_s
             + QString::number(usage.scans) + u" scans"_s);
    return usage;
}

QString UsageMeter::monthKey(const QDateTime &at)
{
    // The month is taken in the clock's time zone, so month boundaries follow local time, not UTC.
    // QLocale::c keeps the digits ASCII whatever the user's locale.
    return QLocale::c().toString(at.toTimeZone(Clock::current().timeZone()).date(), u"yyyy-MM"_s);
}

QString UsageMeter::storageKey(const std::optional<QUuid> &userId, const QDateTime &at)
{
    // With no user, the key is "usage.anon." followed by the month key.
    return u"usage."_s + (userId ? uuidText(*userId) : u"anon"_s) + u'.' + monthKey(at);
}

UsageMeter::MonthUsage UsageMeter::load(const QString &key)
{
    const DefaultsStore &store = DefaultsStore::standard();
    // Only an entry stored as data is read; any other kind, or no entry, gives zero totals.
    if (store.kind(key) != DefaultsStore::Kind::Data)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(store.value(key).toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    // Incomplete records fall back to zeros here.
    return MonthUsage::fromJson(document.object()).value_or(MonthUsage{});
}

void UsageMeter::save(const MonthUsage &usage, const QString &key)
{
    DefaultsStore::standard().setValue(key, QJsonDocument(usage.toJson()).toJson(QJsonDocument::Compact));
}

} // namespace velmo
