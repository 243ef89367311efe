/*
 * Keeps a per-day tally of cloud model calls in the defaults store and decides whether another
 * call may go out. Each day is a JSON record under a key built from the local date. recordUsage
 * prices a call, adds it to the in-memory scan tally and to the day's provider and stage maps,
 * then saves the day and prunes records older than keptDays. admit tests the day's total cost
 * against the stored cap before the per-scan call count, which resetScan clears. Token and call
 * counts saturate at the 64-bit limits instead of wrapping.
 */
#include "ai/cloud_budget.h"

#include "ai/cloud_provider_kit.h"
#include "foundation/time/clock.h"
#include "foundation/text/strict_json.h"
#include "platform/defaults_store.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QThread>
#include <QtNumeric>

#include <cmath>
#include <limits>

namespace velmo {

namespace {

// Cache reads are priced at a tenth of the input price and cache writes at 1.25 times it.
constexpr double cacheReadPriceFactor = 0.1;
constexpr double cacheWritePriceFactor = 1.25;
// The share of cache reads that effectiveTokens subtracts from the token total.
constexpr double uncountedCacheReadShare = 0.9;

// Counters stop at the 64-bit limits instead of wrapping.
qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // An overflowing sum has the sign of both operands, so b's sign tells the direction: the max
    // value plus 1 stays at the max.
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

qint64 nonNegative(qint64 count)
{
    return std::max<qint64>(count, 0);
}

QJsonObject usageMap(const QMap<QString, CloudBudget::ProviderUsage> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value().toJson());
    return object;
}

std::optional<QMap<QString, CloudBudget::ProviderUsage>> usageMapFromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    QMap<QString, CloudBudget::ProviderUsage> map;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One malformed entry rejects the whole map rather than dropping that entry.
        if (!it.value().isObject())
            return std::nullopt;
        const std::optional<CloudBudget::ProviderUsage> usage = CloudBudget::ProviderUsage::fromJson(it.value().toObject());
        if (!usage)
            return std::nullopt;
        map.insert(it.key(), *usage);
    }
    return map;
}

template<typename Field>
qint64 sumOver(const CloudBudget::DayUsage &day, Field field)
{
    qint64 total = 0;
    for (const CloudBudget::ProviderUsage &usage : day.byProvider)
        total = saturatingAdd(total, usage.*field);
    return total;
}

} // namespace

CloudBudget::ProviderUsage &CloudBudget::ProviderUsage::operator+=(const ProviderUsage &other)
{
    calls = saturatingAdd(calls, other.calls);
    inTokens = saturatingAdd(inTokens, other.inTokens);
    outTokens = saturatingAdd(outTokens, other.outTokens);
    // Cost is a plain double sum with no clamp, so it can become infinite; saveDay refuses to
    // store such a record.
    costUSD += other.costUSD;
    cacheReadTokens = saturatingAdd(cacheReadTokens, other.cacheReadTokens);
    cacheWriteTokens = saturatingAdd(cacheWriteTokens, other.cacheWriteTokens);
    return *this;
}

QJsonObject CloudBudget::ProviderUsage::toJson() const
{
    return {
        {QStringLiteral("calls"), calls},
        {QStringLiteral("inTokens"), inTokens},
        {QStringLiteral("outTokens"), outTokens},
        {QStringLiteral("costUSD"), costUSD},
        {QStringLiteral("cacheReadTokens"), cacheReadTokens},
        {QStringLiteral("cacheWriteTokens"), cacheWriteTokens},
    };
}

std::optional<CloudBudget::ProviderUsage> CloudBudget::ProviderUsage::fromJson(const QJsonObject &object)
{
    ProviderUsage usage;
    StrictJsonReader reader(object);
    reader.read("calls", usage.calls);
    reader.read("inTokens", usage.inTokens);
    reader.read("outTokens", usage.outTokens);
    reader.read("costUSD", usage.costUSD);
    reader.read("cacheReadTokens", usage.cacheReadTokens);
    reader.read("cacheWriteTokens", usage.cacheWriteTokens);
    if (!reader.ok())
        return std::nullopt;
    return usage;
}

QJsonObject CloudBudget::DayUsage::toJson() const
{
    return {
        {QStringLiteral("byProvider"), usageMap(byProvider)},
        {QStringLiteral("byStage"), usageMap(byStage)},
        {QStringLiteral("messagesScanned"), messagesScanned},
    };
}

