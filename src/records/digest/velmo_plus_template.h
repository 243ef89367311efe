#pragma once

#include "foundation/stored_enum.h"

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

// The instruction the model receives for a module: the template's sentence
// around the trimmed blank, or its filler when the blank is empty.
QString composeInstruction(VelmoPlusTemplate kind, QStringView blank);

} // namespace velmo
