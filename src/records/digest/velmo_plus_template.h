#pragma once

#include "foundation/settings/stored_enum.h"

#include <QString>
#include <QStringView>

namespace velmo {

// The starting point of a custom digest section; stored as its raw text.
enum class VelmoPlusTemplate { stocks, sports, workout, motivation, horoscope, custom };

template<>
struct StoredEnumCases<VelmoPlusTemplate>
{
    static constexpr std::array<std::pair<VelmoPlusTemplate, const char *>, 6> cases{{
        {VelmoPlusTemplate::stocks, "stocks"},
        {VelmoPlusTemplate::sports, "sports"},
        {VelmoPlusTemplate::workout, "workout"},
        {VelmoPlusTemplate::motivation, "motivation"},
        {VelmoPlusTemplate::horoscope, "horoscope"},
        {VelmoPlusTemplate::custom, "custom"},
    }};
};

// What stands in for an empty blank: a sensible default per template,
// nothing for the horoscope, the fun-fact request for a custom module.
QString blankFiller(VelmoPlusTemplate kind);

// The instruction the model receives for a module: the template's sentence
// around the trimmed blank, or its filler when the blank is empty.
QString composeInstruction(VelmoPlusTemplate kind, QStringView blank);

// The heading of the template's digest section ("📈 Stocks", …); a custom
// module is "✨ Fun Facts" whatever its instruction.
QString sectionTitle(VelmoPlusTemplate kind);

} // namespace velmo
