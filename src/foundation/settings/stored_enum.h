#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <utility>

namespace velmo {

// An enumeration kept as text. Specialise StoredEnumCases<E> with
//   static constexpr std::array<std::pair<E, const char *>, N> cases
// listing every case in order with its stored text.
template<typename E>
struct StoredEnumCases;

template<typename E>
constexpr auto allCases()
{
    std::array<E, StoredEnumCases<E>::cases.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = StoredEnumCases<E>::cases[i].first;
    return result;
}

template<typename E>
QString storedText(E value)
{
    for (const auto &[item, text] : StoredEnumCases<E>::cases) {
        if (item == value)
            return QString::fromLatin1(text);
    }
    return {};
}

// The case whose stored text is exactly text (case-sensitive), or none.
template<typename E>
std::optional<E> fromStoredText(QStringView text)
{
    for (const auto &[item, stored] : StoredEnumCases<E>::cases) {
        if (text == QLatin1String(stored))
            return item;
    }
    return std::nullopt;
}

} // namespace velmo
