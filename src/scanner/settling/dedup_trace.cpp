#include "scanner/settling/dedup_trace.h"

#include "foundation/settings/app_data_directory.h"
#include "foundation/time/clock.h"
#include "foundation/text/strict_json.h"

#include <QFile>
#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace velmo {

namespace {

constexpr double maxReferenceSeconds = 1e11;

void insertOptional(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// JSON has no form for these; an entry holding one is not written.
bool encodable(const DedupTraceEntry &entry)
{
    if (!entry.at.isValid())
        return false;
    return std::all_of(entry.comparisons.cbegin(), entry.comparisons.cend(), [](const DedupComparison &c) {
        return std::isfinite(c.score) && std::isfinite(c.bareScore) && std::isfinite(c.threshold);
    });
}

} // namespace

QJsonObject DedupComparison::toJson() const
{
    QJsonObject object{
        {u"candidateTitle"_s, candidateTitle},
        {u"seenTitle"_s, seenTitle},
        {u"candidateBare"_s, candidateBare},
        {u"seenBare"_s, seenBare},
        {u"candidateType"_s, candidateType},
        {u"seenType"_s, seenType},
        {u"score"_s, score},
        {u"bareScore"_s, bareScore},
        {u"threshold"_s, threshold},
        {u"lane"_s, lane},
        {u"matched"_s, matched},
    };
    insertOptional(object, u"candidateSender"_s, candidateSender);
    insertOptional(object, u"seenSender"_s, seenSender);
    return object;
}

std::optional<DedupComparison> DedupComparison::fromJson(const QJsonObject &object)
{
    DedupComparison comparison;
    StrictJsonReader reader(object);
    reader.read("candidateTitle", comparison.candidateTitle);
    reader.read("seenTitle", comparison.seenTitle);
    reader.read("candidateBare", comparison.candidateBare);
    reader.read("seenBare", comparison.seenBare);
    reader.read("candidateType", comparison.candidateType);
    reader.read("seenType", comparison.seenType);
    reader.read("score", comparison.score);
    reader.read("bareScore", comparison.bareScore);
    reader.read("threshold", comparison.threshold);
    reader.read("lane", comparison.lane);
    reader.read("matched", comparison.matched);
    if (!reader.ok() || !readOptionalMember(object, "candidateSender", comparison.candidateSender)
        || !readOptionalMember(object, "seenSender", comparison.seenSender))
        return std::nullopt;
    return comparison;
}

QString DedupTraceEntry::identity() const
{
    QString seconds = QString::number(double(at.toMSecsSinceEpoch()) / 1000.0, 'f', QLocale::FloatingPointShortest);
    if (!seconds.contains(QLatin1Char('.')))
        seconds += u".0"_s;
    return seconds + QLatin1Char('-') + candidateTitle;
}

QJsonObject DedupTraceEntry::toJson() const
{
    QJsonArray compared;
    for (const DedupComparison &comparison : comparisons)
        compared.append(comparison.toJson());
    QJsonObject object{
        {u"at"_s, secondsSinceReferenceDate(at)},
        {u"candidateTitle"_s, candidateTitle},
        {u"candidateType"_s, candidateType},
        {u"comparisons"_s, compared},
        {u"outcome"_s, outcome},
    };
    insertOptional(object, u"candidateSender"_s, candidateSender);
    if (matchedIndex)
        object.insert(u"matchedIndex"_s, *matchedIndex);
    return object;
}

std::optional<DedupTraceEntry> DedupTraceEntry::fromJson(const QJsonObject &object)
{
    DedupTraceEntry entry;
    double at = 0;
    StrictJsonReader reader(object);
    reader.read("at", at);
    reader.read("candidateTitle", entry.candidateTitle);
    reader.read("candidateType", entry.candidateType);
    reader.read("outcome", entry.outcome);
    const QJsonValue compared = object.value(u"comparisons"_s);
    // Beyond a few thousand years the instant no longer fits a date.
    if (!reader.ok() || std::abs(at) > maxReferenceSeconds || !compared.isArray())
        return std::nullopt;
    for (const QJsonValue &value : compared.toArray()) {
        if (!value.isObject())
            return std::nullopt;
        std::optional<DedupComparison> comparison = DedupComparison::fromJson(value.toObject());
        if (!comparison)
            return std::nullopt;
        entry.comparisons.append(std::move(*comparison));
    }
    if (!readOptionalMember(object, "candidateSender", entry.candidateSender)
        || !readOptionalMember(object, "matchedIndex", entry.matchedIndex))
        return std::nullopt;
    entry.at = dateFromReferenceSeconds(at);
    return entry;
}

size_t qHash(const DedupComparison &c, size_t seed)
{
    return qHashMulti(seed, c.candidateTitle, c.seenTitle, c.candidateBare, c.seenBare,
                      c.candidateSender.value_or(QString()), c.candidateSender.has_value(),
                      c.seenSender.value_or(QString()), c.seenSender.has_value(), c.candidateType, c.seenType,
                      c.score, c.bareScore, c.threshold, c.lane, c.matched);
}

size_t qHash(const DedupTraceEntry &entry, size_t seed)
{
    size_t hash = qHashMulti(seed, entry.at.toMSecsSinceEpoch(), entry.candidateTitle,
                             entry.candidateSender.value_or(QString()), entry.candidateSender.has_value(),
                             entry.candidateType, entry.outcome, entry.matchedIndex.value_or(0),
                             entry.matchedIndex.has_value());
    for (const DedupComparison &comparison : entry.comparisons)
        hash = qHash(comparison, hash);
    return hash;
}

namespace DedupTrace {

QString filePath()
{
    return appDataDirectory() + u"/dedup-trace.jsonl"_s;
}

void append(const DedupTraceEntry &entry)
{
    if (!encodable(entry))
        return;
    const QByteArray line = QJsonDocument(entry.toJson()).toJson(QJsonDocument::Compact) + '\n';
    QFile file(filePath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append, privateFilePermissions))
        file.write(line);
}

} // namespace DedupTrace

void recordDedupDecision(const ExtractedAction &action, const QList<ChatDatabase::RawMessage> &unitMessages,
                         const QList<DedupComparison> &comparisons, const QString &outcome,
                         std::optional<qint64> matchedIndex)
{
    DedupTraceEntry entry;
    entry.at = Clock::current().now();
    entry.candidateTitle = action.title;
    entry.candidateSender = unitMessages.isEmpty() ? std::nullopt : unitMessages.constFirst().senderHandle;
    entry.candidateType = action.actionType;
    entry.comparisons = comparisons;
    entry.outcome = outcome;
    entry.matchedIndex = matchedIndex;
    DedupTrace::append(entry);
}

} // namespace velmo