std::optional<CloudBudget::DayUsage> CloudBudget::DayUsage::fromJson(const QJsonObject &object)
{
    DayUsage day;
    StrictJsonReader reader(object);
    reader.read("messagesScanned", day.messagesScanned);
    const auto byProvider = usageMapFromJson(object.value(QLatin1String("byProvider")));
    const auto byStage = usageMapFromJson(object.value(QLatin1String("byStage")));
    // The three parts are read before checking, and a failure in any of them rejects the whole
    // day.
    if (!reader.ok() || !byProvider || !byStage)
        return std::nullopt;
    day.byProvider = *byProvider;
    day.byStage = *byStage;
    return day;
}

CloudBudget &CloudBudget::shared()
{
    // A QCoreApplication, when one exists, must own the calling thread; without one, as in a
    // fuzzer or test, any thread passes.
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
    static CloudBudget budget;
    return budget;
}

void CloudBudget::resetScan()
{
    m_scanCalls = 0;
    m_scanTripped = false;
    m_scanUsage = {};
}

CloudBudget::Admission CloudBudget::admit(const QDateTime &date)
{
    const qint64 callsSoFar = m_scanCalls;
    // A cost that is not a number never refuses.
    if (totalCost(loadDay(date)) >= dailyCapUSD())
        return Admission::dailyCapReached;
    // With 200 calls admitted in this scan, the 201st is refused and marks the scan as tripped
    // until resetScan.
    if (callsSoFar >= scanCallLimit) {
        m_scanTripped = true;
        return Admission::scanLimitReached;
    }
    ++m_scanCalls;
    return Admission::admitted;
}

void CloudBudget::recordUsage(AIProvider provider, const QString &model, const QString &stage, qint64 inTokens,
                              qint64 outTokens, qint64 cacheWriteTokens, qint64 cacheReadTokens, const QDateTime &date)
{
    // A reply that reports negative counts must not lower the day's spending.
    inTokens = nonNegative(inTokens);
    outTokens = nonNegative(outTokens);
    cacheWriteTokens = nonNegative(cacheWriteTokens);
    cacheReadTokens = nonNegative(cacheReadTokens);

    const CloudProviderKit::Prices prices = CloudProviderKit::pricePerMillion(model, provider);
    // Example with an input price of 3 and an output price of 15 per million: 1000 input, 500
    // output and 2000 cache-read tokens give 2000 × 0.1 / 1e6 × 3 = 0.0006, plus 500 / 1e6 × 15 =
    // 0.0075, plus 1000 / 1e6 × 3 = 0.003, for 0.0111 dollars.
    const double cost = (double(cacheReadTokens) * cacheReadPriceFactor + double(cacheWriteTokens) * cacheWritePriceFactor)
            / 1e6 * prices.input
        + double(outTokens) / 1e6 * prices.output + double(inTokens) / 1e6 * prices.input;

    ProviderUsage increment;
    increment.calls = 1;
    // The booked input count includes cache writes and reads, as the ProviderUsage field states,
    // so the cache counters are a breakdown of it.
    increment.inTokens = saturatingAdd(saturatingAdd(inTokens, cacheWriteTokens), cacheReadTokens);
    increment.outTokens = outTokens;
    increment.costUSD = cost;
    increment.cacheReadTokens = cacheReadTokens;
    increment.cacheWriteTokens = cacheWriteTokens;

    // The scan tally grows even when saveDay later refuses to store the day.
    m_scanUsage += increment;
    DayUsage day = loadDay(date);
    // operator[] creates a zeroed entry for a provider or stage not seen before that day.
    day.byProvider[rawValue(provider)] += increment;
    day.byStage[stage] += increment;
    saveDay(day, date);
}

void CloudBudget::addMessagesScanned(qint64 count, const QDateTime &date)
{
    DayUsage day = loadDay(date);
    day.messagesScanned = saturatingAdd(day.messagesScanned, nonNegative(count));
    saveDay(day, date);
}

QString CloudBudget::dayKey(const QDateTime &date)
{
    // Converting to the clock's zone first makes the day boundary fall at local midnight.
    const QDateTime local = date.toTimeZone(Clock::current().timeZone());
    // The C locale keeps the digits ASCII, so the key parses back with Qt::ISODate in pruneDays.
    return QLatin1String(dayKeyPrefix) + QLocale::c().toString(local.date(), QStringLiteral("yyyy-MM-dd"));
}

