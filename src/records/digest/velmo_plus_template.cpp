/*
 * Turns a custom-section template kind and the user's blank into three texts: the filler used when
 * the blank is empty, the model instruction that wraps the blank or filler, and the section
 * heading. Each switch lets custom break out to a shared final return.
 */
#include "records/digest/velmo_plus_template.h"

using namespace Qt::StringLiterals;

namespace velmo {

QString blankFiller(VelmoPlusTemplate kind)
{
    switch (kind) {
    case VelmoPlusTemplate::stocks: return u"the biggest movers and most-talked-about stocks today"_s;
    case VelmoPlusTemplate::sports: return u"just my teams"_s;
    case VelmoPlusTemplate::workout: return u"a 30-minute mix: 10 min run, 10 min weights, 10 min jog"_s;
    case VelmoPlusTemplate::motivation: return u"based on my day ahead"_s;
    // No filler: an empty sign runs straight into the closing.
    case VelmoPlusTemplate::horoscope: return {};
    // Breaking out reaches the fun-fact request after the switch, which also covers any value no
    // case names.
    case VelmoPlusTemplate::custom: break;
    }
    return u"Tell me ONE genuinely interesting, little-known fun fact for today \u2014 surprising but true, in one "
           u"or two sentences. Vary the subject each day (science, history, nature, space, language, sport, etc.). "
           u"No preamble, just the fact."_s;
}

QString composeInstruction(VelmoPlusTemplate kind, QStringView blank)
{
    // Trimming first makes a whitespace-only blank count as empty, so it gets the filler.
    const QString trimmed = blank.trimmed().toString();
    // Example: sports with blank " Jets " gives "Give me today's sports update — Jets, nothing
    // else. Latest result, next game, and one headline."
    const QString body = trimmed.isEmpty() ? blankFiller(kind) : trimmed;

    switch (kind) {
    case VelmoPlusTemplate::stocks:
        return u"Give me a quick daily stock briefing: "_s + body + u". Lead with the key numbers and one reason each."_s;
    case VelmoPlusTemplate::sports:
        return u"Give me today's sports update \u2014 "_s + body
            + u", nothing else. Latest result, next game, and one headline."_s;
    case VelmoPlusTemplate::workout:
        return u"Give me today's workout: "_s + body + u". Adapt the intensity to how busy my day looks."_s;
    case VelmoPlusTemplate::motivation:
        return u"Write me one short motivational note for today, "_s + body
            + u". Reference what my actual day looks like."_s;
    case VelmoPlusTemplate::horoscope:
        return u"Give me today's horoscope for "_s + body + u". Keep it short and upbeat."_s;
    case VelmoPlusTemplate::custom:
        break;
    }
    // A custom module's instruction is the trimmed blank itself, or the fun-fact request when that
    // is empty.
    return body;
}

QString sectionTitle(VelmoPlusTemplate kind)
{
    switch (kind) {
    case VelmoPlusTemplate::stocks: return u"\U0001F4C8 Stocks"_s;
    case VelmoPlusTemplate::sports: return u"\U0001F3C6 Sports"_s;
    case VelmoPlusTemplate::workout: return u"\U0001F4AA Workout"_s;
    case VelmoPlusTemplate::motivation: return u"\U0001F525 Motivation"_s;
    case VelmoPlusTemplate::horoscope: return u"\U0001F52E Horoscope"_s;
    case VelmoPlusTemplate::custom: break;
    }
    return u"\u2728 Fun Facts"_s;
}

} // namespace velmo
