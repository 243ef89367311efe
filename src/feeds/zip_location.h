#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace velmo {

// Turns a US ZIP code into a place, asking in turn the cache in the standard
// defaults ("ziploc.<zip5>"), the shipped ZIP table and the public ZIP-code
// service. A place found in the table or at the service is cached for good.
// Every failure ends in no place; nothing is logged.
class ZipLocation
{
public:
    struct Resolved
    {
        double lat = 0;
        double lon = 0;
        QString city;
        QString state;

        bool operator==(const Resolved &) const = default;

        // {"lat", "lon", "city", "state"}, all four required when read.
        QByteArray toJson() const;
        static std::optional<Resolved> fromJson(const QByteArray &json);
    };

    // zip as the user's profile holds it (empty when it has none). Spaces
    // and tabs around it are dropped and the first five characters used;
    // fewer than five give no place at once. Call from the main thread.
    static QCoro::Task<std::optional<Resolved>> resolve(QString zip);

    // The cache step for a five-character ZIP.
    static std::optional<Resolved> cachedPlace(const QString &zip5);
    // The table step: reads the whole table, keeps none of it. Blocking.
    static std::optional<Resolved> tablePlace(const QString &zip5);

    // The ZIP table: the bundled ":/zipcodes.json" unless replaced (a full
    // table file, or a test's own); none restores the bundled one.
    static QString tablePath();
    static void setTablePath(std::optional<QString> path);
};

} // namespace velmo