CloudBudget::DayUsage CloudBudget::loadDay(const QDateTime &date)
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = dayKey(date);
    // A missing key, or one holding any kind other than Data, reads as an empty day.
    if (defaults.kind(key) != DefaultsStore::Kind::Data)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(defaults.value(key).toByteArray());
    if (!document.isObject())
        return {};
    // A record that fails strict decoding also reads as empty, so the next save replaces it with
    // this call's counts alone.
    return DayUsage::fromJson(document.object()).value_or(DayUsage{});
}

void CloudBudget::saveDay(const DayUsage &day, const QDateTime &date)
{
    // JSON has no NaN or infinity: such a record is not stored.
    const auto finite = [](const QMap<QString, ProviderUsage> &map) {
        return std::all_of(map.begin(), map.end(), [](const ProviderUsage &u) { return std::isfinite(u.costUSD); });
    };
    // A non-finite cost in either map leaves the stored record as it was and also skips pruning.
    if (!finite(day.byProvider) || !finite(day.byStage))
        return;
    DefaultsStore &defaults = DefaultsStore::standard();
    defaults.setValue(dayKey(date), QJsonDocument(day.toJson()).toJson(QJsonDocument::Compact));
    pruneDays(defaults, date);
}

void CloudBudget::pruneDays(DefaultsStore &defaults, const QDateTime &date)
{
    // One record a day would otherwise pile up in the settings file forever.
    const QDate oldestKept = date.toTimeZone(Clock::current().timeZone()).date().addDays(1 - keptDays);
    const QLatin1String prefix(dayKeyPrefix);
    const QStringList keys = defaults.keys();
    for (const QString &key : keys) {
        if (!key.startsWith(prefix))
            continue;
        // Keys under the prefix whose suffix is not an ISO date give an invalid date and are kept.
        const QDate day = QDate::fromString(key.mid(prefix.size()), Qt::ISODate);
        if (day.isValid() && day < oldestKept)
            defaults.remove(key);
    }
}

double CloudBudget::dailyCapUSD()
{
    DefaultsStore &defaults = DefaultsStore::standard();
    const DefaultsStore::Kind kind = defaults.kind(QLatin1String(dailyCapKey));
    // A cap stored as any other kind, such as a string, gives the default.
    if (kind != DefaultsStore::Kind::Double && kind != DefaultsStore::Kind::Integer)
        return defaultDailyCapUSD;
    const double cap = defaults.value(QLatin1String(dailyCapKey)).toDouble();
    // A stored NaN gives the minimum cap, not the default.
    if (std::isnan(cap))
        return minimumDailyCapUSD;
    // Infinite values are clamped to the bounds too.
    return std::clamp(cap, minimumDailyCapUSD, maximumDailyCapUSD);
}

double CloudBudget::totalCost(const DayUsage &day)
{
    double total = 0;
    // Costs are summed as plain doubles; a NaN anywhere makes the total NaN, which admit never
    // treats as over the cap.
    for (const ProviderUsage &usage : day.byProvider)
        total += usage.costUSD;
    return total;
}

qint64 CloudBudget::totalCalls(const DayUsage &day)
{
    return sumOver(day, &ProviderUsage::calls);
}

qint64 CloudBudget::totalInputTokens(const DayUsage &day)
{
    return sumOver(day, &ProviderUsage::inTokens);
}

qint64 CloudBudget::totalOutputTokens(const DayUsage &day)
{
    return sumOver(day, &ProviderUsage::outTokens);
}

qint64 CloudBudget::totalCacheReadTokens(const DayUsage &day)
{
    return sumOver(day, &ProviderUsage::cacheReadTokens);
}

qint64 CloudBudget::effectiveTokens(const DayUsage &day)
{
    // The discount is truncated toward zero: 1001 cache reads remove 900 tokens.
    const qint64 discount = static_cast<qint64>(uncountedCacheReadShare * double(totalCacheReadTokens(day)));
    // Adding the negated discount lets saturatingAdd keep the result within range.
    return saturatingAdd(saturatingAdd(totalInputTokens(day), totalOutputTokens(day)), -discount);
}

} // namespace velmo
