/*
 * Resolves a US ZIP to coordinates, city and state by trying three sources in turn: the
 * defaults-store cache, the JSON table read on a worker thread through QtConcurrent, then the
 * lookup service. A place found by either of the last two is written to the cache as compact JSON
 * by Resolved::toJson, and cachedPlace reads it back with fromJson. The table path is shared state
 * kept behind its own mutex, since tablePath and setTablePath may be called from different
 * threads.
 */
#include "feeds/zip_location.h"

#include "feeds/feed_endpoints.h"
#include "feeds/feed_request.h"
#include "platform/defaults_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtConcurrent>

#include <QCoroFuture>

using namespace Qt::StringLiterals;

namespace velmo {

namespace {

// Passed to fetchFeed, so each lookup-service request gives up after 12 s.
constexpr std::chrono::seconds serviceTimeout{12};

QMutex tablePathMutex;
std::optional<QString> tablePathOverride;

QString cacheKey(const QString &zip5)
{
    // One defaults key per ZIP: "10001" gives "ziploc.10001".
    return u"ziploc."_s + zip5;
}

bool isBlank(QChar ch)
{
    // Tabs and Unicode space separators count as blank. Line breaks are neither, so they stay and
    // count as characters.
    return ch == u'\t' || ch.category() == QChar::Separator_Space;
}

// Spaces and tabs off both ends (not line breaks), then the first five
// characters as a reader counts them; none when fewer remain.
std::optional<QString> fiveCharacterZip(const QString &zip)
{
    qsizetype begin = 0;
    qsizetype end = zip.size();
    while (begin < end && isBlank(zip.at(begin)))
        ++begin;
    while (end > begin && isBlank(zip.at(end - 1)))
        --end;
    const QString trimmed = zip.mid(begin, end - begin);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, trimmed);
    int count = 0;
    // Counts grapheme clusters, so a letter with a combining mark counts once and left() keeps
    // both of its code units. " 12345-6789 " gives "12345"; "1234" gives none.
    while (characters.toNextBoundary() >= 0) {
        if (++count == 5)
            return trimmed.left(characters.position());
    }
    return std::nullopt;
}

// An unopenable file or JSON that is not an array gives an empty array. The raw data points into
// the mapping, which lasts as long as file, and parsing finishes before the function returns. An
// empty file skips mapping and falls back to readAll.
QJsonArray tableRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes;
    if (uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr)
        bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), file.size());
    else
        bytes = file.readAll();
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    return document.array();
}

// The first record for zip5; none when any record lacks a key or has the
// wrong type, which makes the whole table unusable.
std::optional<ZipLocation::Resolved> findInTable(const QJsonArray &records, const QString &zip5)
{
    std::optional<ZipLocation::Resolved> found;
    // Keeps checking after a match, so a bad record anywhere in the table discards an earlier
    // match too. A non-object entry fails the isObject test.
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        const QJsonValue zip = record.value("zip"_L1);
        const QJsonValue city = record.value("city"_L1);
        const QJsonValue state = record.value("state"_L1);
        const QJsonValue lat = record.value("lat"_L1);
        const QJsonValue lon = record.value("lon"_L1);
        if (!value.isObject() || !zip.isString() || !city.isString() || !state.isString() || !lat.isDouble()
            || !lon.isDouble())
            return std::nullopt;
        // With duplicate ZIPs, the first record wins.
        if (!found && zip.toString() == zip5)
            found = ZipLocation::Resolved{lat.toDouble(), lon.toDouble(), city.toString(), state.toString()};
    }
    return found;
}

