#pragma once

#include "records/record_json.h"

#include <QString>

#include <optional>

namespace velmo {

// A part of the day's digest document (velmo_content.h), coded with
// decodeRecord/encodeRecord; absent optionals are left out and a missing
// or null optional reads as absent.
struct VelmoNewsItem
{
    QString headline{};
    std::optional<QString> source{};
    // Display text such as "Jan 5"; not a date to compute with.
    std::optional<QString> date{};
    std::optional<QString> url{};
    std::optional<QString> summary{};
    std::optional<QString> category{};

    bool operator==(const VelmoNewsItem &) const = default;

    template<typename Self, typename F>
    static void forEachField(Self &s, F &&f)
    {
        f("headline", s.headline);
        f("source", s.source);
        f("date", s.date);
        f("url", s.url);
        f("summary", s.summary);
        f("category", s.category);
    }
};

size_t qHash(const VelmoNewsItem &item, size_t seed = 0);

} // namespace velmo
