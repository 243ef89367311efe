#pragma once

#include "records/record_json.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoIMessageSummary
{
    qint64 count = 0;
    QStringList highlights{};
    QMap<QString, qint64> categories{};
    std::optional<qint64> pending{};
    std::optional<qint64> routed{};

    bool operator==(const VelmoIMessageSummary &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("count", s.count);
        f("highlights", s.highlights);
        f("categories", s.categories);
        f("pending", s.pending);
        f("routed", s.routed);
    }
};

size_t qHash(const VelmoIMessageSummary &summary, size_t seed = 0);

} // namespace velmo
