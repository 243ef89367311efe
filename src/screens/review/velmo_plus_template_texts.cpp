/*
 * Maps each Velmo Plus template to its menu title, field hint and starting text. The custom
 * template breaks out of each switch to the fun-fact fallback, so it shares the fun-fact title and
 * hint. Any value not listed in a switch gets the same fallback.
 */
#include "screens/review/velmo_plus_template_texts.h"

using namespace Qt::StringLiterals;

namespace velmo {

QString menuTitle(VelmoPlusTemplate kind)
{
    switch (kind) {
    case VelmoPlusTemplate::stocks: return u"Stocks"_s;
    case VelmoPlusTemplate::sports: return u"Sports"_s;
    case VelmoPlusTemplate::workout: return u"Workout"_s;
    case VelmoPlusTemplate::motivation: return u"Motivation"_s;
    case VelmoPlusTemplate::horoscope: return u"Horoscope"_s;
    // Every enum value is named, so compilers that check switches can flag a new one. The return
    // after the switch still covers custom and any unlisted value.
    case VelmoPlusTemplate::custom: break;
    }
    return u"Fun Facts"_s;
}

QString hint(VelmoPlusTemplate kind)
{
    switch (kind) {
    case VelmoPlusTemplate::stocks: return u"What to track (tickers, \u201Cbiggest movers\u201D, \u201Cmy watchlist: \u2026\u201D)"_s;
    case VelmoPlusTemplate::sports: return u"Which team or sport (e.g. \u201Cjust the Knicks\u201D)"_s;
    case VelmoPlusTemplate::workout: return u"Your workout (e.g. \u201C30 min: 10 run / 10 weights / 10 jog\u201D)"_s;
    case VelmoPlusTemplate::motivation: return u"Style (optional \u2014 e.g. \u201Cbased on my day\u201D)"_s;
    case VelmoPlusTemplate::horoscope: return u"Your sign (e.g. \u201CLeo\u201D)"_s;
    // Custom gets the fun-fact hint, which tells the user a blank field is fine.
    case VelmoPlusTemplate::custom: break;
    }
    return u"Leave blank for a daily fun fact \u2014 or tell me what to cover"_s;
}

QString defaultText(VelmoPlusTemplate kind)
{
    // The custom filler is the whole fun-fact request: a new free section
    // starts empty instead.
    return kind == VelmoPlusTemplate::custom ? QString() : blankFiller(kind);
}

} // namespace velmo