// A coordinate written as a plain decimal number, nothing around it.
std::optional<double> decimal(const QString &text)
{
    static const QRegularExpression pattern(u"\\A[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\z"_s);
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// The first place of the service's reply; none when the reply does not
// decode, lists no place or gives coordinates that are not numbers.
std::optional<ZipLocation::Resolved> placeFromReply(const QByteArray &body)
{
    // A body that is not a JSON object yields an empty object, so "places" is missing and the
    // result is none.
    const QJsonValue placesValue = QJsonDocument::fromJson(body).object().value("places"_L1);
    if (!placesValue.isArray())
        return std::nullopt;
    const QJsonArray places = placesValue.toArray();
    // Every place, not just the first, must carry all four keys as strings, or the whole reply is
    // rejected. Coordinates therefore arrive as text and go through decimal.
    for (const QJsonValue &value : places) {
        const QJsonObject place = value.toObject();
        for (const auto key : {"place name"_L1, "longitude"_L1, "latitude"_L1, "state abbreviation"_L1}) {
            if (!place.value(key).isString())
                return std::nullopt;
        }
    }
    if (places.isEmpty())
        return std::nullopt;
    const QJsonObject first = places.first().toObject();
    const std::optional<double> lat = decimal(first.value("latitude"_L1).toString());
    const std::optional<double> lon = lat ? decimal(first.value("longitude"_L1).toString()) : std::nullopt;
    if (!lat || !lon)
        return std::nullopt;
    return ZipLocation::Resolved{*lat, *lon, first.value("place name"_L1).toString(),
                                 first.value("state abbreviation"_L1).toString()};
}

// Written with no expiry, replacing any earlier value under the key.
void remember(const QString &zip5, const ZipLocation::Resolved &place)
{
    DefaultsStore::standard().setValue(cacheKey(zip5), place.toJson());
}

QCoro::Task<std::optional<ZipLocation::Resolved>> askService(QString zip5)
{
    // The ZIP comes from the user's profile: encoded as one path segment, a
    // "/", "?", "#" or ".." in it cannot change the request.
    const QString segment = QString::fromLatin1(QUrl::toPercentEncoding(zip5));
    const std::optional<QUrl> address = feedAddress(FeedEndpoints::current().zipLookup, u"/us/"_s + segment);
    if (!address)
        co_return std::nullopt;
    const FeedReply reply = co_await fetchFeed(*address, serviceTimeout);
    if (!reply.isOk())
        co_return std::nullopt;
    co_return placeFromReply(reply.body);
}

} // namespace

QByteArray ZipLocation::Resolved::toJson() const
{
    const QJsonObject object{{u"lat"_s, lat}, {u"lon"_s, lon}, {u"city"_s, city}, {u"state"_s, state}};
    // One compact line that fromJson reads back; extra keys are ignored when read.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<ZipLocation::Resolved> ZipLocation::Resolved::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QJsonValue lat = object.value("lat"_L1);
    const QJsonValue lon = object.value("lon"_L1);
    const QJsonValue city = object.value("city"_L1);
    const QJsonValue state = object.value("state"_L1);
    // JSON numbers all read as doubles, so a whole lat such as 40 passes. A malformed document, a
    // non-object or any missing or mistyped key gives none.
    if (!document.isObject() || !lat.isDouble() || !lon.isDouble() || !city.isString() || !state.isString())
        return std::nullopt;
    return Resolved{lat.toDouble(), lon.toDouble(), city.toString(), state.toString()};
}

// Only results from the table or the service are remembered; a cache hit is not rewritten.
QCoro::Task<std::optional<ZipLocation::Resolved>> ZipLocation::resolve(QString zip)
{
    const std::optional<QString> zip5 = fiveCharacterZip(zip);
    if (!zip5)
        co_return std::nullopt;
    if (std::optional<Resolved> cached = cachedPlace(*zip5))
        co_return cached;

    const QString key = *zip5;
    // The path is read on the calling thread and captured. The table is parsed afresh on each call
    // that misses the cache.
    std::optional<Resolved> place = co_await QtConcurrent::run([path = tablePath(), key] {
        return findInTable(tableRecords(path), key);
    });
    if (!place)
        place = co_await askService(key);
    if (place)
        remember(key, *place);
    co_return place;
}

std::optional<ZipLocation::Resolved> ZipLocation::cachedPlace(const QString &zip5)
{
    const DefaultsStore &defaults = DefaultsStore::standard();
    const QString key = cacheKey(zip5);
    // A value of another kind under the key counts as a miss, as does data that fromJson rejects.
    // resolve then looks again and overwrites the key.
    if (defaults.kind(key) != DefaultsStore::Kind::Data)
        return std::nullopt;
    return Resolved::fromJson(defaults.value(key).toByteArray());
}

std::optional<ZipLocation::Resolved> ZipLocation::tablePlace(const QString &zip5)
{
    return findInTable(tableRecords(tablePath()), zip5);
}

QString ZipLocation::tablePath()
{
    QMutexLocker locker(&tablePathMutex);
    // An override replaces the bundled path; setting none restores it.
    return tablePathOverride.value_or(u":/zipcodes.json"_s);
}

void ZipLocation::setTablePath(std::optional<QString> path)
{
    QMutexLocker locker(&tablePathMutex);
    tablePathOverride = std::move(path);
}

} // namespace velmo
